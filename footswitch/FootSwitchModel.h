#pragma once
// The foot switch as a model: what it stores, how it answers the host's reports, and how soon it
// takes the next report. Pure: payloads in, payloads out, no I/O, so that every program that plays
// the device (the emulated foot switch, the virtual one, the browser's stand-in) shares it.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "footswitch/Commands.h"

namespace kelvora {

using Payload = std::array<std::uint8_t, 8>;
inline constexpr std::size_t kMaxRecordBytes = 40;  // what a pedal can store

class FootSwitchDevice {
public:
    FootSwitchDevice();

    // One output report's payload from the host. Returns the input payloads it answers with
    // (the stored record in 8-byte pieces after a read request; nothing otherwise).
    // A record is stored when its last piece arrives, and only when its first byte is its
    // length; headers for other pedals than 1 to 3, of length 0 or above kMaxRecordBytes, are
    // ignored, and a new command drops an unfinished record.
    std::vector<Payload> HandleOutput(const Payload& payload);
    // True when the last payload completed a record that could not be kept (keepRecords said
    // no): the pedal still holds what it held before, and the report has failed.
    bool LastRecordLost() const { return lastRecordLost_; }

    const StoredRecords& Records() const { return records_; }
    void SetRecord(int pedalNumber, std::vector<std::uint8_t> record);
    void SetRecords(const StoredRecords& records) { records_ = records; }

    // Called when a record has arrived completely, with every pedal's record as it would then
    // be. Returns false when they cannot be kept (a state file that cannot be saved): the new
    // record is then dropped, as a device drops one that its memory refuses.
    std::function<bool(const StoredRecords&)> keepRecords;

private:
    void DropPending();
    std::vector<Payload> Answer(int pedalNumber) const;

    StoredRecords records_;
    int pendingPedal_ = 0;  // 0: no record under way
    std::size_t pendingLength_ = 0;
    std::vector<std::uint8_t> pending_;
    bool lastRecordLost_ = false;
};

// The time a strict foot switch needs between reports (kPauseAfterBegin, kPauseAfterReport),
// while it stores what came. A read request needs
// none: the host waits for its answer anyway. A report that comes sooner is refused, as a busy
// device drops it; the host must pause, and this is what tells whether it did.
class ReportPacing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kAfterBegin{kPauseAfterBegin};
    static constexpr std::chrono::milliseconds kAfterReport{kPauseAfterReport};

    // `slack`: how much sooner than needed a report may be seen and still be taken, where the
    // time a report is seen trails the time it was sent by a varying delay (a process reading
    // the kernel's events).
    explicit ReportPacing(std::chrono::milliseconds slack = std::chrono::milliseconds(0)) : slack_(slack) {}

    // The least time the device needs after taking `payload` before it takes the next report.
    static std::chrono::milliseconds GapAfter(const Payload& payload);
    // True when a report arriving at `at` is taken. A refused report leaves the pacing as it was:
    // the next one is measured from the last report taken.
    bool Take(const Payload& payload, Clock::time_point at);

private:
    std::chrono::milliseconds slack_;
    std::optional<Clock::time_point> lastTaken_;
    std::chrono::milliseconds gap_{0};
};

}  // namespace kelvora
