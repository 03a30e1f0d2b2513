// Return: reading back what the foot switch holds into the panel.
#include "device/EmulatedFaults.h"
#include "keys/KeyCodeTable.h"
#include "panel/PanelLogic.h"
#include "panel/Commit.h"
#include "panel/ReadBack.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/ProtocolFixture.h"

namespace kelvora {
namespace {

using test::Bytes;
using test::FakePanel;
using test::kMissingRetry;
using test::ProtocolFixture;

const PedalSlot& kLeft = SlotOf(Pedal::Left);
const PedalSlot& kMiddle = SlotOf(Pedal::Middle);
const PedalSlot& kRight = SlotOf(Pedal::Right);

const std::string kDoneStatus = "Find device. You Can Click \"KeyBoard+Mouse\" Or \"String\" To Select Function.";

std::vector<std::uint8_t> StringRecordOf(int n)
{
    std::vector<std::uint8_t> record{static_cast<std::uint8_t>(n + 2), 0x04};
    for (int i = 0; i < n; ++i) record.push_back(static_cast<std::uint8_t>(0x04 + i % 26));
    return record;
}

// Everything the panel shows of one pedal, for comparing before and after.
struct Shown {
    std::string key, vk, string;
    std::vector<bool> checks;
    bool operator==(const Shown&) const = default;
};

Shown ShownOf(const FakePanel& panel, const PedalSlot& slot)
{
    Shown shown{panel.GetText(slot.key), panel.GetText(slot.vk), panel.GetText(slot.string), {}};
    for (ControlId id : {slot.keyMouse, slot.stringMode, slot.alt, slot.ctrl, slot.shift, slot.win,
                         slot.mouseLeft, slot.mouseRight, slot.singlePress, slot.longPress})
        shown.checks.push_back(panel.IsChecked(id));
    return shown;
}

class ReadBack : public ProtocolFixture {};

TEST_F(ReadBack, AsksForEachPedalAndShowsItsRecord)
{
    device.SetRecord(1, Bytes("08 03 05 04 01 00 00 00"));
    device.SetRecord(2, StringRecordOf(20));
    device.SetRecord(3, Bytes("08 81 00 4A 00 00 00 00"));

    OnReturn(services);

    EXPECT_EQ(Sent(), (std::vector<std::string>{"01 82 08 01 00 00 00 00", "01 82 08 02 00 00 00 00",
                                                "01 82 08 03 00 00 00 00"}));
    EXPECT_TRUE(messages.Shown().empty());

    EXPECT_TRUE(panel.IsChecked(kLeft.keyMouse));
    EXPECT_EQ(panel.GetText(kLeft.key), "Ctrl+Alt+MouseLeft+a");
    EXPECT_EQ(panel.GetText(kLeft.vk), "65");
    EXPECT_TRUE(panel.IsChecked(kLeft.ctrl) && panel.IsChecked(kLeft.alt) && panel.IsChecked(kLeft.mouseLeft));
    EXPECT_FALSE(panel.IsChecked(kLeft.singlePress) || panel.IsChecked(kLeft.longPress));
    EXPECT_TRUE(panel.IsEnabled(kLeft.key));

    EXPECT_TRUE(panel.IsChecked(kMiddle.stringMode));
    EXPECT_FALSE(panel.IsChecked(kMiddle.keyMouse));
    EXPECT_EQ(panel.GetText(kMiddle.string), "abcdefghijklmnopqrst");
    EXPECT_TRUE(panel.IsEnabled(kMiddle.string));

    EXPECT_EQ(panel.GetText(kRight.key), "home");
    EXPECT_EQ(panel.GetText(kRight.vk), "36");
    EXPECT_TRUE(panel.IsChecked(kRight.singlePress));

    // The last pedal's mode handler moved the focus; the read-back's own status text stands last.
    EXPECT_EQ(panel.FocusedControl(), kRight.key);
    EXPECT_EQ(panel.GetText(IDC_STATUS), kDoneStatus);
}

TEST_F(ReadBack, WhatWasTickedBeforeGivesWayToWhatTheDeviceHolds)
{
    // Alt ticked on LEFT, a string on MIDDLE and the press and mouse boxes on RIGHT, then Return
    // while the device holds a plain a, nothing, and MouseRight.
    panel.SetChecked(kLeft.keyMouse, true);
    OnKeyMouseMode(panel, kLeft);
    panel.SetChecked(kLeft.alt, true);
    OnModifierBox(panel, kLeft, kLeft.alt);
    panel.SetChecked(kMiddle.stringMode, true);
    OnStringMode(panel, kMiddle);
    panel.SetText(kMiddle.string, "old");
    panel.SetChecked(kRight.keyMouse, true);
    OnKeyMouseMode(panel, kRight);
    panel.SetChecked(kRight.singlePress, true);
    panel.SetChecked(kRight.mouseLeft, true);
    panel.SetText(kRight.vk, "70");
    device.SetRecord(1, Bytes("08 01 00 04 00 00 00 00"));
    device.SetRecord(3, Bytes("08 02 00 00 02 00 00 00"));

    OnReturn(services);

    EXPECT_FALSE(panel.IsChecked(kLeft.alt));
    EXPECT_EQ(panel.GetText(kLeft.key), "a");
    EXPECT_TRUE(panel.IsChecked(kLeft.longPress));
    // ACTION_NONE: an empty pedal, still in the mode it was in.
    EXPECT_EQ(panel.GetText(kMiddle.string), "");
    EXPECT_TRUE(panel.IsChecked(kMiddle.stringMode));
    EXPECT_TRUE(panel.IsEnabled(kMiddle.string));
    EXPECT_EQ(panel.GetText(kRight.key), "MouseRight");
    EXPECT_EQ(panel.GetText(kRight.vk), "");
    EXPECT_FALSE(panel.IsChecked(kRight.singlePress) || panel.IsChecked(kRight.mouseLeft));

    // OK straight after Return writes what the device holds.
    device.ClearWrittenReports();
    OnCommit(services);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"01 80 08 01 00 00 00 00", "01 81 08 01 00 00 00 00",
                                                "08 01 00 04 00 00 00 00", "01 81 08 02 00 00 00 00",
                                                "08 00 00 00 00 00 00 00", "01 81 08 03 00 00 00 00",
                                                "08 02 00 00 02 00 00 00"}));
}

TEST_F(ReadBack, NothingStoredLeavesAPedalInNeitherModeAsItWas)
{
    OnReturn(services);
    for (const PedalSlot& slot : kPedalSlots) {
        EXPECT_FALSE(panel.IsChecked(slot.keyMouse) || panel.IsChecked(slot.stringMode));
        EXPECT_FALSE(panel.IsEnabled(slot.key));
    }
    EXPECT_EQ(panel.GetText(IDC_STATUS), kDoneStatus);
}

TEST_F(ReadBack, ALengthAbove40IsShownByItsBytesAndReadsNoFurther)
{
    // A record that claims 41 bytes: no string can be decoded from it, so the pedal shows its
    // bytes in key/mouse mode, and nothing is read beyond the answer (a further read would find
    // nothing and fail with a message).
    device.SetRecord(2, Bytes("29 04 04 05 06 00 00 00"));
    panel.SetText(kMiddle.string, "old");
    OnReturn(services);
    EXPECT_TRUE(panel.IsChecked(kMiddle.keyMouse));
    EXPECT_EQ(panel.GetText(kMiddle.key), "record 29 04 04 05 06 00 00 00");
    EXPECT_EQ(panel.GetText(kMiddle.string), "");
    EXPECT_TRUE(messages.Shown().empty());
}

// The failure message by pedal and by the position of the failing report.
TEST_F(ReadBack, ReadFailuresByPedalAndReportPosition)
{
    struct Case {
        int stringLength;  // 0: a key record
        int failingReport;
        const char* left;
        const char* others;
    };
    const Case cases[] = {
        {0, 1, "Read Fail.", "Read Fail"},  {20, 1, "Read Fail.", "Read Fail"},
        {20, 2, "Read Fail.", "Read Fail"}, {20, 3, "Read Fail", "Read Fail"},
        {38, 2, "Read Fail.", "Read Fail"}, {38, 3, "Read Fail", "Read Fail"},
        {38, 4, "Read Fail.", "Read Fail"}, {38, 5, "Read Fail.", "Read Fail"},
        {25, 3, "Read Fail.", "Read Fail"},  // L = 27: the third report keeps LEFT's full stop
        {14, 2, "Read Fail.", "Read Fail"},
    };
    for (const Case& c : cases) {
        for (const PedalSlot& slot : kPedalSlots) {
            SCOPED_TRACE(std::string(slot.word) + " length " + std::to_string(c.stringLength) + " report " +
                         std::to_string(c.failingReport));
            panel = FakePanel::Opened();
            messages.Clear();
            for (const PedalSlot& s : kPedalSlots)
                device.SetRecord(s.number, c.stringLength ? StringRecordOf(c.stringLength)
                                                          : Bytes("08 01 00 04 00 00 00 00"));
            panel.SetText(slot.key, "before");
            const Shown before = ShownOf(panel, slot);
            // Reads before this pedal's: one or more per earlier pedal.
            const int readsPerPedal = c.stringLength ? 1 + (c.stringLength + 1) / 8 : 1;
            device.Faults().FailNthRead(readsPerPedal * static_cast<int>(slot.pedal) + c.failingReport);

            OnReturn(services);

            EXPECT_EQ(messages.Texts(),
                      std::vector<std::string>{slot.pedal == Pedal::Left ? c.left : c.others});
            EXPECT_EQ(ShownOf(panel, slot), before);
            for (const PedalSlot& other : kPedalSlots) {
                if (&other == &slot) continue;
                EXPECT_TRUE(panel.IsChecked(c.stringLength ? other.stringMode : other.keyMouse))
                    << other.word << " is still read";
            }
        }
    }
}

// A request that could not be written fails the pedal at once, with the text of a failed answer.
// An answer queued on the link stands in for whatever a read would find: it must stay unread.
TEST_F(ReadBack, AFailedRequestFailsThePedalWithoutReading)
{
    for (const PedalSlot& slot : kPedalSlots) {
        SCOPED_TRACE(slot.word);
        EmulatedDeviceLink link;
        link.SetReadTimeout(std::chrono::milliseconds(20));
        PanelServices linked{panel, link, messages, pauses};
        panel = FakePanel::Opened();
        messages.Clear();
        panel.SetText(slot.key, "before");
        const Shown before = ShownOf(panel, slot);
        // The queued answer is input no request asked for: dropped before LEFT's request, it makes
        // every pedal be asked twice, so two requests per pedal come before this one's.
        link.Faults().FailNthWrite(2 * static_cast<int>(slot.pedal) + 1);
        link.Faults().AnswerWith({Payload{0x08, ACTION_KEY, 0x00, 0x05, 0, 0, 0, 0}});  // the key b

        OnReturn(linked);

        EXPECT_EQ(messages.Texts(), std::vector<std::string>{slot.pedal == Pedal::Left ? "Read Fail." : "Read Fail"});
        EXPECT_EQ(ShownOf(panel, slot), before);
        ReleasePanelDevice(link);
    }
}

TEST_F(ReadBack, ASilentDeviceIsAFailedReadNotAHang)
{
    device.Faults().SetSilent(true);
    OnReturn(services);
    EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"Read Fail.", "Read Fail", "Read Fail"}));
    EXPECT_EQ(panel.GetText(IDC_STATUS), kDoneStatus);
}

TEST_F(ReadBack, AbsentDeviceAsksToRetryAndNoLeavesEverythingAsItWas)
{
    device.Detach();
    panel.SetText(IDC_STATUS, "status before");
    panel.SetText(kLeft.key, "x");
    OnReturn(services);
    EXPECT_TRUE(device.WrittenReports().empty());
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_EQ(messages.Shown()[0], RetryQuestion(kMissingRetry));
    EXPECT_EQ(panel.GetText(IDC_STATUS), "status before");
    EXPECT_EQ(panel.GetText(kLeft.key), "x");
}

TEST_F(ReadBack, YesWithTheDeviceBackReadsAllThree)
{
    device.Detach();
    device.SetRecord(2, Bytes("08 01 00 05 00 00 00 00"));
    messages.AnswerNext(MessageAnswer::Yes);
    messages.onShow = [this](const MessageRequest&) { device.Attach(); };
    OnReturn(services);
    EXPECT_EQ(device.WrittenReports().size(), 3u);
    EXPECT_EQ(panel.GetText(kMiddle.key), "b");
    EXPECT_EQ(panel.GetText(IDC_STATUS), kDoneStatus);
}

TEST_F(ReadBack, UnplugInTheMiddleOfAStringIsAFailedReadForThatPedal)
{
    for (const PedalSlot& s : kPedalSlots) device.SetRecord(s.number, StringRecordOf(30));
    device.Faults().DetachAfterReports(4);  // request, answer, two further pieces of LEFT's string
    OnReturn(services);
    EXPECT_EQ(messages.Texts().front(), "Read Fail.");
    EXPECT_EQ(messages.Texts().back(), kMissingRetry);
    EXPECT_EQ(panel.GetText(kLeft.string), "");
}

// Set, commit, read back into a fresh panel, commit again: the device receives the same records.
TEST_F(ReadBack, CommittedConfigurationRoundTrips)
{
    panel.SetChecked(kLeft.ctrl, true);
    panel.SetChecked(kLeft.shift, true);
    panel.SetChecked(kLeft.mouseRight, true);
    panel.SetText(kLeft.vk, "112");
    panel.SetText(kMiddle.vk, "13");
    panel.SetChecked(kMiddle.singlePress, true);
    panel.SetText(kRight.string, "Kelvora!2026+{x}");
    OnCommit(services);
    const std::vector<std::string> first = Sent();

    panel = FakePanel::Opened();
    OnReturn(services);
    EXPECT_EQ(panel.GetText(kRight.string), "Kelvora!2026+{x}");
    device.ClearWrittenReports();
    OnCommit(services);
    EXPECT_EQ(Sent(), first);
}

// Every key the foot switch's keyboard sends, read back and written again with OK, as a plain key,
// a single-press key and with Ctrl and a mouse button: the foot switch gets the same bytes, and
// the key field names the key.
TEST_F(ReadBack, EveryStorableUsageComesBackByteForByte)
{
    for (unsigned usage = 0x04; usage <= kLastStorableUsage; ++usage) {
        const auto key = static_cast<std::uint8_t>(usage);
        SCOPED_TRACE(testing::Message() << "usage 0x" << std::hex << usage);
        panel = FakePanel::Opened();
        device.SetRecord(1, {0x08, 0x01, 0x00, key, 0x00, 0x00, 0x00, 0x00});
        device.SetRecord(2, {0x08, 0x81, 0x00, key, 0x00, 0x00, 0x00, 0x00});
        device.SetRecord(3, {0x08, 0x03, 0x01, key, 0x01, 0x00, 0x00, 0x00});
        const StoredRecords before = device.Records();
        OnReturn(services);
        for (const PedalSlot* slot : {&kLeft, &kMiddle, &kRight}) {
            EXPECT_FALSE(panel.GetText(slot->vk).empty()) << slot->word;
            EXPECT_TRUE(HasKeyName(panel.GetText(slot->key))) << slot->word << ": " << panel.GetText(slot->key);
        }
        device.ClearWrittenReports();
        OnCommit(services);
        EXPECT_EQ(device.Records(), before);
    }
}

}  // namespace
}  // namespace kelvora
