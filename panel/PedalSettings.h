#pragma once
#include "panel/PanelControls.h"
#include "panel/PedalSlot.h"

namespace kelvora {

// Empties a pedal's key label, key field and string field and unticks its modifier, mouse and
// press boxes. The mode boxes and every enabled state stay as they are.
void ClearPedalSettings(PanelControls& panel, const PedalSlot& slot);

}  // namespace kelvora
