#pragma once
// Where the foot switch's key positions arrive on Linux: the input layer's key codes (evdev,
// <linux/input-event-codes.h>) that the kernel gives each keyboard usage id, and XKB's key codes,
// which are evdev's plus 8. The same position on every layout; only what it types differs.
#include <cstdint>

namespace kelvora {

inline constexpr std::uint32_t kXkbKeycodeOffset = 8;
inline constexpr std::uint32_t kEvdevLeftShift = 42;
inline constexpr std::uint32_t kEvdevRightAlt = 100;  // AltGr on layouts that have it

// The evdev code of a Keyboard/Keypad usage id from 0x04 to 0x65 (the range the kernel's HID
// input driver maps one to one), of F13 to F24 (0x68 to 0x73), of the keypad's = and , and the
// Asian keyboards' keys (Ro, Katakana/Hiragana, Yen, Henkan, Muhenkan, Hangul, Hanja) and of the
// eight modifiers (0xE0 to 0xE7); 0 for the others.
constexpr std::uint32_t EvdevCodeOfUsage(std::uint8_t usage)
{
    constexpr std::uint8_t kCodes[] = {
        // 0x04 .. 0x1D: a .. z
        30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
        // 0x1E .. 0x27: 1 .. 9, 0
        2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
        // 0x28 .. 0x38: Enter, Esc, Backspace, Tab, space, - = [ ] \ (non-US #) ; ' ` , . /
        28, 1, 14, 15, 57, 12, 13, 26, 27, 43, 43, 39, 40, 41, 51, 52, 53,
        // 0x39 .. 0x45: Caps Lock, F1 .. F12
        58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 87, 88,
        // 0x46 .. 0x52: Print Screen, Scroll Lock, Pause, Insert, Home, Page Up, Delete, End,
        // Page Down, Right, Left, Down, Up
        99, 70, 119, 110, 102, 104, 111, 107, 109, 106, 105, 108, 103,
        // 0x53 .. 0x63: Num Lock, keypad / * - + Enter 1 .. 9 0 .
        69, 98, 55, 74, 78, 96, 79, 80, 81, 75, 76, 77, 71, 72, 73, 82, 83,
        // 0x64, 0x65: the key left of Z on ISO keyboards, Application
        86, 127,
    };
    // 0xE0 .. 0xE7: left Ctrl, Shift, Alt, GUI; right Ctrl, Shift, Alt, GUI
    constexpr std::uint8_t kModifierCodes[] = {29, 42, 56, 125, 97, 54, 100, 126};
    struct Single {
        std::uint8_t usage;
        std::uint8_t evdev;
    };
    constexpr Single kSingles[] = {
        {0x67, 117}, {0x85, 121}, {0x87, 89}, {0x88, 93}, {0x89, 124},
        {0x8A, 92},  {0x8B, 94},  {0x90, 122}, {0x91, 123},
    };
    constexpr std::uint32_t kEvdevF13 = 183;
    for (const Single& single : kSingles) {
        if (single.usage == usage) return single.evdev;
    }
    if (usage >= 0x68 && usage <= 0x73) return kEvdevF13 + (usage - 0x68);
    if (usage >= 0xE0 && usage <= 0xE7) return kModifierCodes[usage - 0xE0];
    if (usage < 0x04 || usage > 0x65) return 0;
    return kCodes[usage - 0x04];
}

}  // namespace kelvora
