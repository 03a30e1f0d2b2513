/*
 * Reads the pedals' stored actions from the foot switch and shows them in the panel. OnReturn
 * takes the lock, reads the pedals in turn with one shared AnswerWatch, and then either reports
 * success or offers another round. Each pedal read successfully goes through ApplyPedalState,
 * which clears its controls before filling them.
 */
#include "panel/ReadBack.h"

#include "panel/Commit.h"
#include "panel/PanelLogic.h"
#include "panel/PedalSettings.h"
#include "protocol/CommitMessages.h"
#include "protocol/Texts.h"
#include "protocol/Transfer.h"

namespace kelvora {

void ApplyPedalState(PanelControls& panel, const PedalSlot& slot, const PedalState& state)
{
    // Whatever the panel showed before gives way to what the device holds, so that OK right
    // after a read-back writes the same records again.
    ClearPedalSettings(panel, slot);
    if (!state.virtualKeyText.empty()) panel.SetText(slot.vk, state.virtualKeyText);
    if (!state.keyText.empty()) panel.SetText(slot.key, state.keyText);
    const std::pair<ControlId, bool> boxes[] = {
        {slot.alt, state.alt},           {slot.ctrl, state.ctrl},
        {slot.shift, state.shift},       {slot.win, state.windows},
        {slot.mouseLeft, state.mouseLeft}, {slot.mouseRight, state.mouseRight},
        {slot.singlePress, state.singlePress}, {slot.longPress, state.longPress},
    };
    for (const auto& [box, checked] : boxes) {
        // Clearing has already unticked these eight boxes, so only the ticked ones need setting.
        if (checked) panel.SetChecked(box, true);
    }
    if (!state.stringText.empty()) panel.SetText(slot.string, state.stringText);

    // The mode comes after the texts and boxes. Its box is ticked before the handler runs, the
    // order a click gives.
    switch (state.mode) {
    case PedalMode::KeyMouse:
        panel.SetChecked(slot.keyMouse, true);
        OnKeyMouseMode(panel, slot);
        break;
    case PedalMode::String:
        panel.SetChecked(slot.stringMode, true);
        OnStringMode(panel, slot);
        break;
    // Neither mode box is touched and no handler runs, so the pedal stays in the mode the panel
    // had.
    case PedalMode::Unchanged: break;
    }
}

void ReadBackPedal(PanelServices& services, const PedalSlot& slot, AnswerWatch& watch)
{
    const PedalReading reading = ReadPedal(services.device, slot.pedal, *services.layout, watch);
    if (!reading.failure) {
        ApplyPedalState(services.controls, slot, reading.state);
        return;
    }
    // A failed read leaves the pedal's controls as they were. Some failures have no text, and then
    // no message appears.
    if (const std::optional<std::string> text = ReadFailureText(slot.pedal, reading))
        services.messages.Show(PlainMessage(*text));
}

void OnReturn(PanelServices& services)
{
    while (true) {
        {
            // The inner block destroys the lock before the retry question is shown, so it is not
            // held while the user decides.
            const std::unique_ptr<DeviceLock> lock = TakePanelLockOrAsk(services);
            if (!lock) return;
            AnswerWatch watch;
            for (const PedalSlot& slot : kPedalSlots) ReadBackPedal(services, slot, watch);
        }
        // The outcome rests on whether the device can be opened after the reads. A Yes below
        // starts over with a new lock, a new watch and all the pedals.
        if (OpenPanelDevice(services.device) != kNoDevice) {
            services.controls.SetText(IDC_STATUS, kReadBackDoneStatus);
            return;
        }
        if (services.messages.Show(RetryQuestion(kDeviceMissingRetryText)) != MessageAnswer::Yes) return;
    }
}

}  // namespace kelvora
