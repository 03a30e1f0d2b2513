/*
 * Writes the panel's configuration to the foot switch while holding the device lock, and repeats
 * the whole round as long as the user answers Yes. Each round reads the controls, takes the lock,
 * writes, releases the lock and then judges the result. The status line carries messages between
 * these steps, so each function that overwrites it first saves the text it may have to put back.
 */
#include "panel/Commit.h"

#include <memory>
#include <optional>

#include "device/DeviceLock.h"
#include "keys/TextCase.h"
#include "panel/ControlIds.h"
#include "panel/PedalSlot.h"
#include "protocol/CommitMessages.h"
#include "protocol/Texts.h"
#include "protocol/Transfer.h"

namespace kelvora {

namespace {

// The box a pedal's failure shows while the commit goes on.
void ShowFailure(PanelServices& services, const Configuration& configuration, Pedal pedal,
                 const PedalFailure& failure)
{
    // The slots and the configuration are indexed alike, so one index finds both. A failure
    // without a text shows no box.
    const PedalSlot& slot = kPedalSlots[IndexOf(pedal)];
    if (const std::optional<std::string> text = WriteFailureText(pedal, failure, configuration[IndexOf(pedal)],
                                                                 *services.layout, services.controls.GetText(slot.key)))
        services.messages.Show(PlainMessage(*text));
}

}  // namespace

// Returns null with `error` filled in when the lock cannot be had; asking the user is left to the
// caller.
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

// Returns null only once the user declines to try again, so callers need no message of their own.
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
    // Kept for a later success. If a first round writes only some pedals, the status names them;
    // once a retry writes them all, this text returns, or an empty one if it was itself such a
    // list.
    const std::string statusBefore = services.controls.GetText(IDC_STATUS);
    while (true) {
        const Configuration configuration = ReadPanelConfiguration(services.controls);
        WriteResult result;
        {
            // The lock lives only in this block, so it is free again before the user is asked
            // about a retry.
            const std::unique_ptr<DeviceLock> lock = TakePanelLockOrAsk(services);
            if (!lock) return;
            result = WriteConfiguration(
                services.device, services.pauses, configuration, *services.layout,
                [&](Pedal pedal, const PedalFailure& failure) { ShowFailure(services, configuration, pedal, failure); });
        }

        const CommitEnd end = EndOfCommit(result, OpenPanelDevice(services.device) != kNoDevice);
        // Which pedals went out stays in view while the user decides, and after, until a commit
        // writes them all.
        if (const std::optional<std::string> written = WrittenPedalsText(result))
            services.controls.SetText(IDC_STATUS, *written);
        else if (end == CommitEnd::Done && IsWrittenPedalsText(services.controls.GetText(IDC_STATUS)))
            services.controls.SetText(IDC_STATUS, IsWrittenPedalsText(statusBefore) ? "" : statusBefore);
        // Yes starts a full round: the controls are read anew and the entire configuration is
        // written, not just the pedals that failed.
        if (AsksToRetry(end)) {
            if (services.messages.Show(RetryQuestion(EndText(end))) == MessageAnswer::Yes) continue;
            return;
        }
        if (end == CommitEnd::Done) services.messages.Show(PlainMessage(EndText(end), kSettingDoneCaption));
        return;
    }
}

}  // namespace kelvora
