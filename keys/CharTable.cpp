/*
 * Translates between printable characters and the one-byte codes of stored strings, using one
 * table of runs that is searched from the top in both directions. DecodeStringChunk walks the
 * payload of one report and asks CharOfCode for each byte. Both lookups give 0 for a miss, while
 * the decoder reads a 0x00 byte as the end of the text.
 */
#include "keys/CharTable.h"

#include "keys/KeyboardLayout.h"

namespace kelvora {
namespace {

// A run of characters whose code bytes step by one; a single character is a run of one.
// Code byte: the usage id of the key that types the character on a US layout, plus kShiftFlag
// when the character needs Shift.
struct CharRun {
    char first;
    std::uint8_t count;
    std::uint8_t firstCode;
};

// No two runs may share a character or a code, since both lookups take the first run that fits.
// '0' has a row of its own because its code follows that of '9', while the character itself stands
// before '1'.
constexpr CharRun kCharRuns[] = {
    {'a', 26, 0x04}, {'A', 26, kShiftFlag | 0x04}, {'1', 9, 0x1E}, {'0', 1, 0x27}, {' ', 1, 0x2C},
    {'!', 1, kShiftFlag | 0x1E}, {'@', 1, kShiftFlag | 0x1F}, {'#', 1, kShiftFlag | 0x20},
    {'$', 1, kShiftFlag | 0x21}, {'%', 1, kShiftFlag | 0x22}, {'^', 1, kShiftFlag | 0x23},
    {'&', 1, kShiftFlag | 0x24}, {'*', 1, kShiftFlag | 0x25}, {'(', 1, kShiftFlag | 0x26},
    {')', 1, kShiftFlag | 0x27}, {'-', 1, 0x2D}, {'_', 1, kShiftFlag | 0x2D}, {'=', 1, 0x2E},
    {'+', 1, kShiftFlag | 0x2E}, {'[', 1, 0x2F}, {'{', 1, kShiftFlag | 0x2F}, {']', 1, 0x30},
    {'}', 1, kShiftFlag | 0x30}, {'\\', 1, 0x31}, {'|', 1, kShiftFlag | 0x31}, {';', 1, 0x33},
    {':', 1, kShiftFlag | 0x33}, {'\'', 1, 0x34}, {'"', 1, kShiftFlag | 0x34}, {'`', 1, 0x35},
    {'~', 1, kShiftFlag | 0x35}, {',', 1, 0x36}, {'<', 1, kShiftFlag | 0x36}, {'.', 1, 0x37},
    {'>', 1, kShiftFlag | 0x37}, {'/', 1, 0x38}, {'?', 1, kShiftFlag | 0x38},
};

constexpr int kFirstPayloadByte = 1;
constexpr int kLastPayloadByte = 8;

}  // namespace

char CharOfCode(std::uint8_t code) {
    for (const CharRun& run : kCharRuns) {
        if (code >= run.firstCode && code < run.firstCode + run.count) {
            return static_cast<char>(run.first + (code - run.firstCode));
        }
    }
    return 0;
}

std::uint8_t CharToUsage(char32_t character) {
    if (character < 0x20 || character > 0x7E) {
        return 0;
    }
    for (const CharRun& run : kCharRuns) {
        const char32_t first = static_cast<unsigned char>(run.first);
        if (character >= first && character < first + run.count) {
            // 'c' lies 2 after 'a', so its code is 0x04 + 2 = 0x06.
            return static_cast<std::uint8_t>(run.firstCode + (character - first));
        }
    }
    return 0;
}

std::string DecodeStringChunk(const std::array<std::uint8_t, 9>& report, int start) {
    std::string text;
    // A start below 1 is raised to 1, so byte 0 is never read as text; a start above 8 skips the
    // loop and gives an empty string.
    for (int position = start < kFirstPayloadByte ? kFirstPayloadByte : start;
         position <= kLastPayloadByte; ++position) {
        const std::uint8_t code = report[static_cast<std::size_t>(position)];
        if (code == 0x00) {
            break;
        }
        if (const char character = CharOfCode(code); character != 0) {
            text += character;
        }
    }
    return text;
}

}  // namespace kelvora
