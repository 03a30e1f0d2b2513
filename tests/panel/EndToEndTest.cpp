// The panel end to end: clicks and key presses on the real dialog, and what the emulated foot
// switch received, byte for byte.
#include <QTest>

#include <filesystem>

#include "device/EmulatedFaults.h"
#include "device/PresenceWatcher.h"
#include "panel/PedalSlot.h"
#include "tests/device/TempDir.h"
#include "tests/panel/PanelHarness.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/Hex.h"

using namespace kelvora;
using kelvora::test::PanelHarness;
using kelvora::test::Header;
using kelvora::test::Payloads;

namespace {

using Lines = std::vector<std::string>;

const std::string kBegin = "01 80 08 01 00 00 00 00";
const std::string kNone = "08 00 00 00 00 00 00 00";
const std::string kSuccess = "Setting successfully.";

Lines Sent(const PanelHarness& h) { return Payloads(h.device.WrittenReports()); }

std::vector<std::string> Texts(const PanelHarness& h) { return h.messages.Texts(); }

}  // namespace

class EndToEndTest : public QObject {
    Q_OBJECT

private slots:
    void theRoadOfACommit();
    void aModifierPressedAfterTheKeyKeepsTheKey();
    void keysAreCapturedOnlyWhereTheyBelong();
    void spacesAreTypedWrittenAndReadBack();
    void whatIsCommittedComesBackAndIsWrittenAgainUnchanged();
    void returnShowsWhatTheDeviceHoldsAndOkWritesItBack();
    void theDeviceLineFollowsPluggingAndUnplugging();
    void aSilentDeviceFailsTheReadsAndThePanelStillCloses();
    void aRecordTheStateFileCannotTakeIsAFailedSettingNeverASuccess();
    void aCommitCutShortNamesThePedalsWrittenAndNot_data();
    void aCommitCutShortNamesThePedalsWrittenAndNot();
    void aKeyWithAMouseButtonAndNoModifierIsRefusedNotDropped();
    void aKeyTheFootSwitchCannotStoreIsRefusedByName();
    void aPressPatternTheRecordCannotHoldIsRefusedNotDropped();
    void aRecordNoSettingReproducesIsShownByItsBytesAndWrittenBack();
    void aKeptRecordThatIsNoWholeRecordIsRefusedAndNothingWritten();
    void aKeptRecordTheUserChangesIsWrittenAsChanged();
};

void EndToEndTest::theRoadOfACommit()
{
    PanelHarness h;
    QVERIFY(h.Open());
    h.device.ClearWrittenReports();

    h.Click(IDC_KEYMOUSE_L);
    QCOMPARE(h.Focus(), IDC_KEY_L);
    h.PressKey(Qt::Key_Control);
    QCOMPARE(h.Text(IDC_KEY_L), std::string("Ctrl"));
    h.PressKey(Qt::Key_A);
    QCOMPARE(h.Text(IDC_KEY_L), std::string("Ctrl+a"));
    h.Click(IDC_OK);

    QCOMPARE(Sent(h), (Lines{kBegin, Header(8, 1), "08 03 01 04 00 00 00 00", Header(8, 2), kNone, Header(8, 3), kNone}));
    QCOMPARE(h.pauses.Pauses(), (std::vector<int>{35, 10, 10, 10, 10, 10, 10}));
    QCOMPARE(Texts(h), (std::vector<std::string>{kSuccess}));
    QCOMPARE(h.messages.Shown()[0].caption, std::string("Information"));
    QVERIFY(h.panel->isVisible());
}

void EndToEndTest::aModifierPressedAfterTheKeyKeepsTheKey()
{
    PanelHarness h;
    QVERIFY(h.Open());
    h.device.ClearWrittenReports();

    h.Click(IDC_KEYMOUSE_L);
    h.PressKey(Qt::Key_A);
    h.PressKey(Qt::Key_Control);
    QCOMPARE(h.Text(IDC_KEY_L), std::string("Ctrl+a"));
    QCOMPARE(h.Text(IDC_VK_L), std::string("65"));
    h.Click(IDC_OK);

    QCOMPARE(Sent(h)[2], std::string("08 03 01 04 00 00 00 00"));
}

void EndToEndTest::keysAreCapturedOnlyWhereTheyBelong()
{
    PanelHarness h;
    QVERIFY(h.Open());
    h.Click(IDC_KEYMOUSE_L);
    h.PressKey(Qt::Key_A);
    h.Click(IDC_KEYMOUSE_M);
    h.PressKey(Qt::Key_B);

    // Not on Single Press, ReSet or OK.
    for (ControlId focus : {IDC_SINGLE_L, IDC_RESET_L, IDC_OK}) {
        h.panel->SetFocus(focus);
        QCOMPARE(h.Focus(), focus);
        h.PressKey(Qt::Key_C);
        QCOMPARE(h.Text(IDC_KEY_L), std::string("a"));
        QCOMPARE(h.Text(IDC_VK_L), std::string("65"));
    }

    // On LEFT's Alt box exactly as on its key field.
    h.Click(IDC_ALT_L);
    QCOMPARE(h.Focus(), IDC_ALT_L);
    h.PressKey(Qt::Key_F5);
    QCOMPARE(h.Text(IDC_KEY_L), std::string("Alt+f5"));
    QCOMPARE(h.Text(IDC_VK_L), std::string("116"));

    // A key on LEFT's String box empties LEFT's key settings, and only LEFT's.
    h.panel->SetFocus(IDC_STRINGMODE_L);
    h.PressKey(Qt::Key_D);
    QCOMPARE(h.Text(IDC_KEY_L), std::string());
    QCOMPARE(h.Text(IDC_VK_L), std::string());
    QVERIFY(!h.panel->IsChecked(IDC_ALT_L));
    QCOMPARE(h.Text(IDC_KEY_M), std::string("b"));
    QCOMPARE(h.Text(IDC_VK_M), std::string("66"));
}

void EndToEndTest::spacesAreTypedWrittenAndReadBack()
{
    PanelHarness h;
    QVERIFY(h.Open());
    h.Click(IDC_STRINGMODE_R);
    QCOMPARE(h.Focus(), IDC_STRING_R);
    h.TypeText(QStringLiteral("ab cd"));
    QCOMPARE(h.Text(IDC_STRING_R), std::string("ab cd"));
    QCOMPARE(h.Text(IDC_STATUS), std::string("You can input 33 letters"));
    h.Click(IDC_OK);
    QCOMPARE(test::Hex(h.device.Records()[2]), std::string("07 04 04 05 2C 06 07"));
    h.panel->SetText(IDC_STRING_R, "");
    h.Click(IDC_RETURN);
    QCOMPARE(h.Text(IDC_STRING_R), std::string("ab cd"));
}

void EndToEndTest::whatIsCommittedComesBackAndIsWrittenAgainUnchanged()
{
    PanelHarness h;
    QVERIFY(h.Open());

    // LEFT: Ctrl, Shift, MouseRight and F5. MIDDLE: Home, single press. RIGHT: a 20-letter string.
    h.Click(IDC_KEYMOUSE_L);
    h.PressKey(Qt::Key_Control);
    h.Click(IDC_SHIFT_L);
    h.Click(IDC_MOUSERIGHT_L);
    h.panel->SetFocus(IDC_KEY_L);
    h.PressKey(Qt::Key_F5);
    QCOMPARE(h.Text(IDC_KEY_L), std::string("Ctrl+Shift+MouseRight+f5"));
    h.Click(IDC_KEYMOUSE_M);
    h.PressKey(Qt::Key_Home);
    h.Click(IDC_SINGLE_M);
    h.Click(IDC_STRINGMODE_R);
    h.TypeText(QStringLiteral("Kelvora!2026+{x}AbcD"));
    h.device.ClearWrittenReports();
    h.Click(IDC_OK);
    const Lines first = Sent(h);
    QCOMPARE(first, (Lines{kBegin, Header(8, 1), "08 03 03 3E 02 00 00 00", Header(8, 2), "08 81 00 4A 00 00 00 00",
                           Header(22, 3), "16 04 8E 08 0F 19 12 15", "04 9E 1F 27 1F 23 AE AF",
                           "1B B0 84 05 06 87 00 00"}));
    QCOMPARE(Texts(h).back(), kSuccess);

    // A new panel on the same device shows it.
    h.panel = std::make_unique<CPedalPanelDlg>(h.device, h.messages, h.pauses, PanelHarness::kWatcherInterval);
    h.messages.Clear();
    QVERIFY(h.Open());
    QVERIFY(h.messages.Shown().empty());
    QCOMPARE(h.Text(IDC_KEY_L), std::string("Ctrl+Shift+MouseRight+f5"));
    QVERIFY(h.panel->IsChecked(IDC_CTRL_L) && h.panel->IsChecked(IDC_SHIFT_L) && h.panel->IsChecked(IDC_MOUSERIGHT_L));
    QCOMPARE(h.Text(IDC_KEY_M), std::string("home"));
    QVERIFY(h.panel->IsChecked(IDC_SINGLE_M));
    QCOMPARE(h.Text(IDC_STRING_R), std::string("Kelvora!2026+{x}AbcD"));
    QVERIFY(h.panel->IsChecked(IDC_STRINGMODE_R));

    // OK at once writes the same records.
    h.device.ClearWrittenReports();
    h.Click(IDC_OK);
    QCOMPARE(Sent(h), first);
    QCOMPARE(Texts(h).back(), kSuccess);
}

void EndToEndTest::returnShowsWhatTheDeviceHoldsAndOkWritesItBack()
{
    PanelHarness h;
    QVERIFY(h.Open());
    h.Click(IDC_KEYMOUSE_L);
    h.Click(IDC_ALT_L);
    h.device.SetRecord(1, test::Bytes("08 01 00 04 00 00 00 00"));

    h.Click(IDC_RETURN);

    QVERIFY(!h.panel->IsChecked(IDC_ALT_L));
    QCOMPARE(h.Text(IDC_KEY_L), std::string("a"));
    QCOMPARE(h.Text(IDC_STATUS),
             std::string("Find device. You Can Click \"KeyBoard+Mouse\" Or \"String\" To Select Function."));
    h.device.ClearWrittenReports();
    h.Click(IDC_OK);
    QCOMPARE(Sent(h)[2], std::string("08 01 00 04 00 00 00 00"));
}

void EndToEndTest::theDeviceLineFollowsPluggingAndUnplugging()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    QTRY_COMPARE(h.Text(IDC_DEVICE), std::string("Can't find device."));
    QCOMPARE(g_devicePresent.load(), 0);
    QTRY_COMPARE(h.Text(IDC_DEVICE), std::string());  // it blinks while the device is away
    h.device.Attach();
    QTRY_COMPARE(h.Text(IDC_DEVICE), std::string("Device have found."));
    QCOMPARE(g_devicePresent.load(), 1);
    h.device.Detach();
    QTRY_COMPARE(h.Text(IDC_DEVICE), std::string("Can't find device."));
    QCOMPARE(g_devicePresent.load(), 0);
}

void EndToEndTest::aSilentDeviceFailsTheReadsAndThePanelStillCloses()
{
    PanelHarness h;
    h.device.Faults().SetSilent(true);
    QVERIFY(h.Open());  // the opening's read-back waits out each read, then goes on
    QCOMPARE(Texts(h), (std::vector<std::string>{"Read Fail.", "Read Fail", "Read Fail"}));
    QCOMPARE(h.Text(IDC_STATUS), std::string("You Can Click \"KeyBoard+Mouse\" Or \"String\" To Select Function."));
    h.Click(IDC_KEYMOUSE_L);
    QCOMPARE(h.Focus(), IDC_KEY_L);
    QVERIFY(h.panel->close());
    QVERIFY(!h.panel->isVisible());
    QCOMPARE(g_deviceHandle, kNoDevice);
}

// kelvora --emulate=FILE with FILE's folder gone (or a full disk): OK must not say "Setting
// successfully." for records that were not kept.
void EndToEndTest::aRecordTheStateFileCannotTakeIsAFailedSettingNeverASuccess()
{
    test::TempDir dir;
    QVERIFY(dir.Ok());
    const std::filesystem::path folder = dir.Path() / "state";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "pedals.txt").string();
    PanelHarness h;
    std::string error;
    QVERIFY2(h.device.UseStateFile(path, &error), error.c_str());
    QVERIFY(h.Open());
    std::filesystem::remove_all(folder);  // the folder goes, with the lock file the opening made
    h.messages.Clear();

    h.Click(IDC_KEYMOUSE_L);
    h.PressKey(Qt::Key_A);
    h.Click(IDC_OK);  // the retry box is answered No

    const std::string writeFailure = "Write USB Device Failure.";
    QCOMPARE(Texts(h), (std::vector<std::string>{writeFailure, writeFailure, writeFailure,
                                                 "Setting failed.\nPlease try again."}));
    QCOMPARE(h.messages.Shown().back().buttons, MessageButtons::YesNo);
    QVERIFY(h.device.Records()[0].empty());
    QVERIFY(!std::filesystem::exists(path));
}

void EndToEndTest::aCommitCutShortNamesThePedalsWrittenAndNot_data()
{
    QTest::addColumn<int>("reportsBeforeUnplug");
    QTest::addColumn<QString>("status");
    QTest::newRow("at the first report") << 1 << "Not written: left, middle, right.";
    QTest::newRow("after left") << 3 << "Written: left. Not written: middle, right.";
    QTest::newRow("after middle") << 5 << "Written: left, middle. Not written: right.";
}

// The foot switch pulled out in the middle of OK: the status line says which pedals went out,
// while the retry box asks and after it; an attempt that writes them all takes the line away.
void EndToEndTest::aCommitCutShortNamesThePedalsWrittenAndNot()
{
    QFETCH(int, reportsBeforeUnplug);
    QFETCH(QString, status);
    PanelHarness h;
    QVERIFY(h.Open());
    for (ControlId id : {IDC_KEYMOUSE_L, IDC_KEYMOUSE_M, IDC_KEYMOUSE_R}) {
        h.Click(id);
        h.PressKey(Qt::Key_A);
    }
    const std::string statusBefore = h.Text(IDC_STATUS);

    // Answered No: the line stays.
    h.device.Faults().DetachAfterReports(reportsBeforeUnplug);
    h.Click(IDC_OK);
    QCOMPARE(h.messages.Shown().back().text, test::kMissingRetry);
    QCOMPARE(QString::fromStdString(h.Text(IDC_STATUS)), status);
    h.device.Attach();
    h.Click(IDC_OK);
    QCOMPARE(h.messages.Shown().back().text, std::string("Setting successfully."));
    QCOMPARE(h.Text(IDC_STATUS), std::string());

    // Answered Yes with the foot switch back: the retry writes all, and the line is as it was.
    h.panel->SetText(IDC_STATUS, statusBefore);
    h.device.Faults().DetachAfterReports(reportsBeforeUnplug);
    QString statusWhileAsked;
    h.messages.onShow = [&](const MessageRequest& request) {
        if (request.buttons != MessageButtons::YesNo) return;
        statusWhileAsked = QString::fromStdString(h.Text(IDC_STATUS));
        h.device.Attach();
    };
    h.messages.AnswerNext(MessageAnswer::Yes);
    h.Click(IDC_OK);
    h.messages.onShow = nullptr;
    QCOMPARE(statusWhileAsked, status);
    QCOMPARE(h.messages.Shown().back().text, std::string("Setting successfully."));
    QCOMPARE(h.Text(IDC_STATUS), statusBefore);
    QCOMPARE(test::Hex(h.device.Records()[2]), std::string("08 01 00 04 00 00 00 00"));
}

// The key field reads "MouseLeft+a", which the record cannot hold without a modifier: OK says so
// for LEFT before the begin report, writes nothing at all, and offers no retry that could never
// succeed.
void EndToEndTest::aKeyWithAMouseButtonAndNoModifierIsRefusedNotDropped()
{
    PanelHarness h;
    QVERIFY(h.Open());
    h.device.ClearWrittenReports();

    h.Click(IDC_KEYMOUSE_L);
    h.PressKey(Qt::Key_A);
    h.Click(IDC_MOUSELEFT_L);
    QCOMPARE(h.Text(IDC_KEY_L), std::string("MouseLeft+a"));
    h.messages.AnswerNext(MessageAnswer::Yes);  // taken by a retry box, were one shown
    h.Click(IDC_OK);

    QCOMPARE(Sent(h), Lines{});
    QCOMPARE(Texts(h), (std::vector<std::string>{
                           "The left pedal has a key and a mouse button: together they need Alt, Ctrl, Shift or "
                           "Windows.\nNothing was written to the foot switch."}));

    // With a modifier the same pedal is written, key and button together.
    h.messages.Clear();
    h.device.ClearWrittenReports();
    h.Click(IDC_SHIFT_L);
    h.Click(IDC_OK);
    QCOMPARE(Sent(h), (Lines{kBegin, Header(8, 1), "08 03 02 04 01 00 00 00", Header(8, 2), kNone, Header(8, 3), kNone}));
    QCOMPARE(Texts(h), (std::vector<std::string>{kSuccess}));
}

// F13 is beyond the keys the foot switch's keyboard sends: it is refused as it is pressed, by
// name, and the field keeps the key it had; Print Screen is one of them and is stored.
void EndToEndTest::aKeyTheFootSwitchCannotStoreIsRefusedByName()
{
    PanelHarness h;
    QVERIFY(h.Open());
    h.device.ClearWrittenReports();
    h.Click(IDC_KEYMOUSE_R);
    h.PressKey(Qt::Key_Print);
    QCOMPARE(h.Text(IDC_KEY_R), std::string("print screen"));
    h.PressKey(Qt::Key_F13);
    QCOMPARE(h.Text(IDC_STATUS),
             std::string("The right pedal's key \"f13\": the foot switch cannot store it. Choose another key."));
    QCOMPARE(h.Text(IDC_KEY_R), std::string("print screen"));
    h.Click(IDC_OK);
    QCOMPARE(Sent(h), (Lines{kBegin, Header(8, 1), kNone, Header(8, 2), kNone, Header(8, 3), "08 01 00 46 00 00 00 00"}));
    QCOMPARE(Texts(h), (std::vector<std::string>{kSuccess}));
}

// Single Press and Long Press exist in the record only for a plain key. Ticked with a modifier, a
// mouse button or no key, OK refuses the pedal by name before the begin report, instead of
// writing the rest and reporting success; the same pedal as a plain key is written.
void EndToEndTest::aPressPatternTheRecordCannotHoldIsRefusedNotDropped()
{
    struct Case {
        const char* what;
        std::vector<Qt::Key> keys;  // pressed after Enter on LEFT's key field, one capture each
        ControlId mouse;            // IDC_NONE: no mouse button
        ControlId press;
        const char* box;
    };
    const Case cases[] = {
        {"Ctrl+Shift+F5, Long Press", {Qt::Key_Control, Qt::Key_Shift, Qt::Key_F5}, IDC_NONE, IDC_LONG_L,
         "Long Press"},
        {"Ctrl+a, Single Press", {Qt::Key_Control, Qt::Key_A}, IDC_NONE, IDC_SINGLE_L, "Single Press"},
        {"MouseLeft, Long Press", {}, IDC_MOUSELEFT_L, IDC_LONG_L, "Long Press"},
        {"no key, Single Press", {}, IDC_NONE, IDC_SINGLE_L, "Single Press"},
    };
    for (const Case& c : cases) {
        PanelHarness h;
        QVERIFY(h.Open());
        h.device.ClearWrittenReports();
        h.PressKey(Qt::Key_L, Qt::AltModifier);
        h.PressKey(Qt::Key_Space);  // KeyBoard/Mouse: the focus goes to the key field
        QCOMPARE(h.Focus(), IDC_KEY_L);
        if (!c.keys.empty()) h.PressKey(Qt::Key_Return);
        for (Qt::Key key : c.keys) h.PressKey(key);
        if (c.mouse != IDC_NONE) h.Click(c.mouse);
        h.Click(c.press);
        h.messages.AnswerNext(MessageAnswer::Yes);  // taken by a retry box, were one shown
        h.Click(IDC_OK);

        QVERIFY2(Sent(h).empty(), c.what);
        QCOMPARE(Texts(h), (std::vector<std::string>{
                               "The left pedal's " + std::string(c.box) +
                               " goes with a plain key only (no Alt, Ctrl, Shift, Windows or mouse button): the foot "
                               "switch stores no press pattern otherwise. Untick it, or choose a key without them.\n"
                               "Nothing was written to the foot switch."}));
    }

    // A plain key keeps either press pattern.
    for (const auto& [box, record] : {std::pair{IDC_LONG_L, "08 01 00 3E 00 00 00 00"},
                                      std::pair{IDC_SINGLE_L, "08 81 00 3E 00 00 00 00"}}) {
        PanelHarness h;
        QVERIFY(h.Open());
        h.device.ClearWrittenReports();
        h.Click(IDC_KEYMOUSE_L);
        h.PressKey(Qt::Key_F5);
        h.Click(box);
        h.Click(IDC_OK);
        QCOMPARE(Sent(h), (Lines{kBegin, Header(8, 1), record, Header(8, 2), kNone, Header(8, 3), kNone}));
        QCOMPARE(Texts(h), (std::vector<std::string>{kSuccess}));
    }
}

QTEST_MAIN(EndToEndTest)

// A record the pedal's controls cannot reproduce (an unknown action type, a key without a name)
// is shown by its bytes after the opening's read-back and after Return, and OK writes it back
// byte for byte around the pedals the user set, on whichever pedal it is.
void EndToEndTest::aRecordNoSettingReproducesIsShownByItsBytesAndWrittenBack()
{
    for (const std::string odd : {"08 05 00 04 00 00 00 00", "08 01 00 66 00 00 00 00", "08 03 10 04 00 00 00 00"}) {
        for (const PedalSlot& slot : kPedalSlots) {
            const std::string where = odd + " on " + std::string(slot.word);
            PanelHarness h;
            h.device.SetRecord(slot.number, test::Bytes(odd));
            QVERIFY(h.Open());
            QCOMPARE(h.Text(slot.key), "record " + odd);
            h.Click(IDC_RETURN);
            QVERIFY2(h.Text(slot.key) == "record " + odd, where.c_str());
            // Another pedal set by hand.
            const PedalSlot& other = kPedalSlots[slot.number % 3];
            h.Click(other.keyMouse);
            h.Click(other.mouseRight);
            h.device.ClearWrittenReports();
            h.Click(IDC_OK);
            QVERIFY2(Texts(h).back() == kSuccess, where.c_str());
            QVERIFY2(test::Hex(h.device.Records()[static_cast<std::size_t>(slot.number - 1)]) == odd, where.c_str());
            QVERIFY2(test::Hex(h.device.Records()[static_cast<std::size_t>(other.number - 1)]) == "08 02 00 00 02 00 00 00",
                     where.c_str());
        }
    }
}

// A string whose length byte says 41 was read as one report: no whole record to write back, so
// OK says so and writes nothing at all.
void EndToEndTest::aKeptRecordThatIsNoWholeRecordIsRefusedAndNothingWritten()
{
    PanelHarness h;
    h.device.SetRecord(2, test::Bytes("29 04 04 05 06 07 08 09"));
    QVERIFY(h.Open());
    QCOMPARE(h.Text(IDC_KEY_M), std::string("record 29 04 04 05 06 07 08 09"));
    h.device.ClearWrittenReports();
    h.Click(IDC_OK);
    QVERIFY(Sent(h).empty());
    const std::string refusal = "The middle pedal holds record 29 04 04 05 06 07 08 09, which is no whole record "
                                "and cannot be written back. Set the pedal anew or ReSet it.\n"
                                "Nothing was written to the foot switch.";
    QVERIFY2(!Texts(h).empty() && Texts(h).back() == refusal, Texts(h).empty() ? "no box" : Texts(h).back().c_str());
}

// Once the user changes the pedal (here ReSet), its controls decide again.
void EndToEndTest::aKeptRecordTheUserChangesIsWrittenAsChanged()
{
    PanelHarness h;
    h.device.SetRecord(1, test::Bytes("08 05 00 04 00 00 00 00"));
    QVERIFY(h.Open());
    h.Click(IDC_RESET_L);
    QCOMPARE(h.Text(IDC_KEY_L), std::string());
    h.Click(IDC_OK);
    QCOMPARE(test::Hex(h.device.Records()[0]), kNone);
}

#include "EndToEndTest.moc"
