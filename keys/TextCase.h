#pragma once
// Case-insensitive comparison of names, capitals, and texts in their composed form. Keywords and
// pedal words are ASCII; key names are in the layout's script ("ü", "ф", "ω"), and compare with
// their case folded for the scripts a keyboard layout types in upper and lower case.
#include <algorithm>
#include <string>
#include <string_view>

#include "keys/Utf8.h"

namespace kelvora {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string AsciiLower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return AsciiLower(c); });
    return lower;
}

// The text with its first character in upper case when that is an ASCII letter: a reason in
// lower case ("no foot switch is attached") made the start of a sentence.
inline std::string AsciiCapitalised(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

constexpr bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

// A character with its case folded (Unicode's simple case folding) for the cased letters of the
// Latin, Greek, Cyrillic and Armenian blocks keyboard layouts type; any other character as it is.
char32_t FoldedCase(char32_t c);
// Every character of a UTF-8 text, composed (CanonicallyComposed), with its case folded.
std::u32string FoldedCase(std::string_view text);

// The text in Unicode's canonical composition (NFC): "e" followed by U+0301 COMBINING ACUTE
// ACCENT is "é", as a keyboard layout types it, and marks stand in their canonical order. A text
// is taken in this form before it is encoded or compared, so that the way an input method or a
// file spelled a character does not decide whether the foot switch can type it.
std::u32string CanonicallyComposed(std::u32string_view text);

inline bool EqualIgnoringCase(std::string_view a, std::string_view b) { return FoldedCase(a) == FoldedCase(b); }

}  // namespace kelvora
