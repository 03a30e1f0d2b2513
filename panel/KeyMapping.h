#pragma once
// Turns a key press seen by Qt into the Windows virtual-key code that the panel stores, and
// names physical keys the way the panel shows captured keys (keys/KeyPositions.h).
#include <cstdint>
#include <string>

#include "keys/KeyPositions.h"

namespace kelvora {

// nativeScanCode: QKeyEvent::nativeScanCode() (X11/Wayland: Linux evdev code + 8; 0 = unknown);
// qtKey: QKeyEvent::key(); keypad: the event had Qt::KeypadModifier.
// The physical key decides the code (US layout); for keypad keys Qt's key tells whether
// NumLock was on. Without a known scan code the Qt key and the keypad flag decide. A key that
// types a character is named by what it types on `layout` (the German Z key, which sits where
// the US Y does, is "z"); the code stays the position's.
CapturedKey MapKeyPress(std::uint32_t nativeScanCode, int qtKey, bool keypad, const KeyboardLayout& layout);

}  // namespace kelvora
