#pragma once
// A pedal's setting as the panel's controls hold it.
#include "panel/PanelControls.h"
#include "panel/PedalSlot.h"
#include "protocol/Configuration.h"

namespace kelvora {

// Empties a pedal's key label, key field and string field and unticks its modifier, mouse and
// press boxes. The mode boxes and every enabled state stay as they are.
void ClearPedalSettings(PanelControls& panel, const PedalSlot& slot);

// What a pedal's controls ask to be written: its string field, or else its boxes and key label,
// or the record a read-back kept in its key field (KeepRecordShown).
PedalSetting ReadPedalSetting(const PanelControls& panel, const PedalSlot& slot);
Configuration ReadPanelConfiguration(const PanelControls& panel);

}  // namespace kelvora
