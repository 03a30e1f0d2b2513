#pragma once
// The panel's texts are UTF-8; the string field counts and encodes characters (code points).
#include <string>
#include <string_view>

#include "support/Utf8Sequence.h"

namespace kelvora {

// Decodes UTF-8 into code points. A byte that starts no valid sequence (support/Utf8Sequence.h)
// yields U+FFFD and decoding goes on with the next byte, so every input byte is accounted for.
inline std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) {
        char32_t codePoint = 0;
        const std::size_t length = Utf8SequenceAt(text, at, &codePoint);
        out.push_back(length == 0 ? U'\uFFFD' : codePoint);
        at += length == 0 ? 1 : length;
    }
    return out;
}

// Encodes code points as UTF-8; surrogates and values above U+10FFFF become U+FFFD.
inline std::string EncodeUtf8(std::u32string_view characters)
{
    std::string out;
    for (char32_t c : characters) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = U'\uFFFD';
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// How many characters of a text a message quotes: far more than a string the foot switch holds,
// so that a stored string is always shown whole, whatever its script, and a value of any length
// (a file's, the command line's) never floods a message.
inline constexpr std::size_t kMaxQuotedCharacters = 120;

// The text's first `count` characters (a byte that starts no character counts as one).
inline std::string_view FirstCharacters(std::string_view text, std::size_t count)
{
    std::size_t at = 0;
    for (std::size_t n = 0; n < count && at < text.size(); ++n) {
        char32_t codePoint = 0;
        const std::size_t length = Utf8SequenceAt(text, at, &codePoint);
        at += length == 0 ? 1 : length;
    }
    return text.substr(0, at);
}

inline int CountCharacters(std::string_view text)
{
    return static_cast<int>(DecodeUtf8(text).size());
}

}  // namespace kelvora
