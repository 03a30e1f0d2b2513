/*
 * Writes the panel's settings to the foot switch, one pedal after another, and tells the user how
 * it went. OnCommit sends each slot to the string writer when its string field holds text,
 * otherwise to the key and mouse writer. Either one opens the device and has a PedalSender send
 * the begin report where due, then the record's header, then its data. Their results are gathered
 * into one outcome, and a retry repeats the whole round.
 */
#include "protocol/Commit.h"

#include <algorithm>
#include <vector>

#include "keys/Utf8.h"
#include "protocol/Records.h"
#include "protocol/Texts.h"

namespace kelvora {

namespace {

// Milliseconds to wait after a report that was written; a failed write ends without a pause.
constexpr int kPauseAfterBegin = 35;
constexpr int kPauseAfterReport = 10;

// Sends one pedal's reports in order, each followed by its pause. Stops at the first failed
// write, shows the failure and sends nothing more.
class PedalSender {
public:
    // The report length is asked once per pedal and used for each write. The services are held by
    // reference and must outlive the sender.
    PedalSender(PanelServices& services, DeviceHandle handle)
        : services_(services), handle_(handle),
          length_(BoundedReportLength(services.device.GetOutputReportLength(handle)))
    {
    }

    bool Send(const OutputReport& report, int pauseMs)
    {
        std::uint32_t count = 0;
        if (!services_.device.WriteReport(handle_, report.data(), length_, &count)) {
            services_.messages.Show(PlainMessage(kWriteFailureText));
            return false;
        }
        services_.pauses.Pause(pauseMs);
        return true;
    }

    bool SendAll(const std::vector<OutputReport>& reports)
    {
        return std::all_of(reports.begin(), reports.end(),
                           [this](const OutputReport& report) { return Send(report, kPauseAfterReport); });
    }

    // The begin report opens every commit and goes out with the LEFT pedal only.
    bool SendBeginIfFirst(const PedalSlot& slot)
    {
        return slot.pedal != Pedal::Left || Send(BeginReport(), kPauseAfterBegin);
    }

private:
    PanelServices& services_;
    DeviceHandle handle_;
    std::uint16_t length_;
};

// The key is taken from the text of slot.vk, not from the displayed name. longPress is not filled
// in here: long is what a key without single gets.
KeyMouseChoice ReadKeyMouseChoice(const PanelControls& panel, const PedalSlot& slot)
{
    KeyMouseChoice choice;
    choice.alt = panel.IsChecked(slot.alt);
    choice.ctrl = panel.IsChecked(slot.ctrl);
    choice.shift = panel.IsChecked(slot.shift);
    choice.windows = panel.IsChecked(slot.win);
    choice.mouseLeft = panel.IsChecked(slot.mouseLeft);
    choice.mouseRight = panel.IsChecked(slot.mouseRight);
    choice.singlePress = panel.IsChecked(slot.singlePress);
    choice.virtualKeyText = panel.GetText(slot.vk);
    return choice;
}

MessageAnswer AskRetry(PanelServices& services, std::string_view text)
{
    return services.messages.Show(RetryQuestion(text));
}

}  // namespace

// A device that does not open is reported only by the return value; OnCommit tries to open it
// again after the round and asks the user then.
bool WriteKeyMouseRecord(PanelServices& services, const PedalSlot& slot)
{
    const DeviceHandle handle = OpenPanelDevice(services.device);
    if (handle == kNoDevice) return false;
    PedalSender sender(services, handle);
    if (!sender.SendBeginIfFirst(slot)) return false;
    if (!sender.Send(RecordHeaderReport(kKeyMouseRecordLength, slot.number), kPauseAfterReport)) return false;
    const KeyMouseRecordBytes record = KeyMouseRecord(ReadKeyMouseChoice(services.controls, slot));
    return sender.SendAll(DataReports(record));
}

bool WriteStringRecord(PanelServices& services, const PedalSlot& slot)
{
    const std::u32string characters = DecodeUtf8(services.controls.GetText(slot.string));
    if (characters.empty()) return true;
    const DeviceHandle handle = OpenPanelDevice(services.device);
    if (handle == kNoDevice) {
        services.messages.Show(PlainMessage(kOpenFailureText));
        return false;
    }
    PedalSender sender(services, handle);
    // The begin report goes out before the length check, so a left string that is refused still
    // opens the commit for the other pedals.
    if (!sender.SendBeginIfFirst(slot)) return false;
    // A string that does not fit is refused before anything of the pedal goes out, so the device
    // never holds a header without its record.
    if (characters.size() > kMaxStringLength) {
        services.messages.Show(PlainMessage(TextsOf(slot).stringTooLong));
        return false;
    }
    const std::vector<std::uint8_t> record = StringRecord(characters);
    if (!sender.Send(RecordHeaderReport(static_cast<std::uint8_t>(record.size()), slot.number),
                     kPauseAfterReport))
        return false;
    return sender.SendAll(DataReports(record));
}

void OnCommit(PanelServices& services)
{
    while (true) {
        bool everyPedalWritten = true;
        for (const PedalSlot& slot : kPedalSlots) {
            const bool written = services.controls.GetText(slot.string).empty()
                                     ? WriteKeyMouseRecord(services, slot)
                                     : WriteStringRecord(services, slot);
            // The write has already run by now, so one failed pedal does not keep the ones after
            // it from being tried.
            everyPedalWritten = everyPedalWritten && written;
        }

        // Tested before the write results, so a missing device, which can also fail the writes,
        // leads to one question and not two. Yes writes all pedals again, including those that
        // succeeded.
        if (OpenPanelDevice(services.device) == kNoDevice) {
            if (AskRetry(services, kDeviceMissingRetryText) == MessageAnswer::Yes) continue;
            return;
        }
        if (!everyPedalWritten) {
            if (AskRetry(services, kSettingFailedRetryText) == MessageAnswer::Yes) continue;
            return;
        }
        services.messages.Show(PlainMessage(kSettingDoneText, kSettingDoneCaption));
        return;
    }
}

}  // namespace kelvora
