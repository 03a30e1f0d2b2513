#pragma once
// The Return button, also run at opening: reading back what the foot switch holds into the panel.
#include "panel/PanelServices.h"
#include "panel/PedalSlot.h"
#include "protocol/Answer.h"
#include "protocol/Transfer.h"

namespace kelvora {

// Puts a decoded answer into a pedal's controls and runs the pedal's mode handler, as a click on
// the mode box would. Whatever the pedal showed before gives way to what the answer holds.
void ApplyPedalState(PanelControls& panel, const PedalSlot& slot, const PedalState& state);

// `watch` carries what the read-back has seen of the answers from one pedal to the next.
void ReadBackPedal(PanelServices& services, const PedalSlot& slot, AnswerWatch& watch);
void OnReturn(PanelServices& services);

}  // namespace kelvora
