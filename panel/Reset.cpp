#include "panel/Reset.h"

#include "panel/PanelLogic.h"
#include "panel/PedalSettings.h"

namespace kelvora {

void ClearPedalSettings(PanelControls& panel, const PedalSlot& slot)
{
    ClearKeySettings(panel, slot);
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
