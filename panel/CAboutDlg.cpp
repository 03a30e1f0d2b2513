/*
 * Builds a fixed-layout dialog with an icon, two lines of text and an OK button. ShapeDialog
 * yields the units that turn the rectangles from dialog units into pixels, so it runs before any
 * child is placed. Each child has this dialog as its parent, which deletes it, and an object name
 * by which it can be found.
 */
#include "panel/CAboutDlg.h"

#include <QLabel>
#include <QPushButton>

#include "panel/DialogLayout.h"

namespace kelvora {

namespace {

constexpr const char* kAboutFace = "宋体";
constexpr int kAboutPoints = 9;
constexpr int kAboutWidth = 235;  // dialog units
constexpr int kAboutHeight = 55;
constexpr DluRect kIconRect = {12, 12, 21, 21};
constexpr DluRect kProductRect = {40, 10, 119, 8};
constexpr DluRect kRightsRect = {40, 25, 119, 8};
constexpr DluRect kOkRect = {178, 7, 50, 14};

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    const DialogUnits units =
        ShapeDialog(*this, {kAboutCaption, kAboutFace, kAboutPoints, kAboutWidth, kAboutHeight});

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("aboutIcon"));
    icon->setGeometry(units.ToPixels(kIconRect));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Read after setGeometry, since it takes the label's size: the smaller of each side and 32, so
    // a 40 by 30 label asks for 32 by 30.
    const QSize iconSize = icon->size().boundedTo(QSize(32, 32));
    icon->setPixmap(ApplicationIcon().pixmap(iconSize));

    auto addText = [&](const char* name, const char* text, const DluRect& rect) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        label->setObjectName(QString::fromUtf8(name));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(units.ToPixels(rect));
    };
    addText("aboutProduct", kAboutProductText, kProductRect);
    addText("aboutRights", kAboutRightsText, kRightsRect);

    auto* ok = new QPushButton(QString::fromUtf8(kAboutOkText), this);
    ok->setObjectName(QStringLiteral("aboutOk"));
    ok->setGeometry(units.ToPixels(kOkRect));
    // Enter presses this button, which closes the dialog as accepted.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    KeepDialogFont(*this);
}

}  // namespace kelvora
