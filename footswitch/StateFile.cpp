/*
 * Turns the text of a state file into one record per pedal and back. Reading goes line by line:
 * blank lines are skipped, the part before the first colon picks the pedal, and the rest is read
 * as hex bytes. Reading stops at the first mistake and returns only an error, so records from
 * earlier lines are dropped. Writing gives every pedal a line, including one with an empty record,
 * which reads back as empty.
 */
#include "footswitch/StateFile.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <sstream>

namespace kelvora {
namespace {

constexpr std::size_t kMaxQuotedChars = 20;

// Trimming also drops the carriage return that getline leaves on a line ending in CR LF. For
// all-blank text both ends meet at the text's size, and the result is empty.
std::string Trim(const std::string& text)
{
    // isspace is undefined for negative values, which a plain char can hold for bytes above 7F;
    // hence the unsigned char.
    const auto isBlank = [](unsigned char c) { return std::isspace(c) != 0; };
    std::size_t first = 0;
    while (first < text.size() && isBlank(static_cast<unsigned char>(text[first]))) ++first;
    std::size_t last = text.size();
    while (last > first && isBlank(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

// A piece of the input for a message: printable, and short.
std::string Quoted(const std::string& text)
{
    std::string shown;
    for (char c : text.substr(0, kMaxQuotedChars)) {
        shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    }
    if (text.size() > kMaxQuotedChars) shown += "...";
    return "\"" + shown + "\"";
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly two digits of either case: "1f" gives 1 * 16 + 15 = 31, while "8" and "0x08" are refused
// by their length.
std::optional<std::uint8_t> ParseHexByte(const std::string& token)
{
    if (token.size() != 2) return std::nullopt;
    const int high = HexDigit(token[0]);
    const int low = HexDigit(token[1]);
    if (high < 0 || low < 0) return std::nullopt;
    return static_cast<std::uint8_t>(high * 16 + low);
}

std::string ByteText(std::uint8_t byte)
{
    // Two digits and the terminating NUL; a byte never needs more.
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

StateFileResult Refused(std::string error)
{
    StateFileResult result;
    result.error = std::move(error);
    return result;
}

}  // namespace

StateFileResult ParseStateFile(const std::string& text)
{
    // Encodings an editor may have saved the file in, which would otherwise show as a line of
    // unreadable characters.
    if (text.starts_with("\xEF\xBB\xBF"))
        return Refused("line 1: the file starts with a byte-order mark (EF BB BF): save it as plain UTF-8, without one");
    const bool utf16Mark = text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF");
    // Without a mark, a single zero among the first two bytes gives UTF-16 away: "1" is stored
    // there as 31 00 or 00 31.
    if (utf16Mark || (text.size() >= 2 && (text[0] == '\0') != (text[1] == '\0')))
        return Refused("line 1: the file looks like UTF-16: a state file must be UTF-8 (ASCII) text");
    StateFileResult result;
    std::array<int, kPedalCount> definedOnLine{};  // 0: not yet defined
    std::istringstream lines(text);
    std::string raw;
    // Blank lines are counted too, so the number in a message matches what an editor shows.
    for (int lineNumber = 1; std::getline(lines, raw); ++lineNumber) {
        const std::string line = Trim(raw);
        if (line.empty()) continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";

        const std::string::size_type colon = line.find(':');
        if (colon == std::string::npos) {
            return Refused(where + "expected a pedal number, a colon and the bytes, like "
                                   "\"1: 08 01 00 04 00 00 00 00\"; found " + Quoted(line));
        }
        const std::string pedalText = Trim(line.substr(0, colon));
        if (pedalText.size() != 1 || pedalText[0] < '1' || pedalText[0] > '0' + kPedalCount) {
            return Refused(where + "the pedal number must be 1, 2 or 3, not " + Quoted(pedalText));
        }
        const int pedal = pedalText[0] - '0';
        // A reference, so that setting it below marks the pedal as given. A line without bytes
        // counts as well: "2:" followed by another line for pedal 2 is refused.
        int& firstLine = definedOnLine[static_cast<std::size_t>(pedal - 1)];
        if (firstLine != 0) {
            return Refused(where + "pedal " + pedalText + " is already given on line " +
                           std::to_string(firstLine));
        }
        firstLine = lineNumber;

        std::vector<std::uint8_t> record;
        std::istringstream tokens(line.substr(colon + 1));
        std::string token;
        while (tokens >> token) {
            const std::optional<std::uint8_t> byte = ParseHexByte(token);
            if (!byte) {
                return Refused(where + Quoted(token) + " is not a byte in two hex digits");
            }
            record.push_back(*byte);
            // Checked after each byte, so an overlong line is refused at the first byte too many.
            if (record.size() > kMaxRecordBytes) {
                return Refused(where + "the record is longer than " +
                               std::to_string(kMaxRecordBytes) + " bytes");
            }
        }
        // A record's first byte counts the whole record, itself included: "05 04 04 05 06" has
        // five bytes and passes, "04 04 04 05 06" is refused. An empty record has no such byte and
        // is accepted.
        if (!record.empty() && record.front() != record.size()) {
            return Refused(where + "the record has " + std::to_string(record.size()) +
                           (record.size() == 1 ? " byte" : " bytes") + " but its first byte, " + ByteText(record.front()) +
                           ", gives its length as " + std::to_string(record.front()));
        }
        result.records[static_cast<std::size_t>(pedal - 1)] = std::move(record);
    }
    result.ok = true;
    return result;
}

std::string FormatStateFile(const StoredRecords& records)
{
    std::string text;
    for (std::size_t i = 0; i < records.size(); ++i) {
        text += std::to_string(i + 1) + ":";
        for (std::uint8_t byte : records[i]) text += " " + ByteText(byte);
        text += "\n";
    }
    return text;
}

}  // namespace kelvora
