/*
 * Pins the two conversions of the key code table, from virtual key code to keyboard usage and
 * back, first against rows written out by hand and then against each other. A key such as A runs
 * the full circle: code 65 gives usage 0x04, and 0x04 gives the name "a" and code 65 again. The
 * listed cases fix exact values, while the byte-wide sweeps catch a row that is missing, extra or
 * doubled. The tests share no state, so their order doesn't matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "keys/KeyCodeTable.h"

namespace kelvora {
namespace {

struct ForwardCase {
    unsigned virtualKey;
    std::uint8_t usage;
};

// The runs are checked mainly at their ends: 65 to 90 lands on 0x04 to 0x1D, 25 steps on both
// sides. Zero stands apart from its run, since 49 to 57 give 0x1E to 0x26 but 48 gives 0x27, after
// the nine; the keypad's 96 likewise gives 0x62, after 105's 0x61. Codes inside a run are held by
// the back cases together with the round trip below.
TEST(VirtualKeyToUsage, ConvertsTheTableRowsAndTheirEnds) {
    const ForwardCase cases[] = {
        {65, 0x04},  {90, 0x1D},  {49, 0x1E},  {57, 0x26},  {48, 0x27},  {112, 0x3A},
        {123, 0x45}, {96, 0x62},  {97, 0x59},  {105, 0x61}, {110, 0x63}, {13, 0x28},
        {8, 0x2A},   {9, 0x2B},   {19, 0x48},  {20, 0x39},  {27, 0x29},  {32, 0x2C},
        {33, 0x4B},  {34, 0x4E},  {35, 0x4D},  {36, 0x4A},  {37, 0x50},  {38, 0x52},
        {39, 0x4F},  {40, 0x51},  {45, 0x49},  {46, 0x4C},  {93, 0x65},  {106, 0x55},
        {107, 0x57}, {109, 0x56}, {111, 0x54}, {144, 0x53}, {145, 0x47}, {186, 0x33},
        {187, 0x2E}, {188, 0x36}, {189, 0x2D}, {190, 0x37}, {191, 0x38}, {192, 0x35},
        {219, 0x2F}, {220, 0x31}, {221, 0x30}, {222, 0x34}, {44, 0x46},  {14, 0x58},
        {223, 0x32}, {226, 0x64},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VirtualKeyToUsage(c.virtualKey), c.usage) << "virtual key " << c.virtualKey;
    }
}

// Zero is the answer for "no usage", so a range one too wide shows here as a nonzero result: 47
// and 58 flank the digits, 64 and 91 the letters, 185 and 193 the run from 186 to 192.
TEST(VirtualKeyToUsage, GivesZeroForKeysWithoutARow) {
    // No key, modifiers, Windows keys, Clear, keypad separator, F13 to F24, the code of the keys
    // the foot switch cannot store, and the neighbours of each rule run.
    const unsigned codes[] = {0,   16,  17,  18,  91,  92,  12,  108, 124, 135, 255,
                              47,  58,  64,  95,  136, 143, 146, 185, 193, 218, 224, 225};
    for (unsigned code : codes) {
        EXPECT_EQ(VirtualKeyToUsage(code), 0) << "virtual key " << code;
    }
}

TEST(VirtualKeyToUsage, UsesOnlyTheLowEightBits) {
    // 0x100 + 65 is 0x141, whose low byte is 65 again, the letter A. A bare 0x100 leaves 0, which
    // has no row.
    EXPECT_EQ(VirtualKeyToUsage(0x100u + 65), 0x04);
    EXPECT_EQ(VirtualKeyToUsage(0xFF00u + 13), 0x28);
    EXPECT_EQ(VirtualKeyToUsage(0x100u), 0);
}

struct BackCase {
    std::uint8_t usage;
    std::string recordName;
    std::string comboName;
    // The same code is expected from both name styles; only the names may differ.
    std::uint8_t codeBack;
};

// Every row of the table, once: the read-back names of both styles and the code the read-back
// puts into the key label. No usage outside these rows has a name.
TEST(UsageToKey, GivesBothNamesAndTheCodeBackOfEveryRow) {
    const BackCase cases[] = {
        {0x04, "a", "a", 65}, {0x05, "b", "b", 66}, {0x06, "c", "c", 67}, {0x07, "d", "d", 68},
        {0x08, "e", "e", 69}, {0x09, "f", "f", 70}, {0x0A, "g", "g", 71}, {0x0B, "h", "h", 72},
        {0x0C, "i", "i", 73}, {0x0D, "j", "j", 74}, {0x0E, "k", "k", 75}, {0x0F, "l", "l", 76},
        {0x10, "m", "m", 77}, {0x11, "n", "n", 78}, {0x12, "o", "o", 79}, {0x13, "p", "p", 80},
        {0x14, "q", "q", 81}, {0x15, "r", "r", 82}, {0x16, "s", "s", 83}, {0x17, "t", "t", 84},
        {0x18, "u", "u", 85}, {0x19, "v", "v", 86}, {0x1A, "w", "w", 87}, {0x1B, "x", "x", 88},
        {0x1C, "y", "y", 89}, {0x1D, "z", "z", 90}, {0x1E, "1", "1", 49}, {0x1F, "2", "2", 50},
        {0x20, "3", "3", 51}, {0x21, "4", "4", 52}, {0x22, "5", "5", 53}, {0x23, "6", "6", 54},
        {0x24, "7", "7", 55}, {0x25, "8", "8", 56}, {0x26, "9", "9", 57}, {0x27, "0", "0", 48},
        {0x3A, "F1", "f1", 112}, {0x3B, "F2", "f2", 113}, {0x3C, "F3", "f3", 114},
        {0x3D, "F4", "f4", 115}, {0x3E, "F5", "f5", 116}, {0x3F, "F6", "f6", 117},
        {0x40, "F7", "f7", 118}, {0x41, "F8", "f8", 119}, {0x42, "F9", "f9", 120},
        {0x43, "F10", "f10", 121}, {0x44, "F11", "f11", 122}, {0x45, "F12", "f12", 123},
        {0x59, "num 1", "num 1", 97}, {0x5A, "num 2", "num 2", 98}, {0x5B, "num 3", "num 3", 99},
        {0x5C, "num 4", "num 4", 100}, {0x5D, "num 5", "num 5", 101}, {0x5E, "num 6", "num 6", 102},
        {0x5F, "num 7", "num 7", 103}, {0x60, "num 8", "num 8", 104}, {0x61, "num 9", "num 9", 105},
        {0x62, "num 0", "num 0", 96}, {0x63, "num del", "num del", 110},
        {0x2A, "backspace", "backspace", 8}, {0x2B, "tab", "tab", 9}, {0x28, "enter", "enter", 13},
        {0x58, "num enter", "num enter", 14}, {0x48, "pause", "pause", 19},
        {0x39, "caps lock", "caps lock", 20}, {0x29, "esc", "esc", 27},
        {0x2C, "space", "space", 32}, {0x4B, "page up", "page up", 33},
        {0x4E, "page down", "page down", 34}, {0x4D, "end", "end", 35}, {0x4A, "home", "home", 36},
        {0x50, "left", "num left", 37}, {0x52, "up", "num up", 38},
        {0x4F, "right", "num right", 39}, {0x51, "down", "num down", 40},
        {0x49, "insert", "insert", 45}, {0x4C, "delete", "delete", 46},
        {0x55, "num *", "num *", 106}, {0x57, "num +", "num +", 107}, {0x56, "num -", "num -", 109},
        {0x54, "num /", "num /", 111}, {0x53, "num lock", "num lock", 144},
        {0x47, "scroll lock", "scroll lock", 145}, {0x33, ";", ";", 186}, {0x2E, "=", "=", 187},
        {0x36, ",", ",", 188}, {0x2D, "-", "-", 189}, {0x37, ".", ".", 190}, {0x38, "/", "/", 191},
        {0x35, "`", "`", 192}, {0x2F, "[", "[", 219}, {0x31, "\\", "\\", 220},
        {0x30, "]", "]", 221}, {0x34, "'", "'", 222},
        {0x32, "non-us #", "non-us #", 223}, {0x46, "print screen", "print screen", 44},
        {0x64, "<", "<", 226}, {0x65, "application", "application", 93},
    };
    // Indexed by usage, with a slot for each byte value. It catches a row listed twice and then
    // tells the sweep below which usages must be nameless.
    bool named[256] = {};
    for (const auto& c : cases) {
        // The usage is widened to int because a byte-sized integer would be streamed as a
        // character, not a number.
        SCOPED_TRACE(testing::Message() << "usage 0x" << std::hex << int{c.usage});
        EXPECT_FALSE(named[c.usage]) << "listed twice";
        named[c.usage] = true;
        // A usage without a row gives an empty optional, which compares unequal and fails here
        // without being dereferenced. The extra parentheses keep the comma inside the braces from
        // splitting the macro's arguments.
        EXPECT_EQ(UsageToKey(c.usage, KeyNameStyle::KeyRecord),
                  (UsageKey{c.recordName, c.codeBack}));
        EXPECT_EQ(UsageToKey(c.usage, KeyNameStyle::Combo), (UsageKey{c.comboName, c.codeBack}));
    }
    // The counter is wider than a byte, as a std::uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned value = 0; value < 256; ++value) {
        if (named[value]) continue;
        EXPECT_FALSE(UsageToKey(static_cast<std::uint8_t>(value), KeyNameStyle::KeyRecord).has_value())
            << "usage 0x" << std::hex << value << " has a name but no row here";
    }
}

TEST(UsageToKey, HasNoRowForNoKeyAndUsagesTheFootSwitchCannotSend) {
    // 0x03 and 0x66 sit directly outside the listed rows, which span 0x04 to 0x65.
    const unsigned usages[] = {0x00, 0x01, 0x02, 0x03, 0x66, 0x68, 0x80, 0x87, 0x89, 0xE0, 0xFF};
    for (unsigned usage : usages) {
        for (KeyNameStyle style : {KeyNameStyle::KeyRecord, KeyNameStyle::Combo}) {
            EXPECT_FALSE(UsageToKey(static_cast<std::uint8_t>(usage), style).has_value())
                << "usage 0x" << std::hex << usage;
        }
    }
}

// Every usage the foot switch's keyboard sends (0x04 to its last) has a name and a code that
// converts back to that same usage, so a record read back and written again keeps its byte; no
// other usage has either.
TEST(KeyCodeTable, EveryUsageTheFootSwitchSendsRoundTripsAndNoOther) {
    int codesConverted = 0;
    for (unsigned value = 0; value < 256; ++value) {
        const std::uint8_t converted = VirtualKeyToUsage(value);
        codesConverted += converted != 0 ? 1 : 0;
        EXPECT_TRUE(converted == 0 || (converted >= 0x04 && converted <= kLastStorableUsage)) << "code " << value;
    }
    // This count and the round trip below together make the mapping one to one. Each storable
    // usage is reached by some code, and there are exactly as many converting codes as usages, so
    // no two codes can share one. With 0x65 as the last usage that is 98 codes.
    EXPECT_EQ(codesConverted, kLastStorableUsage - 0x04 + 1);
    for (unsigned value = 1; value < 256; ++value) {
        const auto usage = static_cast<std::uint8_t>(value);
        SCOPED_TRACE(testing::Message() << "usage 0x" << std::hex << value);
        const auto key = UsageToKey(usage, KeyNameStyle::KeyRecord);
        const auto combo = UsageToKey(usage, KeyNameStyle::Combo);
        if (usage < 0x04 || usage > kLastStorableUsage) {
            EXPECT_FALSE(key.has_value());
            continue;
        }
        // These stop the test on an empty result, because the lines after them dereference both.
        ASSERT_TRUE(key.has_value());
        ASSERT_TRUE(combo.has_value());
        EXPECT_EQ(VirtualKeyToUsage(key->virtualKey), usage);
        EXPECT_EQ(combo->virtualKey, key->virtualKey);
    }
}

TEST(KeyCodeTable, NamesDifferBetweenStylesOnlyForFunctionAndArrowKeys) {
    for (unsigned value = 1; value < 256; ++value) {
        const auto usage = static_cast<std::uint8_t>(value);
        const auto record = UsageToKey(usage, KeyNameStyle::KeyRecord);
        if (!record) {
            continue;
        }
        // F1 to F12 are 0x3A to 0x45 and the arrows 0x4F to 0x52. For example, 0x3E is "F5" in a
        // record and "f5" in a combo, and 0x50 is "left" and "num left".
        const bool functionOrArrow = (usage >= 0x3A && usage <= 0x45) || (usage >= 0x4F && usage <= 0x52);
        // Comparing the two truth values checks both directions: names inside the ranges must
        // differ, and names outside must be equal.
        EXPECT_EQ(record->name != UsageToKey(usage, KeyNameStyle::Combo)->name, functionOrArrow)
            << "usage 0x" << std::hex << value;
    }
}

}  // namespace
}  // namespace kelvora
