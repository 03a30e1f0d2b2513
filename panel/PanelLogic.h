#pragma once
// The panel's handlers for modes, press pattern, string entry, the modifier and mouse boxes,
// keystroke capture and the pedal quantity. They work only through PanelControls.
#include <string>
#include <string_view>

#include "keys/KeyboardLayout.h"
#include "panel/PanelControls.h"
#include "panel/PedalSlot.h"
#include "protocol/Records.h"

namespace kelvora {

// How many characters a string field takes: as many as a string record holds.
inline constexpr int kStringLimit = static_cast<int>(kMaxStringLength);

// Mode, press pattern and string entry.
void OnKeyMouseMode(PanelControls& panel, const PedalSlot& slot);
void OnStringMode(PanelControls& panel, const PedalSlot& slot);
void OnSinglePress(PanelControls& panel, const PedalSlot& slot);
void OnLongPress(PanelControls& panel, const PedalSlot& slot);
void OnStringChange(PanelControls& panel, const PedalSlot& slot);

// Modifier and mouse boxes. `box` is one of the slot's Alt, Ctrl, Shift, Windows boxes
// (OnModifierBox) or MouseLeft, MouseRight boxes (OnMouseBox).
void OnModifierBox(PanelControls& panel, const PedalSlot& slot, ControlId box);
void OnMouseBox(PanelControls& panel, const PedalSlot& slot, ControlId box);

// Pure text rules of the key field.
bool HasKeyName(std::string_view keyFieldText);
std::string KeyFieldWithModifier(std::string_view text, std::string_view word, bool ticked);
std::string KeyFieldWithMouse(std::string_view text, std::string_view word,
                              std::string_view partnerWord, bool ticked);
std::string KeyFieldWithKey(std::string_view text, std::string_view keyName);

// Keystroke capture. `virtualKey` is a Windows virtual-key code, `keyName` the key's display
// name (capture lower-cases it). Returns true when the key press is consumed.
enum class KeyMessage { KeyDown, SystemKeyDown };
bool CaptureKey(PanelControls& panel, KeyMessage kind, int virtualKey, std::string_view keyName);

// The pedal whose key group (key field, mode, modifier and mouse boxes) has the focus, or null.
const PedalSlot* FocusedPedal(const PanelControls& panel);

// The pedal whose key group `control` belongs to, or null.
const PedalSlot* KeyGroupOf(ControlId control);

// Shift, Ctrl, Alt and the Windows keys: they flip a pedal's boxes rather than being its key.
bool IsModifierKey(int virtualKey);

// The instruction on the status line while a pedal waits for its key: "Press your PC keyboard to
// set left key."
std::string KeyMouseStatus(const PedalSlot& slot);

// After the keyboard layout changed from `before` to `now`: each pedal's key field calls its key
// (the one its key label holds, which stays) what the key types on `now` ("Ctrl+y" becomes
// "Ctrl+z" from us to de). Keys whose names do not depend on the layout keep them.
void RenameKeysForLayout(PanelControls& panel, const KeyboardLayout& before, const KeyboardLayout& now);

// Empties a pedal's key label and key field and unticks its modifier and mouse boxes.
void ClearKeySettings(PanelControls& panel, const PedalSlot& slot);

// Pedal quantity.
void ClearAndDisablePedal(PanelControls& panel, const PedalSlot& slot);
void OnPedalCountChange(PanelControls& panel);

}  // namespace kelvora
