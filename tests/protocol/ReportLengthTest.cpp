// The report length that reaches the device link on OK and on Return, when the device claims
// reports longer than the 9 bytes the program builds. The emulated foot switch bounds a transfer
// by itself, so it cannot show an overrun: the link below passes it on bounded, and records the
// length the protocol gave.
#include <algorithm>
#include <vector>

#include "device/EmulatedFootSwitch.h"
#include "panel/Commit.h"
#include "panel/ReadBack.h"
#include "protocol/Records.h"
#include "keys/Utf8.h"
#include "tests/support/FakePanel.h"
#include "tests/support/Hex.h"
#include "tests/support/RecordingSeams.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using test::FakePanel;

// Claims input and output reports of the given lengths, records every length it is given, and
// hands the transfers to the emulated foot switch no longer than 9 bytes, so that a wrong length
// shows here instead of overrunning a buffer.
class LengthRecordingLink final : public DeviceLink {
public:
    LengthRecordingLink(DeviceLink& device, std::uint16_t claimed) : LengthRecordingLink(device, claimed, claimed) {}
    LengthRecordingLink(DeviceLink& device, std::uint16_t input, std::uint16_t output)
        : device_(device), input_(input), output_(output)
    {
    }

    DeviceHandle OpenDevice(std::uint32_t vendorId, std::uint32_t productId) override
    {
        return device_.OpenDevice(vendorId, productId);
    }
    std::uint16_t GetInputReportLength(DeviceHandle) override { return input_; }
    std::uint16_t GetOutputReportLength(DeviceHandle) override { return output_; }
    bool WriteReport(DeviceHandle handle, const std::uint8_t* buffer, std::uint16_t length,
                     std::uint32_t* count) override
    {
        writeLengths.push_back(length);
        return device_.WriteReport(handle, buffer, Bounded(length), count);
    }
    bool ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length,
                    std::uint32_t* count) override
    {
        readLengths.push_back(length);
        return device_.ReadReport(handle, buffer, Bounded(length), count);
    }
    bool DiscardInput(DeviceHandle handle) override { return device_.DiscardInput(handle); }
    void ReleaseDevice(DeviceHandle handle) override { device_.ReleaseDevice(handle); }

    std::vector<std::uint16_t> writeLengths;
    std::vector<std::uint16_t> readLengths;

private:
    static std::uint16_t Bounded(std::uint16_t length)
    {
        return std::min<std::uint16_t>(length, static_cast<std::uint16_t>(kReportSize));
    }

    DeviceLink& device_;
    std::uint16_t input_;
    std::uint16_t output_;
};

constexpr std::uint16_t kClaimedLengths[] = {9, 10, 64, 65535};

std::string Letters(std::size_t count, char first)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>(first + i % 26);
    return text;
}

class ReportLength : public ::testing::TestWithParam<std::uint16_t> {
protected:
    ReportLength()
    {
        device.Attach();
        device.SetReadTimeout(std::chrono::milliseconds(20));
    }
    ~ReportLength() override { ReleasePanelDevice(link); }

    EmulatedDeviceLink device;
    LengthRecordingLink link{device, GetParam()};
    FakePanel panel = FakePanel::Opened();
    test::ScriptedMessageBoxes messages;
    test::RecordingPauser pauses;
    PanelServices services{panel, link, messages, pauses};
};

TEST_P(ReportLength, OkWritesReportsOfNineBytes)
{
    const PedalSlot& left = SlotOf(Pedal::Left);
    const PedalSlot& right = SlotOf(Pedal::Right);
    panel.SetText(left.string, Letters(kMaxStringLength, 'a'));
    panel.SetChecked(right.ctrl, true);
    panel.SetText(right.vk, "65");

    OnCommit(services);

    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Setting successfully."});
    // Begin, header and 5 data reports for LEFT, header and 1 for MIDDLE and for RIGHT.
    ASSERT_EQ(link.writeLengths.size(), 11u);
    for (std::uint16_t length : link.writeLengths) EXPECT_EQ(length, kReportSize);
    EXPECT_TRUE(link.readLengths.empty());
    EXPECT_EQ(device.Records()[0].size(), kMaxStringLength + 2);
    EXPECT_EQ(test::Hex(device.Records()[2]), "08 03 01 04 00 00 00 00");
}

TEST_P(ReportLength, ReturnWritesAndReadsReportsOfNineBytes)
{
    for (int pedal = 1; pedal <= kPedalCount; ++pedal) {
        device.SetRecord(pedal, StringRecord(DecodeUtf8(Letters(kMaxStringLength, static_cast<char>('a' + pedal))), UsLayout()));
    }

    OnReturn(services);

    EXPECT_TRUE(messages.Shown().empty());
    EXPECT_EQ(link.writeLengths, std::vector<std::uint16_t>(3, kReportSize));  // a request per pedal
    // Each answer of a 38-character string (a record of 40 bytes): 5 reports.
    ASSERT_EQ(link.readLengths.size(), 3u * 5u);
    for (std::uint16_t length : link.readLengths) EXPECT_EQ(length, kReportSize);
    for (const PedalSlot& slot : kPedalSlots) {
        EXPECT_EQ(panel.GetText(slot.string), Letters(kMaxStringLength, static_cast<char>('a' + slot.number)));
    }
}

// A device whose output reports are shorter than its input reports: the read request (report id
// and four bytes) goes out with the output length, and the answer is read with the input length.
TEST(ReportLengths, ReturnAsksWithTheOutputLengthAndReadsWithTheInputLength)
{
    EmulatedDeviceLink device;
    device.SetReadTimeout(std::chrono::milliseconds(20));
    LengthRecordingLink link(device, 64, 5);
    FakePanel panel = FakePanel::Opened();
    test::ScriptedMessageBoxes messages;
    test::RecordingPauser pauses;
    PanelServices services{panel, link, messages, pauses};
    for (int pedal = 1; pedal <= kPedalCount; ++pedal) {
        device.SetRecord(pedal, StringRecord(DecodeUtf8(Letters(10, static_cast<char>('a' + pedal))), UsLayout()));
    }

    OnReturn(services);

    EXPECT_TRUE(messages.Shown().empty());
    EXPECT_EQ(link.writeLengths, std::vector<std::uint16_t>(3, 5));
    EXPECT_EQ(link.readLengths, std::vector<std::uint16_t>(3u * 2u, kReportSize));
    for (const PedalSlot& slot : kPedalSlots) {
        EXPECT_EQ(panel.GetText(slot.string), Letters(10, static_cast<char>('a' + slot.number)));
    }
    ReleasePanelDevice(link);
}

INSTANTIATE_TEST_SUITE_P(ClaimedLengths, ReportLength, ::testing::ValuesIn(kClaimedLengths),
                         [](const ::testing::TestParamInfo<std::uint16_t>& info) {
                             return "Claimed" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace kelvora
