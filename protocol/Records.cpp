/*
 * Builds the byte records of the pedals and the reports that carry them, and converts bytes to and
 * from hex text. For a write, KeyMouseRecord or StringRecord makes the record, RecordHeaderReport
 * announces its length and pedal, and DataReports cuts it into pieces to follow. The functions
 * share no state.
 */
#include "protocol/Records.h"

#include <algorithm>

#include "keys/CharTable.h"
#include "keys/KeyCodeTable.h"

namespace kelvora {

namespace {

OutputReport CommandReport(std::uint8_t command, std::uint8_t byte3, std::uint8_t byte4)
{
    // Zeroed first, so the report id in byte 0 and the bytes after the fourth are 0.
    OutputReport report{};
    report[1] = CMD_PREFIX;
    report[2] = command;
    report[3] = byte3;
    report[4] = byte4;
    return report;
}

}  // namespace

OutputReport BeginReport() { return CommandReport(CMD_BEGIN, CMD_FIXED_LENGTH, 0x01); }

OutputReport RecordHeaderReport(std::uint8_t recordLength, std::uint8_t pedalNumber)
{
    return CommandReport(CMD_RECORD_HEADER, recordLength, pedalNumber);
}

OutputReport ReadRequestReport(std::uint8_t pedalNumber)
{
    return CommandReport(CMD_READ_REQUEST, CMD_FIXED_LENGTH, pedalNumber);
}

std::vector<OutputReport> DataReports(std::span<const std::uint8_t> record)
{
    std::vector<OutputReport> reports;
    // A record of 20 bytes gives pieces of 8, 8 and 4, the last filled up with zeros; an empty
    // record gives no report.
    for (std::size_t offset = 0; offset < record.size(); offset += kPieceSize) {
        OutputReport report{};
        const std::size_t count = std::min(kPieceSize, record.size() - offset);
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset), count, report.begin() + 1);
        reports.push_back(report);
    }
    return reports;
}

std::string HexBytes(std::span<const std::uint8_t> bytes)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

// Accepts only what HexBytes writes, so lower case or a trailing space is refused. n bytes take 3n
// - 1 characters: "08 01" has 5, and 5 % 3 is 2. That check also refuses an empty text and keeps
// text[at + 1] in range.
std::optional<std::vector<std::uint8_t>> BytesOfHexBytes(std::string_view text)
{
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // "XX", then " XX" again and again: three characters a byte but the first.
    if (text.size() % 3 != 2) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at < text.size(); at += 3) {
        if (at > 0 && text[at - 1] != ' ') return std::nullopt;
        const int high = digit(text[at]);
        const int low = digit(text[at + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return bytes;
}

unsigned ParseVirtualKey(std::string_view text)
{
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<unsigned>(c - '0');  // wraps harmlessly: low 8 bits count
    }
    return value;
}

KeyMouseRecordBytes KeyMouseRecord(const KeyMouseChoice& choice)
{
    KeyMouseRecordBytes record{};
    record[0] = kKeyMouseRecordLength;
    const std::uint8_t key = choice.virtualKeyText.empty()
                                 ? 0
                                 : VirtualKeyToUsage(ParseVirtualKey(choice.virtualKeyText));
    // Left wins when both buttons are chosen, as the record has one mouse byte.
    const std::uint8_t mouse = choice.mouseLeft    ? MOUSE_LEFT
                               : choice.mouseRight ? MOUSE_RIGHT
                                                   : MOUSE_NONE;
    const std::uint8_t modifiers = (choice.ctrl ? MODIFIER_CTRL : 0) | (choice.shift ? MODIFIER_SHIFT : 0) |
                                   (choice.alt ? MODIFIER_ALT : 0) | (choice.windows ? MODIFIER_WINDOWS : 0);
    // The order decides what is kept. Any modifier makes a combo, which holds key and mouse button
    // together; Ctrl with Shift gives 0x03. Without a modifier a mouse button wins and the key is
    // not stored.
    if (modifiers != 0) {
        record[1] = ACTION_COMBO;
        record[2] = modifiers;
        record[3] = key;
        record[4] = mouse;
    } else if (mouse != MOUSE_NONE) {
        record[1] = ACTION_MOUSE;
        record[4] = mouse;
    } else if (!choice.virtualKeyText.empty()) {
        // The text is tested, not the usage, so a key that maps to 0 is still stored as a key
        // action.
        record[1] = choice.singlePress ? ACTION_KEY_SINGLE : ACTION_KEY;
        record[3] = key;
    } else {
        record[1] = ACTION_NONE;
    }
    return record;
}

std::vector<std::uint8_t> StringRecord(std::u32string_view characters, const KeyboardLayout& layout)
{
    std::vector<std::uint8_t> record;
    record.reserve(characters.size() + 2);
    // The length counts itself and the type byte: 38 characters give 40. It must fit one byte, so
    // callers keep to the string limit.
    record.push_back(static_cast<std::uint8_t>(characters.size() + 2));
    record.push_back(ACTION_STRING);
    for (char32_t c : characters) record.push_back(layout.CodeOf(c));
    return record;
}

}  // namespace kelvora
