#pragma once
// Watching what the pedals send: the foot switch's keyboard and mouse interfaces read as they
// come and turned into events named after the pedals (protocol/PedalEvents.h). `kelvoractl watch`
// and the panel's "Test pedals…" box both run one.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceLink.h"
#include "device/DeviceLock.h"
#include "device/PedalInput.h"
#include "protocol/Configuration.h"
#include "protocol/PedalEvents.h"

namespace kelvora {

// The watch's time in milliseconds, from any start on a steady clock; tests give their own.
using WatchClock = std::function<std::int64_t()>;

class PedalWatch {
public:
    // Opens the input interfaces of the foot switch `link` opens, and reads its records to name
    // the pedals by. Null, with `error` set, when the interfaces cannot be opened. Records that
    // cannot be read leave every event unnamed, and `warning` says so. Keys are named and typed
    // text read as `layout` types them; it must outlive the watch.
    static std::unique_ptr<PedalWatch> Start(DeviceLink& link, const KeyboardLayout& layout, PedalInputError* error,
                                             std::string* warning);
    // For tests: a given input and configuration.
    PedalWatch(std::unique_ptr<PedalInput> input, const Configuration& configuration, const KeyboardLayout& layout);
    PedalWatch(std::unique_ptr<PedalInput> input, const StoredRecords& records,
               const KeyboardLayout& layout, WatchClock clock = {});

    // Waits up to `timeoutMs` for reports and gives the events that are complete by then, or
    // sooner, as soon as there are some (a typed text once the typing gap after it has passed,
    // however long `timeoutMs`); with 0 it reads what is waiting and does not wait.
    // `gone` is set when the foot switch went away.
    std::vector<PedalEvent> Poll(int timeoutMs, bool* gone);
    // Reads the pedals' records again (another program may have changed them since Start) and
    // names `events` by them; the caller holds the foot switch's lock. False, with the names
    // left as they were, when they cannot be read.
    bool ReadNamesAgain(DeviceLink& link, std::vector<PedalEvent>& events);
    // What is still waiting (a text typed a moment ago), at the end of the watch.
    std::vector<PedalEvent> Finish();

    const std::vector<PedalInputInterface>& Interfaces() const { return input_->Interfaces(); }

private:
    std::int64_t NowMs() const;
    void Named(std::vector<PedalEvent>& events, std::vector<PedalEvent>& into) const;

    std::unique_ptr<PedalInput> input_;
    const KeyboardLayout* layout_;
    std::vector<InterfaceReader> readers_;
    PedalEventDecoder decoder_;
    PedalEventNamer namer_;
    WatchClock clock_;
};

// Takes the foot switch's lock: null, with the reason, when it cannot.
using TakeLockFn = std::function<std::unique_ptr<DeviceLock>(std::string* error)>;

// The watch as the front ends run it (kelvoractl watch, the "Test pedals…" box): the records are
// read under the foot switch's lock at the start, and the watch then only listens, leaving the
// foot switch to other programs. An event that no pedal's action sends may come from an action
// set since (by kelvoractl set in a terminal, or the panel): the records are then read again, at
// most once each kReadNamesAgainAfter, and only when no other program holds the foot switch, so
// that the watch never waits and never keeps it busy (two pedals with one action leave events
// unnamed whatever is read).
class FootSwitchWatch {
public:
    static constexpr std::chrono::seconds kReadNamesAgainAfter{1};

    // Takes the lock with `takeLock` and starts a PedalWatch under it. Null, with `error` set,
    // when the lock or the input interfaces cannot be had (a failed lock is of kind CannotOpen).
    // `warning` as PedalWatch::Start. `link` and `layout` must outlive the watch.
    static std::unique_ptr<FootSwitchWatch> Start(DeviceLink& link, const KeyboardLayout& layout,
                                                  const TakeLockFn& takeLock, PedalInputError* error,
                                                  std::string* warning);
    FootSwitchWatch(DeviceLink& link, std::unique_ptr<PedalWatch> watch);

    // PedalWatch::Poll, with the events named again as said above.
    std::vector<PedalEvent> Poll(int timeoutMs, bool* gone);
    std::vector<PedalEvent> Finish() { return watch_->Finish(); }
    const std::vector<PedalInputInterface>& Interfaces() const { return watch_->Interfaces(); }

private:
    DeviceLink& link_;
    std::unique_ptr<PedalWatch> watch_;
    std::chrono::steady_clock::time_point lastNamesRead_{};  // the first unnamed event reads at once
};

}  // namespace kelvora
