#pragma once
// Writing the panel's configuration into the foot switch (the OK button).
#include "panel/PedalSlot.h"
#include "protocol/PanelServices.h"

namespace kelvora {

// Each writer returns true when the pedal's record was written completely.
bool WriteKeyMouseRecord(PanelServices& services, const PedalSlot& slot);
bool WriteStringRecord(PanelServices& services, const PedalSlot& slot);

// Writes LEFT, MIDDLE and RIGHT, then checks that the device is still there and tells the user.
void OnCommit(PanelServices& services);

}  // namespace kelvora
