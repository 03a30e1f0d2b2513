#pragma once
// What the layout model (keys/KeyboardLayout.cpp) and the backend that compiles the layouts other
// than "us" share. The desktop's backend is keys/XkbKeyboardLayouts.cpp (libxkbcommon and the
// system's XKB data); a build without them links keys/TableKeyboardLayouts.cpp instead. Each
// backend defines CompileLayoutTable (keys/LayoutTable.h) and KnownLayouts (keys/KeyboardLayout.h);
// every layout is built from its table (CompileKeyboardLayout, keys/LayoutTable.cpp).
#include <string>

namespace kelvora {

// A character that some key may type: not a control character, not DEL, within Unicode.
bool IsPrintableCharacter(char32_t c);

// Why a control character has no code, in every layout's words.
std::string ControlCharacterReason();

}  // namespace kelvora
