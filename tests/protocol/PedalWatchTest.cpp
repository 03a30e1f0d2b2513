// Watching the emulated foot switch's pedals: what PressPedal and ReleasePedal make it send comes
// out of PedalWatch as the named events `kelvoractl watch` prints.
#include <gtest/gtest.h>

#include "device/EmulatedFootSwitch.h"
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
        std::string error, warning;
        watch = PedalWatch::Start(link, UsLayout(), &error, &warning);
        ASSERT_TRUE(watch) << error;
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
    std::string error, warning;
    EXPECT_FALSE(PedalWatch::Start(link, UsLayout(), &error, &warning));
    EXPECT_EQ(error, "no foot switch is attached");
}

}  // namespace
}  // namespace kelvora
