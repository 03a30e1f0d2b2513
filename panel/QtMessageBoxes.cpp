/*
 * Shows a message request as a modal QMessageBox and turns the button pressed into the panel's own
 * answer. The request's icon goes through a small table, and its buttons are either Yes and No or
 * a single OK.
 */
#include "panel/QtMessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace kelvora {

namespace {

struct IconRow {
    MessageIcon icon;
    QMessageBox::Icon qtIcon;
};

constexpr IconRow kIcons[] = {
    {MessageIcon::None, QMessageBox::NoIcon},
    {MessageIcon::Error, QMessageBox::Critical},
    {MessageIcon::Warning, QMessageBox::Warning},
};

QMessageBox::Icon QtIcon(MessageIcon icon)
{
    for (const IconRow& row : kIcons) {
        if (row.icon == icon) return row.qtIcon;
    }
    // An icon without a row in the table shows none.
    return QMessageBox::NoIcon;
}

}  // namespace

MessageAnswer QtMessageBoxes::Show(const MessageRequest& request)
{
    QWidget* owner = QApplication::activeWindow();
    const QString caption = request.caption.empty() ? QCoreApplication::applicationName()
                                                    : QString::fromStdString(request.caption);
    const bool yesNo = request.buttons == MessageButtons::YesNo;
    QMessageBox box(QtIcon(request.icon), caption, QString::fromStdString(request.text),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                    owner);
    // Qt would otherwise guess the format, and a text containing tags could be shown as rich text.
    box.setTextFormat(Qt::PlainText);
    if (yesNo) {
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    }
    const int answer = box.exec();
    // Hand the keyboard back to the window the box came from, also without a window manager.
    if (owner != nullptr) owner->activateWindow();
    // With only OK to press, closing the box in another way gives the same answer.
    if (!yesNo) return MessageAnswer::Ok;
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

}  // namespace kelvora
