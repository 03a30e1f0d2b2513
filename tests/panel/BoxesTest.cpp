// The about and help boxes: captions, sizes in proportion, texts, and how they end.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include "panel/CAboutDlg.h"
#include "panel/CHelpDlg.h"
#include "panel/QtMessageBoxes.h"

using namespace kelvora;

namespace {

// The whole text is spelled out here, so a changed word, line break or space in the box fails the
// comparison. The space after "set a string." and the one that ends the text belong to it. The
// last two literals join into one line, as no line break stands between them.
const char* const kExpectedInstructions =
    "Setting Instruction\n"
    "\n"
    "The footswitch can be set as the following options:\n"
    "\n"
    "(1)Input one key in the Keyboard column to set a single key press.\n"
    "(2)Input one key in the Keyboard column and check the below keys to set a key combination.\n"
    "(3)Check MouseLeft or MouseRight to set a mouse click.\n"
    "(4)Check Single Press or Long Press to define the key press pattern.\n"
    "(5)Check String and input a string of letters in the column to set a string. \n"
    "\n"
    "\n"
    "Notes:\n"
    "\n"
    "1. Please click OK after you finish setting.\n"
    "2. Click the Reset button to reset one pedal and ResetAll to reset all setting.\n"
    "3. Click Return to the latest setting, it works fine even if you have connected the "
    "footswitch to other computers. ";

// The key part of each entry, in order.
const char* const kShortcutKeys[] = {
    "CTRL+A", "F3 key", "ALT+ENTER", "ALT+F4", "ALT+ENTER", "ALT+SPACEBAR",
    "CTRL+F4", "ALT+TAB", "ALT+ESC", "F6 key", "F4 key", "SHIFT+F10",
    "ALT+SPACEBAR", "CTRL+ESC", "ALT+underlined letter in a menu name",
    "underlined letter in a command name on an open menu", "F10 key", "RIGHT ARROW",
    "LEFT ARROW", "F5 key", "BACKSPACE", "ESC", "SHIFT while a CD-ROM is inserted",
};

// Compares the whole text, so a label that merely contains the words does not match. The search
// also reaches labels nested deeper in the box. Returns null when none matches; a label returned
// still belongs to the box.
QLabel* LabelWithText(QWidget& box, const QString& text)
{
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->text() == text) return label;
    }
    return nullptr;
}

}  // namespace

// Qt Test finds the slots by name: a slot ending in _data fills the rows first, then the slot
// without the suffix runs once for each row.
class BoxesTest : public QObject {
    Q_OBJECT

private slots:
    void helpBoxShowsTheInstructionsExactly();
    void helpBoxListsTheShortcuts();
    void helpBoxEndsWithEnterOrEscape_data();
    void helpBoxEndsWithEnterOrEscape();
    void aboutBoxShowsNameNoticeAndOk();
    void messageBoxesShowTheRequestAndReturnTheAnswer_data();
    void messageBoxesShowTheRequestAndReturnTheAnswer();
};

// The box is never shown here, so caption, texts and geometry must all be in place when the
// constructor returns.
void BoxesTest::helpBoxShowsTheInstructionsExactly()
{
    CHelpDlg box;
    QCOMPARE(box.windowTitle(), QStringLiteral("HELP"));
    auto* text = box.findChild<QLabel*>(QStringLiteral("IDC_HELPTEXT"));
    QVERIFY(text != nullptr);
    QCOMPARE(text->text(), QString::fromUtf8(kExpectedInstructions));
    // Fifteen line breaks give sixteen pieces; the empty lines count as pieces too.
    QCOMPARE(text->text().split(QLatin1Char('\n')).size(), 16);
    // The member stays empty until the box is accepted; helpBoxEndsWithEnterOrEscape checks when
    // it is filled.
    QVERIFY(box.m_shortcuts.isEmpty());
    // 288 x 255 dialog units: wider than high, but not by much.
    QVERIFY(box.width() > box.height());
    // 288 / 255 is about 1.13, but horizontal and vertical dialog units scale separately with the
    // font, so only bounds are checked, not the exact ratio.
    QVERIFY(box.width() < 2 * box.height());
    // geometry() is in the parent's coordinates, so comparing it with the box's own rect() relies
    // on the label being a direct child of the box. One edge sticking out is enough to fail.
    QVERIFY(box.rect().contains(text->geometry()));
    QVERIFY(box.rect().contains(box.findChild<QWidget*>(QStringLiteral("IDC_SHORTCUTS"))->geometry()));
}

// Checks the list as ShortcutsText() returns it, with entries separated by CR LF and none after
// the last.
void BoxesTest::helpBoxListsTheShortcuts()
{
    CHelpDlg box;
    auto* list = box.findChild<QPlainTextEdit*>(QStringLiteral("IDC_SHORTCUTS"));
    QVERIFY(list != nullptr);
    // The list can be edited; helpBoxEndsWithEnterOrEscape types into it.
    QVERIFY(!list->isReadOnly());
    QCOMPARE(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    const QString text = box.ShortcutsText();
    // Catches doubled bare line feeds. An empty entry between two CR LF pairs shows up in the
    // count below instead.
    QVERIFY(!text.contains(QLatin1String("\n\n")));
    const QStringList entries = text.split(QStringLiteral("\r\n"));
    // Must stay ahead of the loop: a wrong count ends the test here, so the loop cannot index past
    // the end of kShortcutKeys.
    QCOMPARE(entries.size(), int(std::size(kShortcutKeys)));
    QCOMPARE(entries.first(), QStringLiteral("CTRL+A (Select all)"));
    QCOMPARE(entries.at(21), QStringLiteral("ESC (Cancel the current task)"));
    for (int i = 0; i < entries.size(); ++i) {
        const QString& entry = entries.at(i);
        const QString key = QString::fromUtf8(kShortcutKeys[i]);
        QVERIFY2(entry.startsWith(key + QStringLiteral(" (")), qPrintable(entry));
        const bool last = i == entries.size() - 1;
        // Only the last entry has a space after its closing bracket.
        QVERIFY2(entry.endsWith(last ? QStringLiteral(") ") : QStringLiteral(")")), qPrintable(entry));
        // The space and the two brackets take three characters, and the last entry's trailing
        // space a fourth, so an empty description fails in either case. "ESC (Cancel the current
        // task)" has 29 characters against a bound of 7.
        QVERIFY2(entry.size() > key.size() + 4, qPrintable(entry));  // a description is there
    }
    // The two repeated keys carry different descriptions.
    QVERIFY(entries.at(2) != entries.at(4));
    // Entries 5 and 12 are both ALT+SPACEBAR, as 2 and 4 are both ALT+ENTER. The loop compares
    // only the keys, so it would accept the same entry in both places.
    QVERIFY(entries.at(5) != entries.at(12));
}

// Return and Enter, on the main block and on the keypad, are different keys to Qt, so each has its
// row. "copied" says whether the edited list must end up in m_shortcuts.
void BoxesTest::helpBoxEndsWithEnterOrEscape_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("copied");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(QDialog::Accepted) << true;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(QDialog::Accepted) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << int(QDialog::Rejected) << false;
}

// Edits the list, ends the box with the row's key, and then looks at the result code, at the list
// and at the copy kept in m_shortcuts.
void BoxesTest::helpBoxEndsWithEnterOrEscape()
{
    QFETCH(int, key);
    QFETCH(int, result);
    QFETCH(bool, copied);
    CHelpDlg box;
    box.show();
    // Qt has no focus widget until a window of the program is active, so the focus check below
    // needs this wait.
    QVERIFY(QTest::qWaitForWindowActive(&box));
    auto* list = box.findChild<QPlainTextEdit*>(QStringLiteral("IDC_SHORTCUTS"));
    // The list has the focus from the start, so Enter reaches an editor that would normally take
    // it as a line break.
    QCOMPARE(QApplication::focusWidget(), list);
    // Connected before the key is sent, as the signal comes while keyClick runs.
    QSignalSpy finished(&box, &QDialog::finished);
    // Ctrl+Home puts the cursor in front of the first entry, so that the typed x gives "xCTRL+A
    // (Select all)".
    QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(list, QStringLiteral("x"));
    const QString edited = box.ShortcutsText();

    QTest::keyClick(list, static_cast<Qt::Key>(key));

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), result);
    QVERIFY(!box.isVisible());
    QVERIFY2(!box.ShortcutsText().contains(QLatin1String("\r\n\r\n")), "Enter must not break a line");
    // Accepting keeps the text as edited, the x included; Escape leaves the member empty as it
    // was.
    QCOMPARE(box.m_shortcuts, copied ? edited : QString());
    // Had the editor taken Enter as text, the copy would start with "x", a line break and then
    // "CTRL+A".
    if (copied) QVERIFY(box.m_shortcuts.startsWith(QStringLiteral("xCTRL+A (Select all)\r\n")));
}

void BoxesTest::aboutBoxShowsNameNoticeAndOk()
{
    CAboutDlg box;
    QCOMPARE(box.windowTitle(), QStringLiteral("关于 Kelvora V4.0"));
    QVERIFY(LabelWithText(box, QStringLiteral("Kelvora V4.0")) != nullptr);
    QVERIFY(LabelWithText(box, QStringLiteral("Copyright (C) 2026 Kelvora")) != nullptr);
    auto* icon = box.findChild<QLabel*>(QStringLiteral("aboutIcon"));
    QVERIFY(icon != nullptr);
    // A null pixmap would mean that the icon's image did not load.
    QVERIFY(!icon->pixmap().isNull());
    const QList<QPushButton*> buttons = box.findChildren<QPushButton*>();
    // With exactly one button, first() below is certain to be the OK button.
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.first()->text(), QStringLiteral("确定"));
    QVERIFY(buttons.first()->isDefault());
    // 235 x 55 dialog units: a wide, low box.
    QVERIFY(box.width() > 2 * box.height());

    box.show();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    QSignalSpy finished(&box, &QDialog::finished);
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), int(QDialog::Accepted));
}

// Enum values travel as int and are cast back in the test. The first four columns after the row's
// name make up the request and the answer to it, the last three what must be seen and returned.
void BoxesTest::messageBoxesShowTheRequestAndReturnTheAnswer_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<int>("press");  // the button pressed, or 0 for the Escape key
    QTest::addColumn<QString>("shownCaption");
    QTest::addColumn<int>("shownIcon");
    QTest::addColumn<int>("answer");
    // Without a caption the program's name is expected. Qt takes that from the executable unless
    // it is set, so renaming this test program means changing "boxes_tests" in the rows.
    QTest::newRow("ok, no caption: the program's name")
        << QString() << int(MessageIcon::None) << false << int(QMessageBox::Ok)
        << QStringLiteral("boxes_tests") << int(QMessageBox::NoIcon) << int(MessageAnswer::Ok);
    QTest::newRow("ok with a caption")
        << QStringLiteral("Information") << int(MessageIcon::None) << false << int(QMessageBox::Ok)
        << QStringLiteral("Information") << int(QMessageBox::NoIcon) << int(MessageAnswer::Ok);
    QTest::newRow("error, yes")
        << QString() << int(MessageIcon::Error) << true << int(QMessageBox::Yes)
        << QStringLiteral("boxes_tests") << int(QMessageBox::Critical) << int(MessageAnswer::Yes);
    QTest::newRow("warning, no")
        << QString() << int(MessageIcon::Warning) << true << int(QMessageBox::No)
        << QStringLiteral("boxes_tests") << int(QMessageBox::Warning) << int(MessageAnswer::No);
    // Zero stands for no button, which sends the test down its Escape branch.
    QTest::newRow("yes/no left with Escape counts as no")
        << QString() << int(MessageIcon::Error) << true << 0
        << QStringLiteral("boxes_tests") << int(QMessageBox::Critical) << int(MessageAnswer::No);
}

// Show() returns only once the box is closed, so a timer that fires inside the box's own event
// loop has to read the box and answer it.
void BoxesTest::messageBoxesShowTheRequestAndReturnTheAnswer()
{
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QFETCH(bool, yesNo);
    QFETCH(int, press);
    QFETCH(QString, shownCaption);
    QFETCH(int, shownIcon);
    QFETCH(int, answer);

    MessageRequest request;
    request.text = "Couldn't find device.\nPlease try again.";
    request.caption = caption.toStdString();
    request.icon = static_cast<MessageIcon>(icon);
    request.buttons = yesNo ? MessageButtons::YesNo : MessageButtons::Ok;

    QString seenCaption, seenText;
    // No icon has this value, so the comparison fails if the timer never saw a box.
    int seenIcon = -1;
    QList<int> seenButtons;
    QTimer poll;
    poll.setInterval(5);
    // The lambda holds references to the locals above. The timer is declared after them and so is
    // destroyed first, and cannot fire once they are gone.
    connect(&poll, &QTimer::timeout, [&] {
        // Null until the box is up; the next tick, 5 ms later, looks again.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        // Stopped before the click or key, so that no later tick handles the same box a second
        // time.
        poll.stop();
        seenCaption = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        for (QAbstractButton* button : box->buttons()) seenButtons << int(box->standardButton(button));
        // If the expected button is missing, the box is left with Escape, and the comparisons
        // below report the failure.
        if (press != 0 && box->button(static_cast<QMessageBox::StandardButton>(press)) != nullptr) {
            QTest::mouseClick(box->button(static_cast<QMessageBox::StandardButton>(press)), Qt::LeftButton);
        } else {
            QTest::keyClick(box, Qt::Key_Escape);
        }
        if (box->isVisible()) box->done(0);  // never leave the test waiting on the box
    });
    // Has to run before Show(), which blocks.
    poll.start();

    QtMessageBoxes boxes;
    const MessageAnswer result = boxes.Show(request);

    QCOMPARE(int(result), answer);
    QCOMPARE(seenCaption, shownCaption);
    QCOMPARE(seenText, QStringLiteral("Couldn't find device.\nPlease try again."));
    QCOMPARE(seenIcon, shownIcon);
    // The order of the buttons may vary with the platform's style, so both lists are sorted and
    // only the set counts.
    std::sort(seenButtons.begin(), seenButtons.end());
    QList<int> expectedButtons = yesNo ? QList<int>{QMessageBox::Yes, QMessageBox::No}
                                       : QList<int>{QMessageBox::Ok};
    std::sort(expectedButtons.begin(), expectedButtons.end());
    QCOMPARE(seenButtons, expectedButtons);
}

// Supplies main() with a QApplication, which the widgets need.
QTEST_MAIN(BoxesTest)
#include "BoxesTest.moc"
