// Faults at every report of a read-back (and of a commit, for an unplugged device): what the
// user is told, what the panel keeps, and that the other pedals are still served.
#include <string>
#include <vector>

#include "device/EmulatedFaults.h"
#include "panel/PanelLogic.h"
#include "panel/Commit.h"
#include "panel/ReadBack.h"
#include "protocol/Records.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/ProtocolFixture.h"

namespace kelvora {
namespace {

using test::FakePanel;
using test::kMissingRetry;
using test::ProtocolFixture;

const std::string kDoneStatus = "Find device. You Can Click \"KeyBoard+Mouse\" Or \"String\" To Select Function.";
const std::string kWriteFail = "Write USB Device Failure.";
const std::string kOpenFail = "Open USB Device Failure.";
const std::string kSettingDone = "Setting successfully.";

// Every control of one pedal: checked, enabled and text.
struct ControlState {
    bool checked, enabled;
    std::string text;
    bool operator==(const ControlState&) const = default;
};
using PedalSnapshot = std::vector<ControlState>;

PedalSnapshot SnapshotOf(const FakePanel& panel, const PedalSlot& slot)
{
    PedalSnapshot snapshot;
    for (ControlId id : {slot.keyMouse, slot.key, slot.vk, slot.alt, slot.ctrl, slot.shift, slot.win,
                         slot.mouseLeft, slot.mouseRight, slot.singlePress, slot.longPress, slot.reset,
                         slot.stringMode, slot.string})
        snapshot.push_back({panel.IsChecked(id), panel.IsEnabled(id), panel.GetText(id)});
    return snapshot;
}

// A pedal the user has set up by hand, unlike anything a read-back would make of a record and
// unlike a cleared pedal: key/mouse mode, Alt and Single Press, a key, and a stray string.
void SetUpByHand(FakePanel& panel, const PedalSlot& slot)
{
    panel.SetChecked(slot.keyMouse, true);
    OnKeyMouseMode(panel, slot);
    panel.SetChecked(slot.alt, true);
    panel.SetChecked(slot.singlePress, true);
    panel.SetText(slot.key, "Alt+x");
    panel.SetText(slot.vk, "88");
    panel.SetText(slot.string, "typed");
}

// A string of n characters that differs from pedal to pedal.
std::string TextFor(const PedalSlot& slot, int n)
{
    const std::string characters = "Kelvora2026abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
    return characters.substr(static_cast<std::size_t>(slot.number) * 3, static_cast<std::size_t>(n));
}

std::u32string Wide(const std::string& text) { return std::u32string(text.begin(), text.end()); }

// The key record of a pedal: a, b or c as a plain long-press key.
std::vector<std::uint8_t> KeyRecordFor(const PedalSlot& slot)
{
    return {0x08, ACTION_KEY, 0x00, static_cast<std::uint8_t>(0x03 + slot.number), 0, 0, 0, 0};
}

// What a pedal shows once its record has been read: the key, or the string.
void ExpectShowsItsRecord(const FakePanel& panel, const PedalSlot& slot, int stringLength)
{
    SCOPED_TRACE(std::string(slot.word) + " is read");
    if (stringLength == 0) {
        EXPECT_TRUE(panel.IsChecked(slot.keyMouse));
        EXPECT_EQ(panel.GetText(slot.key), std::string(1, static_cast<char>('a' + slot.number - 1)));
        EXPECT_EQ(panel.GetText(slot.vk), std::to_string(64 + slot.number));
    } else {
        EXPECT_TRUE(panel.IsChecked(slot.stringMode));
        EXPECT_EQ(panel.GetText(slot.string), TextFor(slot, stringLength));
    }
}

// Every kind of record with LEFT's message for a failure at each of its reports, in order
// (MIDDLE and RIGHT always say "Read Fail"). The strings sit at the edges of the report count.
struct RecordKind {
    int stringLength;  // 0: a key record
    std::vector<std::string> leftTexts;
};
const RecordKind kRecordKinds[] = {
    {0, {"Read Fail."}},
    {1, {"Read Fail."}},
    {6, {"Read Fail."}},
    {7, {"Read Fail.", "Read Fail."}},
    {14, {"Read Fail.", "Read Fail."}},
    {15, {"Read Fail.", "Read Fail.", "Read Fail"}},
    {22, {"Read Fail.", "Read Fail.", "Read Fail"}},
    {23, {"Read Fail.", "Read Fail.", "Read Fail.", "Read Fail."}},
    {30, {"Read Fail.", "Read Fail.", "Read Fail.", "Read Fail."}},
    {31, {"Read Fail.", "Read Fail.", "Read Fail", "Read Fail.", "Read Fail."}},
    {38, {"Read Fail.", "Read Fail.", "Read Fail", "Read Fail.", "Read Fail."}},
};

class ReadFaultMatrix : public ProtocolFixture {
protected:
    void StoreOnEveryPedal(int stringLength)
    {
        for (const PedalSlot& slot : kPedalSlots)
            device.SetRecord(slot.number, stringLength == 0 ? KeyRecordFor(slot)
                                                            : StringRecord(Wide(TextFor(slot, stringLength)), UsLayout()));
    }

    void StartAfresh()
    {
        panel = FakePanel::Opened();
        messages.Clear();
        device.Faults().FailNthRead(0);
        device.Faults().DetachAfterReports(0);
        device.Attach();
        device.ClearWrittenReports();
    }
};

TEST_F(ReadFaultMatrix, AFailedReadAtAnyReportLeavesThatPedalAsItWasAndReadsTheOthers)
{
    for (const RecordKind& kind : kRecordKinds) {
        const int reportsPerPedal = static_cast<int>(kind.leftTexts.size());
        for (const PedalSlot& failing : kPedalSlots) {
            for (int position = 1; position <= reportsPerPedal; ++position) {
                SCOPED_TRACE("string of " + std::to_string(kind.stringLength) + " (0: key record), " +
                             std::string(failing.word) + ", report " + std::to_string(position));
                StartAfresh();
                StoreOnEveryPedal(kind.stringLength);
                SetUpByHand(panel, failing);
                const PedalSnapshot before = SnapshotOf(panel, failing);
                device.Faults().FailNthRead(reportsPerPedal * static_cast<int>(failing.pedal) + position);

                OnReturn(services);

                const std::string expected =
                    failing.pedal == Pedal::Left ? kind.leftTexts[static_cast<std::size_t>(position - 1)]
                                                 : "Read Fail";
                EXPECT_EQ(messages.Shown(), std::vector<MessageRequest>{PlainMessage(expected)});
                EXPECT_EQ(SnapshotOf(panel, failing), before);
                for (const PedalSlot& other : kPedalSlots) {
                    if (other.pedal != failing.pedal) ExpectShowsItsRecord(panel, other, kind.stringLength);
                }
                EXPECT_EQ(panel.GetText(IDC_STATUS), kDoneStatus);
            }
        }
    }
}

// The device is unplugged after the n-th report that moved (0: never). A whole commit of a key
// on LEFT, a 20-character string on MIDDLE and a 7-character string on RIGHT moves 10 reports:
// the begin report, then header and data for each pedal (1 + 2 + 4 + 3).
TEST_F(ReadFaultMatrix, UnpluggedAfterAnyReportOfACommitIsNeverASuccess)
{
    struct Row {
        int detachAfter;
        std::vector<std::string> texts;
        int pedalsStored;  // LEFT first: the records that reached the device whole
    };
    const Row rows[] = {
        {1, {kWriteFail, kOpenFail, kOpenFail, kMissingRetry}, 0},  // LEFT's header fails
        {2, {kWriteFail, kOpenFail, kOpenFail, kMissingRetry}, 0},  // LEFT's data fails
        {3, {kOpenFail, kOpenFail, kMissingRetry}, 1},
        {4, {kWriteFail, kOpenFail, kMissingRetry}, 1},             // MIDDLE's first piece fails
        {5, {kWriteFail, kOpenFail, kMissingRetry}, 1},
        {6, {kWriteFail, kOpenFail, kMissingRetry}, 1},
        {7, {kOpenFail, kMissingRetry}, 2},
        {8, {kWriteFail, kMissingRetry}, 2},
        {9, {kWriteFail, kMissingRetry}, 2},
        {10, {kMissingRetry}, 3},                                    // the final check finds nothing
        {0, {kSettingDone}, 3},
    };
    const PedalSlot& left = SlotOf(Pedal::Left);
    const PedalSlot& middle = SlotOf(Pedal::Middle);
    const PedalSlot& right = SlotOf(Pedal::Right);
    const std::vector<std::vector<std::uint8_t>> newRecords = {
        {0x08, ACTION_COMBO, MODIFIER_CTRL, 0x04, 0, 0, 0, 0},
        StringRecord(Wide(TextFor(middle, 20)), UsLayout()),
        StringRecord(Wide(TextFor(right, 7)), UsLayout()),
    };
    const std::vector<std::uint8_t> oldRecord = {0x08, ACTION_MOUSE, 0, 0, MOUSE_RIGHT, 0, 0, 0};

    for (const Row& row : rows) {
        SCOPED_TRACE("unplugged after report " + std::to_string(row.detachAfter));
        StartAfresh();
        for (const PedalSlot& slot : kPedalSlots) device.SetRecord(slot.number, oldRecord);
        panel.SetChecked(left.ctrl, true);
        panel.SetText(left.vk, "65");
        panel.SetText(middle.string, TextFor(middle, 20));
        panel.SetText(right.string, TextFor(right, 7));
        device.Faults().DetachAfterReports(row.detachAfter);

        OnCommit(services);

        EXPECT_EQ(messages.Texts(), row.texts);
        if (row.detachAfter != 0) {
            for (const std::string& text : messages.Texts()) EXPECT_NE(text, kSettingDone);
        } else {
            EXPECT_EQ(device.WrittenReports().size(), 10u) << "the table covers every report";
        }
        const StoredRecords stored = device.Records();
        for (std::size_t pedal = 0; pedal < stored.size(); ++pedal) {
            EXPECT_EQ(stored[pedal], static_cast<int>(pedal) < row.pedalsStored ? newRecords[pedal] : oldRecord)
                << "pedal " << pedal + 1;
        }
    }
}

// The same for a read-back of a 20-character string on LEFT, a key on MIDDLE and a 7-character
// string on RIGHT: 9 reports (a request and the answer's pieces per pedal: 1 + 3, 1 + 1, 1 + 2).
TEST_F(ReadFaultMatrix, UnpluggedAfterAnyReportOfAReadBackShowsOnlyWhatWasReadWhole)
{
    struct Row {
        int detachAfter;
        std::vector<std::string> texts;
        int pedalsShown;  // LEFT first: the pedals that show their record
    };
    const Row rows[] = {
        {1, {"Read Fail.", kMissingRetry}, 0},  // LEFT's answer
        {2, {"Read Fail.", kMissingRetry}, 0},  // LEFT's second piece
        {3, {"Read Fail", kMissingRetry}, 0},   // LEFT's third piece: no full stop
        {4, {kMissingRetry}, 1},
        {5, {"Read Fail", kMissingRetry}, 1},   // MIDDLE's answer
        {6, {kMissingRetry}, 2},
        {7, {"Read Fail", kMissingRetry}, 2},   // RIGHT's answer
        {8, {"Read Fail", kMissingRetry}, 2},   // RIGHT's second piece
        {9, {kMissingRetry}, 3},                // the final check finds nothing
        {0, {}, 3},
    };
    const int stringLengths[] = {20, 0, 7};

    for (const Row& row : rows) {
        SCOPED_TRACE("unplugged after report " + std::to_string(row.detachAfter));
        StartAfresh();
        for (const PedalSlot& slot : kPedalSlots) {
            const int length = stringLengths[static_cast<int>(slot.pedal)];
            device.SetRecord(slot.number, length == 0 ? KeyRecordFor(slot) : StringRecord(Wide(TextFor(slot, length)), UsLayout()));
            SetUpByHand(panel, slot);
        }
        panel.SetText(IDC_STATUS, "status before");
        std::vector<PedalSnapshot> before;
        for (const PedalSlot& slot : kPedalSlots) before.push_back(SnapshotOf(panel, slot));
        device.Faults().DetachAfterReports(row.detachAfter);

        OnReturn(services);

        EXPECT_EQ(messages.Texts(), row.texts);
        for (const PedalSlot& slot : kPedalSlots) {
            const int index = static_cast<int>(slot.pedal);
            if (index < row.pedalsShown) {
                ExpectShowsItsRecord(panel, slot, stringLengths[index]);
            } else {
                EXPECT_EQ(SnapshotOf(panel, slot), before[static_cast<std::size_t>(index)]) << slot.word;
            }
        }
        // The read-back's own status text needs the device at the end; a pedal read whole has
        // written its mode's instruction meanwhile.
        if (row.detachAfter == 0) {
            EXPECT_EQ(panel.GetText(IDC_STATUS), kDoneStatus);
        } else if (row.pedalsShown == 0) {
            EXPECT_EQ(panel.GetText(IDC_STATUS), "status before");
        } else {
            EXPECT_NE(panel.GetText(IDC_STATUS), kDoneStatus);
        }
        if (row.detachAfter == 0) {
            EXPECT_EQ(device.WrittenReports().size(), 3u);
        }
    }
}

}  // namespace
}  // namespace kelvora
