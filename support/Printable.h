#pragma once
// Text from outside (a path, an argument) made safe to print on a terminal: control characters,
// including the 8-bit ones a terminal may obey, and bytes that are not UTF-8 are shown escaped
// ("\n", "\t", "\x1b", "\xc2\x9b"), and a backslash as "\\"; other characters stay as they are.
// Shortened and CutMark keep an echo of someone's input to a line's worth.
#include <cstdio>
#include <string>
#include <string_view>

#include "support/Utf8Sequence.h"

namespace kelvora {

namespace printable_detail {

inline void AppendEscaped(std::string& out, unsigned char byte)
{
    switch (byte) {
    case '\n': out += "\\n"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    default: {
        char text[5];
        std::snprintf(text, sizeof text, "\\x%02x", byte);
        out += text;
    }
    }
}

}  // namespace printable_detail

inline std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == 0x7F) {
                printable_detail::AppendEscaped(out, byte);
            } else if (byte == '\\') {
                out += "\\\\";
            } else {
                out += static_cast<char>(byte);
            }
            ++at;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = Utf8SequenceAt(text, at, &codePoint);
        const bool control = codePoint >= 0x80 && codePoint <= 0x9F;
        if (length == 0 || control) {
            const std::size_t escaped = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < escaped; ++i) {
                printable_detail::AppendEscaped(out, static_cast<unsigned char>(text[at + i]));
            }
            at += escaped;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

// How much of a piece of input a message shows.
inline constexpr std::size_t kMaxShownBytes = 64;

// The text's first `maxBytes` bytes at most, ending before a character that would not fit whole.
inline std::string_view Shortened(std::string_view text, std::size_t maxBytes = kMaxShownBytes)
{
    if (text.size() <= maxBytes) return text;
    std::size_t end = maxBytes;
    // Back over continuation bytes to the start of the character that was cut (three at most).
    for (std::size_t back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
         ++back) {
        --end;
    }
    return text.substr(0, end);
}

// What to write after a shortened text: nothing, or "... (cut: N bytes)".
inline std::string CutMark(std::string_view text, std::size_t maxBytes = kMaxShownBytes)
{
    if (text.size() <= maxBytes) return {};
    return "... (cut: " + std::to_string(text.size()) + " bytes)";
}

// A piece of input as a message shows it: printable, and cut to a line's worth.
inline std::string PrintableShort(std::string_view text)
{
    return Printable(Shortened(text)) + CutMark(text);
}

}  // namespace kelvora
