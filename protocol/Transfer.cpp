#include "protocol/Transfer.h"

#include <algorithm>
#include <vector>

#include "support/SignalHold.h"
#include "keys/Utf8.h"
#include "protocol/Records.h"

namespace kelvora {

namespace {

// Sends one pedal's reports in order, each followed by its pause, and stops at the first failed
// write.
class PedalSender {
public:
    PedalSender(DeviceLink& device, Pauser& pauses, DeviceHandle handle)
        : device_(device), pauses_(pauses), handle_(handle),
          length_(BoundedReportLength(device.GetOutputReportLength(handle)))
    {
    }

    bool Send(const OutputReport& report, int pauseMs)
    {
        std::uint32_t count = 0;
        if (!device_.WriteReport(handle_, report.data(), length_, &count)) return false;
        pauses_.Pause(pauseMs);
        return true;
    }

    bool SendRecord(Pedal pedal, const std::vector<std::uint8_t>& record)
    {
        if (!Send(RecordHeaderReport(static_cast<std::uint8_t>(record.size()), PedalNumber(pedal)),
                  kPauseAfterReport))
            return false;
        const std::vector<OutputReport> pieces = DataReports(record);
        return std::all_of(pieces.begin(), pieces.end(),
                           [this](const OutputReport& piece) { return Send(piece, kPauseAfterReport); });
    }

    // The begin report opens every commit and goes out with the LEFT pedal only.
    bool SendBeginIfFirst(Pedal pedal) { return pedal != Pedal::Left || Send(BeginReport(), kPauseAfterBegin); }

private:
    DeviceLink& device_;
    Pauser& pauses_;
    DeviceHandle handle_;
    std::uint16_t length_;
};

// Opens the device, sends the begin report for LEFT, and then the record unless `refusal` says
// the setting has none.
bool SendPedal(DeviceLink& device, Pauser& pauses, Pedal pedal, Refusal refusal,
               const std::vector<std::uint8_t>& record, const FailureCallback& onFailure)
{
    const auto fail = [&](PedalFailure failure) {
        if (onFailure) onFailure(pedal, failure);
        return false;
    };
    const DeviceHandle handle = OpenPanelDevice(device);
    if (handle == kNoDevice) return fail({PedalFailure::Kind::NoDevice});
    PedalSender sender(device, pauses, handle);
    if (!sender.SendBeginIfFirst(pedal)) return fail({PedalFailure::Kind::WriteFailed});
    // A setting the record cannot hold is refused before anything of the pedal goes out, so the
    // device never holds a header without its record, nor a record that differs from the setting.
    if (refusal != Refusal::None) return fail({PedalFailure::Kind::Refused, refusal});
    if (!sender.SendRecord(pedal, record)) return fail({PedalFailure::Kind::WriteFailed});
    return true;
}

bool WritePedal(DeviceLink& device, Pauser& pauses, Pedal pedal, const PedalSetting& setting,
                const KeyboardLayout& layout, const FailureCallback& onFailure)
{
    const Refusal refusal = CheckSetting(setting, layout);
    return SendPedal(device, pauses, pedal, refusal,
                     refusal == Refusal::None ? RecordOf(setting, layout) : std::vector<std::uint8_t>{}, onFailure);
}

// A failure callback that notes each failure in `result` and passes it on to `onFailure`.
FailureCallback NotingIn(WriteResult& result, const FailureCallback& onFailure)
{
    return [&result, &onFailure](Pedal failed, const PedalFailure& failure) {
        result.failures[IndexOf(failed)] = failure;
        if (onFailure) onFailure(failed, failure);
    };
}

}  // namespace

bool WriteKeyMouseRecord(DeviceLink& device, Pauser& pauses, Pedal pedal, const KeyMouseChoice& choice,
                         const FailureCallback& onFailure)
{
    return WritePedal(device, pauses, pedal, PedalSetting{choice, {}}, UsLayout(), onFailure);  // keys are positions
}

bool WriteStringRecord(DeviceLink& device, Pauser& pauses, Pedal pedal, std::string_view text,
                       const KeyboardLayout& layout, const FailureCallback& onFailure)
{
    if (text.empty()) return true;
    return WritePedal(device, pauses, pedal, PedalSetting{{}, std::string(text)}, layout, onFailure);
}

bool WriteResult::AllWritten() const
{
    return std::none_of(failures.begin(), failures.end(), [](const auto& f) { return f.has_value(); });
}

bool WriteResult::AnyRefused() const
{
    return std::any_of(failures.begin(), failures.end(),
                       [](const auto& f) { return f && f->kind == PedalFailure::Kind::Refused; });
}

bool WriteResult::AllWrittenOrRefused() const
{
    return std::all_of(failures.begin(), failures.end(),
                       [](const auto& f) { return !f || f->kind == PedalFailure::Kind::Refused; });
}

WriteResult WriteConfiguration(DeviceLink& device, Pauser& pauses, const Configuration& configuration,
                               const KeyboardLayout& layout, const FailureCallback& onFailure)
{
    WriteResult result;
    const FailureCallback record = NotingIn(result, onFailure);
    // Every pedal is checked before the begin report: the foot switch gets the whole
    // configuration or nothing of it.
    for (Pedal pedal : kPedals) {
        if (const Refusal refusal = CheckSetting(configuration[IndexOf(pedal)], layout); refusal != Refusal::None)
            record(pedal, PedalFailure{PedalFailure::Kind::Refused, refusal});
    }
    if (result.AnyRefused()) return result;

    const SignalHold wholeWrite;  // Ctrl+C and the like wait until the last pedal is out
    for (Pedal pedal : kPedals) WritePedal(device, pauses, pedal, configuration[IndexOf(pedal)], layout, record);
    return result;
}

WriteResult WriteRecords(DeviceLink& device, Pauser& pauses, const StoredRecords& records,
                         const FailureCallback& onFailure)
{
    WriteResult result;
    const FailureCallback record = NotingIn(result, onFailure);
    const SignalHold wholeWrite;  // Ctrl+C and the like wait until the last pedal is out
    for (Pedal pedal : kPedals) SendPedal(device, pauses, pedal, Refusal::None, records[IndexOf(pedal)], record);
    return result;
}

namespace {

// Whether one report of an answer can be believed: the input report length the device gave
// (not shorter, not longer), report id 0, and for the first report a length byte that a record
// of its action type can have.
bool ReportBelievable(const OutputReport& report, std::uint32_t count, std::uint16_t inputLength, bool first)
{
    if (count != inputLength || report[0] != 0) return false;
    if (!first) return true;
    const std::uint8_t length = report[1];
    const std::uint8_t type = report[2];
    constexpr std::uint8_t kKeyMouseTypes[] = {ACTION_NONE, ACTION_KEY, ACTION_KEY_SINGLE, ACTION_MOUSE, ACTION_COMBO};
    const bool keyMouse = std::find(std::begin(kKeyMouseTypes), std::end(kKeyMouseTypes), type) != std::end(kKeyMouseTypes);
    return keyMouse ? length == kKeyMouseRecordLength : length >= 2;  // its length and its type at least
}

// One request and its whole answer; a failure names the report that was missing or not believed.
struct Asked {
    std::optional<PedalFailure> failure;
    std::vector<OutputReport> answer;
};

Asked AskOnce(DeviceLink& device, DeviceHandle handle, Pedal pedal, AnswerWatch& watch)
{
    const std::uint16_t inputLength = BoundedReportLength(device.GetInputReportLength(handle));
    const std::uint16_t outputLength = BoundedReportLength(device.GetOutputReportLength(handle));
    Asked asked;
    // Whatever came before this request (the rest of an earlier answer, an answer that came too
    // late) answers something else; a device that sends such input may send more of it after
    // the request, so from then on answers must come twice alike.
    if (device.DiscardInput(handle)) watch.lateAnswerPossible = true;
    OutputReport buffer = ReadRequestReport(PedalNumber(pedal));
    std::uint32_t count = 0;
    // A request that never reached the device has no answer to wait for: it fails as the
    // answer's read would, at once rather than after the read timeout.
    const bool sent = device.WriteReport(handle, buffer.data(), outputLength, &count);
    buffer.fill(0);
    if (!sent || !device.ReadReport(handle, buffer.data(), inputLength, &count) ||
        !ReportBelievable(buffer, count, inputLength, true)) {
        asked.failure = PedalFailure{PedalFailure::Kind::ReadFailed, Refusal::None, 1, 0};
        return asked;
    }
    asked.answer.push_back(buffer);
    const int further = FurtherReportCount(buffer);
    const std::uint8_t recordLength = buffer[1];
    for (int i = 0; i < further; ++i) {
        buffer.fill(0);
        if (!device.ReadReport(handle, buffer.data(), inputLength, &count) ||
            !ReportBelievable(buffer, count, inputLength, false)) {
            asked.failure = PedalFailure{PedalFailure::Kind::ReadFailed, Refusal::None, i + 2, recordLength};
            return asked;
        }
        asked.answer.push_back(buffer);
    }
    return asked;
}

}  // namespace

PedalReading ReadPedal(DeviceLink& device, Pedal pedal, const KeyboardLayout& layout, AnswerWatch& watch)
{
    PedalReading reading;
    const DeviceHandle handle = OpenPanelDevice(device);
    if (handle == kNoDevice) {
        reading.failure = PedalFailure{PedalFailure::Kind::NoDevice};
        return reading;
    }
    Asked asked = AskOnce(device, handle, pedal, watch);
    if (!asked.failure && watch.lateAnswerPossible) {
        // The answer may be an earlier pedal's that came late: asked again, a device that answers
        // behind gives this pedal's own now, and only two alike are believed.
        const Asked again = AskOnce(device, handle, pedal, watch);
        if (again.failure)
            asked = again;
        else if (again.answer != asked.answer)
            asked.failure = PedalFailure{PedalFailure::Kind::ReadFailed, Refusal::None, 1, 0};
    }
    if (asked.failure) {
        watch.lateAnswerPossible = true;
        reading.failure = asked.failure;
        return reading;
    }
    reading.record = RecordOfAnswer(asked.answer);
    reading.state = ShownState(DecodeAnswer(asked.answer, layout), reading.record, layout);
    return reading;
}

PedalReading ReadPedal(DeviceLink& device, Pedal pedal, const KeyboardLayout& layout)
{
    AnswerWatch watch;
    return ReadPedal(device, pedal, layout, watch);
}

bool ConfigurationReading::AllRead() const
{
    return std::none_of(pedals.begin(), pedals.end(), [](const PedalReading& r) { return r.failure.has_value(); });
}

Configuration ConfigurationReading::Settings() const
{
    Configuration configuration;
    for (Pedal pedal : kPedals) configuration[IndexOf(pedal)] = SettingOfState(pedals[IndexOf(pedal)].state);
    return configuration;
}

ConfigurationReading ReadConfiguration(DeviceLink& device, const KeyboardLayout& layout)
{
    ConfigurationReading reading;
    AnswerWatch watch;
    for (Pedal pedal : kPedals) reading.pedals[IndexOf(pedal)] = ReadPedal(device, pedal, layout, watch);
    return reading;
}

}  // namespace kelvora
