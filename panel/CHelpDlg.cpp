#include "panel/CHelpDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>

#include "panel/ControlIds.h"
#include "panel/DialogLayout.h"
#include "panel/PanelTexts.h"

namespace kelvora {

namespace {

constexpr const char* kHelpFace = "System";
constexpr int kHelpPoints = 10;
constexpr int kHelpWidth = 288;  // dialog units
constexpr int kHelpHeight = 255;
// Down to just above the list (136 units in the template): in the stand-in font two lines wrap,
// and the last one would otherwise be cut off.
constexpr DluRect kHelpTextRect = {1, 2, 245, 147};
constexpr DluRect kShortcutsRect = {7, 151, 274, 97};

}  // namespace

CHelpDlg::CHelpDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    const DialogUnits units =
        ShapeDialog(*this, {kHelpCaption, kHelpFace, kHelpPoints, kHelpWidth, kHelpHeight});

    helpText_ = new QLabel(this);
    helpText_->setObjectName(QString::fromUtf8(ControlIdName(IDC_HELPTEXT)));
    helpText_->setTextFormat(Qt::PlainText);
    helpText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    helpText_->setWordWrap(true);
    helpText_->setGeometry(units.ToPixels(kHelpTextRect));

    shortcuts_ = new QPlainTextEdit(this);
    shortcuts_->setObjectName(QString::fromUtf8(ControlIdName(IDC_SHORTCUTS)));
    shortcuts_->setAccessibleName(QStringLiteral("Common keyboard shortcuts"));
    shortcuts_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    shortcuts_->setTabChangesFocus(true);
    PaintGroundOpaque(*shortcuts_);
    shortcuts_->setGeometry(units.ToPixels(kShortcutsRect));
    shortcuts_->installEventFilter(this);
    KeepDialogFont(*this);

    // The box's own initialisation: the texts, then the focus on the list.
    helpText_->setText(QString::fromStdString(HelpInstructions()));
    shortcuts_->setPlainText(QString::fromStdString(HelpShortcuts()));
    shortcuts_->setFocus(Qt::OtherFocusReason);
}

QString CHelpDlg::ShortcutsText() const
{
    QString text = shortcuts_->toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void CHelpDlg::accept()
{
    m_shortcuts = ShortcutsText();
    QDialog::accept();
}

bool CHelpDlg::eventFilter(QObject* watched, QEvent* event)
{
    // The box has no buttons: Enter in the list ends it with OK rather than breaking a line.
    if (watched == shortcuts_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & Qt::ControlModifier) == 0) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace kelvora
