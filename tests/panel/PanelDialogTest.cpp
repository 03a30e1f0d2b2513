// The panel dialog on the offscreen platform: its template, opening, closing, the string field's
// limit, the pedal quantity list, the device line's colour and the about and help boxes.
#include <functional>
#include <vector>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "panel/CAboutDlg.h"
#include "panel/CHelpDlg.h"
#include "device/PresenceWatcher.h"
#include "panel/DialogLayout.h"
#include "panel/PedalSlot.h"
#include "tests/panel/KeyCases.h"
#include "tests/panel/PanelHarness.h"

using namespace kelvora;
using kelvora::test::PanelHarness;

namespace {

constexpr const char* kOpeningStatusText =
    "You Can Click \"KeyBoard+Mouse\" Or \"String\" To Select Function.";

// Captions of the controls that have one.
struct CaptionRow {
    ControlId id;
    const char* caption;
};

constexpr CaptionRow kCaptions[] = {
    {IDC_KEYMOUSE_L, "KeyBoard/Mouse"}, {IDC_KEYMOUSE_M, "KeyBoard/Mouse"}, {IDC_KEYMOUSE_R, "KeyBoard/Mouse"},
    {IDC_ALT_L, "Alt"}, {IDC_ALT_M, "Alt"}, {IDC_ALT_R, "Alt"},
    {IDC_CTRL_L, "Ctrl"}, {IDC_CTRL_M, "Ctrl"}, {IDC_CTRL_R, "Ctrl"},
    {IDC_SHIFT_L, "Shift"}, {IDC_SHIFT_M, "Shift"}, {IDC_SHIFT_R, "Shift"},
    {IDC_WIN_L, "Windows"}, {IDC_WIN_M, "Windows"}, {IDC_WIN_R, "Windows"},
    {IDC_MOUSELEFT_L, "MouseLeft"}, {IDC_MOUSELEFT_M, "MouseLeft"}, {IDC_MOUSELEFT_R, "MouseLeft"},
    {IDC_MOUSERIGHT_L, "MouseRight"}, {IDC_MOUSERIGHT_M, "MouseRight"}, {IDC_MOUSERIGHT_R, "MouseRight"},
    {IDC_SINGLE_L, "Single Press"}, {IDC_SINGLE_M, "Single Press"}, {IDC_SINGLE_R, "Single Press"},
    {IDC_LONG_L, "Long Press"}, {IDC_LONG_M, "Long Press"}, {IDC_LONG_R, "Long Press"},
    {IDC_RESET_L, "ReSet"}, {IDC_RESET_M, "ReSet"}, {IDC_RESET_R, "ReSet"},
    {IDC_STRINGMODE_L, "String"}, {IDC_STRINGMODE_M, "String"}, {IDC_STRINGMODE_R, "String"},
    {IDC_OK, "OK"}, {IDC_RETURN, "Return"}, {IDC_RESETALL, "ReSetAll"}, {IDC_HELPBTN, "Help"},
    {IDC_TITLE, "        Footswitch    Control    Panel"},
};

// What is enabled right after opening: the mode boxes, the ReSet buttons and the shared controls.
constexpr ControlId kEnabledAtOpening[] = {
    IDC_KEYMOUSE_L, IDC_KEYMOUSE_M, IDC_KEYMOUSE_R, IDC_STRINGMODE_L, IDC_STRINGMODE_M,
    IDC_STRINGMODE_R, IDC_RESET_L, IDC_RESET_M, IDC_RESET_R, IDC_OK, IDC_RETURN, IDC_RESETALL,
    IDC_HELPBTN, IDC_PEDALCOUNT,
};

// The per-pedal controls that start disabled, and whether they hold a check or a text.
constexpr ControlId PedalSlot::*kDisabledAtOpening[] = {
    &PedalSlot::key, &PedalSlot::alt, &PedalSlot::ctrl, &PedalSlot::shift, &PedalSlot::win,
    &PedalSlot::mouseLeft, &PedalSlot::mouseRight, &PedalSlot::singlePress, &PedalSlot::longPress,
    &PedalSlot::string,
};

constexpr const char* kPedalFrames[] = {"LEFT", "MIDDLE", "RIGHT"};

const QSize kOnePedalPicture(25, 22);
const QSize kThreePedalsPicture(52, 21);

// `count` letters of the alphabet from `first` on, starting again after z (or Z).
QString Letters(int count, char first = 'a')
{
    const char base = first >= 'a' ? 'a' : 'A';
    QString text;
    for (int i = 0; i < count; ++i) text += QChar(base + (first - base + i) % 26);
    return text;
}

// Checks the panel as it is right after opening when the device holds nothing the panel shows.
void VerifyEmptyOpeningState(PanelHarness& h, bool statusEmpty)
{
    for (ControlId id : kEnabledAtOpening) {
        QVERIFY2(h.panel->IsEnabled(id), ControlIdName(id).data());
    }
    for (const PedalSlot& slot : kPedalSlots) {
        for (ControlId PedalSlot::*role : kDisabledAtOpening) {
            QVERIFY2(!h.panel->IsEnabled(slot.*role), ControlIdName(slot.*role).data());
        }
        for (ControlId box : slot.ActionBoxes()) QVERIFY2(!h.panel->IsChecked(box), ControlIdName(box).data());
        QVERIFY(!h.panel->IsChecked(slot.keyMouse));
        QVERIFY(!h.panel->IsChecked(slot.stringMode));
        QCOMPARE(h.Text(slot.key), std::string());
        QCOMPARE(h.Text(slot.vk), std::string());
        QCOMPARE(h.Text(slot.string), std::string());
        QVERIFY2(!h.Find(slot.vk)->isVisible(), "the hidden key-code label is never shown");
    }
    if (statusEmpty) QCOMPARE(h.Text(IDC_STATUS), std::string());
    auto* list = h.Find<QComboBox>(IDC_PEDALCOUNT);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->itemText(0), QStringLiteral("1"));
    QCOMPARE(list->itemText(1), QStringLiteral("3"));
    QCOMPARE(list->currentText(), QStringLiteral("3"));
    QCOMPARE(h.panel->SelectedIndex(IDC_PEDALCOUNT), 1);
    QCOMPARE(h.PictureSize(), kThreePedalsPicture);
    QCOMPARE(h.Focus(), IDC_KEYMOUSE_L);
}

// How many pixels of `image` are clearly of `hue`'s colour: red or blue text on a light ground.
int PixelsOf(const QImage& image, bool blue)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int strong = blue ? c.blue() : c.red();
            const int weak = blue ? c.red() : c.blue();
            if (strong - weak > 100 && c.green() < strong - 100) ++count;
        }
    }
    return count;
}

// Runs `step` on the next modal box of type Box once it is up, while the caller is blocked in
// that box's modal loop.
template <typename Box>
void WhenModal(std::function<void(Box*)> step)
{
    auto* poll = new QTimer;
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        if (auto* box = qobject_cast<Box*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            step(box);
        }
    });
    poll->start();
}

}  // namespace

class PanelDialogTest : public QObject {
    Q_OBJECT

private slots:
    void templateHasEveryControlWithItsCaption();
    void pedalControlsLieInsideTheirFrames();
    void openingWithoutDeviceLeavesTheStartingState();
    void openingWithDeviceShowsWhatItHolds();
    void openingRunsOnlyOnce();
    void closeRequestEndsThePanelAndReleasesTheDevice();
    void keyPressIsCapturedOnce();
    void keysOnAFocusedControl_data();
    void keysOnAFocusedControl();
    void typingStopsAtTheLimit();
    void pasteIsCutToTheLimit_data();
    void pasteIsCutToTheLimit();
    void inputMethodCommitIsCutToTheLimit();
    void programTextIsNotCutAndRunsNoHandler();
    void pedalQuantityThroughTheList();
    void wheelOverTheClosedListChangesNothing();
    void longStatusMessagesAreShownWhole();
    void deviceLineColourFollowsTheFlagAtEachPaint();
    void deviceLineFollowsTheWatcher();
    void helpButtonOpensAFreshBoxEachTime();
    void contextMenuOpensTheAboutBox();
};

void PanelDialogTest::templateHasEveryControlWithItsCaption()
{
    PanelHarness h;
    // The title also shows the keyboard layout the pedals are set for.
    QCOMPARE(h.panel->windowTitle(), QStringLiteral("Kelvora V4.0 (keyboard layout: us)"));
    QVERIFY(h.panel->minimumSize() == h.panel->maximumSize());
    QVERIFY(h.panel->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(h.panel->windowFlags() & Qt::WindowMaximizeButtonHint));
    for (const ControlName& entry : kControlNames) {
        if (entry.id == IDC_HELPTEXT || entry.id == IDC_SHORTCUTS) continue;  // the help box's
        QVERIFY2(h.Find(entry.id) != nullptr, entry.name.data());
        QCOMPARE(h.panel->IdOf(h.Find(entry.id)), entry.id);
    }
    for (const CaptionRow& row : kCaptions) {
        QCOMPARE(QString::fromStdString(h.Text(row.id)), QString::fromUtf8(row.caption));
    }
    for (const PedalSlot& slot : kPedalSlots) {
        QVERIFY(h.Find<QLineEdit>(slot.key)->isReadOnly());
        QVERIFY(h.Find<QLineEdit>(slot.key)->alignment() & Qt::AlignHCenter);
        QVERIFY(!h.Find<QPlainTextEdit>(slot.string)->isReadOnly());
    }
    QCOMPARE(h.Find(IDC_RETURN)->toolTip(), QStringLiteral("return to the lastest setting."));
    // No button may act as the dialog's default button: Enter must never press one.
    for (QPushButton* button : h.panel->findChildren<QPushButton*>()) {
        QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->objectName()));
    }
}

void PanelDialogTest::pedalControlsLieInsideTheirFrames()
{
    PanelHarness h;
    const QRect dialog = h.panel->rect();
    for (std::size_t index = 0; index < kPedalSlots.size(); ++index) {
        const PedalSlot& slot = kPedalSlots[index];
        QGroupBox* frame = nullptr;
        for (QGroupBox* box : h.panel->findChildren<QGroupBox*>()) {
            if (box->title().remove(QLatin1Char('&')) == QLatin1String(kPedalFrames[index])) frame = box;
        }
        QVERIFY2(frame != nullptr, kPedalFrames[index]);
        QVERIFY(dialog.contains(frame->geometry()));
        // The frame holds the pedal's controls: they are its children, and lie within it.
        for (ControlId id : {slot.keyMouse, slot.key, slot.alt, slot.ctrl, slot.shift, slot.win,
                             slot.mouseLeft, slot.mouseRight, slot.singlePress, slot.longPress,
                             slot.reset, slot.stringMode, slot.string}) {
            QWidget* control = h.Find(id);
            QCOMPARE(control->parentWidget(), frame);
            QVERIFY2(frame->rect().contains(control->geometry()), ControlIdName(id).data());
        }
    }
    for (ControlId id : {IDC_OK, IDC_RETURN, IDC_RESETALL, IDC_HELPBTN, IDC_PEDALCOUNT, IDC_PICTURE,
                         IDC_STATUS, IDC_DEVICE, IDC_TITLE}) {
        QVERIFY2(dialog.contains(h.Find(id)->geometry()), ControlIdName(id).data());
    }
}

void PanelDialogTest::openingWithoutDeviceLeavesTheStartingState()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    VerifyEmptyOpeningState(h, /*statusEmpty=*/true);
    QVERIFY(h.messages.Shown().empty());
    QVERIFY(h.device.WrittenReports().empty());
    QCOMPARE(g_deviceHandle, kNoDevice);
}

void PanelDialogTest::openingWithDeviceShowsWhatItHolds()
{
    PanelHarness h;
    h.device.SetRecord(1, {0x08, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00});  // LEFT: a, long press
    QVERIFY(h.Open());
    QVERIFY(h.messages.Shown().empty());
    QCOMPARE(h.Text(IDC_STATUS), std::string(kOpeningStatusText));
    QCOMPARE(h.Text(IDC_KEY_L), std::string("a"));
    QCOMPARE(h.Text(IDC_VK_L), std::string("65"));
    QVERIFY(h.panel->IsChecked(IDC_KEYMOUSE_L));
    QVERIFY(h.panel->IsChecked(IDC_LONG_L));
    // The read-back moved the focus to LEFT's key field; the opening puts it back.
    QCOMPARE(h.Focus(), IDC_KEYMOUSE_L);
    QCOMPARE(h.Find<QComboBox>(IDC_PEDALCOUNT)->currentText(), QStringLiteral("3"));
    QCOMPARE(h.PictureSize(), kThreePedalsPicture);
}

void PanelDialogTest::openingRunsOnlyOnce()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    h.Click(IDC_KEYMOUSE_R);
    h.PressKey(Qt::Key_A);
    const std::string status = h.Text(IDC_STATUS);
    // Shown again, as after being minimised and restored: nothing of the opening repeats.
    h.panel->hide();
    QVERIFY(h.Open());
    QVERIFY(h.panel->IsChecked(IDC_KEYMOUSE_R));
    QVERIFY(h.panel->IsEnabled(IDC_KEY_R));
    QVERIFY(h.panel->IsEnabled(IDC_ALT_R));
    QCOMPARE(h.Text(IDC_KEY_R), std::string("a"));
    QCOMPARE(h.Text(IDC_STATUS), status);
}

void PanelDialogTest::closeRequestEndsThePanelAndReleasesTheDevice()
{
    PanelHarness h;
    QVERIFY(h.Open());
    QVERIFY(g_deviceHandle != kNoDevice);
    QTRY_COMPARE(g_devicePresent.load(), 1);
    QVERIFY(h.panel->close());
    QVERIFY(!h.panel->isVisible());
    QCOMPARE(g_deviceHandle, kNoDevice);
    // The watcher, the flag's only writer, has been stopped: pulling the device out goes unseen.
    h.device.Detach();
    QTest::qWait(5 * static_cast<int>(PanelHarness::kWatcherInterval.count()));
    QCOMPARE(g_devicePresent.load(), 1);
}

void PanelDialogTest::keyPressIsCapturedOnce()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    h.Click(IDC_KEYMOUSE_L);
    QCOMPARE(h.Focus(), IDC_KEY_L);
    // Shift goes unhandled by the key field and climbs to the panel: handled twice, the box
    // would flip back.
    h.PressKey(Qt::Key_Shift);
    QVERIFY(h.panel->IsChecked(IDC_SHIFT_L));
    h.PressKey(Qt::Key_A);
    QCOMPARE(h.Text(IDC_KEY_L), std::string("Shift+a"));
    QCOMPARE(h.Text(IDC_VK_L), std::string("65"));
    // A key pressed on the Alt box is captured for LEFT as well.
    h.panel->SetFocus(IDC_ALT_L);
    h.PressKey(Qt::Key_B);
    QCOMPARE(h.Text(IDC_KEY_L), std::string("Shift+b"));
    QCOMPARE(h.Text(IDC_VK_L), std::string("66"));
}

void PanelDialogTest::keysOnAFocusedControl_data()
{
    QTest::addColumn<int>("row");
    const std::vector<test::FocusedKeyRow>& rows = test::FocusedKeyRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QTest::addRow("%s on %s", test::NameOf(rows[i].key), ControlIdName(rows[i].focus).data()) << int(i);
    }
}

// The same table as on the X server (X11InputTest), with the events Qt Test makes; for the Menu
// key also the keyboard context-menu request that the window system sends after it.
void PanelDialogTest::keysOnAFocusedControl()
{
    QFETCH(int, row);
    const test::FocusedKeyRow& keyRow = test::FocusedKeyRows()[static_cast<std::size_t>(row)];
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    const std::vector<bool> before = test::PrepareFocusedKeyRow(h, keyRow);
    test::MenuCloser menus;
    const struct {
        test::KeyCase key;
        Qt::Key qtKey;
        Qt::KeyboardModifiers modifiers;
    } presses[] = {
        {test::KeyCase::AltSpace, Qt::Key_Space, Qt::AltModifier},
        {test::KeyCase::AltEnter, Qt::Key_Return, Qt::AltModifier},
        {test::KeyCase::AltEscape, Qt::Key_Escape, Qt::AltModifier},
        {test::KeyCase::Menu, Qt::Key_Menu, Qt::NoModifier},
    };
    for (const auto& press : presses) {
        if (press.key != keyRow.key) continue;
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus, press.qtKey, press.modifiers);
        if (press.key == test::KeyCase::Menu) {
            const QPoint centre = focus->rect().center();
            QContextMenuEvent request(QContextMenuEvent::Keyboard, centre, focus->mapToGlobal(centre));
            QApplication::sendEvent(focus, &request);
        }
    }
    QTest::qWait(30);
    QVERIFY2(!menus.Opened(), "no menu may open");
    test::VerifyFocusedKeyRow(h, keyRow, before);
}

void PanelDialogTest::typingStopsAtTheLimit()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    h.Click(IDC_STRINGMODE_L);
    QCOMPARE(h.Focus(), IDC_STRING_L);
    h.TypeText(Letters(3));
    QCOMPARE(h.Text(IDC_STATUS), std::string("You can input 35 letters"));
    h.TypeText(Letters(37, 'd'));
    QCOMPARE(QString::fromStdString(h.Text(IDC_STRING_L)), Letters(3) + Letters(35, 'd'));
    QCOMPARE(h.Text(IDC_STATUS), std::string("You can input 0 letters"));
    // Deleting makes room again.
    h.PressKey(Qt::Key_Backspace);
    h.TypeText(QStringLiteral("XY"));
    QCOMPARE(QString::fromStdString(h.Text(IDC_STRING_L)),
             Letters(3) + Letters(34, 'd') + QStringLiteral("X"));
    // Typing over a selection replaces it, within the limit.
    auto* field = h.Find<QPlainTextEdit>(IDC_STRING_L);
    field->selectAll();
    h.TypeText(QStringLiteral("Q"));
    QCOMPARE(h.Text(IDC_STRING_L), std::string("Q"));
    QCOMPARE(h.Text(IDC_STATUS), std::string("You can input 37 letters"));
    // Characters the layout cannot type with one key go in neither as keys nor by the input
    // method, and the status line says which and why; a key typing two characters gives only as
    // many as fit.
    h.panel->SetText(IDC_STRING_L, "ab");
    field->moveCursor(QTextCursor::End);
    for (const QString& typed : {QStringLiteral("é"), QStringLiteral("€"), QString::fromUcs4(U"\U0001F600", 1)}) {
        QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, typed, Qt::NoModifier);
        QCOMPARE(h.Text(IDC_STATUS), "The left pedal's string cannot take \"" + typed.toStdString() +
                                         "\", which the us layout has on no key, alone or with Shift.");
    }
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("ü"));
    QApplication::sendEvent(field, &composed);
    QCOMPARE(h.Text(IDC_STRING_L), std::string("ab"));
    QCOMPARE(h.Text(IDC_STATUS),
             std::string("The left pedal's string cannot take \"ü\", which the us layout has on no key, alone or with Shift."));
    h.panel->SetText(IDC_STRING_L, Letters(37).toStdString());
    field->moveCursor(QTextCursor::End);
    QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, QStringLiteral("XY"), Qt::NoModifier);
    QCOMPARE(QString::fromStdString(h.Text(IDC_STRING_L)), Letters(37) + QStringLiteral("X"));
}

void PanelDialogTest::pasteIsCutToTheLimit_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("after");
    QTest::newRow("fits") << Letters(10) << Letters(28, 'k') << Letters(10) + Letters(28, 'k');
    QTest::newRow("cut at the end") << Letters(30) << Letters(20, 'A')
                                    << Letters(30) + Letters(8, 'A');
    QTest::newRow("full field takes nothing") << Letters(38) << QStringLiteral("zz") << Letters(38);
    // Characters the foot switch cannot type are left out, the rest goes in, and only the rest
    // counts towards the limit.
    QTest::newRow("outside the table") << QStringLiteral("x") << QStringLiteral("Héllo\t€ 1\n2") + QString::fromUcs4(U"\U0001F600", 1)
                                       << QStringLiteral("xHllo 12");
    QTest::newRow("outside the table, cut at the end")
        << Letters(35) << QStringLiteral("é1ü2ö3€4") << Letters(35) + QStringLiteral("123");
    QTest::newRow("nothing of the table") << Letters(3) << QStringLiteral("äöü€") << Letters(3);
}

void PanelDialogTest::pasteIsCutToTheLimit()
{
    QFETCH(QString, before);
    QFETCH(QString, pasted);
    QFETCH(QString, after);
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    h.Click(IDC_STRINGMODE_R);
    h.panel->SetText(IDC_STRING_R, before.toStdString());
    h.Find<QPlainTextEdit>(IDC_STRING_R)->moveCursor(QTextCursor::End);
    QGuiApplication::clipboard()->setText(pasted);

    h.PressKey(Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(QString::fromStdString(h.Text(IDC_STRING_R)), after);
}

void PanelDialogTest::inputMethodCommitIsCutToTheLimit()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    h.Click(IDC_STRINGMODE_M);
    h.TypeText(Letters(36));
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("WXYZ"));
    QApplication::sendEvent(h.Find(IDC_STRING_M), &commit);
    QCOMPARE(QString::fromStdString(h.Text(IDC_STRING_M)), Letters(36) + QStringLiteral("WX"));
    QCOMPARE(h.Text(IDC_STATUS), std::string("You can input 0 letters"));
    // A commit with characters outside the table gives the rest.
    h.panel->SetText(IDC_STRING_M, "");
    QInputMethodEvent mixed;
    mixed.setCommitString(QStringLiteral("a€b日c"));
    QApplication::sendEvent(h.Find(IDC_STRING_M), &mixed);
    QCOMPARE(h.Text(IDC_STRING_M), std::string("abc"));
}

void PanelDialogTest::programTextIsNotCutAndRunsNoHandler()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    h.Click(IDC_STRINGMODE_L);
    const std::string status = h.Text(IDC_STATUS);
    const std::string longText = Letters(45).toStdString();
    h.panel->SetText(IDC_STRING_L, longText);
    QCOMPARE(h.Text(IDC_STRING_L), longText);
    QCOMPARE(h.Text(IDC_STATUS), status);
    h.panel->SetText(IDC_STRING_L, "");
    QCOMPARE(h.Text(IDC_STATUS), status);
    // The user's next edit does run the handler.
    h.TypeText(QStringLiteral("a"));
    QCOMPARE(h.Text(IDC_STATUS), std::string("You can input 37 letters"));
}

void PanelDialogTest::pedalQuantityThroughTheList()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    h.Click(IDC_KEYMOUSE_L);
    h.PressKey(Qt::Key_A);
    QCOMPARE(h.Text(IDC_KEY_L), std::string("a"));
    h.panel->SetText(IDC_STATUS, "kept");
    auto* list = h.Find<QComboBox>(IDC_PEDALCOUNT);

    // A selection by the program runs nothing.
    list->setCurrentIndex(0);
    QCOMPARE(h.PictureSize(), kThreePedalsPicture);
    QVERIFY(h.panel->IsChecked(IDC_KEYMOUSE_L));
    QCOMPARE(h.Text(IDC_KEY_L), std::string("a"));
    list->setCurrentIndex(1);

    // The user chooses "1" with the keyboard.
    h.panel->SetFocus(IDC_PEDALCOUNT);
    h.PressKey(Qt::Key_Up);
    QCOMPARE(list->currentText(), QStringLiteral("1"));
    QCOMPARE(h.PictureSize(), kOnePedalPicture);
    QCOMPARE(h.Text(IDC_KEY_L), std::string());
    QCOMPARE(h.Text(IDC_VK_L), std::string());
    QVERIFY(!h.panel->IsChecked(IDC_KEYMOUSE_L));
    for (ControlId id : {IDC_KEYMOUSE_L, IDC_STRINGMODE_L, IDC_KEYMOUSE_R, IDC_STRINGMODE_R}) {
        QVERIFY2(!h.panel->IsEnabled(id), ControlIdName(id).data());
    }
    QVERIFY(h.panel->IsEnabled(IDC_KEYMOUSE_M));
    QVERIFY(h.panel->IsEnabled(IDC_STRINGMODE_M));
    QCOMPARE(h.Text(IDC_STATUS), std::string("kept"));

    // And "3" again.
    h.PressKey(Qt::Key_Down);
    QCOMPARE(list->currentText(), QStringLiteral("3"));
    QCOMPARE(h.PictureSize(), kThreePedalsPicture);
    for (const PedalSlot& slot : kPedalSlots) {
        QVERIFY(h.panel->IsEnabled(slot.keyMouse));
        QVERIFY(h.panel->IsEnabled(slot.stringMode));
        QVERIFY(!h.panel->IsEnabled(slot.key));
    }
}

void PanelDialogTest::wheelOverTheClosedListChangesNothing()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    h.Click(IDC_KEYMOUSE_L);
    h.PressKey(Qt::Key_A);
    auto* list = h.Find<QComboBox>(IDC_PEDALCOUNT);
    const QPointF centre = list->rect().center();
    for (int delta : {120, -120, -120}) {
        QWheelEvent wheel(centre, list->mapToGlobal(centre), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
        QCOMPARE(list->currentText(), QStringLiteral("3"));
    }
    QCOMPARE(h.Text(IDC_KEY_L), std::string("a"));
    QVERIFY(h.panel->IsEnabled(IDC_KEYMOUSE_R));
    QCOMPARE(h.PictureSize(), kThreePedalsPicture);
}

// A message too long for one line wraps, and the status line grows for it within the space below
// OK and Return; a short one puts the line back as it was. The text is never cut.
void PanelDialogTest::longStatusMessagesAreShownWhole()
{
    PanelHarness h;
    QVERIFY(h.Open());
    auto* status = h.Find<QLabel>(IDC_STATUS);
    const QRect oneLine = status->geometry();
    h.Click(IDC_STRINGMODE_L);
    auto* field = h.Find<QPlainTextEdit>(IDC_STRING_L);
    QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, QStringLiteral("é"), Qt::NoModifier);
    const std::string refusal = h.Text(IDC_STATUS);
    QVERIFY2(refusal.find("cannot take") != std::string::npos, refusal.c_str());
    // Two refusals in a row: longer than the longest message the panel gives (a refusal naming
    // the JIS and ABNT2 keys for a layout with a variant).
    for (const std::string& message : {refusal, refusal + " " + refusal}) {
        h.panel->SetText(IDC_STATUS, message);
        QCOMPARE(h.Text(IDC_STATUS), message);
        QVERIFY(status->wordWrap());
        QVERIFY2(status->heightForWidth(status->width()) <= status->height(), message.c_str());
        QVERIFY(h.panel->rect().contains(status->geometry()));
        for (ControlId other : {IDC_OK, IDC_RETURN, IDC_DEVICE, IDC_RESETALL, IDC_HELPBTN})
            QVERIFY2(!status->geometry().intersects(h.Find(other)->geometry()), ControlIdName(other).data());
    }
    QVERIFY2(status->height() > oneLine.height(), "the line grew for the longest message");
    h.panel->SetText(IDC_STATUS, "Setting successfully.");
    QCOMPARE(status->geometry(), oneLine);
}

void PanelDialogTest::deviceLineColourFollowsTheFlagAtEachPaint()
{
    const int saved = g_devicePresent.load();
    DeviceLine line;
    line.setAlignment(Qt::AlignCenter);
    line.setFont(CellFont("Arial", 15, 96));
    line.resize(200, 30);
    line.setText(QStringLiteral("Device have found."));

    // The same text, painted twice: only the flag changed in between.
    g_devicePresent = 1;
    const QImage present = line.grab().toImage();
    g_devicePresent = 0;
    const QImage absent = line.grab().toImage();
    g_devicePresent = saved;

    QVERIFY(PixelsOf(present, /*blue=*/true) > 20);
    QCOMPARE(PixelsOf(present, /*blue=*/false), 0);
    QVERIFY(PixelsOf(absent, /*blue=*/false) > 20);
    QCOMPARE(PixelsOf(absent, /*blue=*/true), 0);
}

void PanelDialogTest::deviceLineFollowsTheWatcher()
{
    PanelHarness h;
    QVERIFY(h.Open());
    QWidget* line = h.Find(IDC_DEVICE);
    QTRY_COMPARE(h.Text(IDC_DEVICE), std::string(kDeviceFoundText));
    QVERIFY(PixelsOf(line->grab().toImage(), /*blue=*/true) > 20);

    h.device.Detach();
    QTRY_VERIFY(h.Text(IDC_DEVICE) == kDeviceMissingText &&
                PixelsOf(line->grab().toImage(), /*blue=*/false) > 20);
    QCOMPARE(PixelsOf(line->grab().toImage(), /*blue=*/true), 0);
    // The status line is blue whatever the device does.
    h.panel->SetText(IDC_STATUS, "status");
    QVERIFY(PixelsOf(h.Find(IDC_STATUS)->grab().toImage(), /*blue=*/true) > 10);
}

void PanelDialogTest::helpButtonOpensAFreshBoxEachTime()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());

    struct Seen {
        QString helpText, shortcuts, accepted;
        bool focusOnList = false;
    };
    std::vector<Seen> seen;
    auto look = [&seen](CHelpDlg* box) {
        auto* list = box->findChild<QPlainTextEdit*>(QStringLiteral("IDC_SHORTCUTS"));
        Seen s;
        s.focusOnList = box->focusWidget() == list;  // the box's own focus, whether or not it is active
        s.helpText = box->findChild<QLabel*>(QStringLiteral("IDC_HELPTEXT"))->text();
        s.shortcuts = box->ShortcutsText();
        seen.push_back(s);
        QObject::connect(box, &QDialog::accepted, [&seen, box] { seen.back().accepted = box->m_shortcuts; });
        // The user types into the list, then ends the box with Enter.
        QTest::keyClick(list, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(list, QStringLiteral("typed"));
        QTest::keyClick(list, Qt::Key_Return);
        if (box->isVisible()) box->reject();  // never leave the test waiting on the box
    };

    WhenModal<CHelpDlg>(look);
    h.Click(IDC_HELPBTN);
    WhenModal<CHelpDlg>(look);
    h.Click(IDC_HELPBTN);

    QCOMPARE(seen.size(), std::size_t(2));
    QVERIFY(seen[0].focusOnList);
    QCOMPARE(seen[1].helpText, seen[0].helpText);
    QCOMPARE(seen[1].shortcuts, seen[0].shortcuts);
    QVERIFY(!seen[1].shortcuts.contains(QStringLiteral("typed")));
    QCOMPARE(seen[0].accepted, seen[0].shortcuts + QStringLiteral("typed"));
    QVERIFY(h.panel->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), h.panel.get());
}

void PanelDialogTest::contextMenuOpensTheAboutBox()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    QStringList entries;
    QString aboutTitle;
    auto* poll = new QTimer(this);
    poll->setInterval(5);
    connect(poll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : menu->actions()) {
                entries << action->text();
                if (action->text() == QString::fromUtf8(kAboutEntryText)) action->trigger();
            }
            menu->close();
        } else if (auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget())) {
            aboutTitle = about->windowTitle();
            poll->stop();
            QTest::mouseClick(about->findChild<QPushButton*>(), Qt::LeftButton);
            if (about->isVisible()) about->reject();  // never leave the test waiting on the box
        }
    });
    poll->start();

    const QPoint inside = h.Find(IDC_STATUS)->geometry().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, h.panel->mapToGlobal(inside));
    QApplication::sendEvent(h.panel.get(), &event);
    QTRY_COMPARE(aboutTitle, QStringLiteral("关于 Kelvora V4.0"));
    // Export…, Import…, Test pedals… and Keyboard layout… beside it, set off by a separator (an
    // entry without text).
    QCOMPARE(entries, (QStringList{QStringLiteral("Export…"), QStringLiteral("Import…"),
                                   QStringLiteral("Test pedals…"), QStringLiteral("Keyboard layout…"), QString(),
                                   QStringLiteral("关于 Kelvora V4.0(&A)...")}));
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(h.panel->isVisible());
}

QTEST_MAIN(PanelDialogTest)
#include "PanelDialogTest.moc"
