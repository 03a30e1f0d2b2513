#pragma once
// A keyboard layout as plain data: what each string code types, the labels of the keys named by
// what they type, and the characters that need AltGr. A layout compiled by libxkbcommon is read
// into a table once; a build without XKB data (the browser's) reads the same tables from files
// the desktop's build wrote, so both encode a string to the same bytes.
//
// The text form, one item a line, UTF-8:
//
//   kelvora-layout 1
//   name de(nodeadkeys)
//   code 1C 7A        the code byte (hex) types U+007A
//   label 1C z        the key of usage 0x1C is called "z"
//   altgr 20AC        U+20AC is typed only with AltGr
//   beyond 005C       U+005C is typed by a key whose usage no string code holds (JIS Ro, Yen)
//   dead 005E         U+005E is what a dead key of the string keys stands for (it types nothing
//                     alone, only with the key after it)
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "keys/KeyboardLayout.h"

namespace kelvora {

struct LayoutTable {
    LayoutName name;
    std::array<char32_t, 256> characterOf{};  // by code byte; 0: the code types nothing
    std::array<std::string, 256> labels;      // by usage; empty: the key keeps the table's name
    std::vector<char32_t> withAltGr;          // in any order; TableLayout sorts them
    std::vector<char32_t> beyondStrings;      // typed, alone or with Shift, only by keys whose usage
                                              // is above a string code's seven bits; sorted too
    std::vector<char32_t> deadKeys;           // the characters of dead keys, alone or with Shift,
                                              // on the string keys; sorted too

    bool operator==(const LayoutTable&) const = default;
};

// The keys a string may be typed with, in the order a character's code is looked for (alone,
// then with Shift): the keys of the main block that type characters, the space bar, and the key
// left of Z on ISO keyboards. The keypad's digits are left out: what they type depends on Num Lock.
std::span<const std::uint8_t> TypingUsages();
// The keypad's / * - +, which type the same with Num Lock on or off: a string uses them alone
// (never with Shift) for a character the main block cannot type.
std::span<const std::uint8_t> KeypadOperatorUsages();
// The keys that type characters but whose usage a string code (seven bits) cannot hold: the JIS
// Ro and Yen keys (Ro is also ABNT2's "/ ?").
std::span<const std::uint8_t> BeyondStringUsages();

// The layout a table describes. A character's code is the first of TypingUsages' keys that types
// it, alone before with Shift.
std::shared_ptr<const KeyboardLayout> TableLayout(LayoutTable table);

// The table of a layout compiled from the system's XKB data, by the backend that compiles layouts
// (keys/XkbKeyboardLayouts.cpp); nothing, with `error` set, for an unknown layout or in a build
// without XKB data.
std::optional<LayoutTable> CompileLayoutTable(const LayoutName& name, std::string* error);

std::string FormatLayoutTable(const LayoutTable& table);
// Nothing, with `error` naming the line, for text that is not a layout table.
std::optional<LayoutTable> ParseLayoutTable(std::string_view text, std::string* error);

}  // namespace kelvora
