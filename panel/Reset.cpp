/*
 * Empties one pedal or all of them on the panel, unticking also the string mode box, which
 * ClearPedalSettings leaves alone.
 */
#include "panel/Reset.h"

#include "panel/PanelLogic.h"
#include "panel/PedalSettings.h"

namespace kelvora {

void ResetPedal(PanelControls& panel, const PedalSlot& slot)
{
    ClearPedalSettings(panel, slot);
    panel.SetChecked(slot.stringMode, false);
}

void OnResetPedal(PanelControls& panel, const PedalSlot& slot) { ResetPedal(panel, slot); }

void OnResetAll(PanelControls& panel)
{
    for (const PedalSlot& slot : kPedalSlots) ResetPedal(panel, slot);
}

}  // namespace kelvora
