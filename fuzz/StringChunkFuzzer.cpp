// Fuzz target: decoding one report's piece of a stored string, from any start position.
//
// Input: byte 0 is the start position (as a signed byte, so that positions below 1 and beyond 8
// come up), bytes 1..9 the report, the rest a text to encode and decode again.
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "keys/CharTable.h"

namespace kelvora::fuzz {
namespace {

using Report = std::array<std::uint8_t, 9>;

// The character of each code byte, taken from the encoding direction: 0 for none.
std::array<char, 256> CharactersByCode()
{
    std::array<char, 256> characters{};
    for (char c = 0x20; c <= 0x7E; ++c) {
        const std::uint8_t code = CharToUsage(static_cast<char32_t>(c));
        FUZZ_CHECK(code != 0, "every printable character has a code");
        FUZZ_CHECK(characters[code] == 0, "no two characters share a code");
        characters[code] = c;
    }
    return characters;
}

// What the decoder must give: positions start..8, stopping at the first 0x00, with the
// characters of known codes and nothing for unknown ones.
std::string Expected(const Report& report, int start)
{
    static const std::array<char, 256> characters = CharactersByCode();
    std::string text;
    for (int position = std::max(start, 1); position <= 8; ++position) {
        const std::uint8_t code = report[static_cast<std::size_t>(position)];
        if (code == 0) break;
        if (characters[code] != 0) text += characters[code];
    }
    return text;
}

void CheckDecodes(const Report& report, int start)
{
    const std::string text = DecodeStringChunk(report, start);
    FUZZ_CHECK(IsPrintableAscii(text), "a decoded piece is printable ASCII");
    FUZZ_CHECK(text.size() <= 8, "a report carries at most 8 characters");
    FUZZ_CHECK(text == Expected(report, start), "the piece holds the characters of the codes up to the first 0");
}

// Printable characters encoded into a report from `start` decode to themselves.
void CheckRoundTrip(const std::uint8_t* data, std::size_t size, int start)
{
    std::string typed;
    Report report{};
    for (std::size_t i = 0; i < size && start + static_cast<int>(i) <= 8; ++i) {
        const char c = static_cast<char>(0x20 + data[i] % 95);
        typed += c;
        report[static_cast<std::size_t>(start) + i] = CharToUsage(static_cast<char32_t>(c));
    }
    FUZZ_CHECK(DecodeStringChunk(report, start) == typed, "encoded characters decode to themselves");
}

}  // namespace
}  // namespace kelvora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kelvora::fuzz;
    if (size == 0) return 0;
    const int start = static_cast<std::int8_t>(data[0]);
    Report report{};
    const std::size_t reportBytes = std::min(report.size(), size - 1);
    std::copy_n(data + 1, reportBytes, report.begin());

    for (int s : {start, 1, 3, INT_MIN, INT_MAX}) CheckDecodes(report, s);
    const std::size_t rest = 1 + reportBytes;
    CheckRoundTrip(data + rest, size - rest, 1);
    CheckRoundTrip(data + rest, size - rest, 3);
    return 0;
}
