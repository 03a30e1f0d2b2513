#include "panel/KeyMapping.h"

#include <QtCore/qnamespace.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "keys/KeyCodeTable.h"

namespace kelvora {
namespace {

constexpr std::size_t kMaxKeyNameLength = 31;
constexpr std::uint32_t kEvdevOffset = 8;  // X11 and Wayland key codes are evdev codes + 8

// A physical key as a Windows key message describes it.
struct ScanPosition {
    std::uint8_t scanCode;
    bool extended;
};

// Linux evdev codes to PC set-1 scan codes. The main block keeps the scan code as its evdev
// code; NumLock and Pause follow the Windows convention (0x45 extended and plain).
struct EvdevRun {
    std::uint16_t firstEvdev;
    std::uint8_t count;
    std::uint8_t firstScanCode;
    bool extended;
};

constexpr EvdevRun kEvdevRuns[] = {
    {1, 68, 0x01, false},    // Esc .. F10
    {69, 1, 0x45, true},     // NumLock
    {70, 14, 0x46, false},   // ScrollLock, keypad 7 .. keypad .
    {87, 2, 0x57, false},    // F11, F12
    {96, 1, 0x1C, true},     // keypad Enter
    {97, 1, 0x1D, true},     // right Ctrl
    {98, 1, 0x35, true},     // keypad /
    {99, 1, 0x37, true},     // Print Screen
    {100, 1, 0x38, true},    // right Alt
    {102, 1, 0x47, true},    // Home
    {103, 1, 0x48, true},    // Up
    {104, 1, 0x49, true},    // Page Up
    {105, 1, 0x4B, true},    // Left
    {106, 1, 0x4D, true},    // Right
    {107, 1, 0x4F, true},    // End
    {108, 1, 0x50, true},    // Down
    {109, 1, 0x51, true},    // Page Down
    {110, 1, 0x52, true},    // Insert
    {111, 1, 0x53, true},    // Delete
    {119, 1, 0x45, false},   // Pause
    {125, 1, 0x5B, true},    // left Windows (Super)
    {126, 1, 0x5C, true},    // right Windows (Super)
    {127, 1, 0x5D, true},    // Menu
    {183, 11, 0x64, false},  // F13 .. F23
    {194, 1, 0x76, false},   // F24
};

// Physical keys of a US layout. A key is named by the key code table's key-record name of its
// code, by the table row `namedUsage` when that is set, or by `ownName` for keys the table
// does not hold. Keypad digits carry their NumLock-on code.
struct ScanKey {
    std::uint8_t scanCode;
    bool extended;
    std::uint8_t virtualKey;
    std::string_view ownName = {};
    std::uint8_t namedUsage = 0;
};

constexpr ScanKey kScanKeys[] = {
    {0x01, false, 27},  {0x02, false, 49},  {0x03, false, 50},  {0x04, false, 51},
    {0x05, false, 52},  {0x06, false, 53},  {0x07, false, 54},  {0x08, false, 55},
    {0x09, false, 56},  {0x0A, false, 57},  {0x0B, false, 48},  {0x0C, false, 189},
    {0x0D, false, 187}, {0x0E, false, 8},   {0x0F, false, 9},   {0x10, false, 'Q'},
    {0x11, false, 'W'}, {0x12, false, 'E'}, {0x13, false, 'R'}, {0x14, false, 'T'},
    {0x15, false, 'Y'}, {0x16, false, 'U'}, {0x17, false, 'I'}, {0x18, false, 'O'},
    {0x19, false, 'P'}, {0x1A, false, 219}, {0x1B, false, 221}, {0x1C, false, 13},
    {0x1D, false, 17, "ctrl"},
    {0x1E, false, 'A'}, {0x1F, false, 'S'}, {0x20, false, 'D'}, {0x21, false, 'F'},
    {0x22, false, 'G'}, {0x23, false, 'H'}, {0x24, false, 'J'}, {0x25, false, 'K'},
    {0x26, false, 'L'}, {0x27, false, 186}, {0x28, false, 222}, {0x29, false, 192},
    {0x2A, false, 16, "shift"},
    {0x2B, false, 220}, {0x2C, false, 'Z'}, {0x2D, false, 'X'}, {0x2E, false, 'C'},
    {0x2F, false, 'V'}, {0x30, false, 'B'}, {0x31, false, 'N'}, {0x32, false, 'M'},
    {0x33, false, 188}, {0x34, false, 190}, {0x35, false, 191},
    {0x36, false, 16, "right shift"},
    {0x37, false, 106},
    {0x38, false, 18, "alt"},
    {0x39, false, 32},  {0x3A, false, 20},  {0x3B, false, 112}, {0x3C, false, 113},
    {0x3D, false, 114}, {0x3E, false, 115}, {0x3F, false, 116}, {0x40, false, 117},
    {0x41, false, 118}, {0x42, false, 119}, {0x43, false, 120}, {0x44, false, 121},
    {0x45, false, 19},  {0x46, false, 145}, {0x47, false, 103}, {0x48, false, 104},
    {0x49, false, 105}, {0x4A, false, 109}, {0x4B, false, 100}, {0x4C, false, 101},
    {0x4D, false, 102}, {0x4E, false, 107}, {0x4F, false, 97},  {0x50, false, 98},
    {0x51, false, 99},  {0x52, false, 96},  {0x53, false, 110}, {0x57, false, 122},
    {0x58, false, 123},
    {0x64, false, 124, "f13"}, {0x65, false, 125, "f14"}, {0x66, false, 126, "f15"},
    {0x67, false, 127, "f16"}, {0x68, false, 128, "f17"}, {0x69, false, 129, "f18"},
    {0x6A, false, 130, "f19"}, {0x6B, false, 131, "f20"}, {0x6C, false, 132, "f21"},
    {0x6D, false, 133, "f22"}, {0x6E, false, 134, "f23"}, {0x76, false, 135, "f24"},
    {0x1C, true, 13, {}, 0x58},  // keypad Enter: Enter's code, the table's "num enter"
    {0x1D, true, 17, "right ctrl"},
    {0x35, true, 111},
    {0x37, true, 44, "print screen"},
    {0x38, true, 18, "right alt"},
    {0x45, true, 144},  {0x47, true, 36},   {0x48, true, 38},   {0x49, true, 33},
    {0x4B, true, 37},   {0x4D, true, 39},   {0x4F, true, 35},   {0x50, true, 40},
    {0x51, true, 34},   {0x52, true, 45},   {0x53, true, 46},
    {0x5B, true, 91, "left windows"},
    {0x5C, true, 92, "right windows"},
    {0x5D, true, 93, "application"},
};

// Keypad keys that move the cursor while NumLock is off; Qt then reports the cursor key and
// the key gives the cursor key's code.
struct NumLockOffKey {
    std::uint8_t scanCode;
    int qtKey;
    std::uint8_t virtualKey;
};

constexpr NumLockOffKey kNumLockOffKeys[] = {
    {0x47, Qt::Key_Home, 36},     {0x48, Qt::Key_Up, 38},      {0x49, Qt::Key_PageUp, 33},
    {0x4B, Qt::Key_Left, 37},     {0x4C, Qt::Key_Clear, 12},   {0x4D, Qt::Key_Right, 39},
    {0x4F, Qt::Key_End, 35},      {0x50, Qt::Key_Down, 40},    {0x51, Qt::Key_PageDown, 34},
    {0x52, Qt::Key_Insert, 45},   {0x53, Qt::Key_Delete, 46},
};

// Where a Qt key sits on a US keyboard, for events without a scan code. `keypad`: the row is
// the keypad's key; a key is looked up first among the rows of its own kind.
struct QtKeyPosition {
    int qtKey;
    bool keypad;
    ScanPosition position;
};

constexpr QtKeyPosition kQtKeyPositions[] = {
    {Qt::Key_Escape, false, {0x01, false}},
    {Qt::Key_1, false, {0x02, false}},          {Qt::Key_Exclam, false, {0x02, false}},
    {Qt::Key_2, false, {0x03, false}},          {Qt::Key_At, false, {0x03, false}},
    {Qt::Key_3, false, {0x04, false}},          {Qt::Key_NumberSign, false, {0x04, false}},
    {Qt::Key_4, false, {0x05, false}},          {Qt::Key_Dollar, false, {0x05, false}},
    {Qt::Key_5, false, {0x06, false}},          {Qt::Key_Percent, false, {0x06, false}},
    {Qt::Key_6, false, {0x07, false}},          {Qt::Key_AsciiCircum, false, {0x07, false}},
    {Qt::Key_7, false, {0x08, false}},          {Qt::Key_Ampersand, false, {0x08, false}},
    {Qt::Key_8, false, {0x09, false}},          {Qt::Key_Asterisk, false, {0x09, false}},
    {Qt::Key_9, false, {0x0A, false}},          {Qt::Key_ParenLeft, false, {0x0A, false}},
    {Qt::Key_0, false, {0x0B, false}},          {Qt::Key_ParenRight, false, {0x0B, false}},
    {Qt::Key_Minus, false, {0x0C, false}},      {Qt::Key_Underscore, false, {0x0C, false}},
    {Qt::Key_Equal, false, {0x0D, false}},      {Qt::Key_Plus, false, {0x0D, false}},
    {Qt::Key_Backspace, false, {0x0E, false}},
    {Qt::Key_Tab, false, {0x0F, false}},        {Qt::Key_Backtab, false, {0x0F, false}},
    {Qt::Key_Q, false, {0x10, false}},          {Qt::Key_W, false, {0x11, false}},
    {Qt::Key_E, false, {0x12, false}},          {Qt::Key_R, false, {0x13, false}},
    {Qt::Key_T, false, {0x14, false}},          {Qt::Key_Y, false, {0x15, false}},
    {Qt::Key_U, false, {0x16, false}},          {Qt::Key_I, false, {0x17, false}},
    {Qt::Key_O, false, {0x18, false}},          {Qt::Key_P, false, {0x19, false}},
    {Qt::Key_BracketLeft, false, {0x1A, false}}, {Qt::Key_BraceLeft, false, {0x1A, false}},
    {Qt::Key_BracketRight, false, {0x1B, false}}, {Qt::Key_BraceRight, false, {0x1B, false}},
    {Qt::Key_Return, false, {0x1C, false}},     {Qt::Key_Enter, false, {0x1C, false}},
    {Qt::Key_Control, false, {0x1D, false}},
    {Qt::Key_A, false, {0x1E, false}},          {Qt::Key_S, false, {0x1F, false}},
    {Qt::Key_D, false, {0x20, false}},          {Qt::Key_F, false, {0x21, false}},
    {Qt::Key_G, false, {0x22, false}},          {Qt::Key_H, false, {0x23, false}},
    {Qt::Key_J, false, {0x24, false}},          {Qt::Key_K, false, {0x25, false}},
    {Qt::Key_L, false, {0x26, false}},
    {Qt::Key_Semicolon, false, {0x27, false}},  {Qt::Key_Colon, false, {0x27, false}},
    {Qt::Key_Apostrophe, false, {0x28, false}}, {Qt::Key_QuoteDbl, false, {0x28, false}},
    {Qt::Key_QuoteLeft, false, {0x29, false}},  {Qt::Key_AsciiTilde, false, {0x29, false}},
    {Qt::Key_Shift, false, {0x2A, false}},
    {Qt::Key_Backslash, false, {0x2B, false}},  {Qt::Key_Bar, false, {0x2B, false}},
    {Qt::Key_Z, false, {0x2C, false}},          {Qt::Key_X, false, {0x2D, false}},
    {Qt::Key_C, false, {0x2E, false}},          {Qt::Key_V, false, {0x2F, false}},
    {Qt::Key_B, false, {0x30, false}},          {Qt::Key_N, false, {0x31, false}},
    {Qt::Key_M, false, {0x32, false}},
    {Qt::Key_Comma, false, {0x33, false}},      {Qt::Key_Less, false, {0x33, false}},
    {Qt::Key_Period, false, {0x34, false}},     {Qt::Key_Greater, false, {0x34, false}},
    {Qt::Key_Slash, false, {0x35, false}},      {Qt::Key_Question, false, {0x35, false}},
    {Qt::Key_Alt, false, {0x38, false}},        {Qt::Key_AltGr, false, {0x38, true}},
    {Qt::Key_Space, false, {0x39, false}},      {Qt::Key_CapsLock, false, {0x3A, false}},
    {Qt::Key_F1, false, {0x3B, false}},         {Qt::Key_F2, false, {0x3C, false}},
    {Qt::Key_F3, false, {0x3D, false}},         {Qt::Key_F4, false, {0x3E, false}},
    {Qt::Key_F5, false, {0x3F, false}},         {Qt::Key_F6, false, {0x40, false}},
    {Qt::Key_F7, false, {0x41, false}},         {Qt::Key_F8, false, {0x42, false}},
    {Qt::Key_F9, false, {0x43, false}},         {Qt::Key_F10, false, {0x44, false}},
    {Qt::Key_F11, false, {0x57, false}},        {Qt::Key_F12, false, {0x58, false}},
    {Qt::Key_F13, false, {0x64, false}},        {Qt::Key_F14, false, {0x65, false}},
    {Qt::Key_F15, false, {0x66, false}},        {Qt::Key_F16, false, {0x67, false}},
    {Qt::Key_F17, false, {0x68, false}},        {Qt::Key_F18, false, {0x69, false}},
    {Qt::Key_F19, false, {0x6A, false}},        {Qt::Key_F20, false, {0x6B, false}},
    {Qt::Key_F21, false, {0x6C, false}},        {Qt::Key_F22, false, {0x6D, false}},
    {Qt::Key_F23, false, {0x6E, false}},        {Qt::Key_F24, false, {0x76, false}},
    {Qt::Key_Pause, false, {0x45, false}},      {Qt::Key_ScrollLock, false, {0x46, false}},
    {Qt::Key_NumLock, false, {0x45, true}},     {Qt::Key_Print, false, {0x37, true}},
    {Qt::Key_Home, false, {0x47, true}},        {Qt::Key_Up, false, {0x48, true}},
    {Qt::Key_PageUp, false, {0x49, true}},      {Qt::Key_Left, false, {0x4B, true}},
    {Qt::Key_Right, false, {0x4D, true}},       {Qt::Key_End, false, {0x4F, true}},
    {Qt::Key_Down, false, {0x50, true}},        {Qt::Key_PageDown, false, {0x51, true}},
    {Qt::Key_Insert, false, {0x52, true}},      {Qt::Key_Delete, false, {0x53, true}},
    {Qt::Key_Meta, false, {0x5B, true}},        {Qt::Key_Super_L, false, {0x5B, true}},
    {Qt::Key_Super_R, false, {0x5C, true}},     {Qt::Key_Menu, false, {0x5D, true}},
    // The keypad.
    {Qt::Key_Asterisk, true, {0x37, false}},    {Qt::Key_7, true, {0x47, false}},
    {Qt::Key_Home, true, {0x47, false}},        {Qt::Key_8, true, {0x48, false}},
    {Qt::Key_Up, true, {0x48, false}},          {Qt::Key_9, true, {0x49, false}},
    {Qt::Key_PageUp, true, {0x49, false}},      {Qt::Key_Minus, true, {0x4A, false}},
    {Qt::Key_4, true, {0x4B, false}},           {Qt::Key_Left, true, {0x4B, false}},
    {Qt::Key_5, true, {0x4C, false}},           {Qt::Key_Clear, true, {0x4C, false}},
    {Qt::Key_6, true, {0x4D, false}},           {Qt::Key_Right, true, {0x4D, false}},
    {Qt::Key_Plus, true, {0x4E, false}},        {Qt::Key_1, true, {0x4F, false}},
    {Qt::Key_End, true, {0x4F, false}},         {Qt::Key_2, true, {0x50, false}},
    {Qt::Key_Down, true, {0x50, false}},        {Qt::Key_3, true, {0x51, false}},
    {Qt::Key_PageDown, true, {0x51, false}},    {Qt::Key_0, true, {0x52, false}},
    {Qt::Key_Insert, true, {0x52, false}},      {Qt::Key_Period, true, {0x53, false}},
    {Qt::Key_Comma, true, {0x53, false}},       {Qt::Key_Delete, true, {0x53, false}},
    {Qt::Key_Enter, true, {0x1C, true}},        {Qt::Key_Return, true, {0x1C, true}},
    {Qt::Key_Slash, true, {0x35, true}},
};

std::optional<ScanPosition> PositionOfEvdevCode(std::uint32_t evdev) {
    for (const EvdevRun& run : kEvdevRuns) {
        if (evdev >= run.firstEvdev && evdev < run.firstEvdev + run.count) {
            return ScanPosition{static_cast<std::uint8_t>(run.firstScanCode + (evdev - run.firstEvdev)),
                                run.extended};
        }
    }
    return std::nullopt;
}

std::optional<ScanPosition> PositionOfQtKey(int qtKey, bool keypad) {
    const QtKeyPosition* otherKind = nullptr;
    for (const QtKeyPosition& row : kQtKeyPositions) {
        if (row.qtKey != qtKey) {
            continue;
        }
        if (row.keypad == keypad) {
            return row.position;
        }
        if (otherKind == nullptr) {
            otherKind = &row;
        }
    }
    if (otherKind != nullptr) {
        return otherKind->position;
    }
    return std::nullopt;
}

const ScanKey* FindScanKey(int scanCode, bool extended) {
    for (const ScanKey& key : kScanKeys) {
        if (key.scanCode == scanCode && key.extended == extended) {
            return &key;
        }
    }
    return nullptr;
}

std::string NameOf(const ScanKey& key, const KeyboardLayout& layout) {
    std::string name(key.ownName);
    if (name.empty()) {
        const std::uint8_t usage =
            key.namedUsage != 0 ? key.namedUsage : VirtualKeyToUsage(key.virtualKey);
        if (const auto tableKey = layout.KeyOfUsage(usage, KeyNameStyle::KeyRecord)) {
            name = tableKey->name;
        }
    }
    name.resize(std::min(name.size(), kMaxKeyNameLength));
    return name;
}

int VirtualKeyOf(const ScanKey& key, int qtKey) {
    if (!key.extended) {
        for (const NumLockOffKey& off : kNumLockOffKeys) {
            if (off.scanCode == key.scanCode && off.qtKey == qtKey) {
                return off.virtualKey;
            }
        }
    }
    return key.virtualKey;
}

}  // namespace

CapturedKey MapKeyPress(std::uint32_t nativeScanCode, int qtKey, bool keypad, const KeyboardLayout& layout) {
    std::optional<ScanPosition> position;
    if (nativeScanCode > kEvdevOffset) {
        position = PositionOfEvdevCode(nativeScanCode - kEvdevOffset);
    }
    if (!position) {
        position = PositionOfQtKey(qtKey, keypad);
    }
    if (!position) {
        return {};
    }
    const ScanKey* key = FindScanKey(position->scanCode, position->extended);
    if (key == nullptr) {
        return {};
    }
    return {VirtualKeyOf(*key, qtKey), NameOf(*key, layout)};
}

std::string KeyNameFromScanCode(int scanCode, bool extended, const KeyboardLayout& layout) {
    const ScanKey* key = FindScanKey(scanCode, extended);
    return key ? NameOf(*key, layout) : std::string();
}

}  // namespace kelvora
