#include "device/EmulatedFootSwitch.h"

#include <sys/stat.h>

#include "device/DeviceLock.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "device/Commands.h"

namespace kelvora {
namespace {

// What the device answers for a pedal that was never written: an ACTION_NONE record.
const std::vector<std::uint8_t> kNeverWrittenRecord = [] {
    std::vector<std::uint8_t> record(kKeyMouseRecordLength, 0);
    record[0] = kKeyMouseRecordLength;
    record[1] = ACTION_NONE;
    return record;
}();

bool IsPedalNumber(int pedal)
{
    return pedal >= 1 && pedal <= kPedalCount;
}

// Handles are unique in the whole process, so a handle of one link means nothing to another.
std::atomic<DeviceHandle> g_nextEmulatedHandle{1};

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
// FootSwitchDevice

FootSwitchDevice::FootSwitchDevice() = default;

void FootSwitchDevice::SetRecord(int pedalNumber, std::vector<std::uint8_t> record)
{
    if (IsPedalNumber(pedalNumber)) records_[static_cast<std::size_t>(pedalNumber - 1)] = std::move(record);
}

std::vector<Payload> FootSwitchDevice::HandleOutput(const Payload& payload)
{
    lastRecordLost_ = false;
    // Command reports are told from data by their first two bytes. A piece of a record starts
    // with the record's length or a character code, and a one-byte record's piece is padded with
    // 0, so no piece reads 01 80 to 01 82. Every command ends a record that is still under way.
    if (payload[0] == CMD_PREFIX && payload[1] >= CMD_BEGIN && payload[1] <= CMD_READ_REQUEST) {
        DropPending();
        switch (payload[1]) {
        case CMD_BEGIN:
            break;  // nothing to do but forget an unfinished record
        case CMD_RECORD_HEADER:
            if (IsPedalNumber(payload[3]) && payload[2] != 0 && payload[2] <= kMaxRecordBytes) {
                pendingPedal_ = payload[3];
                pendingLength_ = payload[2];
            }
            break;
        case CMD_READ_REQUEST:
            if (payload[2] == CMD_FIXED_LENGTH && IsPedalNumber(payload[3])) {
                return Answer(payload[3]);
            }
            break;
        }
        return {};
    }
    if (pendingPedal_ == 0) return {};  // data with no header: nowhere to put it
    const std::size_t take = std::min(payload.size(), pendingLength_ - pending_.size());
    pending_.insert(pending_.end(), payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(take));
    if (pending_.size() == pendingLength_) {
        // The record's first byte is its length; a piece that says otherwise is not a record.
        if (pending_.front() == pendingLength_) {
            StoredRecords updated = records_;
            updated[static_cast<std::size_t>(pendingPedal_ - 1)] = std::move(pending_);
            DropPending();
            if (!keepRecords || keepRecords(updated)) {
                records_ = std::move(updated);
            } else {
                lastRecordLost_ = true;
            }
        } else {
            DropPending();
        }
    }
    return {};
}

void FootSwitchDevice::DropPending()
{
    pendingPedal_ = 0;
    pendingLength_ = 0;
    pending_.clear();
}

std::vector<Payload> FootSwitchDevice::Answer(int pedalNumber) const
{
    const std::vector<std::uint8_t>& stored = records_[static_cast<std::size_t>(pedalNumber - 1)];
    const std::vector<std::uint8_t>& record = stored.empty() ? kNeverWrittenRecord : stored;
    std::vector<Payload> pieces;
    for (std::size_t at = 0; at < record.size(); at += Payload{}.size()) {
        Payload piece{};
        const std::size_t n = std::min(piece.size(), record.size() - at);
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(at), n, piece.begin());
        pieces.push_back(piece);
    }
    return pieces;
}

// ---------------------------------------------------------------------------------------------
// ReportPacing

std::chrono::milliseconds ReportPacing::GapAfter(const Payload& payload)
{
    if (payload[0] == CMD_PREFIX && payload[1] == CMD_BEGIN) return kAfterBegin;
    if (payload[0] == CMD_PREFIX && payload[1] == CMD_READ_REQUEST) return std::chrono::milliseconds(0);
    return kAfterReport;
}

bool ReportPacing::Take(const Payload& payload, Clock::time_point at)
{
    if (lastTaken_ && at - *lastTaken_ < gap_ - slack_) return false;
    lastTaken_ = at;
    gap_ = GapAfter(payload);
    return true;
}

// ---------------------------------------------------------------------------------------------
// EmulatedDeviceLink

struct EmulatedDeviceLink::State {
    mutable std::mutex mutex;
    std::condition_variable inputArrived;  // also notified on detach

    FootSwitchDevice device;
    bool attached = true;
    int attachment = 0;  // counts attachments; a handle lives only within the one it was opened in

    struct Handle {
        int attachment = 0;
        std::deque<Payload> input;  // what the device sent since this handle was opened
    };
    std::map<DeviceHandle, Handle> handles;
    std::deque<Payload> injected;  // AnswerWith: read before anything the device sent

    std::vector<OutputReport> written;
    std::uint16_t inputLength = kReportSize;
    std::uint16_t outputLength = kReportSize;
    int writesUntilFailure = 0;   // 0: no failure planned
    int readsUntilFailure = 0;
    int reportsUntilDetach = 0;
    bool silent = false;
    std::chrono::milliseconds readTimeout{1000};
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

    Handle* Live(DeviceHandle id)
    {
        if (!attached) return nullptr;
        const auto it = handles.find(id);
        if (it == handles.end() || it->second.attachment != attachment) return nullptr;
        return &it->second;
    }

    void DetachLocked()
    {
        attached = false;
        injected.clear();
        inputArrived.notify_all();
    }

    // Counts a planned failure down; true when this call is the one that fails.
    static bool PlannedFailure(int& countdown)
    {
        if (countdown <= 0) return false;
        return --countdown == 0;
    }

    void ReportMoved()
    {
        if (reportsUntilDetach > 0 && --reportsUntilDetach == 0) DetachLocked();
    }

    void Deliver(const std::vector<Payload>& answers)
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
        const FileVersion now = CurrentVersion();
        if (now == seenVersion) return;
        const StateFileResult loaded = LoadStateFile(statePath);
        if (loaded.ok) device.SetRecords(loaded.records);
        seenVersion = now;
    }

    bool Save(const StoredRecords& records)
    {
        if (statePath.empty()) return true;
        std::string error;
        if (SaveStateFile(statePath, records, &error)) {
            seenVersion = CurrentVersion();
            lastSaveError.clear();
            return true;
        }
        if (complain && error != lastSaveError) complain(error);
        lastSaveError = error;
        return false;
    }
};

EmulatedDeviceLink::EmulatedDeviceLink() : EmulatedDeviceLink("emulated-1") {}

EmulatedDeviceLink::EmulatedDeviceLink(std::string usbPath) : state_(std::make_unique<State>())
{
    state_->usbPath = std::move(usbPath);
    state_->device.keepRecords = [this](const StoredRecords& records) { return state_->Save(records); };
}

EmulatedDeviceLink::~EmulatedDeviceLink() = default;

bool EmulatedDeviceLink::UseStateFile(const std::string& path, std::string* error, StateFileUse use)
{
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
    state_->TakeUpStateFile();
    const DeviceHandle handle = NewHandle();
    state_->handles[handle] = State::Handle{state_->attachment, {}};
    return handle;
}

std::uint16_t EmulatedDeviceLink::GetInputReportLength(DeviceHandle handle)
{
    std::lock_guard lock(state_->mutex);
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
    if (State::PlannedFailure(state_->writesUntilFailure)) return false;
    if (state_->Live(handle) == nullptr || buffer == nullptr || length == 0) return false;
    // The device does not number its reports: anything but id 0 is not for it.
    if (buffer[0] != 0) return false;

    OutputReport report{};
    const std::size_t moved = std::min<std::size_t>(length, report.size());
    std::copy_n(buffer, moved, report.begin());
    Payload payload;
    std::copy(report.begin() + 1, report.end(), payload.begin());
    if (state_->strictPacing && !state_->pacing.Take(payload, ReportPacing::Clock::now())) {
        ++state_->refusedAsTooSoon;
        return false;
    }
    state_->written.push_back(report);
    state_->Deliver(state_->device.HandleOutput(payload));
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

    const auto ready = [&] {
        State::Handle* h = state_->Live(handle);
        return h == nullptr || (!state_->silent && (!state_->injected.empty() || !h->input.empty()));
    };
    state_->inputArrived.wait_for(lock, state_->readTimeout, ready);
    State::Handle* h = state_->Live(handle);
    if (h == nullptr || state_->silent) return false;
    std::deque<Payload>& queue = !state_->injected.empty() ? state_->injected : h->input;
    if (queue.empty()) return false;

    OutputReport report{};  // byte 0: the report id, 0
    std::copy(queue.front().begin(), queue.front().end(), report.begin() + 1);
    queue.pop_front();
    const std::size_t moved = std::min<std::size_t>(length, report.size());
    std::copy_n(report.begin(), moved, buffer);
    if (count != nullptr) *count = static_cast<std::uint32_t>(moved);
    state_->ReportMoved();
    return true;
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
    ++state_->attachment;
}

void EmulatedDeviceLink::Detach()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->DetachLocked();
    }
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

void EmulatedDeviceLink::FailNthWrite(int n)
{
    std::lock_guard lock(state_->mutex);
    state_->writesUntilFailure = std::max(n, 0);
}

void EmulatedDeviceLink::FailNthRead(int n)
{
    std::lock_guard lock(state_->mutex);
    state_->readsUntilFailure = std::max(n, 0);
}

void EmulatedDeviceLink::DetachAfterReports(int n)
{
    std::lock_guard lock(state_->mutex);
    state_->reportsUntilDetach = std::max(n, 0);
}

void EmulatedDeviceLink::SetReportLengths(std::uint16_t input, std::uint16_t output)
{
    std::lock_guard lock(state_->mutex);
    state_->inputLength = input;
    state_->outputLength = output;
}

void EmulatedDeviceLink::AnswerWith(std::vector<Payload> payloads)
{
    std::lock_guard lock(state_->mutex);
    state_->injected.insert(state_->injected.end(), payloads.begin(), payloads.end());
    state_->inputArrived.notify_all();
}

void EmulatedDeviceLink::SetSilent(bool silent)
{
    std::lock_guard lock(state_->mutex);
    state_->silent = silent;
}

void EmulatedDeviceLink::SetStrictPacing(bool strict)
{
    std::lock_guard lock(state_->mutex);
    state_->strictPacing = strict;
    state_->pacing = ReportPacing();
}

int EmulatedDeviceLink::ReportsRefusedAsTooSoon() const
{
    std::lock_guard lock(state_->mutex);
    return state_->refusedAsTooSoon;
}

void EmulatedDeviceLink::SetReadTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(state_->mutex);
    state_->readTimeout = std::max(timeout, std::chrono::milliseconds(0));
}

int EmulatedDeviceLink::OpenHandleCount() const
{
    std::lock_guard lock(state_->mutex);
    return static_cast<int>(state_->handles.size());
}

}  // namespace kelvora
