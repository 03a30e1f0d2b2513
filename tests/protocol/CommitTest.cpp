// OK: what the foot switch receives, the pauses between reports, and what the user is told.
#include <functional>

#include "device/EmulatedFaults.h"
#include "device/PresenceWatcher.h"
#include "panel/PanelLogic.h"
#include "panel/Commit.h"
#include "tests/device/TempDir.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/ProtocolFixture.h"

namespace kelvora {
namespace {

using test::FakePanel;
using test::Header;
using test::kMissingRetry;
using test::ProtocolFixture;

const PedalSlot& kLeft = SlotOf(Pedal::Left);
const PedalSlot& kMiddle = SlotOf(Pedal::Middle);
const PedalSlot& kRight = SlotOf(Pedal::Right);

constexpr const char* kBegin = "01 80 08 01 00 00 00 00";
// An unset pedal still sends a header and a full record, so a commit also overwrites the pedals
// the user left empty.
constexpr const char* kNone = "08 00 00 00 00 00 00 00";
const std::string kSuccess = "Setting successfully.";
const std::string kFailedRetry = "Setting failed.\nPlease try again.";

// The letters start again at a after z, so Letters(38) is a to z followed by a to l. That is why
// the last report of the longest string ends in 0F, the usage of l.
std::string Letters(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
    return text;
}

// Each byte takes three characters in the payload text, two hex digits and a space, so position 9
// is the fourth byte, the pedal number in hex. The prefix test comes first and keeps stoi away
// from the other reports.
bool IsHeaderOf(const std::string& payload, const PedalSlot& slot)
{
    return payload.rfind("01 81", 0) == 0 && std::stoi(payload.substr(9, 2), nullptr, 16) == slot.number;
}

// The reports of one pedal in a commit, [first, end): its header and data (and, for LEFT, the
// begin report before them).
std::pair<std::size_t, std::size_t> PedalBlock(const std::vector<std::string>& sent, const PedalSlot& slot)
{
    // The list must come from a commit that wrote this pedal's header, because the returned bounds
    // are used as indexes into it. With three key pedals the blocks are [0, 3) for LEFT, [3, 5)
    // for MIDDLE and [5, 7) for RIGHT.
    std::size_t header = 0;
    while (header < sent.size() && !IsHeaderOf(sent[header], slot)) ++header;
    // The block runs to the next header of whichever pedal, or to the end of the list for RIGHT.
    // The data reports in these tests start with a record length or a key usage, so none of them
    // is taken for a header.
    std::size_t end = header + 1;
    while (end < sent.size() && sent[end].rfind("01 81", 0) != 0) ++end;
    // LEFT's block starts at 0 to take in the begin report, since a failed begin report costs LEFT
    // its record while the other two pedals are still written.
    return {slot.pedal == Pedal::Left ? 0 : header, end};
}

// One panel set-up with the exact reports and pauses it must lead to. There is one pause in
// milliseconds for each report, the last one included: 35 after the begin report and 10 after
// every other.
struct CommitCase {
    const char* what;
    std::function<void(FakePanel&)> setUp;
    std::vector<std::string> reports;
    std::vector<int> pauses;
};

class Commit : public ProtocolFixture {};

TEST_F(Commit, ReportsAndPausesForEachKindOfPedal)
{
    // How to read the expected records: the first byte is the length and the second the kind, 00
    // for nothing, 01 a plain key, 02 a mouse button, 03 a combination with modifiers, 04 a
    // string. Key and mouse records go on with the modifier bits (Ctrl 01, Shift 02, Alt 04,
    // Windows 08), the key's usage and the mouse button (left 01, right 02). A string record holds
    // one usage per character, so its length is the character count plus 2.
    const CommitCase cases[] = {
        {"nothing set",
         [](FakePanel&) {},
         {kBegin, Header(8, 1), kNone, Header(8, 2), kNone, Header(8, 3), kNone},
         {35, 10, 10, 10, 10, 10, 10}},
        {"LEFT Ctrl+Shift+A",
         [](FakePanel& p) {
             // Ctrl 01 and Shift 02 add up to the modifier byte 03. The key field holds a decimal
             // virtual-key code: 65 is A, which is stored as usage 04.
             p.SetChecked(IDC_CTRL_L, true);
             p.SetChecked(IDC_SHIFT_L, true);
             p.SetText(IDC_VK_L, "65");
         },
         {kBegin, Header(8, 1), "08 03 03 04 00 00 00 00", Header(8, 2), kNone, Header(8, 3), kNone},
         {35, 10, 10, 10, 10, 10, 10}},
        {"RIGHT Enter with Single Press, MIDDLE MouseRight",
         [](FakePanel& p) {
             // Single Press sets the top bit of the kind byte, so the plain key's 01 becomes 81.
             // The panel is filled in RIGHT first, yet the reports still go out in the order LEFT,
             // MIDDLE, RIGHT.
             p.SetText(IDC_VK_R, "13");
             p.SetChecked(IDC_SINGLE_R, true);
             p.SetChecked(IDC_MOUSERIGHT_M, true);
         },
         {kBegin, Header(8, 1), kNone, Header(8, 2), "08 02 00 00 02 00 00 00", Header(8, 3),
          "08 81 00 28 00 00 00 00"},
         {35, 10, 10, 10, 10, 10, 10}},
        {"LEFT string abc, MIDDLE key a: only LEFT sends the begin report",
         [](FakePanel& p) {
             // Three characters make a record of 5 bytes. The header announces 5, and the data
             // report is filled up with zeros to 8 bytes.
             p.SetText(IDC_STRING_L, "abc");
             p.SetText(IDC_VK_M, "65");
         },
         {kBegin, Header(5, 1), "05 04 04 05 06 00 00 00", Header(8, 2), "08 01 00 04 00 00 00 00",
          Header(8, 3), kNone},
         {35, 10, 10, 10, 10, 10, 10}},
        {"MIDDLE abcdefg, RIGHT A",
         [](FakePanel& p) {
             // Seven characters make 9 bytes, one more than a report holds, so the last usage
             // travels in a second report with a pause of its own. The capital A is usage 04 with
             // the top bit set for Shift, giving 84.
             p.SetText(IDC_STRING_M, "abcdefg");
             p.SetText(IDC_STRING_R, "A");
         },
         {kBegin, Header(8, 1), kNone, Header(9, 2), "09 04 04 05 06 07 08 09", "0A 00 00 00 00 00 00 00",
          Header(3, 3), "03 04 84 00 00 00 00 00"},
         {35, 10, 10, 10, 10, 10, 10, 10}},
        {"the mode boxes are not consulted: the string field decides",
         [](FakePanel& p) {
             p.SetChecked(IDC_KEYMOUSE_L, true);
             p.SetText(IDC_VK_L, "65");
             p.SetText(IDC_STRING_L, "z");
         },
         {kBegin, Header(3, 1), "03 04 1D 00 00 00 00 00", Header(8, 2), kNone, Header(8, 3), kNone},
         {35, 10, 10, 10, 10, 10, 10}},
        {"38 characters fill five reports",
         [](FakePanel& p) { p.SetText(IDC_STRING_R, Letters(38)); },
         {kBegin, Header(8, 1), kNone, Header(8, 2), kNone, Header(40, 3), "28 04 04 05 06 07 08 09",
          "0A 0B 0C 0D 0E 0F 10 11", "12 13 14 15 16 17 18 19", "1A 1B 1C 1D 04 05 06 07",
          "08 09 0A 0B 0C 0D 0E 0F"},
         {35, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}},
    };
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The device and the recorders live on from case to case, so all of them are emptied here.
        // Otherwise the exact comparisons below would also see the reports, messages and pauses of
        // the cases before.
        panel = FakePanel::Opened();
        device.ClearWrittenReports();
        messages.Clear();
        pauses.Clear();
        c.setUp(panel);

        OnCommit(services);

        EXPECT_EQ(Sent(), c.reports);
        EXPECT_EQ(pauses.Pauses(), c.pauses);
        ASSERT_EQ(messages.Shown().size(), 1u);
        EXPECT_EQ(messages.Shown()[0], PlainMessage(kSuccess, "Information"));
    }
}

// Reads the records back from the device rather than the reports sent. In "Hello!" the H is 0B
// with the Shift bit, 8B, and the "!" is the 1 key's 1E with it, 9E. Alt with the left mouse
// button is kind 03 with no key, usage 00. Virtual key 112 is F1, usage 3A.
TEST_F(Commit, TheDeviceStoresWhatWasSent)
{
    panel.SetText(IDC_STRING_L, "Hello!");
    panel.SetChecked(IDC_ALT_M, true);
    panel.SetChecked(IDC_MOUSELEFT_M, true);
    panel.SetText(IDC_VK_R, "112");
    OnCommit(services);
    const StoredRecords records = device.Records();
    EXPECT_EQ(test::Hex(records[0]), "08 04 8B 08 0F 0F 12 9E");
    EXPECT_EQ(test::Hex(records[1]), "08 03 04 00 01 00 00 00");
    EXPECT_EQ(test::Hex(records[2]), "08 01 00 3A 00 00 00 00");
}

// A failed write at every report position of every record kind on every pedal.
TEST_F(Commit, AFailedWriteStopsThatPedalOnlyAndIsNeverReportedAsSuccess)
{
    struct Kind {
        const char* name;
        int stringLength;  // 0: a key record
    };
    // The lengths sit on both sides of each report boundary. With the 2 leading bytes, 6
    // characters fill one report and 7 need a second, 14 fill two and 15 need a third, and so on
    // up to 38, which fill five.
    const Kind kinds[] = {{"key", 0},         {"1 char", 1},   {"6 chars", 6},   {"7 chars", 7},
                          {"14 chars", 14},   {"15 chars", 15}, {"22 chars", 22}, {"23 chars", 23},
                          {"30 chars", 30},   {"31 chars", 31}, {"38 chars", 38}};
    for (const PedalSlot& slot : kPedalSlots) {
        for (const Kind& kind : kinds) {
            auto setUp = [&](FakePanel& p) {
                // The other pedals hold a real key, so a report of theirs that goes missing or
                // changes shows up in the comparison. The pedal under test gets the code too: a
                // string takes precedence over it, and the key case replaces it below.
                for (const PedalSlot& other : kPedalSlots) p.SetText(other.vk, "66");  // b everywhere
                if (kind.stringLength > 0) {
                    p.SetText(slot.string, Letters(kind.stringLength));
                } else {
                    p.SetChecked(slot.ctrl, true);
                    p.SetText(slot.vk, "65");
                }
            };
            // A clean commit tells which reports belong to this pedal.
            panel = FakePanel::Opened();
            setUp(panel);
            device.ClearWrittenReports();
            messages.Clear();
            OnCommit(services);
            const std::vector<std::string> clean = Sent();
            // The bounds are taken from the run without faults and stay valid for the faulty runs,
            // because each of those repeats the same set-up.
            const auto [first, end] = PedalBlock(clean, slot);

            for (std::size_t failAt = first; failAt < end; ++failAt) {
                SCOPED_TRACE(std::string(slot.word) + " " + kind.name + " fails at report " +
                             std::to_string(failAt + 1));
                panel = FakePanel::Opened();
                setUp(panel);
                device.ClearWrittenReports();
                messages.Clear();
                pauses.Clear();
                // failAt is an index from 0, while FailNthWrite counts from 1.
                device.Faults().FailNthWrite(static_cast<int>(failAt) + 1);

                OnCommit(services);

                // What must arrive is the clean commit without the failed report and the rest of
                // that pedal's block. If LEFT is a key and its header fails (failAt 1, end 3), the
                // begin report stays, LEFT's header and record are missing, and the four reports
                // of MIDDLE and RIGHT follow: five in all.
                std::vector<std::string> expected(clean.begin(), clean.begin() + static_cast<long>(failAt));
                expected.insert(expected.end(), clean.begin() + static_cast<long>(end), clean.end());
                EXPECT_EQ(Sent(), expected);
                EXPECT_EQ(pauses.Pauses().size(), expected.size()) << "no pause after the failed write";
                // The failure is reported once for the pedal, not once for each report left out.
                // The retry question has no scripted answer here, which counts as No and ends the
                // commit.
                EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Write USB Device Failure.", kFailedRetry}));
            }
        }
    }
}

// The injected fault hits one write only, so the second round goes through and ends in the success
// message.
TEST_F(Commit, SettingFailedOffersARetryThatWritesEverythingAgain)
{
    panel.SetText(IDC_VK_M, "65");
    device.Faults().FailNthWrite(4);  // MIDDLE's header
    messages.AnswerNext(MessageAnswer::Yes);
    OnCommit(services);
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{"Write USB Device Failure.", kFailedRetry, kSuccess}));
    EXPECT_EQ(messages.Shown()[1], RetryQuestion(kFailedRetry));
    EXPECT_EQ(test::Hex(device.Records()[1]), "08 01 00 04 00 00 00 00");
}

// The emulated foot switch keeps its records in a state file: a record it cannot save there (a
// full disk, a folder that went away) is a record the device did not store, so the report that
// completes it fails like any write, and the user is never told that the setting worked.
TEST_F(Commit, ARecordThatCannotBeSavedIsAFailedWriteAndTheRetryWritesItOnceItCan)
{
    test::TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // A folder of its own inside the temporary one can be taken away and put back while the test
    // runs.
    const std::filesystem::path folder = dir.Path() / "state";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "pedals.txt").string();
    ASSERT_TRUE(device.UseStateFile(path, nullptr));
    // The state file is set up while the folder exists, and the folder goes afterwards.
    // std::filesystem::remove throws on a folder that is not empty, so this step also relies on no
    // file having been written there yet.
    std::filesystem::remove(folder);

    panel.SetText(kMiddle.vk, "65");
    messages.AnswerNext(MessageAnswer::Yes);
    // Only the retry question brings the folder back. Doing so at the first write failure would
    // let the pedals after it be saved, and the three failures expected below would not all occur.
    messages.onShow = [&](const MessageRequest& request) {
        if (request.buttons == MessageButtons::YesNo) std::filesystem::create_directory(folder);
    };
    OnCommit(services);

    // Each pedal's last report completes its record, and each fails; then the retry box, and the
    // retry, with the folder back, writes all three.
    const std::string writeFailure = "Write USB Device Failure.";
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{writeFailure, writeFailure, writeFailure, kFailedRetry, kSuccess}));
    EXPECT_EQ(messages.Shown()[3], RetryQuestion(kFailedRetry));
    EXPECT_EQ(test::Hex(device.Records()[1]), "08 01 00 04 00 00 00 00");
    // The file must hold all three pedals, the empty ones too, which shows that the retry wrote
    // the whole configuration and not just MIDDLE.
    EXPECT_EQ(test::ReadWholeFile(path),
              "1: 08 00 00 00 00 00 00 00\n2: 08 01 00 04 00 00 00 00\n3: 08 00 00 00 00 00 00 00\n");
}

TEST_F(Commit, DeviceGoneOnlyStringPedalsComplainThenTheRetryBox)
{
    panel.SetText(IDC_STRING_L, "abc");
    panel.SetText(IDC_VK_M, "65");
    panel.SetText(IDC_STRING_R, "xyz");
    device.Detach();

    OnCommit(services);  // unscripted Yes/No: No

    EXPECT_TRUE(Sent().empty());
    // The two open failures belong to LEFT and RIGHT, which hold strings. MIDDLE holds a key and
    // adds no message of its own; its failure shows only in the retry question.
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Open USB Device Failure.",
                                                          "Open USB Device Failure.", kMissingRetry}));
    EXPECT_EQ(messages.Shown()[2], RetryQuestion(kMissingRetry));
}

TEST_F(Commit, YesWithTheDevicePluggedBackInWritesAllThreePedals)
{
    panel.SetText(IDC_STRING_L, "abc");
    panel.SetText(IDC_VK_M, "65");
    device.Detach();
    messages.AnswerNext(MessageAnswer::Yes);
    // The device comes back while the question is on show, so it is there by the time the Yes is
    // acted on. Only LEFT holds a string, hence the single open failure before the question.
    messages.onShow = [this](const MessageRequest& request) {
        if (request.buttons == MessageButtons::YesNo) device.Attach();
    };

    OnCommit(services);

    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{"Open USB Device Failure.", kMissingRetry, kSuccess}));
    EXPECT_EQ(Sent(), (std::vector<std::string>{kBegin, Header(5, 1), "05 04 04 05 06 00 00 00", Header(8, 2),
                                                "08 01 00 04 00 00 00 00", Header(8, 3), kNone}));
}

TEST_F(Commit, DeviceLostDuringTheCommitIsNotASuccess)
{
    panel.SetText(IDC_VK_L, "65");
    // Four reports get through: the begin report, LEFT's header and record, and MIDDLE's header.
    // The device is gone before MIDDLE's record.
    device.Faults().DetachAfterReports(4);
    OnCommit(services);
    // The closing question must be the one for a missing device, not the one for a failed write,
    // although the commit began with the device present.
    EXPECT_EQ(messages.Texts().back(), kMissingRetry);
    for (const std::string& text : messages.Texts()) EXPECT_NE(text, kSuccess);
}

// Every pedal is checked before the begin report: a setting the record cannot hold, or a key
// the foot switch has no usage for, is refused with a message naming the pedal, and nothing at
// all is written (the device keeps its whole previous configuration). No retry is offered, since
// writing again cannot succeed.
TEST_F(Commit, ARefusedPedalLeavesTheFootSwitchUntouched)
{
    struct Case {
        const char* what;
        const PedalSlot* slot;
        std::function<void(FakePanel&, const PedalSlot&)> setUp;
        const char* message;
    };
    // 39 is one character above the limit of 38.
    const auto longString = [](FakePanel& p, const PedalSlot& s) { p.SetText(s.string, Letters(39)); };
    const auto keyAndMouse = [](FakePanel& p, const PedalSlot& s) {
        p.SetText(s.vk, "65");
        p.SetChecked(s.mouseLeft, true);
    };
    // The two escaped bytes are one character in UTF-8, so the message must quote them together.
    const auto untypeable = [](FakePanel& p, const PedalSlot& s) { p.SetText(s.string, "caf\xC3\xA9"); };
    // Returns a set-up function for a key given by its virtual-key code and by the name the key
    // field shows, since the message quotes that name. The inner lambda captures both by value
    // because it outlives this call.
    const auto key = [](const char* vk, const char* name) {
        return [vk, name](FakePanel& p, const PedalSlot& s) {
            p.SetText(s.vk, vk);
            p.SetText(s.key, name);
        };
    };
    const Case cases[] = {
        {"39 characters", &kLeft, longString, "The Length Of String Had Move Than 38."},
        {"39 characters", &kMiddle, longString, "The Length Of String Had Move Than 38"},
        {"39 characters", &kRight, longString, "The Length Of String Had Move Than 38."},
        {"a key with MouseLeft and no modifier", &kLeft, keyAndMouse,
         "The left pedal has a key and a mouse button: together they need Alt, Ctrl, Shift or Windows."},
        {"a key with MouseLeft and no modifier", &kRight, keyAndMouse,
         "The right pedal has a key and a mouse button: together they need Alt, Ctrl, Shift or Windows."},
        {"a character the foot switch cannot type", &kMiddle, untypeable,
         "The middle pedal's string holds a character the foot switch cannot type: \"\xC3\xA9\", which the us layout has on no key, alone or with Shift."},
        {"the JIS Ro key", &kLeft, key("255", "ro"),
         "The left pedal's key \"ro\": the foot switch cannot store it. Choose another key."},
        {"F13 with Ctrl", &kMiddle, key("124", "Ctrl+f13"),
         "The middle pedal's key \"Ctrl+f13\": the foot switch cannot store it. Choose another key."},
        {"F24", &kRight, key("135", "f24"),
         "The right pedal's key \"f24\": the foot switch cannot store it. Choose another key."},
        {"keypad 5 without Num Lock", &kRight, key("12", "num 5"),
         "The right pedal's key \"num 5\": the foot switch cannot store it. Choose another key."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slot->word) + ": " + c.what);
        panel = FakePanel::Opened();
        device.ClearWrittenReports();
        // Three different records, none of them what the panel is about to ask for, so a change to
        // a single pedal is noticed.
        device.SetRecord(1, {0x05, 0x04, 0x04, 0x05, 0x06});
        device.SetRecord(2, {0x08, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
        device.SetRecord(3, {0x08, 0x01, 0x00, 0x3A, 0x00, 0x00, 0x00, 0x00});
        const StoredRecords before = device.Records();
        messages.Clear();
        for (const PedalSlot* other : {&kLeft, &kMiddle, &kRight})
            panel.SetText(other->string, "ok");  // the other pedals would be written
        // The string field would win over a key, so the pedal under test must lose its "ok" before
        // the set-up runs. Clearing it afterwards would wipe the strings that some cases put
        // there.
        panel.SetText(c.slot->string, "");
        c.setUp(panel, *c.slot);
        messages.AnswerNext(MessageAnswer::Yes);  // would loop for ever if a retry were offered
        OnCommit(services);
        EXPECT_EQ(Sent(), std::vector<std::string>{});
        EXPECT_EQ(device.Records(), before);
        // The whole list is compared, so a second message, such as a retry question or a complaint
        // about one of the other pedals, fails the test.
        EXPECT_EQ(messages.Texts(),
                  (std::vector<std::string>{std::string(c.message) + "\nNothing was written to the foot switch."}));
    }
}

// Each refused pedal gets its own message, and still nothing is written.
TEST_F(Commit, EveryRefusedPedalIsNamed)
{
    // LEFT and RIGHT are refused for different reasons while MIDDLE is left unset. The messages
    // come in pedal order, and MIDDLE gets none.
    panel.SetText(IDC_STRING_L, Letters(39));
    panel.SetText(IDC_VK_R, "124");
    panel.SetText(IDC_KEY_R, "f13");
    OnCommit(services);
    EXPECT_EQ(Sent(), std::vector<std::string>{});
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{
                  "The Length Of String Had Move Than 38.\nNothing was written to the foot switch.",
                  "The right pedal's key \"f13\": the foot switch cannot store it. Choose another key.\n"
                  "Nothing was written to the foot switch."}));
}

// With a modifier the record holds key and mouse button together; nothing is refused.
TEST_F(Commit, AKeyWithAMouseButtonAndAModifierIsWritten)
{
    panel.SetText(IDC_VK_M, "65");
    panel.SetChecked(IDC_MOUSERIGHT_M, true);
    panel.SetChecked(IDC_SHIFT_M, true);
    OnCommit(services);
    // Kind 03 carries all three parts at once: Shift 02, the key A as usage 04, and the right
    // mouse button 02.
    EXPECT_EQ(Sent(), (std::vector<std::string>{kBegin, Header(8, 1), kNone, Header(8, 2),
                                                "08 03 02 04 02 00 00 00", Header(8, 3), kNone}));
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{kSuccess}));
}

TEST_F(Commit, TheWatchersProbesDoNotDisturbACommit)
{
    // The watcher opens and releases its own handles every millisecond while a commit with the
    // real pauses runs on this thread. The foot switch is strict: a report that comes before the
    // pause after the previous one has passed is refused, and the commit would fail.
    device.Faults().SetStrictPacing(true);
    int probes = 0;
    // probes is a plain int that the watcher's callback changes, so it is read only after
    // watcher.Stop().
    PresenceWatcher watcher(device, [&probes](const std::string&) { ++probes; }, std::chrono::milliseconds(1));
    ASSERT_TRUE(watcher.Start());
    SleepingPauser realPauses;
    // Shares the panel, device and messages with the fixture and replaces only the recording
    // pauser by one that really waits.
    PanelServices slow{panel, device, messages, realPauses};
    // The longest string makes the commit long enough to overlap many probes: 11 reports in all,
    // with pauses of 35 + 10 x 10 = 135 ms.
    panel.SetText(IDC_STRING_L, Letters(38));
    panel.SetText(IDC_STRING_M, "Middle");
    panel.SetChecked(IDC_WIN_R, true);
    panel.SetText(IDC_VK_R, "76");

    OnCommit(slow);
    watcher.Stop();

    // Without at least one probe the rest of the test would prove nothing.
    EXPECT_GT(probes, 0);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{kSuccess});
    const StoredRecords records = device.Records();
    // The 2 leading bytes and 38 characters. A record cut short by a refused report would not
    // reach this length.
    EXPECT_EQ(records[0].size(), 40u);
    EXPECT_EQ(test::Hex(records[1]), "08 04 90 0C 07 07 0F 08");
    EXPECT_EQ(test::Hex(records[2]), "08 03 08 0F 00 00 00 00");
    EXPECT_EQ(device.OpenHandleCount(), 1) << "only the panel's own handle stays open";
    EXPECT_EQ(device.Faults().ReportsRefusedAsTooSoon(), 0);
}

// The check that makes the test above mean something: without the pauses a strict foot switch
// refuses the second report, and the commit says so.
TEST_F(Commit, AStrictFootSwitchRefusesACommitWithoutPauses)
{
    device.Faults().SetStrictPacing(true);
    panel.SetText(IDC_VK_L, "65");
    OnCommit(services);  // recorded pauses: no time passes
    // The commit did ask for its 35 ms; the recording pauser only notes the request, so the next
    // report comes at once.
    EXPECT_EQ(pauses.Pauses().front(), 35);
    EXPECT_GT(device.Faults().ReportsRefusedAsTooSoon(), 0);
    // The begin report has no report before it to keep a distance from, so it is accepted even by
    // the strict device.
    EXPECT_EQ(Sent().front(), kBegin);
    EXPECT_EQ(device.Records()[0], std::vector<std::uint8_t>{}) << "LEFT's record never arrived";
    EXPECT_NE(messages.Texts(), std::vector<std::string>{kSuccess});
}

}  // namespace
}  // namespace kelvora
