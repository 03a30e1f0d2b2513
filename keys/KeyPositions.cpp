#include "keys/KeyPositions.h"

#include <algorithm>
#include <string_view>

#include "keys/KeyCodeTable.h"

namespace kelvora {

namespace {

constexpr std::size_t kMaxKeyNameLength = 31;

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
    {86, 1, 0x56, false},    // the key left of Z on ISO keyboards
    {87, 2, 0x57, false},    // F11, F12
    {89, 1, 0x73, false},    // Ro (JIS), "/ ?" (ABNT2)
    {92, 1, 0x79, false},    // Henkan
    {93, 1, 0x70, false},    // Katakana/Hiragana
    {94, 1, 0x7B, false},    // Muhenkan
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
    {117, 1, 0x59, false},   // keypad =
    {119, 1, 0x45, false},   // Pause
    {121, 1, 0x7E, false},   // keypad , (ABNT2's keypad .)
    {122, 1, 0x72, false},   // Hangul
    {123, 1, 0x71, false},   // Hanja
    {124, 1, 0x7D, false},   // Yen (JIS)
    {125, 1, 0x5B, true},    // left Windows (Super)
    {126, 1, 0x5C, true},    // right Windows (Super)
    {127, 1, 0x5D, true},    // Menu
    {183, 11, 0x64, false},  // F13 .. F23
    {194, 1, 0x76, false},   // F24
};

// Physical keys. A key is named by the key code table's key-record name of its code, by the
// table row `namedUsage` when that is set, or by `ownName` for keys the table does not hold; a
// key that types a character on the layout is named by what it types. Keypad digits carry their
// NumLock-on code. Keys whose usage the foot switch's keyboard cannot send carry a code the key
// table converts to no usage, so that they are refused by name.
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
    {0x56, false, kVkLeftOfZ},
    // Keys beyond the foot switch's keyboard, named by what they type on the layout when they
    // type something (the JIS Ro key "\\", the Yen key "¥", the ABNT2 key "/").
    {0x59, false, kVkUnstorable, "num =", 0x67},
    {0x70, false, kVkUnstorable, "katakana", 0x88},
    {0x71, false, kVkUnstorable, "hanja", 0x91},
    {0x72, false, kVkUnstorable, "hangul", 0x90},
    {0x73, false, kVkUnstorable, "ro", 0x87},
    {0x79, false, kVkUnstorable, "henkan", 0x8A},
    {0x7B, false, kVkUnstorable, "muhenkan", 0x8B},
    {0x7D, false, kVkUnstorable, "yen", 0x89},
    {0x7E, false, kVkUnstorable, "num ,", 0x85},
    {0x1C, true, kVkKeypadEnter},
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

// Keypad keys that move the cursor while NumLock is off, and the cursor key's code they give then.
struct NumLockOffKey {
    std::uint8_t scanCode;
    std::uint8_t virtualKey;
};

constexpr NumLockOffKey kNumLockOffKeys[] = {
    {0x47, 36}, {0x48, 38}, {0x49, 33}, {0x4B, 37}, {0x4C, 12}, {0x4D, 39},
    {0x4F, 35}, {0x50, 40}, {0x51, 34}, {0x52, 45}, {0x53, 46},
};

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
    const std::uint8_t usage = key.namedUsage != 0 ? key.namedUsage : VirtualKeyToUsage(key.virtualKey);
    if (const auto label = layout.LabelOfUsage(usage)) {
        name = *label;
    } else if (name.empty()) {
        if (const auto tableKey = layout.KeyOfUsage(usage, KeyNameStyle::KeyRecord)) {
            name = tableKey->name;
        }
    }
    name.resize(std::min(name.size(), kMaxKeyNameLength));
    return name;
}

}  // namespace

std::optional<ScanPosition> ScanPositionOfEvdev(std::uint32_t evdev) {
    for (const EvdevRun& run : kEvdevRuns) {
        if (evdev >= run.firstEvdev && evdev < run.firstEvdev + run.count) {
            return ScanPosition{static_cast<std::uint8_t>(run.firstScanCode + (evdev - run.firstEvdev)),
                                run.extended};
        }
    }
    return std::nullopt;
}

CapturedKey KeyAtPosition(ScanPosition position, bool numLockOff, const KeyboardLayout& layout) {
    const ScanKey* key = FindScanKey(position.scanCode, position.extended);
    if (key == nullptr) {
        return {};
    }
    int virtualKey = key->virtualKey;
    if (numLockOff && !key->extended) {
        for (const NumLockOffKey& off : kNumLockOffKeys) {
            if (off.scanCode == key->scanCode) {
                virtualKey = off.virtualKey;
            }
        }
    }
    return {virtualKey, NameOf(*key, layout)};
}

std::string KeyNameFromScanCode(int scanCode, bool extended, const KeyboardLayout& layout) {
    const ScanKey* key = FindScanKey(scanCode, extended);
    return key ? NameOf(*key, layout) : std::string();
}

}  // namespace kelvora
