/*
 * Empties a pedal's controls in the panel, without touching the device. ClearPedalSettings leaves
 * the mode boxes alone, which the read-back relies on when a record does not set a mode;
 * ResetPedal builds on it and unchecks string mode as well.
 */
#include "protocol/Reset.h"

#include "protocol/PedalSettings.h"

namespace kelvora {

void ClearPedalSettings(PanelControls& panel, const PedalSlot& slot)
{
    panel.SetText(slot.vk, "");
    for (ControlId box : {slot.alt, slot.ctrl, slot.shift, slot.win}) panel.SetChecked(box, false);
    panel.SetText(slot.key, "");
    panel.SetChecked(slot.mouseLeft, false);
    panel.SetChecked(slot.mouseRight, false);
    panel.SetText(slot.string, "");
    panel.SetChecked(slot.singlePress, false);
    panel.SetChecked(slot.longPress, false);
}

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
