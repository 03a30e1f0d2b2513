#pragma once
// Reading back what the foot switch holds (the Return button, and at opening).
#include "panel/PedalSlot.h"
#include "protocol/PanelServices.h"

namespace kelvora {

void ReadBackPedal(PanelServices& services, const PedalSlot& slot);
void OnReturn(PanelServices& services);

}  // namespace kelvora
