#pragma once
// Physical keys as a Windows key message describes them (PC set-1 scan codes with the extended
// flag), and the Windows virtual-key code and display name the panel gives each, on a US
// keyboard. Every way of pressing a key reaches these: the panel's (X11 and Wayland key codes,
// through evdev) and the browser page's (KeyboardEvent.code, through the key's usage id).
#include <cstdint>
#include <optional>
#include <string>

#include "keys/KeyboardLayout.h"

namespace kelvora {

struct ScanPosition {
    std::uint8_t scanCode;
    bool extended;
};

struct CapturedKey {
    int virtualKey = 0;  // 0: a key the panel has no code for
    std::string name;    // display name, not yet lower-cased; empty when unknown
};

// The position of a Linux evdev key code; nothing for a code no row holds.
std::optional<ScanPosition> ScanPositionOfEvdev(std::uint32_t evdev);

// The code and name of the key at `position`. A key that types a character is named by what it
// types on `layout` (the German Z key, which sits where the US Y does, is "z"); the code stays
// the position's. Keypad digits give their NumLock-on code unless `numLockOff`: then those that
// move the cursor give the cursor key's code. An unknown position gives virtualKey 0.
CapturedKey KeyAtPosition(ScanPosition position, bool numLockOff, const KeyboardLayout& layout);

// A display name for a physical key from its PC (set 1) scan code and extended flag, as a
// Windows key message carries them (NumLock is 0x45 extended, Pause 0x45 plain); at most 31
// characters, named for `layout` as KeyAtPosition names them. Empty when unknown.
std::string KeyNameFromScanCode(int scanCode, bool extended, const KeyboardLayout& layout);

}  // namespace kelvora
