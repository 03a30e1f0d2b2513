/*
 * Plays a foot switch in memory behind the device link's interface. A written report passes the
 * planned faults and reaches the device model, whose answers are shaped by further faults and
 * queued on every live handle, where ReadReport waits for them. All of this sits in one State
 * behind one mutex, which the fault controls share. Pedal presses take another way: the reports
 * are made from the stored records under the mutex and sent through pedalInputs_ after it is
 * released. With a state file, records are saved as the device hands them over and loaded again on
 * opening when the file has changed.
 */
#include "device/EmulatedFootSwitch.h"
#include "device/EmulatedFaults.h"

#include <sys/stat.h>

#include "device/DeviceLock.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

#include "footswitch/Commands.h"

namespace kelvora {
namespace {

// Handles are unique in the whole process, so a handle of one link means nothing to another.
std::atomic<DeviceHandle> g_nextEmulatedHandle{1};

// Atomic addition on a signed integer wraps instead of being undefined, so running past the
// largest handle shows up as a value of 0 or less. That call then takes 1 and leaves 2 for the
// next.
DeviceHandle NewHandle()
{
    DeviceHandle handle = g_nextEmulatedHandle.fetch_add(1);
    if (handle <= 0) {  // wrapped after two thousand million opens: start again
        g_nextEmulatedHandle = 2;
        handle = 1;
    }
    return handle;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// EmulatedDeviceLink

struct EmulatedDeviceLink::State {
    // Guards the whole State. The functions below expect the caller to hold it and never lock it
    // themselves: it is not recursive, so a second lock on the same thread would hang.
    mutable std::mutex mutex;
    std::condition_variable inputArrived;  // also notified on detach

    FootSwitchDevice device;
    bool attached = true;
    int attachment = 0;  // counts attachments; a handle lives only within the one it was opened in

    struct Handle {
        int attachment = 0;
        std::deque<std::vector<std::uint8_t>> input;  // what the device sent since this handle was
                                                      // opened: whole reports, report id first
    };
    // Detaching leaves entries here; they go only with ReleaseDevice. Live() is what tells a
    // usable handle from a leftover.
    std::map<DeviceHandle, Handle> handles;
    std::deque<std::vector<std::uint8_t>> injected;  // AnswerWith: whole reports, read before
                                                     // anything the device sent
    std::vector<std::vector<std::uint8_t>> nextAnswer;  // AnswerNextRequestWith
    // How the device's answers reach the host (EmulatedFaults).
    std::size_t cutAfterPieces = 0;  // 0: whole
    std::vector<Payload> extraAfterAnswer;
    bool answersLate = false;
    std::vector<std::vector<std::uint8_t>> heldBack;

    std::vector<OutputReport> written;
    std::uint16_t inputLength = kReportSize;
    std::uint16_t outputLength = kReportSize;
    int writesUntilFailure = 0;   // 0: no failure planned
    int readsUntilFailure = 0;
    int reportsUntilDetach = 0;
    bool silent = false;
    std::chrono::milliseconds readTimeout{kReadTimeoutMs};
    bool strictPacing = false;
    ReportPacing pacing;
    int refusedAsTooSoon = 0;

    std::string statePath;  // empty: records live in memory only
    std::string lastSaveError;
    std::function<void(const std::string&)> complain;
    std::string usbPath;
    std::string choice;  // ChooseFootSwitch's; empty: no choice

    std::string Node() const { return statePath.empty() ? usbPath : statePath; }
    bool Chosen() const { return choice.empty() || choice == Node() || choice == usbPath; }

    // Null for an unknown handle, while detached, and for a handle from an earlier attachment: one
    // opened in attachment 0 stays dead after Detach and Attach, which make the count 1. The
    // pointer is good only while the mutex is held, since ReleaseDevice may erase the entry.
    Handle* Live(DeviceHandle id)
    {
        if (!attached) return nullptr;
        const auto it = handles.find(id);
        if (it == handles.end() || it->second.attachment != attachment) return nullptr;
        return &it->second;
    }

    // Wakes the waiting reads so that they find their handle dead and fail at once, instead of
    // sitting out the timeout.
    void DetachLocked()
    {
        attached = false;
        injected.clear();
        inputArrived.notify_all();
    }

    // Counts a planned failure down; true when this call is the one that fails.
    static bool PlannedFailure(int& countdown)
    {
        // From 2, the first call leaves 1 and passes, the second reaches 0 and fails, and later
        // calls pass because 0 means no plan.
        if (countdown <= 0) return false;
        return --countdown == 0;
    }

    // Called after a report has moved, so the one that brings the count to 0 still succeeds. With
    // 1 planned, a write goes through, but its answers can no longer be read because the handle is
    // dead by then.
    void ReportMoved()
    {
        if (reportsUntilDetach > 0 && --reportsUntilDetach == 0) DetachLocked();
    }

    // The answers to one report as the faults let them out: cut, followed by extra reports, or
    // held back until the next report while the one held back before goes out now.
    std::vector<std::vector<std::uint8_t>> Shaped(const std::vector<Payload>& payloads)
    {
        const auto whole = [](const Payload& payload) {
            std::vector<std::uint8_t> report{0};  // the report id
            report.insert(report.end(), payload.begin(), payload.end());
            return report;
        };
        std::vector<std::vector<std::uint8_t>> answers;
        for (const Payload& payload : payloads) answers.push_back(whole(payload));
        // A report the device does not answer leaves the planned answer unused, so it waits for
        // the next real request.
        if (!answers.empty()) {
            if (!nextAnswer.empty()) answers = std::exchange(nextAnswer, {});
            // The cut comes before the extras, which are therefore never cut: five pieces cut
            // after 2 with one extra give three reports.
            if (cutAfterPieces > 0 && answers.size() > cutAfterPieces) answers.resize(cutAfterPieces);
            for (const Payload& extra : extraAfterAnswer) answers.push_back(whole(extra));
        }
        // Stands outside the block above so that a report without an answer also brings out the
        // held one. Request A sends nothing and its answer is kept; the next report B sends A's
        // answer and keeps B's, even when that is empty.
        if (answersLate) std::swap(answers, heldBack);
        return answers;
    }

    // Each live handle gets its own copy, so one reader does not take an answer away from another.
    void Deliver(const std::vector<std::vector<std::uint8_t>>& answers)
    {
        if (answers.empty() || silent) return;
        for (auto& [id, handle] : handles) {
            if (handle.attachment == attachment) {
                handle.input.insert(handle.input.end(), answers.begin(), answers.end());
            }
        }
        inputArrived.notify_all();
    }

    // Which version of the state file the records are: another program using the same file
    // (the same emulated foot switch) replaces it with every record it stores.
    struct FileVersion {
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t modifiedNs = 0;
        // The default stands for a file that could not be examined; no real file has size -1, so
        // it never equals a version read from disk.
        off_t size = -1;
        bool operator==(const FileVersion&) const = default;
    };
    FileVersion seenVersion;

    FileVersion CurrentVersion() const
    {
        struct stat info {};
        if (::stat(statePath.c_str(), &info) != 0) return {};
        return {info.st_dev, info.st_ino,
                static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, info.st_size};
    }

    // Takes up the records another program stored since this one last loaded or saved them, as a
    // real foot switch shows every program what the last one wrote. A file that cannot be read
    // now leaves the records as they were.
    void TakeUpStateFile()
    {
        if (statePath.empty()) return;
        // Taken before loading: if the file is replaced in between, the older version is
        // remembered and the next opening loads again. Taken afterwards, that change could be
        // missed.
        const FileVersion now = CurrentVersion();
        if (now == seenVersion) return;
        const StateFileResult loaded = LoadStateFile(statePath);
        if (loaded.ok) device.SetRecords(loaded.records);
        // Remembered even when loading failed, so an unreadable file is not tried again until it
        // changes.
        seenVersion = now;
    }

    // False tells the device model that the record was not kept. Without a state file there is
    // nothing to fail, so the answer is true.
    bool Save(const StoredRecords& records)
    {
        if (statePath.empty()) return true;
        std::string error;
        if (SaveStateFile(statePath, records, &error)) {
            // Marks the program's own save as seen; otherwise the next opening would load it back
            // as if another program had written it.
            seenVersion = CurrentVersion();
            lastSaveError.clear();
            return true;
        }
        // The same error in a row is told once; a successful save clears it, so a later failure is
        // told again. The callback runs with the mutex held and must not call back into this
        // link's locking methods.
        if (complain && error != lastSaveError) complain(error);
        lastSaveError = error;
        return false;
    }
};

EmulatedDeviceLink::EmulatedDeviceLink() : EmulatedDeviceLink("emulated-1") {}

EmulatedDeviceLink::EmulatedDeviceLink(std::string usbPath)
    : state_(std::make_unique<State>()), faults_(new EmulatedFaults(*state_))
{
    state_->usbPath = std::move(usbPath);
    // The device model calls this from within HandleOutput, where WriteReport already holds the
    // mutex, so Save must not lock. It captures `this`, so the link has to stay at its address.
    state_->device.keepRecords = [this](const StoredRecords& records) { return state_->Save(records); };
}

EmulatedDeviceLink::~EmulatedDeviceLink() = default;

EmulatedFaults& EmulatedDeviceLink::Faults() { return *faults_; }

bool EmulatedDeviceLink::UseStateFile(const std::string& path, std::string* error, StateFileUse use)
{
    // Loaded before the mutex is taken, and a failure returns before anything has changed: the
    // earlier records and path stay in use.
    StateFileResult loaded = LoadStateFile(path, use);
    if (!loaded.ok) {
        if (error != nullptr) *error = loaded.error;
        return false;
    }
    std::lock_guard lock(state_->mutex);
    state_->device.SetRecords(loaded.records);
    state_->statePath = path;
    state_->seenVersion = state_->CurrentVersion();
    return true;
}

void EmulatedDeviceLink::SetSaveComplaint(std::function<void(const std::string& message)> complain)
{
    std::lock_guard lock(state_->mutex);
    state_->complain = std::move(complain);
}

std::string EmulatedDeviceLink::LastSaveError() const
{
    std::lock_guard lock(state_->mutex);
    return state_->lastSaveError;
}

DeviceHandle EmulatedDeviceLink::OpenDevice(std::uint32_t vendorId, std::uint32_t productId)
{
    std::lock_guard lock(state_->mutex);
    if (!state_->attached || !state_->Chosen() || vendorId != DEVICE_VENDOR_ID ||
        productId != DEVICE_PRODUCT_ID) {
        return kNoDevice;
    }
    // Only opening looks for another program's records; a handle that is already open does not
    // pick them up.
    state_->TakeUpStateFile();
    const DeviceHandle handle = NewHandle();
    state_->handles[handle] = State::Handle{state_->attachment, {}};
    return handle;
}

std::uint16_t EmulatedDeviceLink::GetInputReportLength(DeviceHandle handle)
{
    std::lock_guard lock(state_->mutex);
    // A length of 0 marks a handle that is not live.
    return state_->Live(handle) ? state_->inputLength : 0;
}

std::uint16_t EmulatedDeviceLink::GetOutputReportLength(DeviceHandle handle)
{
    std::lock_guard lock(state_->mutex);
    return state_->Live(handle) ? state_->outputLength : 0;
}

bool EmulatedDeviceLink::WriteReport(DeviceHandle handle, const std::uint8_t* buffer,
                                     std::uint16_t length, std::uint32_t* count)
{
    if (count != nullptr) *count = 0;
    std::lock_guard lock(state_->mutex);
    // Counted before the arguments are checked, so a write on a dead handle uses up the plan too.
    if (State::PlannedFailure(state_->writesUntilFailure)) return false;
    if (state_->Live(handle) == nullptr || buffer == nullptr || length == 0) return false;
    // The device does not number its reports: anything but id 0 is not for it.
    if (buffer[0] != 0) return false;

    OutputReport report{};
    // A short report is filled up with zeros and bytes beyond the report size are dropped. A
    // length of 3 gives the id and two payload bytes, the rest zero, and a count of 3.
    const std::size_t moved = std::min<std::size_t>(length, report.size());
    std::copy_n(buffer, moved, report.begin());
    Payload payload;
    std::copy(report.begin() + 1, report.end(), payload.begin());
    // A refused report is neither recorded in `written` nor counted towards a planned detach.
    if (state_->strictPacing && !state_->pacing.Take(payload, ReportPacing::Clock::now())) {
        ++state_->refusedAsTooSoon;
        return false;
    }
    state_->written.push_back(report);
    // HandleOutput may save a record on the way, so LastRecordLost below has to be asked after it.
    // When the save failed, the report still stands in `written`, its answers are still delivered
    // and it still counts as moved; only the result is false and the count 0.
    state_->Deliver(state_->Shaped(state_->device.HandleOutput(payload)));
    // The report reached the device, but the record it completed could not be kept: to the host
    // that is a write that failed.
    const bool kept = !state_->device.LastRecordLost();
    if (kept && count != nullptr) *count = static_cast<std::uint32_t>(moved);
    state_->ReportMoved();
    return kept;
}

bool EmulatedDeviceLink::ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length,
                                    std::uint32_t* count)
{
    if (count != nullptr) *count = 0;
    std::unique_lock lock(state_->mutex);
    if (State::PlannedFailure(state_->readsUntilFailure)) return false;
    if (state_->Live(handle) == nullptr || buffer == nullptr || length == 0) return false;

    // A dead handle counts as ready so that the read ends early. A silent device is never ready,
    // so its reads last the full timeout.
    const auto ready = [&] {
        State::Handle* h = state_->Live(handle);
        return h == nullptr || (!state_->silent && (!state_->injected.empty() || !h->input.empty()));
    };
    // Waiting releases the mutex, which lets another thread write, detach or release the handle
    // meanwhile. That is why the handle is looked up again below.
    state_->inputArrived.wait_for(lock, state_->readTimeout, ready);
    State::Handle* h = state_->Live(handle);
    if (h == nullptr || state_->silent) return false;
    std::vector<std::uint8_t> report;
    // The injected queue is shared by all handles: each report goes to whichever reads first.
    if (!state_->injected.empty()) {
        report = std::move(state_->injected.front());
        state_->injected.pop_front();
    } else if (!h->input.empty()) {
        report = std::move(h->input.front());
        h->input.pop_front();
    } else {
        return false;
    }
    std::copy_n(report.begin(), std::min<std::size_t>(length, report.size()), buffer);
    // The count may exceed what was copied: a 12-byte report read into 9 bytes copies 9 and counts
    // 12. An empty report is a successful read with count 0.
    if (count != nullptr) *count = static_cast<std::uint32_t>(report.size());
    state_->ReportMoved();
    return true;
}

bool EmulatedDeviceLink::DiscardInput(DeviceHandle handle)
{
    std::lock_guard lock(state_->mutex);
    State::Handle* h = state_->Live(handle);
    if (h == nullptr) return false;
    const bool any = !h->input.empty() || !state_->injected.empty();
    h->input.clear();
    state_->injected.clear();  // the test's reports stand for input that came before
    // True only when something was dropped; false means either an empty queue or a dead handle.
    return any;
}

void EmulatedDeviceLink::ReleaseDevice(DeviceHandle handle)
{
    std::lock_guard lock(state_->mutex);
    state_->handles.erase(handle);
}

std::vector<AttachedFootSwitch> EmulatedDeviceLink::ListFootSwitches()
{
    std::lock_guard lock(state_->mutex);
    if (!state_->attached) return {};
    // Lists the foot switch even when the choice names another one, which OpenDevice would refuse.
    return {AttachedFootSwitch{state_->Node(), state_->usbPath, OpenFailure::None}};
}

void EmulatedDeviceLink::ChooseFootSwitch(std::string_view nodeOrUsbPath)
{
    std::lock_guard lock(state_->mutex);
    state_->choice = nodeOrUsbPath;
}

DeviceLockTarget EmulatedDeviceLink::LockTarget()
{
    std::lock_guard lock(state_->mutex);
    // An empty lock file makes DeviceLock::Take use the lock within the process.
    if (state_->statePath.empty()) return {{}, state_->Node()};
    return {LockFileBeside(state_->statePath), state_->Node()};
}

std::string EmulatedDeviceLink::Node() const
{
    std::lock_guard lock(state_->mutex);
    return state_->Node();
}

std::string EmulatedDeviceLink::UsbPath() const
{
    std::lock_guard lock(state_->mutex);
    return state_->usbPath;
}

void EmulatedDeviceLink::Attach()
{
    std::lock_guard lock(state_->mutex);
    if (state_->attached) return;
    state_->attached = true;
    // Goes up only on a real return after a detach, which keeps the handles from before it dead.
    ++state_->attachment;
}

void EmulatedDeviceLink::Detach()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->DetachLocked();
    }
    // Done after the mutex is released, as with the other calls into pedalInputs_.
    pedalInputs_.Unplug();
}

std::unique_ptr<PedalInput> EmulatedDeviceLink::OpenPedalInput(PedalInputError* error)
{
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->attached || !state_->Chosen()) {
            if (error != nullptr) *error = NoFootSwitchError({});
            return nullptr;
        }
    }
    // Node() locks the mutex itself, so the block above must have released it first.
    return pedalInputs_.Open(Node());
}

void EmulatedDeviceLink::PressPedal(int pedalNumber) { SendPedalReports(pedalNumber, ReportsWhenPressed); }

void EmulatedDeviceLink::ReleasePedal(int pedalNumber) { SendPedalReports(pedalNumber, ReportsWhenReleased); }

void EmulatedDeviceLink::SendPedalReports(int pedalNumber, PedalReports reportsOf)
{
    std::vector<PedalInputReport> reports;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->attached || pedalNumber < 1 || pedalNumber > kPedalCount) return;
        // Pedals count from 1 and records from 0: pedal 3 uses Records()[2]. The reports follow
        // the record as it is at this moment, so a record rewritten between press and release
        // changes what the release sends.
        reports = reportsOf(state_->device.Records()[static_cast<std::size_t>(pedalNumber - 1)]);
    }
    pedalInputs_.Send(reports);
}

int EmulatedDeviceLink::OpenPedalInputCount() const { return pedalInputs_.OpenCount(); }

bool EmulatedDeviceLink::Attached() const
{
    std::lock_guard lock(state_->mutex);
    return state_->attached;
}

std::vector<OutputReport> EmulatedDeviceLink::WrittenReports() const
{
    std::lock_guard lock(state_->mutex);
    // A copy, which later writes do not touch.
    return state_->written;
}

void EmulatedDeviceLink::ClearWrittenReports()
{
    std::lock_guard lock(state_->mutex);
    state_->written.clear();
}

StoredRecords EmulatedDeviceLink::Records() const
{
    std::lock_guard lock(state_->mutex);
    return state_->device.Records();
}

void EmulatedDeviceLink::SetRecord(int pedalNumber, std::vector<std::uint8_t> record)
{
    std::lock_guard lock(state_->mutex);
    state_->device.SetRecord(pedalNumber, std::move(record));
}

void EmulatedFaults::FailNthWrite(int n)
{
    std::lock_guard lock(state_.mutex);
    // Replaces any earlier plan; 0 or a negative number cancels it.
    state_.writesUntilFailure = std::max(n, 0);
}

void EmulatedFaults::FailNthRead(int n)
{
    std::lock_guard lock(state_.mutex);
    state_.readsUntilFailure = std::max(n, 0);
}

void EmulatedFaults::DetachAfterReports(int n)
{
    std::lock_guard lock(state_.mutex);
    state_.reportsUntilDetach = std::max(n, 0);
}

void EmulatedFaults::SetReportLengths(std::uint16_t input, std::uint16_t output)
{
    std::lock_guard lock(state_.mutex);
    state_.inputLength = input;
    state_.outputLength = output;
}

void EmulatedFaults::AnswerWith(std::vector<Payload> payloads)
{
    std::lock_guard lock(state_.mutex);
    for (const Payload& payload : payloads) {
        std::vector<std::uint8_t> report{0};
        report.insert(report.end(), payload.begin(), payload.end());
        state_.injected.push_back(std::move(report));
    }
    // Wakes a read that is already waiting, so it gets the report without running into its
    // timeout.
    state_.inputArrived.notify_all();
}

void EmulatedFaults::AnswerNextRequestWith(std::vector<std::vector<std::uint8_t>> reports)
{
    std::lock_guard lock(state_.mutex);
    state_.nextAnswer = std::move(reports);
}

void EmulatedFaults::CutAnswersAfter(int pieces)
{
    std::lock_guard lock(state_.mutex);
    state_.cutAfterPieces = static_cast<std::size_t>(std::max(pieces, 0));
}

void EmulatedFaults::FollowAnswersWith(std::vector<Payload> extra)
{
    std::lock_guard lock(state_.mutex);
    state_.extraAfterAnswer = std::move(extra);
}

void EmulatedFaults::SetAnswersLate(bool late)
{
    std::lock_guard lock(state_.mutex);
    state_.answersLate = late;
    // Cleared on every call, so an answer kept from before cannot turn up after the mode is set
    // anew.
    state_.heldBack.clear();
}

void EmulatedFaults::SetSilent(bool silent)
{
    std::lock_guard lock(state_.mutex);
    // Reports already queued stay there and can be read once the silence ends.
    state_.silent = silent;
}

void EmulatedFaults::SetStrictPacing(bool strict)
{
    std::lock_guard lock(state_.mutex);
    state_.strictPacing = strict;
    // Starts the pacing afresh, so reports sent before this call do not make the next one too
    // soon. The count of refusals goes on.
    state_.pacing = ReportPacing();
}

int EmulatedFaults::ReportsRefusedAsTooSoon() const
{
    std::lock_guard lock(state_.mutex);
    return state_.refusedAsTooSoon;
}

void EmulatedDeviceLink::SetReadTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(state_->mutex);
    // With 0, a read only looks at what is already queued.
    state_->readTimeout = std::max(timeout, std::chrono::milliseconds(0));
}

int EmulatedDeviceLink::OpenHandleCount() const
{
    std::lock_guard lock(state_->mutex);
    // Includes handles that a detach has killed but nobody has released yet.
    return static_cast<int>(state_->handles.size());
}

}  // namespace kelvora
