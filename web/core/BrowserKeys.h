#pragma once
// The keys a browser names by KeyboardEvent.code (its physical position on the keyboard, whatever
// the layout), as the foot switch's usage ids.
#include <cstdint>
#include <string_view>

namespace kelvora::web {

// The Keyboard/Keypad usage id of a KeyboardEvent.code ("KeyA" 0x04, "ShiftLeft" 0xE1); 0 for a
// code the foot switch has no usage for.
std::uint8_t UsageOfCode(std::string_view code);

// True for the codes of the keypad's digit and decimal keys, which move the cursor while Num Lock
// is off.
bool IsKeypadDigitCode(std::string_view code);

}  // namespace kelvora::web
