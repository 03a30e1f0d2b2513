#pragma once
// What the commit, the read-back and the opening need from their surroundings.
#include "device/DeviceLink.h"
#include "keys/KeyboardLayout.h"
#include "panel/MessageBoxes.h"
#include "panel/PanelControls.h"
#include "protocol/Pause.h"

namespace kelvora {

struct PanelServices {
    PanelControls& controls;
    DeviceLink& device;
    MessageBoxes& messages;
    Pauser& pauses;
    // The keyboard layout the pedals type on: strings are encoded and decoded, and keys named,
    // for it. The panel points it at the layout the user chose; it outlives every use.
    const KeyboardLayout* layout = &UsLayout();
};

}  // namespace kelvora
