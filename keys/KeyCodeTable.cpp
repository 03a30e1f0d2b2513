/*
 * Converts between virtual-key codes, keyboard usage ids and key names with two tables: runs for
 * keys that step together, and single rows for the rest. VirtualKeyToUsage and UsageToKey search
 * them in the same order, runs first, and differ only in the column they compare. A key in neither
 * table gives 0 in one direction and nothing in the other, which is how callers learn that it
 * cannot be converted.
 */
#include "keys/KeyCodeTable.h"

#include <string_view>


namespace kelvora {
namespace {

// A run of keys whose codes, usage ids and names all step by one.
// Name of the i-th key: prefix, then either the character `firstLabel + i` or the number
// `firstLabel + i` in decimal.
enum class RunLabel { Character, Number };

// One index serves all three columns. For F5 it is 4: virtual key 112 + 4 = 116, usage 0x3A + 4 =
// 0x3E, label 1 + 4 = 5.
struct KeyRun {
    std::uint8_t firstVirtualKey;
    std::uint8_t firstUsage;
    std::uint8_t count;
    std::string_view recordPrefix;
    std::string_view comboPrefix;
    RunLabel label;
    int firstLabel;
};

// The digit 0 and keypad 0 are single rows, because their usage ids come after those of 9 while
// their virtual-key codes come before those of 1.
constexpr KeyRun kKeyRuns[] = {
    {65, 0x04, 26, "", "", RunLabel::Character, 'a'},          // letters A to Z
    {49, 0x1E, 9, "", "", RunLabel::Character, '1'},           // digits 1 to 9
    {112, 0x3A, 12, "F", "f", RunLabel::Number, 1},            // F1 to F12
    {97, 0x59, 9, "num ", "num ", RunLabel::Number, 1},        // keypad 1 to 9
};

// One key. `codeBack` is the virtual-key code the read-back puts into the label: the key's own, so
// that a record read back and written again keeps its byte.
struct SingleKey {
    std::uint8_t virtualKey;
    std::uint8_t usage;
    std::string_view recordName;
    std::string_view comboName;
    std::uint8_t codeBack;
};

// Each virtual-key code and each usage id appears once across both tables. A new row has to keep
// to that, since the first match wins and a second one would never be reached. The two name
// columns differ only for the four cursor keys, which combos call "num left" and so on.
constexpr SingleKey kSingleKeys[] = {
    {48, 0x27, "0", "0", 48},
    {96, 0x62, "num 0", "num 0", 96},
    {110, 0x63, "num del", "num del", 110},
    {8, 0x2A, "backspace", "backspace", 8},
    {9, 0x2B, "tab", "tab", 9},
    {13, 0x28, "enter", "enter", 13},
    {19, 0x48, "pause", "pause", 19},
    {20, 0x39, "caps lock", "caps lock", 20},
    {27, 0x29, "esc", "esc", 27},
    {32, 0x2C, "space", "space", 32},
    {33, 0x4B, "page up", "page up", 33},
    {34, 0x4E, "page down", "page down", 34},
    {35, 0x4D, "end", "end", 35},
    {36, 0x4A, "home", "home", 36},
    {37, 0x50, "left", "num left", 37},
    {38, 0x52, "up", "num up", 38},
    {39, 0x4F, "right", "num right", 39},
    {40, 0x51, "down", "num down", 40},
    {45, 0x49, "insert", "insert", 45},
    {46, 0x4C, "delete", "delete", 46},
    {93, 0x65, "application", "application", 93},
    {44, 0x46, "print screen", "print screen", 44},
    {kVkNonUsHash, 0x32, "non-us #", "non-us #", kVkNonUsHash},
    {kVkLeftOfZ, 0x64, "<", "<", kVkLeftOfZ},
    {106, 0x55, "num *", "num *", 106},
    {107, 0x57, "num +", "num +", 107},
    {109, 0x56, "num -", "num -", 109},
    {111, 0x54, "num /", "num /", 111},
    {144, 0x53, "num lock", "num lock", 144},
    {145, 0x47, "scroll lock", "scroll lock", 145},
    {186, 0x33, ";", ";", 186},
    {187, 0x2E, "=", "=", 187},
    {188, 0x36, ",", ",", 188},
    {189, 0x2D, "-", "-", 189},
    {190, 0x37, ".", ".", 190},
    {191, 0x38, "/", "/", 191},
    {192, 0x35, "`", "`", 192},
    {219, 0x2F, "[", "[", 219},
    {220, 0x31, "\\", "\\", 220},
    {221, 0x30, "]", "]", 221},
    {222, 0x34, "'", "'", 222},
    {kVkKeypadEnter, 0x58, "num enter", "num enter", kVkKeypadEnter},
};

// The end is exclusive: the F keys run from 112 up to but not including 124, so 123 is F12 and 124
// matches no run.
bool InRun(unsigned value, unsigned first, unsigned count) {
    return value >= first && value < first + count;
}

// The style changes only the prefix, so usage 0x3E is "F5" in a key record and "f5" in a combo.
std::string RunName(const KeyRun& run, unsigned index, KeyNameStyle style) {
    std::string name(style == KeyNameStyle::Combo ? run.comboPrefix : run.recordPrefix);
    const int label = run.firstLabel + static_cast<int>(index);
    if (run.label == RunLabel::Character) {
        name += static_cast<char>(label);
    } else {
        name += std::to_string(label);
    }
    return name;
}

}  // namespace

std::uint8_t VirtualKeyToUsage(unsigned virtualKey) {
    // Higher bits are dropped before the search, so 0x141 is looked up as 0x41 and gives the usage
    // of A, 0x04.
    const unsigned code = virtualKey & 0xFFu;
    if (code == 0) {
        return 0;
    }
    for (const KeyRun& run : kKeyRuns) {
        if (InRun(code, run.firstVirtualKey, run.count)) {
            return static_cast<std::uint8_t>(run.firstUsage + (code - run.firstVirtualKey));
        }
    }
    for (const SingleKey& key : kSingleKeys) {
        if (key.virtualKey == code) {
            return key.usage;
        }
    }
    return 0;
}

std::optional<UsageKey> UsageToKey(std::uint8_t usage, KeyNameStyle style) {
    if (usage == 0) {
        return std::nullopt;
    }
    for (const KeyRun& run : kKeyRuns) {
        if (InRun(usage, run.firstUsage, run.count)) {
            const unsigned index = usage - run.firstUsage;
            return UsageKey{RunName(run, index, style),
                            static_cast<std::uint8_t>(run.firstVirtualKey + index)};
        }
    }
    for (const SingleKey& key : kSingleKeys) {
        if (key.usage == usage) {
            const std::string_view name =
                style == KeyNameStyle::Combo ? key.comboName : key.recordName;
            // codeBack equals virtualKey in every row, so passing the returned code to
            // VirtualKeyToUsage gives the same usage again.
            return UsageKey{std::string(name), key.codeBack};
        }
    }
    // Usages without a row end here, among them the modifiers from 0xE0 and F13 to F24.
    return std::nullopt;
}


}  // namespace kelvora
