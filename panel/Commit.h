#pragma once
// The OK button: writing the panel's configuration into the foot switch.
#include "panel/PanelServices.h"
#include "panel/PedalSlot.h"
#include "protocol/Configuration.h"

namespace kelvora {

// What a pedal's controls ask to be written: its string field, or else its boxes and key label.
PedalSetting ReadPedalSetting(const PanelControls& panel, const PedalSlot& slot);
Configuration ReadPanelConfiguration(const PanelControls& panel);

// Writes LEFT, MIDDLE and RIGHT, showing each failure where it happens, then checks that the
// device is still there and tells the user.
void OnCommit(PanelServices& services);

}  // namespace kelvora
