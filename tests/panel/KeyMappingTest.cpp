/*
 * Checks how a key press becomes a virtual key code and a name, and whether that code survives
 * storage in the foot switch. The tests feed MapKeyPress a native X11 scan code, a Qt key and the
 * keypad flag. Some pass the resulting code on to VirtualKeyToUsage, and one goes back through
 * UsageToKey to compare names. The rule behind the tables is that the key's position decides; the
 * Qt key counts for the keypad's NumLock state and when the scan code is of no use. The last test
 * covers KeyNameFromScanCode, which works on PC scan codes instead. The tests share only
 * constants, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include <set>
#include <string>

#include "keys/KeyCodeTable.h"
#include "panel/KeyMapping.h"

namespace kelvora {
namespace {

// Passed as the native scan code to make MapKeyPress work from the Qt key and the keypad flag
// alone.
constexpr std::uint32_t kNoScanCode = 0;
// X11 keycodes are the kernel's evdev codes plus 8: the A key is evdev 30 and arrives as 38. Tests
// that think in evdev codes add this before they call MapKeyPress.
constexpr std::uint32_t kEvdevOffset = 8;

// Key presses measured under X11 on a US keyboard: the native scan code, and Qt's key and
// keypad flag for the same press.
struct MeasuredKey {
    // Used in failure messages only; no lookup depends on it.
    const char* keysym;
    // The X11 keycode, with the offset of 8 still in it.
    std::uint32_t nativeScanCode;
    int qtKey;
    bool keypad;
    // Windows numbering where it has a code for the key. Keypad Enter gets 14 here, because
    // Windows gives both Enter keys 13 and the two could not be told apart.
    int virtualKey;
    // Follows the position, not the NumLock state: KP_4 and KP_Left are both "num 4" although
    // their codes are 100 and 37. Left and right modifiers likewise share a code but not a name.
    std::string name;
};

// Two tests read this table, once with the scan codes and once without them, so a new row must
// hold for both ways of finding the code.
const MeasuredKey kMeasuredKeys[] = {
    {"a", 38, Qt::Key_A, false, 65, "a"},
    {"Return", 36, Qt::Key_Return, false, 13, "enter"},
    {"KP_Enter", 104, Qt::Key_Enter, true, 14, "num enter"},
    {"KP_4", 83, Qt::Key_4, true, 100, "num 4"},
    {"KP_Left", 83, Qt::Key_Left, true, 37, "num 4"},
    {"F1", 67, Qt::Key_F1, false, 112, "F1"},
    {"Left", 113, Qt::Key_Left, false, 37, "left"},
    {"Alt_L", 64, Qt::Key_Alt, false, 18, "alt"},
    {"Alt_R", 108, Qt::Key_AltGr, false, 18, "right alt"},
    {"Control_L", 37, Qt::Key_Control, false, 17, "ctrl"},
    {"Control_R", 105, Qt::Key_Control, false, 17, "right ctrl"},
    {"Shift_L", 50, Qt::Key_Shift, false, 16, "shift"},
    {"Super_L", 133, Qt::Key_Meta, false, 91, "left windows"},
    {"Menu", 135, Qt::Key_Menu, false, 93, "application"},
    {"Pause", 127, Qt::Key_Pause, false, 19, "pause"},
    {"Print", 107, Qt::Key_Print, false, 44, "print screen"},
    {"Insert", 118, Qt::Key_Insert, false, 45, "insert"},
    {"Home", 110, Qt::Key_Home, false, 36, "home"},
    {"Delete", 119, Qt::Key_Delete, false, 46, "delete"},
    {"KP_Add", 86, Qt::Key_Plus, true, 107, "num +"},
    {"semicolon", 47, Qt::Key_Semicolon, false, 186, ";"},
    {"grave", 49, Qt::Key_QuoteLeft, false, 192, "`"},
    {"bracketleft", 34, Qt::Key_BracketLeft, false, 219, "["},
    {"apostrophe", 48, Qt::Key_Apostrophe, false, 222, "'"},
    {"space", 65, Qt::Key_Space, false, 32, "space"},
    {"Escape", 9, Qt::Key_Escape, false, 27, "esc"},
};

TEST(MapKeyPress, MeasuredX11KeysGiveTheirCodeAndName) {
    for (const auto& key : kMeasuredKeys) {
        const CapturedKey captured = MapKeyPress(key.nativeScanCode, key.qtKey, key.keypad, UsLayout());
        EXPECT_EQ(captured.virtualKey, key.virtualKey) << key.keysym;
        EXPECT_EQ(captured.name, key.name) << key.keysym;
    }
}

// Native 38 is evdev 30, the A position. With Key_Q, as a French layout reports it, the result
// must still be 65 and not 81, because the foot switch stores positions and not characters.
TEST(MapKeyPress, PhysicalKeyDecidesOverQtKey) {
    // A layout that puts another character on the key still gives the US key's code.
    EXPECT_EQ(MapKeyPress(38, Qt::Key_Q, false, UsLayout()).virtualKey, 65);
    // Enter and keypad Enter are two keys, stored as two usages.
    const CapturedKey enter = MapKeyPress(36, Qt::Key_Return, false, UsLayout());
    const CapturedKey keypadEnter = MapKeyPress(104, Qt::Key_Enter, true, UsLayout());
    // 0x28 and 0x58 are the HID usages of Return and keypad Enter. Were both keys captured as 13,
    // a keypad Enter would be stored as the main one.
    EXPECT_EQ(VirtualKeyToUsage(enter.virtualKey), 0x28);
    EXPECT_EQ(VirtualKeyToUsage(keypadEnter.virtualKey), 0x58);
    EXPECT_NE(enter.name, keypadEnter.name);
}

// The keypad is where position alone is not enough: one scan code stands for a digit or a
// navigation key. Native 79 gives 103 with Key_7 and 36 with Key_Home.
TEST(MapKeyPress, KeypadFollowsNumLockAsQtReportsIt) {
    struct Case {
        std::uint32_t nativeScanCode;
        int qtKey;
        int virtualKey;
    };
    // Native 91 accepts both Period and Comma as the decimal key, since layouts differ in the
    // character it types; both give 110, while Delete gives 46.
    const Case cases[] = {
        {79, Qt::Key_7, 103}, {79, Qt::Key_Home, 36},     {80, Qt::Key_8, 104},
        {80, Qt::Key_Up, 38}, {81, Qt::Key_9, 105},       {81, Qt::Key_PageUp, 33},
        {83, Qt::Key_4, 100}, {83, Qt::Key_Left, 37},     {84, Qt::Key_5, 101},
        {84, Qt::Key_Clear, 12}, {85, Qt::Key_6, 102},    {85, Qt::Key_Right, 39},
        {87, Qt::Key_1, 97},  {87, Qt::Key_End, 35},      {88, Qt::Key_2, 98},
        {88, Qt::Key_Down, 40}, {89, Qt::Key_3, 99},      {89, Qt::Key_PageDown, 34},
        {90, Qt::Key_0, 96},  {90, Qt::Key_Insert, 45},   {91, Qt::Key_Period, 110},
        {91, Qt::Key_Comma, 110}, {91, Qt::Key_Delete, 46},
        // Keys outside the keypad ignore a matching Qt key.
        {113, Qt::Key_4, 37}, {110, Qt::Key_7, 36},
    };
    for (const auto& c : cases) {
        // The keypad flag is true even for the last two rows, so they prove that the scan code and
        // not the flag marks a keypad key: 113 with Key_4 stays 37, the left arrow, instead of
        // becoming 100.
        EXPECT_EQ(MapKeyPress(c.nativeScanCode, c.qtKey, true, UsLayout()).virtualKey, c.virtualKey)
            << "native " << c.nativeScanCode << " Qt key 0x" << std::hex << c.qtKey;
    }
}

// Without a position, the flag is the only thing that separates twin keys: Key_0 gives 48 without
// it and 96 with it, and Key_Enter gives 13 or 14.
TEST(MapKeyPress, WithoutScanCodeQtKeyAndKeypadFlagDecide) {
    struct Case {
        int qtKey;
        bool keypad;
        int virtualKey;
        std::string name;
    };
    // Shifted characters must lead back to the key that types them on a US keyboard, so Key_Exclam
    // gives 49 just like Key_1. Function keys count up from 112, which puts F24 at 112 + 23 = 135.
    // A Qt key that has no code yields 0 and an empty name.
    const Case cases[] = {
        {Qt::Key_A, false, 65, "a"},
        {Qt::Key_Z, false, 90, "z"},
        {Qt::Key_1, false, 49, "1"},
        {Qt::Key_Exclam, false, 49, "1"},
        {Qt::Key_0, false, 48, "0"},
        {Qt::Key_Return, false, 13, "enter"},
        {Qt::Key_Enter, false, 13, "enter"},
        {Qt::Key_Enter, true, 14, "num enter"},
        {Qt::Key_Escape, false, 27, "esc"},
        {Qt::Key_Space, false, 32, "space"},
        {Qt::Key_Tab, false, 9, "tab"},
        {Qt::Key_Backtab, false, 9, "tab"},
        {Qt::Key_Backspace, false, 8, "backspace"},
        {Qt::Key_Shift, false, 16, "shift"},
        {Qt::Key_Control, false, 17, "ctrl"},
        {Qt::Key_Alt, false, 18, "alt"},
        {Qt::Key_AltGr, false, 18, "right alt"},
        {Qt::Key_Meta, false, 91, "left windows"},
        {Qt::Key_Super_L, false, 91, "left windows"},
        {Qt::Key_Super_R, false, 92, "right windows"},
        {Qt::Key_Menu, false, 93, "application"},
        {Qt::Key_F1, false, 112, "F1"},
        {Qt::Key_F10, false, 121, "F10"},
        {Qt::Key_F11, false, 122, "F11"},
        {Qt::Key_F12, false, 123, "F12"},
        {Qt::Key_F13, false, 124, "f13"},
        {Qt::Key_F24, false, 135, "f24"},
        {Qt::Key_Left, false, 37, "left"},
        {Qt::Key_Up, false, 38, "up"},
        {Qt::Key_Right, false, 39, "right"},
        {Qt::Key_Down, false, 40, "down"},
        {Qt::Key_Home, false, 36, "home"},
        {Qt::Key_End, false, 35, "end"},
        {Qt::Key_PageUp, false, 33, "page up"},
        {Qt::Key_PageDown, false, 34, "page down"},
        {Qt::Key_Insert, false, 45, "insert"},
        {Qt::Key_Delete, false, 46, "delete"},
        {Qt::Key_Print, false, 44, "print screen"},
        {Qt::Key_Pause, false, 19, "pause"},
        {Qt::Key_CapsLock, false, 20, "caps lock"},
        {Qt::Key_NumLock, false, 144, "num lock"},
        {Qt::Key_ScrollLock, false, 145, "scroll lock"},
        {Qt::Key_Semicolon, false, 186, ";"},
        {Qt::Key_Colon, false, 186, ";"},
        {Qt::Key_Equal, false, 187, "="},
        {Qt::Key_Plus, false, 187, "="},
        {Qt::Key_Comma, false, 188, ","},
        {Qt::Key_Less, false, 188, ","},
        {Qt::Key_Minus, false, 189, "-"},
        {Qt::Key_Underscore, false, 189, "-"},
        {Qt::Key_Period, false, 190, "."},
        {Qt::Key_Greater, false, 190, "."},
        {Qt::Key_Slash, false, 191, "/"},
        {Qt::Key_Question, false, 191, "/"},
        {Qt::Key_QuoteLeft, false, 192, "`"},
        {Qt::Key_AsciiTilde, false, 192, "`"},
        {Qt::Key_BracketLeft, false, 219, "["},
        {Qt::Key_BraceLeft, false, 219, "["},
        {Qt::Key_Backslash, false, 220, "\\"},
        {Qt::Key_Bar, false, 220, "\\"},
        {Qt::Key_BracketRight, false, 221, "]"},
        {Qt::Key_BraceRight, false, 221, "]"},
        {Qt::Key_Apostrophe, false, 222, "'"},
        {Qt::Key_QuoteDbl, false, 222, "'"},
        {Qt::Key_0, true, 96, "num 0"},
        {Qt::Key_4, true, 100, "num 4"},
        {Qt::Key_9, true, 105, "num 9"},
        {Qt::Key_Left, true, 37, "num 4"},
        {Qt::Key_Clear, true, 12, "num 5"},
        {Qt::Key_Period, true, 110, "num del"},
        {Qt::Key_Delete, true, 46, "num del"},
        {Qt::Key_Asterisk, true, 106, "num *"},
        {Qt::Key_Plus, true, 107, "num +"},
        {Qt::Key_Minus, true, 109, "num -"},
        {Qt::Key_Slash, true, 111, "num /"},
        // A keypad flag on a key the keypad lacks: the main keyboard's key.
        {Qt::Key_Equal, true, 187, "="},
        // Keys with no code.
        {Qt::Key_VolumeUp, false, 0, ""},
        {Qt::Key_unknown, false, 0, ""},
        {0, false, 0, ""},
    };
    for (const auto& c : cases) {
        const CapturedKey captured = MapKeyPress(kNoScanCode, c.qtKey, c.keypad, UsLayout());
        EXPECT_EQ(captured.virtualKey, c.virtualKey) << "Qt key 0x" << std::hex << c.qtKey;
        EXPECT_EQ(captured.name, c.name) << "Qt key 0x" << std::hex << c.qtKey;
    }
}

// Only the codes are compared. Names can differ here, because Qt reports both Ctrl keys as
// Key_Control: without a scan code the right one is named "ctrl" instead of "right ctrl".
TEST(MapKeyPress, QtKeysAloneGiveTheMeasuredKeysCodes) {
    for (const auto& key : kMeasuredKeys) {
        EXPECT_EQ(MapKeyPress(kNoScanCode, key.qtKey, key.keypad, UsLayout()).virtualKey, key.virtualKey)
            << key.keysym;
    }
}

TEST(MapKeyPress, UnknownOrOutOfRangeScanCodesFallBackToQtKey) {
    // Values below 8 would wrap round to huge numbers if the offset were subtracted unchecked, and
    // 8 itself is evdev 0, which is no key. The others lie at evdev 240, at 0x2FF and at the top
    // of the 32-bit range, where a table lookup needs a bounds check.
    const std::uint32_t scanCodes[] = {1, 7, 8, kEvdevOffset + 240, kEvdevOffset + 0x2FF,
                                       0xFFFFFFFFu};
    for (std::uint32_t scanCode : scanCodes) {
        const CapturedKey captured = MapKeyPress(scanCode, Qt::Key_B, false, UsLayout());
        // Key_B gives 66 whatever the scan code, so a bad scan code neither loses the key nor
        // turns it into another.
        EXPECT_EQ(captured.virtualKey, 66) << "native " << scanCode;
        EXPECT_EQ(captured.name, "b") << "native " << scanCode;
    }
}

TEST(MapKeyPress, EveryKeyOfAUsKeyboardHasACodeAndAName) {
    // Both ends are inclusive, and the codes are evdev codes without the X11 offset.
    struct EvdevRange {
        std::uint32_t first;
        std::uint32_t last;
    };
    // Esc .. keypad ., the key left of Z, F11, F12, the JIS keys, keypad Enter .. Delete without
    // LineFeed, keypad =, Pause, keypad comma, Hangul, Hanja, Yen, Super, Menu, F13 .. F24.
    const EvdevRange ranges[] = {{1, 83}, {86, 89}, {92, 94}, {96, 100}, {102, 111}, {117, 117}, {119, 119},
                                 {121, 127}, {183, 194}};
    for (const auto& range : ranges) {
        for (std::uint32_t evdev = range.first; evdev <= range.last; ++evdev) {
            // Qt key 0 has no code of its own, so the fallback cannot hide a position missing from
            // the table.
            const CapturedKey captured = MapKeyPress(evdev + kEvdevOffset, 0, false, UsLayout());
            EXPECT_NE(captured.virtualKey, 0) << "evdev " << evdev;
            EXPECT_FALSE(captured.name.empty()) << "evdev " << evdev;
            // The limit counts bytes, not characters: a name of 31 passes and one of 32 fails.
            EXPECT_LE(captured.name.size(), 31u) << "evdev " << evdev;
        }
    }
}

// Works from the storage side: each code that converts to a usage must turn up among the captured
// ones. A usage added to the conversion without a key that produces its code makes this fail.
TEST(MapKeyPress, EveryCodeTheDeviceStoresCanBeCaptured) {
    std::set<int> captured;
    // Covers evdev 1 to 255. Positions without a key put 0 into the set, which does no harm
    // because the check below starts at code 1.
    for (std::uint32_t native = kEvdevOffset + 1; native < kEvdevOffset + 256; ++native) {
        captured.insert(MapKeyPress(native, 0, false, UsLayout()).virtualKey);
    }
    for (unsigned code = 1; code < 256; ++code) {
        // The second key beside Enter on ISO keyboards reaches Linux as the backslash key: only a
        // read-back gives its code.
        if (code == kVkNonUsHash) continue;
        // Usage 0 means the foot switch cannot store the code, so no key has to produce it.
        if (VirtualKeyToUsage(code) != 0) {
            EXPECT_TRUE(captured.count(static_cast<int>(code))) << "virtual key " << code;
        }
    }
}

// A key must keep its name on the way through the device. Enter, for example, goes from native 36
// to code 13, to usage 0x28 and back to a name, which must again be "enter".
TEST(MapKeyPress, KeysOfTheKeyCodeTableLookAlikeAfterCaptureAndReadBack) {
    for (std::uint32_t native = kEvdevOffset + 1; native < kEvdevOffset + 256; ++native) {
        const CapturedKey captured = MapKeyPress(native, 0, false, UsLayout());
        const auto readBack = UsageToKey(VirtualKeyToUsage(captured.virtualKey), KeyNameStyle::KeyRecord);
        // Nothing can be read back for a key that has no storable usage, so there is no second
        // name to compare.
        if (!readBack) {
            continue;
        }
        EXPECT_EQ(captured.name, readBack->name) << "native " << native;
    }
}

// The keys a US keyboard lacks arrive at their own position: the key left of Z and the keypad
// Enter have codes of their own that write their own usage; the keys beyond the foot switch's
// keyboard (the JIS and ABNT2 keys, F13) are named and have a code that converts to no usage.
TEST(MapKeyPress, KeysBeyondTheUsKeyboardKeepTheirPosition) {
    struct Case {
        std::uint32_t evdev;
        // What Qt reports for the press. It must not override the position: evdev 117 comes with
        // Key_Equal, which alone would give "=", yet the name must be "num =".
        int qtKey;
        std::uint8_t usage;  // 0: the foot switch cannot store the key
        std::string name;
    };
    const Case cases[] = {
        {86, Qt::Key_Less, 0x64, "<"},          {96, Qt::Key_Enter, 0x58, "num enter"},
        {127, Qt::Key_Menu, 0x65, "application"}, {99, Qt::Key_Print, 0x46, "print screen"},
        {89, Qt::Key_Backslash, 0, "ro"},       {124, Qt::Key_yen, 0, "yen"},
        {92, Qt::Key_Henkan, 0, "henkan"},      {94, Qt::Key_Muhenkan, 0, "muhenkan"},
        {93, Qt::Key_Hiragana_Katakana, 0, "katakana"}, {117, Qt::Key_Equal, 0, "num ="},
        {121, Qt::Key_Comma, 0, "num ,"},       {122, Qt::Key_Hangul, 0, "hangul"},
        {123, Qt::Key_Hangul_Hanja, 0, "hanja"}, {183, Qt::Key_F13, 0, "f13"},
    };
    for (const auto& c : cases) {
        // The keypad flag is false even for keypad Enter at evdev 96, whose position is enough to
        // tell it from the main Enter.
        const CapturedKey captured = MapKeyPress(c.evdev + kEvdevOffset, c.qtKey, false, UsLayout());
        // Checked apart from the usage, because a usage of 0 alone would not tell a key that is
        // known but cannot be stored from one that was not recognised at all.
        EXPECT_NE(captured.virtualKey, 0) << "evdev " << c.evdev;
        EXPECT_EQ(VirtualKeyToUsage(captured.virtualKey), c.usage) << "evdev " << c.evdev;
        EXPECT_EQ(captured.name, c.name) << "evdev " << c.evdev;
    }
}

// These are PC set 1 scan codes, not X11 ones. The extended flag stands for the E0 prefix and
// selects between two keys that share a number: 0x4B is "num 4" without it and "left" with it.
TEST(KeyNameFromScanCode, NamesKeysByScanCodeAndExtendedFlag) {
    struct Case {
        // Signed and wider than a byte, so that the table can hold -1 and 0x11E.
        int scanCode;
        bool extended;
        std::string name;
    };
    // Pause and NumLock share 0x45, and as in Windows key messages it is NumLock that carries the
    // extended flag. An unknown combination gives an empty name instead of the other key's: 0x1E
    // is "a" but has no extended twin. 0x11E must not be cut down to its low byte, which would
    // also read as "a".
    const Case cases[] = {
        {0x1E, false, "a"},          {0x02, false, "1"},
        {0x1C, false, "enter"},      {0x1C, true, "num enter"},
        {0x4B, false, "num 4"},      {0x4B, true, "left"},
        {0x53, false, "num del"},    {0x53, true, "delete"},
        {0x45, false, "pause"},      {0x45, true, "num lock"},
        {0x37, false, "num *"},      {0x37, true, "print screen"},
        {0x35, false, "/"},          {0x35, true, "num /"},
        {0x1D, false, "ctrl"},       {0x1D, true, "right ctrl"},
        {0x38, false, "alt"},        {0x38, true, "right alt"},
        {0x2A, false, "shift"},      {0x36, false, "right shift"},
        {0x5B, true, "left windows"}, {0x5C, true, "right windows"},
        {0x5D, true, "application"}, {0x3B, false, "F1"},
        {0x58, false, "F12"},        {0x64, false, "f13"},
        {0x76, false, "f24"},        {0x29, false, "`"},
        {0x56, false, "<"},          {0x73, false, "ro"},
        {0x7D, false, "yen"},        {0x59, false, "num ="},
        // Unknown keys.
        {0x00, false, ""},           {0x1E, true, ""},
        {0x5B, false, ""},           {0x7F, false, ""},
        {-1, false, ""},             {0x11E, false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KeyNameFromScanCode(c.scanCode, c.extended, UsLayout()), c.name)
            << "scan code 0x" << std::hex << c.scanCode << (c.extended ? " extended" : "");
    }
}

}  // namespace
}  // namespace kelvora
