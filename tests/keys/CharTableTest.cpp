/*
 * Checks the character table in both directions: CharToUsage turns a character into a one-byte key
 * code, and DecodeStringChunk turns the codes in a nine-byte report back into text. Fixed rows pin
 * down the codes, and a round trip over printable ASCII ties the two functions together. Zero has
 * two roles that fit each other: it is the result for a character that cannot be typed, and it
 * ends the text in a report.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "keys/CharTable.h"

namespace kelvora {
namespace {

using Report = std::array<std::uint8_t, 9>;

struct CharCase {
    char32_t character;
    // The high bit marks Shift: 'a' is 0x04 and 'A' is 0x84, '1' is 0x1E and '!' is 0x9E.
    std::uint8_t code;
};

TEST(CharToUsage, EncodesTheTableRows) {
    const CharCase cases[] = {
        {U'a', 0x04}, {U'z', 0x1D}, {U'A', 0x84}, {U'Z', 0x9D}, {U'1', 0x1E}, {U'9', 0x26},
        {U'0', 0x27}, {U' ', 0x2C}, {U'!', 0x9E}, {U'@', 0x9F}, {U'#', 0xA0}, {U'$', 0xA1},
        {U'%', 0xA2}, {U'^', 0xA3}, {U'&', 0xA4}, {U'*', 0xA5}, {U'(', 0xA6}, {U')', 0xA7},
        {U'-', 0x2D}, {U'_', 0xAD}, {U'=', 0x2E}, {U'+', 0xAE}, {U'[', 0x2F}, {U'{', 0xAF},
        {U']', 0x30}, {U'}', 0xB0}, {U'\\', 0x31}, {U'|', 0xB1}, {U';', 0x33}, {U':', 0xB3},
        {U'\'', 0x34}, {U'"', 0xB4}, {U'`', 0x35}, {U'~', 0xB5}, {U',', 0x36}, {U'<', 0xB6},
        {U'.', 0x37}, {U'>', 0xB7}, {U'/', 0x38}, {U'?', 0xB8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CharToUsage(c.character), c.code) << "character " << static_cast<unsigned>(c.character);
    }
}

TEST(CharToUsage, GivesZeroOutsidePrintableAscii) {
    // 0x1F and 0x7F lie just outside the printable range 0x20 to 0x7E, and 0x110000 is one past
    // the last Unicode code point.
    const char32_t characters[] = {0x00, 0x09, 0x0A, 0x1F, 0x7F, 0x80, 0xA0,
                                   0xE9, 0xFF, 0x100, 0x20AC, 0x1F600, 0x110000};
    for (char32_t character : characters) {
        EXPECT_EQ(CharToUsage(character), 0) << "character " << static_cast<unsigned>(character);
    }
}

TEST(CharTable, EveryPrintableCharacterRoundTripsWithADistinctCode) {
    // Indexed by code; 0 means not yet given, which no character in the loop can be mistaken for.
    std::array<char32_t, 256> owner{};
    for (char32_t character = 0x20; character <= 0x7E; ++character) {
        const std::uint8_t code = CharToUsage(character);
        ASSERT_NE(code, 0) << "character " << static_cast<unsigned>(character);
        EXPECT_EQ(owner[code], 0u) << "code 0x" << std::hex << int{code} << " given twice";
        owner[code] = character;
        const Report report{0, code, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(DecodeStringChunk(report, 1), std::string(1, static_cast<char>(character)));
    }
}

struct ChunkCase {
    const char* what;
    Report report;
    // Index of the first text byte: 3 in a first report, 1 in a following one.
    int start;
    std::string text;
};

TEST(DecodeStringChunk, DecodesFromTheStartUpToTheFirstZero) {
    // In the first case 0x04, 0x84, 0x1E and 0xB8 give "aA1?", then 0x00 stops the decoding before
    // 0x05. Unknown codes such as 0x28 are passed over and do not end the text.
    const ChunkCase cases[] = {
        {"first report, stops at zero", {0, 0x0A, 0x04, 0x04, 0x84, 0x1E, 0xB8, 0x00, 0x05}, 3, "aA1?"},
        {"bytes 1 and 2 are not text", {0, 0x04, 0x05, 0x06, 0x00, 0, 0, 0, 0}, 3, "c"},
        {"following report, all eight", {0, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B}, 1, "abcdefgh"},
        {"first report, all six", {0, 0x0A, 0x04, 0x9E, 0x9F, 0x27, 0xB5, 0x2D, 0x38}, 3, "!@0~-/"},
        {"zero at the start", {0, 0x04, 0x05, 0x00, 0x06, 0, 0, 0, 0}, 3, ""},
        {"space decodes as typed", {0, 0x04, 0x2C, 0x05, 0x00, 0, 0, 0, 0}, 1, "a b"},
        {"unknown codes append nothing", {0, 0x01, 0x04, 0x28, 0x32, 0x05, 0xA8, 0xB2, 0xFF}, 1, "ab"},
        {"unknown code before zero", {0, 0x04, 0x39, 0x00, 0x05, 0, 0, 0, 0}, 1, "a"},
        {"last byte counts", {0, 0, 0, 0x04, 0x05, 0x06, 0x07, 0x08, 0x9D}, 3, "abcdeZ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeStringChunk(c.report, c.start), c.text) << c.what;
    }
}

TEST(DecodeStringChunk, ClampsStartPositionsOutsideThePayload) {
    // Byte 0 holds 0x07, the code of 'd', so reading the report id as text would show as a leading
    // "d".
    const Report report{0x07, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
    EXPECT_EQ(DecodeStringChunk(report, 0), "abcdefgh");  // byte 0 is the report id
    EXPECT_EQ(DecodeStringChunk(report, -5), "abcdefgh");
    EXPECT_EQ(DecodeStringChunk(report, 8), "h");
    EXPECT_EQ(DecodeStringChunk(report, 9), "");
    EXPECT_EQ(DecodeStringChunk(report, 1000), "");
}

}  // namespace
}  // namespace kelvora
