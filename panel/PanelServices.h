#pragma once
// What the commit, the read-back and the opening need from their surroundings.
#include "device/DeviceLink.h"
#include "panel/MessageBoxes.h"
#include "panel/PanelControls.h"
#include "protocol/Pause.h"

namespace kelvora {

struct PanelServices {
    PanelControls& controls;
    DeviceLink& device;
    MessageBoxes& messages;
    Pauser& pauses;
};

}  // namespace kelvora
