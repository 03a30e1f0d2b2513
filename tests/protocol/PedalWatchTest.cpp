// Watching the emulated foot switch's pedals: what PressPedal and ReleasePedal make it send comes
// out of PedalWatch as the named events `kelvoractl watch` prints; FootSwitchWatch reads the
// records again when an action changes meanwhile.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "device/EmulatedFootSwitch.h"
#include "footswitch/PedalPress.h"
#include "protocol/PedalWatch.h"
#include "tests/support/Hex.h"

namespace kelvora {
namespace {

using test::Bytes;

// Polls until `count` events came or a few seconds passed.
std::vector<std::string> Lines(PedalWatch& watch, std::size_t count, bool* gone = nullptr)
{
    std::vector<std::string> lines;
    bool wentAway = false;
    for (int round = 0; round < 50 && lines.size() < count && !wentAway; ++round) {
        for (const PedalEvent& event : watch.Poll(100, &wentAway)) lines.push_back(event.Line());
    }
    if (gone != nullptr) *gone = wentAway;
    return lines;
}

class PedalWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        link.SetRecord(1, Bytes("08 03 01 04 00 00 00 00"));
        link.SetRecord(2, Bytes("07 04 8B 08 0F 0F 12"));
        link.SetRecord(3, Bytes("08 02 00 00 01 00 00 00"));
        PedalInputError error;
        std::string warning;
        watch = PedalWatch::Start(link, UsLayout(), &error, &warning);
        ASSERT_TRUE(watch) << error.text;
        EXPECT_TRUE(warning.empty()) << warning;
    }

    EmulatedDeviceLink link;
    std::unique_ptr<PedalWatch> watch;
};

TEST_F(PedalWatchTest, EachPedalPressedAndReleasedGivesItsLines)
{
    link.PressPedal(1);
    EXPECT_EQ(Lines(*watch, 1), std::vector<std::string>{"left: Ctrl+a down"});
    link.ReleasePedal(1);
    EXPECT_EQ(Lines(*watch, 1), std::vector<std::string>{"left: Ctrl+a up"});
    link.PressPedal(2);
    link.ReleasePedal(2);
    EXPECT_EQ(Lines(*watch, 1), std::vector<std::string>{"middle: typed \"Hello\""});
    link.PressPedal(3);
    link.ReleasePedal(3);
    EXPECT_EQ(Lines(*watch, 1), std::vector<std::string>{"right: MouseLeft click"});
}

TEST_F(PedalWatchTest, APedalChangedSinceTheWatchBeganIsNotNamed)
{
    link.SetRecord(1, Bytes("08 01 00 3E 00 00 00 00"));  // F5, written by someone else
    link.PressPedal(1);
    EXPECT_EQ(Lines(*watch, 1), std::vector<std::string>{"?: F5 down"});
}

// The watch names a pedal by the record it read, byte for byte: records that no setting of ours
// writes back the same way (the Application key, a single press another program stored, a string
// with a code our table leaves empty) still name their pedal.
TEST(PedalWatchRecordsAsRead, RecordsNoSettingWritesBackStillNameTheirPedal)
{
    struct Case {
        const char* record;
        const char* line;
    };
    const Case cases[] = {
        {"08 01 00 65 00 00 00 00", "left: application down"},
        {"08 81 00 3E 00 00 00 00", "left: F5 down"},
        {"05 04 04 2C 05", "left: typed \"a b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EmulatedDeviceLink link;
        link.SetRecord(1, Bytes(c.record));
        PedalInputError error;
        std::string warning;
        const std::unique_ptr<PedalWatch> watch = PedalWatch::Start(link, UsLayout(), &error, &warning);
        ASSERT_TRUE(watch) << error.text;
        link.PressPedal(1);
        link.ReleasePedal(1);
        const std::vector<std::string> lines = Lines(*watch, 1);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), c.line);
    }
}

TEST_F(PedalWatchTest, APollThatDoesNotWaitReadsEveryReportWaiting)
{
    // A caller polling from a timer (the panel's box) must not get a text one report per call.
    link.PressPedal(2);
    link.ReleasePedal(2);
    bool gone = false;
    EXPECT_TRUE(watch->Poll(0, &gone).empty());  // the text may go on: it is not told yet
    std::vector<std::string> lines;
    for (const PedalEvent& event : watch->Finish()) lines.push_back(event.Line());
    EXPECT_EQ(lines, std::vector<std::string>{"middle: typed \"Hello\""});
    EXPECT_FALSE(gone);
}

// A pedal input whose reports are all waiting from the start and whose waits take no time: each
// wait for a report that does not come moves the watch's clock on by just that long.
class SteppedInput : public PedalInput {
public:
    SteppedInput(std::int64_t& clockMs, std::vector<PedalInputReport> reports)
        : clockMs_(clockMs), reports_(std::move(reports))
    {
        const auto copy = [](std::span<const std::uint8_t> bytes) {
            return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        };
        interfaces_ = {{PedalInterface::Keyboard, copy(KeyboardReportDescriptor()), "keyboard"},
                       {PedalInterface::Mouse, copy(MouseReportDescriptor()), "mouse"}};
    }
    const std::vector<PedalInputInterface>& Interfaces() const override { return interfaces_; }
    int Read(std::size_t& which, std::vector<std::uint8_t>& bytes, int timeoutMs) override
    {
        if (reports_.empty()) {
            clockMs_ += timeoutMs;
            return 0;
        }
        which = reports_.front().interface == PedalInterface::Keyboard ? 0 : 1;
        bytes = reports_.front().bytes;
        reports_.erase(reports_.begin());
        return 1;
    }

private:
    std::int64_t& clockMs_;
    std::vector<PedalInputReport> reports_;
    std::vector<PedalInputInterface> interfaces_;
};

// A typed text is given out once the decoder's deadline (the typing gap after its last key) has
// passed, not when the caller's timeout ends: kelvoractl watch polls for 100 ms at a time, and a
// caller may wait for seconds.
TEST(PedalWatchDeadline, ATypedTextComesOutAtTheTypingGapWhateverTheTimeout)
{
    const std::vector<std::uint8_t> hello = Bytes("07 04 8B 08 0F 0F 12");
    for (const int timeoutMs : {100, 5000}) {
        SCOPED_TRACE(timeoutMs);
        std::vector<PedalInputReport> reports = ReportsWhenPressed(hello);
        for (PedalInputReport& report : ReportsWhenReleased(hello)) reports.push_back(std::move(report));
        std::int64_t clockMs = 0;  // every report is read at 0 ms
        PedalWatch watch(std::make_unique<SteppedInput>(clockMs, std::move(reports)), {{{}, hello, {}}}, UsLayout(),
                         [&clockMs] { return clockMs; });
        std::vector<std::string> lines;
        bool gone = false;
        for (int round = 0; round < 100 && lines.empty(); ++round) {
            for (const PedalEvent& event : watch.Poll(timeoutMs, &gone)) lines.push_back(event.Line());
        }
        EXPECT_EQ(lines, std::vector<std::string>{"middle: typed \"Hello\""});
        EXPECT_EQ(clockMs, kTypingGapMs) << "the text was given out late";
        EXPECT_FALSE(gone);
    }
}

TEST_F(PedalWatchTest, AWatchEndedReadsNoMore)
{
    EXPECT_EQ(link.OpenPedalInputCount(), 1);
    watch.reset();
    EXPECT_EQ(link.OpenPedalInputCount(), 0);
}

TEST_F(PedalWatchTest, UnpluggingEndsTheWatch)
{
    link.Detach();
    bool gone = false;
    EXPECT_TRUE(Lines(*watch, 1, &gone).empty());
    EXPECT_TRUE(gone);
    PedalInputError error;
    std::string warning;
    EXPECT_FALSE(PedalWatch::Start(link, UsLayout(), &error, &warning));
    EXPECT_EQ(error.kind, PedalInputError::Kind::NoFootSwitch);
    EXPECT_EQ(error.text, "no foot switch is attached");
}

// The watch the front ends run: started under the lock, the records read again when an event
// names no pedal, at most once a second and never while another program holds the foot switch.
class FootSwitchWatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        link.SetRecord(1, Bytes("08 03 01 04 00 00 00 00"));  // Ctrl+a
        PedalInputError error;
        std::string warning;
        watch = FootSwitchWatch::Start(link, UsLayout(), TakeAtOnce(), &error, &warning);
        ASSERT_TRUE(watch) << error.text;
    }

    TakeLockFn TakeAtOnce()
    {
        return [this](std::string* error) { return DeviceLock::Take(link, error, {}, std::chrono::milliseconds(0)); };
    }

    // Sets LEFT to `record` behind the watch's back, as another program would, and presses it.
    std::vector<std::string> PressAfterSetting(const char* record)
    {
        link.SetRecord(1, Bytes(record));
        link.PressPedal(1);
        std::vector<std::string> lines;
        bool gone = false;
        for (int round = 0; round < 50 && lines.empty(); ++round) {
            for (const PedalEvent& event : watch->Poll(100, &gone)) lines.push_back(event.Line());
        }
        link.ReleasePedal(1);
        for (int round = 0; round < 50 && lines.size() < 2; ++round) {
            for (const PedalEvent& event : watch->Poll(100, &gone)) lines.push_back(event.Line());
        }
        return lines;
    }

    EmulatedDeviceLink link;
    std::unique_ptr<FootSwitchWatch> watch;
};

TEST_F(FootSwitchWatchTest, AnActionSetMeanwhileIsReadAgainOnceASecondAtMost)
{
    EXPECT_EQ(PressAfterSetting("08 03 01 05 00 00 00 00"), (std::vector<std::string>{"left: Ctrl+b down", "left: Ctrl+b up"}));
    // Set again within the second: the first line names no pedal, and the names are not read.
    EXPECT_EQ(PressAfterSetting("08 03 01 06 00 00 00 00"), (std::vector<std::string>{"?: Ctrl+c down", "?: Ctrl+c up"}));
}

TEST_F(FootSwitchWatchTest, TheNamesAreNotReadWhileAnotherProgramHoldsTheFootSwitch)
{
    {
        // Another program's hold, in a thread of its own as the lock within the process wants.
        std::promise<void> taken, done;
        std::thread other([&] {
            std::string error;
            const std::unique_ptr<DeviceLock> lock = DeviceLock::Take(link, &error);
            taken.set_value();
            done.get_future().wait();
        });
        taken.get_future().wait();
        EXPECT_EQ(PressAfterSetting("08 03 01 05 00 00 00 00"), (std::vector<std::string>{"?: Ctrl+b down", "?: Ctrl+b up"}));
        done.set_value();
        other.join();
    }
    std::this_thread::sleep_for(FootSwitchWatch::kReadNamesAgainAfter);
    EXPECT_EQ(PressAfterSetting("08 03 01 05 00 00 00 00"), (std::vector<std::string>{"left: Ctrl+b down", "left: Ctrl+b up"}));
}

TEST(FootSwitchWatchStart, SaysWhyItCannotStartByKind)
{
    EmulatedDeviceLink link;
    PedalInputError error;
    std::string warning;
    // A lock that cannot be had.
    const TakeLockFn refused = [](std::string* why) {
        *why = "another program is using the foot switch";
        return std::unique_ptr<DeviceLock>();
    };
    EXPECT_FALSE(FootSwitchWatch::Start(link, UsLayout(), refused, &error, &warning));
    EXPECT_EQ(error.kind, PedalInputError::Kind::CannotOpen);
    EXPECT_EQ(error.text, "another program is using the foot switch");
    // No foot switch.
    link.Detach();
    const TakeLockFn take = [&](std::string* why) { return DeviceLock::Take(link, why); };
    EXPECT_FALSE(FootSwitchWatch::Start(link, UsLayout(), take, &error, &warning));
    EXPECT_EQ(error.kind, PedalInputError::Kind::NoFootSwitch);
    EXPECT_EQ(error.text, "no foot switch is attached");
}

}  // namespace
}  // namespace kelvora
