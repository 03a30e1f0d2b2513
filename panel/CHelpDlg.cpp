#include "panel/CHelpDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>

#include "panel/ControlIds.h"
#include "panel/DialogLayout.h"

namespace kelvora {

namespace {

constexpr const char* kHelpCaption = "HELP";
constexpr const char* kHelpFace = "System";
constexpr int kHelpPoints = 10;
constexpr int kHelpWidth = 288;  // dialog units
constexpr int kHelpHeight = 255;
// Down to just above the list (136 units in the template): in the stand-in font two lines wrap,
// and the last one would otherwise be cut off.
constexpr DluRect kHelpTextRect = {1, 2, 245, 147};
constexpr DluRect kShortcutsRect = {7, 151, 274, 97};

// One line each, joined by "\n". Lines 9 and 16 end with a blank.
constexpr const char* kInstructionLines[] = {
    "Setting Instruction",
    "",
    "The footswitch can be set as the following options:",
    "",
    "(1)Input one key in the Keyboard column to set a single key press.",
    "(2)Input one key in the Keyboard column and check the below keys to set a key combination.",
    "(3)Check MouseLeft or MouseRight to set a mouse click.",
    "(4)Check Single Press or Long Press to define the key press pattern.",
    "(5)Check String and input a string of letters in the column to set a string. ",
    "",
    "",
    "Notes:",
    "",
    "1. Please click OK after you finish setting.",
    "2. Click the Reset button to reset one pedal and ResetAll to reset all setting.",
    "3. Click Return to the latest setting, it works fine even if you have connected the "
    "footswitch to other computers. ",
};

// Joined by "\r\n"; the last entry ends with a blank.
constexpr const char* kShortcutEntries[] = {
    "CTRL+A (Select all)",
    "F3 key (Find files and folders)",
    "ALT+ENTER (Show the selected item's properties)",
    "ALT+F4 (Close the window or quit the program)",
    "ALT+ENTER (Show the selected object's properties)",
    "ALT+SPACEBAR (Open the window's shortcut menu)",
    "CTRL+F4 (Close the current document)",
    "ALT+TAB (Move between open windows)",
    "ALT+ESC (Step through the windows in the order they were opened)",
    "F6 key (Move between the parts of a window)",
    "F4 key (Open the address bar's list)",
    "SHIFT+F10 (Open the selected item's shortcut menu)",
    "ALT+SPACEBAR (Open the window's System menu)",
    "CTRL+ESC (Open the Start menu)",
    "ALT+underlined letter in a menu name (Open that menu)",
    "underlined letter in a command name on an open menu (Run that command)",
    "F10 key (Move to the program's menu bar)",
    "RIGHT ARROW (Open the next menu on the right or a submenu)",
    "LEFT ARROW (Open the next menu on the left or close a submenu)",
    "F5 key (Refresh the window)",
    "BACKSPACE (Go up one folder)",
    "ESC (Cancel the current task)",
    "SHIFT while a CD-ROM is inserted (Keep the disc from playing by itself) ",
};

template <std::size_t N>
QString Joined(const char* const (&lines)[N], const char* separator)
{
    QString text;
    for (std::size_t index = 0; index < N; ++index) {
        if (index > 0) text += QString::fromUtf8(separator);
        text += QString::fromUtf8(lines[index]);
    }
    return text;
}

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
    helpText_->setText(Joined(kInstructionLines, "\n"));
    shortcuts_->setPlainText(Joined(kShortcutEntries, "\r\n"));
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
