/*
 * Asks the foot switch for each pedal's record and shows it in the panel. ReadBackPedal sends one
 * request, gathers the first report and the further ones it announces, and decodes them only when
 * all have come, so a failed read leaves that pedal's controls as they were. OnReturn does this
 * for the pedals in turn and then offers a retry if the device cannot be opened.
 */
#include "protocol/ReadBack.h"

#include <vector>

#include "panel/PanelLogic.h"
#include "protocol/Answer.h"
#include "protocol/PedalSettings.h"
#include "protocol/Records.h"
#include "protocol/Texts.h"

namespace kelvora {

namespace {

// The failure text for the n-th report of an answer (1 = the first). The third report of a
// string whose length byte is 17..24 or 33..40 is reported without the full stop on every pedal.
std::string_view ReadFailText(const PedalSlot& slot, int reportNumber, std::uint8_t recordLength)
{
    // At eight record bytes a report, these lengths fill three or five reports. Length 20 failing
    // at report 3 gives the plain text, length 28 the pedal's own.
    const bool plainThird = reportNumber == 3 && ((recordLength >= 17 && recordLength <= 24) ||
                                                  (recordLength >= 33 && recordLength <= 40));
    return plainThird ? kReadFailPlainText : TextsOf(slot).readFail;
}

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
        // Unchecked boxes need no call, as the clearing above has already unchecked them.
        if (checked) panel.SetChecked(box, true);
    }
    if (!state.stringText.empty()) panel.SetText(slot.string, state.stringText);

    // The clearing does not touch the mode boxes, so Unchanged leaves the mode the panel had.
    switch (state.mode) {
    case PedalMode::KeyMouse:
        panel.SetChecked(slot.keyMouse, true);
        OnKeyMouseMode(panel, slot);
        break;
    case PedalMode::String:
        panel.SetChecked(slot.stringMode, true);
        OnStringMode(panel, slot);
        break;
    case PedalMode::Unchanged: break;
    }
}

}  // namespace

void ReadBackPedal(PanelServices& services, const PedalSlot& slot)
{
    DeviceLink& device = services.device;
    const DeviceHandle handle = OpenPanelDevice(device);
    // Silent here, because OnReturn asks about a missing device once for all pedals.
    if (handle == kNoDevice) return;
    const std::uint16_t inputLength = BoundedReportLength(device.GetInputReportLength(handle));
    const std::uint16_t outputLength = BoundedReportLength(device.GetOutputReportLength(handle));

    OutputReport buffer = ReadRequestReport(slot.number);
    std::uint32_t count = 0;
    device.WriteReport(handle, buffer.data(), outputLength, &count);  // the read decides

    std::vector<OutputReport> answer;
    if (!device.ReadReport(handle, buffer.data(), inputLength, &count)) {
        // No length byte has arrived yet, so 0 is passed, which selects the pedal's own text.
        services.messages.Show(PlainMessage(ReadFailText(slot, 1, 0)));
        return;
    }
    answer.push_back(buffer);
    // Count and length are both taken from the first report now, since the loop reads into the
    // same buffer.
    const int further = FurtherReportCount(buffer);
    const std::uint8_t recordLength = buffer[1];
    for (int i = 0; i < further; ++i) {
        if (!device.ReadReport(handle, buffer.data(), inputLength, &count)) {
            // i counts from 0 after the first report, so i = 1 is the third.
            services.messages.Show(PlainMessage(ReadFailText(slot, i + 2, recordLength)));
            return;
        }
        answer.push_back(buffer);
    }
    ApplyPedalState(services.controls, slot, DecodeAnswer(answer));
}

void OnReturn(PanelServices& services)
{
    while (true) {
        for (const PedalSlot& slot : kPedalSlots) ReadBackPedal(services, slot);
        // Success here means that the device opens; a pedal whose answer failed has already shown
        // its own message. A Yes below reads all pedals again, not only those that failed.
        if (OpenPanelDevice(services.device) != kNoDevice) {
            services.controls.SetText(IDC_STATUS, kReadBackDoneStatus);
            return;
        }
        if (services.messages.Show(RetryQuestion(kDeviceMissingRetryText)) != MessageAnswer::Yes) return;
    }
}

}  // namespace kelvora
