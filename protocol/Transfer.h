#pragma once
// Writing a whole configuration into the foot switch and reading it back: the report sequences,
// their pauses and their failures. The panel's OK and Return and the command line all use these.
//
// Each pedal's operation opens the device afresh through OpenPanelDevice, so the routines work on
// g_deviceHandle like every other operation of the program's main thread. Failures are reported
// to a callback at the moment they happen (the panel shows its boxes there), and in the result.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <string_view>

#include "device/DeviceLink.h"
#include "protocol/Configuration.h"
#include "protocol/Pause.h"

namespace kelvora {

struct PedalFailure {
    enum class Kind {
        NoDevice,     // the device could not be opened
        WriteFailed,  // a report did not go out; nothing more of the pedal was sent
        Refused,      // the record cannot hold the setting; nothing of the pedal was sent
        ReadFailed,   // the request could not be sent, or a report of the answer did not come
    };
    Kind kind;
    Refusal refusal = Refusal::None;  // with Refused
    int reportNumber = 0;             // with ReadFailed: 1 for the answer's first report
    std::uint8_t recordLength = 0;    // with ReadFailed: the length byte of the answer, 0 before it

    bool operator==(const PedalFailure&) const = default;
};

using FailureCallback = std::function<void(Pedal, const PedalFailure&)>;

// Writes one pedal's key/mouse record: opens the device (a missing device is a failure, and
// nothing is sent), the begin report first when the pedal is LEFT, then the header and the
// record. True when everything went out.
bool WriteKeyMouseRecord(DeviceLink& device, Pauser& pauses, Pedal pedal, const KeyMouseChoice& choice,
                         const FailureCallback& onFailure);
// The same for a string record, typed on `layout`. An empty text writes nothing and succeeds. A
// refused setting is reported after the begin report (LEFT) and before the header.
bool WriteStringRecord(DeviceLink& device, Pauser& pauses, Pedal pedal, std::string_view text,
                       const KeyboardLayout& layout, const FailureCallback& onFailure);

struct WriteResult {
    std::array<std::optional<PedalFailure>, 3> failures;  // per pedal; empty when written

    bool AllWritten() const;
    // A pedal's setting was refused: then nothing at all was written.
    bool AnyRefused() const;
    // Every pedal was written but those the record could not hold: writing again cannot help.
    bool AllWrittenOrRefused() const;
};

// Checks every pedal's setting first: when one is refused, each refused pedal is reported and
// nothing is sent. Otherwise LEFT, MIDDLE, RIGHT, each by its writer; a pedal that fails does not
// stop the next. SIGINT, SIGTERM and SIGHUP wait until the last pedal has gone out (SignalHold).
// The caller holds the foot switch's DeviceLock.
WriteResult WriteConfiguration(DeviceLink& device, Pauser& pauses, const Configuration& configuration,
                               const KeyboardLayout& layout, const FailureCallback& onFailure = {});

// Writes whole records as they are, LEFT, MIDDLE, RIGHT, as WriteConfiguration does once it has
// checked the settings: for records known to be right already, such as a pedal kept byte for byte
// as it was read. Each must be a whole record (its first byte its length). The caller holds the
// foot switch's DeviceLock.
WriteResult WriteRecords(DeviceLink& device, Pauser& pauses, const StoredRecords& records,
                         const FailureCallback& onFailure = {});

struct PedalReading {
    std::optional<PedalFailure> failure;  // NoDevice or ReadFailed
    PedalState state;                     // what the answer shows, when there is no failure
    std::vector<std::uint8_t> record;     // the stored record the answer carried (RecordOfAnswer)
};

// What one read-back has seen of the device's answers so far, carried from pedal to pedal.
struct AnswerWatch {
    // A read failed, or input came that no request asked for, so an answer may still come and
    // be taken for a later pedal's: from then on a pedal's answer is believed only when it comes
    // twice alike (the answers carry no pedal number to tell them apart).
    bool lateAnswerPossible = false;
};

// Asks the device for one pedal's record and decodes the answer for `layout`. Input left over
// from before is dropped before the request, and every report of the answer is checked: its
// length, its report id, and that its first byte can be a record's length (at least 2; 8 for a
// key/mouse action type). A report that fails a check fails the pedal as a report that did not
// come does; nothing of the answer is shown then.
PedalReading ReadPedal(DeviceLink& device, Pedal pedal, const KeyboardLayout& layout, AnswerWatch& watch);
PedalReading ReadPedal(DeviceLink& device, Pedal pedal, const KeyboardLayout& layout);

struct ConfigurationReading {
    std::array<PedalReading, kPedalCount> pedals;

    bool AllRead() const;
    // The settings that writing would need to store what was read.
    Configuration Settings() const;
};

ConfigurationReading ReadConfiguration(DeviceLink& device, const KeyboardLayout& layout);

}  // namespace kelvora
