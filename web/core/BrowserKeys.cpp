/*
 * Translates a browser's key code strings into the usage ids the foot switch uses. UsageOfCode
 * computes the regular families (letters, digits, keypad digits, function keys) from the
 * characters of the code, then searches a table for the rest and gives 0 when nothing matches.
 * IsKeypadDigitCode calls it and tests only the range of the result.
 */
#include "web/core/BrowserKeys.h"

#include <array>
#include <string>

namespace kelvora::web {

namespace {

struct NamedCode {
    std::string_view code;
    std::uint8_t usage;
};

// The codes that are not a letter ("KeyA".."KeyZ"), a digit ("Digit1".."Digit0"), a keypad digit
// ("Numpad1".."Numpad0") or a function key ("F1".."F24").
constexpr NamedCode kNamedCodes[] = {
    {"Enter", 0x28},         {"Escape", 0x29},         {"Backspace", 0x2A},      {"Tab", 0x2B},
    {"Space", 0x2C},         {"Minus", 0x2D},          {"Equal", 0x2E},          {"BracketLeft", 0x2F},
    {"BracketRight", 0x30},  {"Backslash", 0x31},      {"IntlHash", 0x32},       {"Semicolon", 0x33},
    {"Quote", 0x34},         {"Backquote", 0x35},      {"Comma", 0x36},          {"Period", 0x37},
    {"Slash", 0x38},         {"CapsLock", 0x39},       {"PrintScreen", 0x46},    {"ScrollLock", 0x47},
    {"Pause", 0x48},         {"Insert", 0x49},         {"Home", 0x4A},           {"PageUp", 0x4B},
    {"Delete", 0x4C},        {"End", 0x4D},            {"PageDown", 0x4E},       {"ArrowRight", 0x4F},
    {"ArrowLeft", 0x50},     {"ArrowDown", 0x51},      {"ArrowUp", 0x52},        {"NumLock", 0x53},
    {"NumpadDivide", 0x54},  {"NumpadMultiply", 0x55}, {"NumpadSubtract", 0x56}, {"NumpadAdd", 0x57},
    {"NumpadEnter", 0x58},   {"NumpadDecimal", 0x63},  {"IntlBackslash", 0x64},  {"ContextMenu", 0x65},
    {"NumpadEqual", 0x67},   {"NumpadComma", 0x85},    {"IntlRo", 0x87},         {"KanaMode", 0x88},
    {"IntlYen", 0x89},       {"Convert", 0x8A},        {"NonConvert", 0x8B},     {"Lang1", 0x90},
    {"Lang2", 0x91},
    {"ControlLeft", 0xE0},   {"ShiftLeft", 0xE1},      {"AltLeft", 0xE2},        {"MetaLeft", 0xE3},
    {"OSLeft", 0xE3},        {"ControlRight", 0xE4},   {"ShiftRight", 0xE5},     {"AltRight", 0xE6},
    {"MetaRight", 0xE7},     {"OSRight", 0xE7},
};

// The number after `prefix` in `code`, or -1.
int NumberAfter(std::string_view code, std::string_view prefix)
{
    // One or two characters must follow the prefix, so the number stays within 0 to 99 and cannot
    // overflow. A lone "F" gives -1.
    if (!code.starts_with(prefix) || code.size() == prefix.size() || code.size() > prefix.size() + 2) return -1;
    int number = 0;
    for (char c : code.substr(prefix.size())) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number;
}

}  // namespace

std::uint8_t UsageOfCode(std::string_view code)
{
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        return static_cast<std::uint8_t>(0x04 + (code[3] - 'A'));
    // The digit 0 comes after 9 in the usage ids, not before 1: "Digit1" is 0x1E, "Digit9" is 0x1E
    // + 8 = 0x26 and "Digit0" is 0x27. The keypad digits below follow the same order.
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        return static_cast<std::uint8_t>(code[5] == '0' ? 0x27 : 0x1E + (code[5] - '1'));
    if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
        return static_cast<std::uint8_t>(code[6] == '0' ? 0x62 : 0x59 + (code[6] - '1'));
    // Function keys come in two runs: "F12" is 0x3A + 11 = 0x45, while "F13" starts again at 0x68.
    // Numbers outside 1 to 24 fall through to the table.
    if (const int f = NumberAfter(code, "F"); f >= 1 && f <= 24)
        return static_cast<std::uint8_t>(f <= 12 ? 0x3A + (f - 1) : 0x68 + (f - 13));
    for (const NamedCode& named : kNamedCodes) {
        if (named.code == code) return named.usage;
    }
    return 0;
}

bool IsKeypadDigitCode(std::string_view code)
{
    const std::uint8_t usage = UsageOfCode(code);
    // 0x59 to 0x61 are the keypad's 1 to 9, 0x62 is its 0 and 0x63 its decimal key. An unknown
    // code has usage 0 and falls outside.
    return usage >= 0x59 && usage <= 0x63;
}

}  // namespace kelvora::web
