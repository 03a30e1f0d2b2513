#pragma once
// Turns a key press seen by Qt into the Windows virtual-key code that the panel stores, and
// names physical keys the way the panel shows captured keys.
#include <cstdint>
#include <string>

namespace kelvora {

struct CapturedKey {
    int virtualKey = 0;  // 0: a key the panel has no code for
    std::string name;    // display name, not yet lower-cased; empty when unknown
};

// nativeScanCode: QKeyEvent::nativeScanCode() (X11/Wayland: Linux evdev code + 8; 0 = unknown);
// qtKey: QKeyEvent::key(); keypad: the event had Qt::KeypadModifier.
// The physical key decides the code (US layout); for keypad keys Qt's key tells whether
// NumLock was on. Without a known scan code the Qt key and the keypad flag decide.
CapturedKey MapKeyPress(std::uint32_t nativeScanCode, int qtKey, bool keypad);

// A display name for a physical key from its PC (set 1) scan code and extended flag, as a
// Windows key message carries them (NumLock is 0x45 extended, Pause 0x45 plain); at most 31
// characters. Empty when unknown.
std::string KeyNameFromScanCode(int scanCode, bool extended);

}  // namespace kelvora
