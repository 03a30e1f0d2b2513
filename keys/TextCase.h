#pragma once
// Case-insensitive comparison of names, and capitals, for the ASCII letters only: key names, keywords and pedal
// words are ASCII, and no other character changes case.
#include <algorithm>
#include <string>
#include <string_view>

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

}  // namespace kelvora
