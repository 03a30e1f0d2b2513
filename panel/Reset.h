#pragma once
// Clearing pedals in the panel. Nothing is sent to the device.
#include "panel/PanelControls.h"
#include "panel/PedalSlot.h"

namespace kelvora {

void ResetPedal(PanelControls& panel, const PedalSlot& slot);
void OnResetPedal(PanelControls& panel, const PedalSlot& slot);
void OnResetAll(PanelControls& panel);

}  // namespace kelvora
