// Answers a read-back must not believe: short, empty, long, garbled, with another report id, late,
// followed by extra reports, cut after the first piece, or missing. Each runs against the emulated
// foot switch behind the desktop's link: a pedal whose answer is bad fails and shows nothing, the
// others are read as they are stored, and no pedal ever shows another's record or made-up bytes.
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "device/EmulatedFaults.h"
#include "keys/KeyboardLayout.h"
#include "protocol/Records.h"
#include "protocol/Transfer.h"
#include "tests/support/Hex.h"

#include <gtest/gtest.h>

namespace kelvora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// LEFT a plain key, MIDDLE a string of three reports' worth, RIGHT a combo.
const Bytes kLeft = test::Bytes("08 01 00 04 00 00 00 00");
const Bytes kMiddle = StringRecord(U"hello-testring", UsLayout());
const Bytes kRight = test::Bytes("08 03 01 05 00 00 00 00");

Bytes Report(const std::string& hex) { return test::Bytes(hex); }  // a whole report, its id first

struct BadAnswerCase {
    const char* name;
    std::function<void(EmulatedFaults&)> fault;
    std::array<bool, 3> read;  // LEFT, MIDDLE, RIGHT: read as stored (true) or failed
};

const BadAnswerCase kCases[] = {
    {"short", [](EmulatedFaults& f) { f.AnswerNextRequestWith({Report("00 08 01")}); }, {false, true, true}},
    {"empty", [](EmulatedFaults& f) { f.AnswerNextRequestWith({{}}); }, {false, true, true}},
    {"long", [](EmulatedFaults& f) { f.AnswerNextRequestWith({Report("00 08 01 00 04 00 00 00 00 00 00 00")}); },
     {false, true, true}},
    {"garbled: the request echoed",
     [](EmulatedFaults& f) { f.AnswerNextRequestWith({Report("00 01 82 08 01 00 00 00 00")}); }, {false, true, true}},
    {"garbled: a key record five bytes long",
     [](EmulatedFaults& f) { f.AnswerNextRequestWith({Report("00 05 01 00 04 00 00 00 00")}); }, {false, true, true}},
    {"garbled: all zero", [](EmulatedFaults& f) { f.AnswerNextRequestWith({Report("00 00 00 00 00 00 00 00 00")}); },
     {false, true, true}},
    {"wrong report id", [](EmulatedFaults& f) { f.AnswerNextRequestWith({Report("01 08 01 00 04 00 00 00 00")}); },
     {false, true, true}},
    {"extra reports after each answer",
     [](EmulatedFaults& f) {
         f.FollowAnswersWith({{0x08, 0x03, 0x02, 0x06, 0, 0, 0, 0}, {0x05, 0x04, 0x04, 0x05, 0x06, 0, 0, 0}});
     },
     {true, true, true}},
    // Each answer comes with the next request: LEFT's is missing, and the others' answers are
    // those of the pedal before them.
    {"late", [](EmulatedFaults& f) { f.SetAnswersLate(true); }, {false, false, false}},
    {"cut after the first piece", [](EmulatedFaults& f) { f.CutAnswersAfter(1); }, {true, false, true}},
    {"silent", [](EmulatedFaults& f) { f.SetSilent(true); }, {false, false, false}},
};

class BadAnswers : public ::testing::TestWithParam<BadAnswerCase> {};

TEST_P(BadAnswers, OnlyAnswersThatPassEveryCheckAreShown)
{
    const BadAnswerCase& c = GetParam();
    EmulatedDeviceLink device;
    device.SetReadTimeout(std::chrono::milliseconds(50));  // a missing answer fails sooner; nothing waits on it
    const std::array<Bytes, 3> stored = {kLeft, kMiddle, kRight};
    for (Pedal pedal : kPedals) device.SetRecord(PedalNumber(pedal), stored[IndexOf(pedal)]);
    c.fault(device.Faults());

    const ConfigurationReading reading = ReadConfiguration(device, UsLayout());
    for (Pedal pedal : kPedals) {
        SCOPED_TRACE(std::string(PedalWord(pedal)));
        const PedalReading& r = reading.pedals[IndexOf(pedal)];
        if (c.read[IndexOf(pedal)]) {
            ASSERT_FALSE(r.failure.has_value());
            EXPECT_EQ(test::Hex(r.record), test::Hex(stored[IndexOf(pedal)]));
            EXPECT_EQ(RecordOf(SettingOfState(r.state), UsLayout()), stored[IndexOf(pedal)]);
        } else {
            ASSERT_TRUE(r.failure.has_value());
            EXPECT_EQ(r.failure->kind, PedalFailure::Kind::ReadFailed);
            EXPECT_TRUE(r.record.empty()) << test::Hex(r.record);
            EXPECT_EQ(r.state, PedalState{});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, BadAnswers, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadAnswerCase>& info) {
                             std::string name;
                             for (char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// A device that answers one request behind gives LEFT's record for MIDDLE: when the two pedals
// hold the same record that answer is right, and asking twice shows it.
TEST(BadAnswers, ALateDeviceStillShowsAPedalWhoseTwoAnswersAgree)
{
    EmulatedDeviceLink device;
    device.SetReadTimeout(std::chrono::milliseconds(50));
    for (int number : {1, 2, 3}) device.SetRecord(number, kLeft);
    device.Faults().SetAnswersLate(true);
    const ConfigurationReading reading = ReadConfiguration(device, UsLayout());
    EXPECT_TRUE(reading.pedals[0].failure.has_value());
    for (Pedal pedal : {Pedal::Middle, Pedal::Right}) {
        ASSERT_FALSE(reading.pedals[IndexOf(pedal)].failure.has_value()) << PedalWord(pedal);
        EXPECT_EQ(reading.pedals[IndexOf(pedal)].record, kLeft);
    }
}

// Input that came before a request (here the extra report after the first answer, when a pedal
// is asked twice) is dropped before it: the second request's own answer is the one compared.
TEST(BadAnswers, InputLeftOverFromBeforeIsDroppedBeforeEachRequest)
{
    EmulatedDeviceLink device;
    device.SetRecord(1, kLeft);
    device.Faults().FollowAnswersWith({{0x05, 0x04, 0x04, 0x05, 0x06, 0, 0, 0}});
    AnswerWatch watch;
    watch.lateAnswerPossible = true;
    const PedalReading left = ReadPedal(device, Pedal::Left, UsLayout(), watch);
    ASSERT_FALSE(left.failure.has_value());
    EXPECT_EQ(left.record, kLeft);
}

}  // namespace
}  // namespace kelvora
