#pragma once
// Turns a key press seen by Qt into the Windows virtual-key code that the panel stores, and
// names physical keys the way the panel shows captured keys.
#include <cstdint>
#include <string>

#include "keys/KeyboardLayout.h"

namespace kelvora {

struct CapturedKey {
    int virtualKey = 0;  // 0: a key the panel has no code for
    std::string name;    // display name, not yet lower-cased; empty when unknown
};

// nativeScanCode: QKeyEvent::nativeScanCode() (X11/Wayland: Linux evdev code + 8; 0 = unknown);
// qtKey: QKeyEvent::key(); keypad: the event had Qt::KeypadModifier.
// The physical key decides the code (US layout); for keypad keys Qt's key tells whether
// NumLock was on. Without a known scan code the Qt key and the keypad flag decide. A key that
// types a character is named by what it types on `layout` (the German Z key, which sits where
// the US Y does, is "z"); the code stays the position's.
CapturedKey MapKeyPress(std::uint32_t nativeScanCode, int qtKey, bool keypad, const KeyboardLayout& layout);

// A display name for a physical key from its PC (set 1) scan code and extended flag, as a
// Windows key message carries them (NumLock is 0x45 extended, Pause 0x45 plain); at most 31
// characters, named for `layout` as MapKeyPress names them. Empty when unknown.
std::string KeyNameFromScanCode(int scanCode, bool extended, const KeyboardLayout& layout);

}  // namespace kelvora
