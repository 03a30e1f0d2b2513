/*
 * Turns raw input reports into events that carry a pedal. Each report goes through the reader of
 * its interface into one shared decoder, and events that are complete pass the namer on their way
 * out. Start opens the input and reads the records once, Poll is then called again and again, and
 * Finish empties the decoder at the end. FootSwitchWatch wraps this with locking: it holds the
 * lock while records are read, not while it polls, and reads them again when an event finds no
 * pedal.
 */
#include "protocol/PedalWatch.h"

#include <algorithm>

#include "protocol/Transfer.h"

namespace kelvora {

namespace {

// The records as the foot switch holds them, read afresh: the pedals are named by exactly what
// they store, also records that no setting of ours writes.
std::optional<StoredRecords> ReadRecords(DeviceLink& link, const KeyboardLayout& layout)
{
    const ConfigurationReading reading = ReadConfiguration(link, layout);
    ReleasePanelDevice(link);
    // One pedal that could not be read discards them all, so names never rest on a mix of real and
    // blank records. The release above comes first so that it happens on this path too.
    if (!reading.AllRead()) return std::nullopt;
    StoredRecords records;
    for (Pedal pedal : kPedals) records[IndexOf(pedal)] = reading.pedals[IndexOf(pedal)].record;
    return records;
}

}  // namespace

std::unique_ptr<PedalWatch> PedalWatch::Start(DeviceLink& link, const KeyboardLayout& layout, PedalInputError* error,
                                              std::string* warning)
{
    std::unique_ptr<PedalInput> input = link.OpenPedalInput(error);
    if (!input) return nullptr;
    const auto records = ReadRecords(link, layout);
    if (!records && warning != nullptr) {
        *warning = "the pedals' settings could not be read; events are not named after pedals";
    }
    // Unread records cost only the names: blank ones stand in and the watch still runs.
    return std::make_unique<PedalWatch>(std::move(input), records.value_or(StoredRecords{}),
                                        layout);
}

PedalWatch::PedalWatch(std::unique_ptr<PedalInput> input, const Configuration& configuration,
                       const KeyboardLayout& layout)
    : PedalWatch(std::move(input), RecordsOf(configuration, layout), layout)
{
}

PedalWatch::PedalWatch(std::unique_ptr<PedalInput> input, const StoredRecords& records,
                       const KeyboardLayout& layout, WatchClock clock)
    : input_(std::move(input)), layout_(&layout), decoder_(layout), namer_(records, layout), clock_(std::move(clock))
{
    if (!clock_) {
        // The start is captured once, when the clock is made, so times count up from about 0 and a
        // change of the system time does not move them.
        clock_ = [start = std::chrono::steady_clock::now()] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
                .count();
        };
    }
    // readers_ keeps the order of Interfaces(), because Poll picks the reader by the index that
    // Read gives.
    for (const PedalInputInterface& interface : input_->Interfaces()) {
        readers_.emplace_back(interface.kind, ParseReportDescriptor(interface.descriptor));
    }
}

std::int64_t PedalWatch::NowMs() const
{
    return clock_();
}

// Moves the events out of `events`, which is of no use afterwards, and appends them, so events
// that came due stay ahead of those fed later in the same round.
void PedalWatch::Named(std::vector<PedalEvent>& events, std::vector<PedalEvent>& into) const
{
    for (PedalEvent& event : events) {
        namer_.Name(event);
        into.push_back(std::move(event));
    }
}

std::vector<PedalEvent> PedalWatch::Poll(int timeoutMs, bool* gone)
{
    std::vector<PedalEvent> events;
    const std::int64_t until = NowMs() + timeoutMs;
    while (true) {
        std::int64_t now = NowMs();
        std::vector<PedalEvent> due = decoder_.Tick(now);
        Named(due, events);
        std::int64_t wait = until - now;
        // The wait ends at the decoder's deadline if that is sooner. With until 6000, now 5000 and
        // a deadline at 5300 it is 300 ms; if nothing arrives, the next round's Tick can then give
        // out the finished text.
        if (const std::optional<std::int64_t> deadline = decoder_.Deadline()) wait = std::min(wait, *deadline - now);
        // Events that came due go out now: the reports already waiting are read with them, and
        // nothing more is waited for.
        if (!events.empty()) wait = 0;
        std::size_t which = 0;
        std::vector<std::uint8_t> bytes;
        // The wait is negative once the end or the deadline has passed; the max makes that a read
        // without waiting.
        const int got = input_->Read(which, bytes, static_cast<int>(std::max<std::int64_t>(wait, 0)));
        // Events that came due in this round are still returned. `gone` is never set to false
        // here, so the caller clears it before the call.
        if (got < 0) {
            *gone = true;
            return events;
        }
        if (got > 0 && which < readers_.size()) {
            // The time is taken anew, since the read may have waited long after `now`.
            std::vector<PedalEvent> fed = readers_[which].Feed(decoder_, bytes, NowMs());
            Named(fed, events);
        }
        // Events are handed out as soon as there are some, so that the lines appear live. When
        // the time is up, the reports already waiting are still read: a caller that polls
        // without waiting gets a whole typed text at once, not one report per call.
        if (!events.empty() || (got == 0 && NowMs() >= until)) return events;
    }
}

bool PedalWatch::ReadNamesAgain(DeviceLink& link, std::vector<PedalEvent>& events)
{
    const auto records = ReadRecords(link, *layout_);
    if (!records) return false;
    // Only the namer is replaced, and only after a full read; the decoder keeps a text that is
    // still being typed.
    namer_ = PedalEventNamer(*records, *layout_);
    for (PedalEvent& event : events) namer_.Name(event);
    return true;
}

std::vector<PedalEvent> PedalWatch::Finish()
{
    std::vector<PedalEvent> events;
    std::vector<PedalEvent> left = decoder_.Flush();
    Named(left, events);
    return events;
}

std::unique_ptr<FootSwitchWatch> FootSwitchWatch::Start(DeviceLink& link, const KeyboardLayout& layout,
                                                        const TakeLockFn& takeLock, PedalInputError* error,
                                                        std::string* warning)
{
    std::unique_ptr<PedalWatch> watch;
    {
        std::string lockError;
        // The lock lives only in this block, so it is given back before the watch is handed out.
        const std::unique_ptr<DeviceLock> lock = takeLock(&lockError);
        if (!lock) {
            *error = {PedalInputError::Kind::CannotOpen, lockError};
            return nullptr;
        }
        watch = PedalWatch::Start(link, layout, error, warning);
    }
    if (!watch) return nullptr;
    return std::make_unique<FootSwitchWatch>(link, std::move(watch));
}

FootSwitchWatch::FootSwitchWatch(DeviceLink& link, std::unique_ptr<PedalWatch> watch)
    : link_(link), watch_(std::move(watch))
{
}

std::vector<PedalEvent> FootSwitchWatch::Poll(int timeoutMs, bool* gone)
{
    std::vector<PedalEvent> events = watch_->Poll(timeoutMs, gone);
    const bool unnamed = std::any_of(events.begin(), events.end(), [](const PedalEvent& e) { return !e.pedal; });
    const auto now = std::chrono::steady_clock::now();
    // An unnamed event at 10.0 s causes a read, one at 10.4 s goes out unnamed, and one at 11.0 s
    // may cause a read again.
    if (!unnamed || now - lastNamesRead_ < kReadNamesAgainAfter) return events;
    // Noted before the lock is tried, so an attempt that finds the foot switch busy also uses up
    // its second.
    lastNamesRead_ = now;
    std::string busy;
    // With no time to wait, a lock held elsewhere gives null and the events go out as they are.
    if (const std::unique_ptr<DeviceLock> lock = DeviceLock::Take(link_, &busy, {}, std::chrono::milliseconds(0))) {
        watch_->ReadNamesAgain(link_, events);
    }
    return events;
}

}  // namespace kelvora
