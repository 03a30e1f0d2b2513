#include "panel/Commit.h"

#include <memory>

#include "device/DeviceLock.h"
#include "keys/TextCase.h"
#include "panel/ControlIds.h"
#include "panel/PedalSlot.h"
#include "protocol/Texts.h"
#include "protocol/Transfer.h"

namespace kelvora {

namespace {

// The box a pedal's failure shows while the commit goes on. A key/mouse pedal that finds no
// device says nothing: the presence check after the writes tells the user.
void ShowFailure(PanelServices& services, const Configuration& configuration, Pedal pedal,
                 const PedalFailure& failure)
{
    const PedalSetting& setting = configuration[IndexOf(pedal)];
    const PedalSlot& slot = kPedalSlots[IndexOf(pedal)];
    switch (failure.kind) {
    case PedalFailure::Kind::NoDevice:
        if (setting.IsString()) services.messages.Show(PlainMessage(kOpenFailureText));
        break;
    case PedalFailure::Kind::WriteFailed: services.messages.Show(PlainMessage(kWriteFailureText)); break;
    case PedalFailure::Kind::Refused:
        services.messages.Show(PlainMessage(RefusalText(failure.refusal, pedal, setting, *services.layout,
                                                        services.controls.GetText(slot.key)) +
                                            "\n" + std::string(kNothingWrittenText)));
        break;
    case PedalFailure::Kind::ReadFailed: break;
    }
}

}  // namespace

PedalSetting ReadPedalSetting(const PanelControls& panel, const PedalSlot& slot)
{
    PedalSetting setting;
    setting.text = panel.GetText(slot.string);
    KeyMouseChoice& choice = setting.keyMouse;
    choice.alt = panel.IsChecked(slot.alt);
    choice.ctrl = panel.IsChecked(slot.ctrl);
    choice.shift = panel.IsChecked(slot.shift);
    choice.windows = panel.IsChecked(slot.win);
    choice.mouseLeft = panel.IsChecked(slot.mouseLeft);
    choice.mouseRight = panel.IsChecked(slot.mouseRight);
    choice.singlePress = panel.IsChecked(slot.singlePress);
    choice.longPress = panel.IsChecked(slot.longPress);
    choice.virtualKeyText = panel.GetText(slot.vk);
    return setting;
}

Configuration ReadPanelConfiguration(const PanelControls& panel)
{
    Configuration configuration;
    for (const PedalSlot& slot : kPedalSlots) configuration[IndexOf(slot.pedal)] = ReadPedalSetting(panel, slot);
    return configuration;
}

std::unique_ptr<DeviceLock> TakePanelLock(PanelServices& services, std::string* error)
{
    const std::string before = services.controls.GetText(IDC_STATUS);
    bool waited = false;
    std::unique_ptr<DeviceLock> lock =
        DeviceLock::Take(services.device, error, [&](const std::string& waiting) {
            services.controls.SetText(IDC_STATUS, waiting);
            waited = true;
        });
    if (waited) services.controls.SetText(IDC_STATUS, before);  // the wait is over either way
    return lock;
}

std::unique_ptr<DeviceLock> TakePanelLockOrAsk(PanelServices& services)
{
    while (true) {
        std::string error;
        if (std::unique_ptr<DeviceLock> lock = TakePanelLock(services, &error)) return lock;
        const MessageRequest question = RetryQuestion(AsciiCapitalised(error) + ".\nPlease try again.");
        if (services.messages.Show(question) != MessageAnswer::Yes) return nullptr;
    }
}

void OnCommit(PanelServices& services)
{
    while (true) {
        const Configuration configuration = ReadPanelConfiguration(services.controls);
        WriteResult result;
        {
            const std::unique_ptr<DeviceLock> lock = TakePanelLockOrAsk(services);
            if (!lock) return;
            result = WriteConfiguration(
                services.device, services.pauses, configuration, *services.layout,
                [&](Pedal pedal, const PedalFailure& failure) { ShowFailure(services, configuration, pedal, failure); });
        }

        if (OpenPanelDevice(services.device) == kNoDevice) {
            if (services.messages.Show(RetryQuestion(kDeviceMissingRetryText)) == MessageAnswer::Yes) continue;
            return;
        }
        if (!result.AllWrittenOrRefused()) {
            if (services.messages.Show(RetryQuestion(kSettingFailedRetryText)) == MessageAnswer::Yes) continue;
            return;
        }
        // A refused pedal has had its own message, and nothing was written; writing again cannot
        // change that.
        if (result.AnyRefused()) return;
        services.messages.Show(PlainMessage(kSettingDoneText, kSettingDoneCaption));
        return;
    }
}

}  // namespace kelvora
