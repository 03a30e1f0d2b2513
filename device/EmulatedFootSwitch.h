#pragma once
// The emulated foot switch: the device's side of the protocol, in our code, so that tests, demos
// and new users work without hardware.
//
// FootSwitchDevice is the protocol alone (8-byte payloads in, 8-byte payloads out, no I/O), and
// is shared by every program that plays the device. EmulatedDeviceLink puts it behind the
// DeviceLink operations, with the faults that tests need.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceLink.h"
#include "device/EmulatedPedalInput.h"
#include "device/PedalPresser.h"

namespace kelvora {

using Payload = std::array<std::uint8_t, 8>;
inline constexpr int kPedalCount = 3;
inline constexpr std::size_t kMaxRecordBytes = 40;  // what a pedal can store
using StoredRecords = std::array<std::vector<std::uint8_t>, 3>;  // LEFT, MIDDLE, RIGHT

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

// The time a strict foot switch needs between reports: 35 ms after the begin report and 10 ms
// after a record header or a piece of a record, while it stores what came. A read request needs
// none: the host waits for its answer anyway. A report that comes sooner is refused, as a busy
// device drops it; the host must pause, and this is what tells whether it did.
class ReportPacing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kAfterBegin{35};
    static constexpr std::chrono::milliseconds kAfterReport{10};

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

// The state file: one line per pedal, "1: 08 01 00 04 00 00 00 00".
struct StateFileResult {
    bool ok = false;
    StoredRecords records;
    std::string error;  // names the line when !ok
};
StateFileResult ParseStateFile(const std::string& text);
std::string FormatStateFile(const StoredRecords& records);
// What a program does with a state file: reads it and saves records into it, or only reads it
// (a program that never writes a record needs no right to write the file or its folder).
enum class StateFileUse { ReadAndSave, ReadOnly };
// Reads and parses the file at `path`; a missing file gives an empty device. For ReadAndSave, a
// file that could not be saved is refused too. Errors start with the path.
StateFileResult LoadStateFile(const std::string& path, StateFileUse use = StateFileUse::ReadAndSave);
// Writes the records safely (WriteFileAtomically): the file holds the old records or the new
// ones, whatever happens. False, with `error` set, when they could not be saved.
bool SaveStateFile(const std::string& path, const StoredRecords& records, std::string* error);

class EmulatedDeviceLink final : public DeviceLink, public PedalPresser {
public:
    // A foot switch plugged in at `usbPath`; a listing names it by its state file when it has one,
    // else by `usbPath`.
    EmulatedDeviceLink();  // at "emulated-1"
    explicit EmulatedDeviceLink(std::string usbPath);
    ~EmulatedDeviceLink() override;

    // Loads records from `path` (a missing file is an empty device) and saves them there after
    // every completed record. A malformed file, or (for ReadAndSave) one in a folder where it
    // could not be saved, is refused, with a message naming the line or the reason, and is never
    // overwritten. A record that cannot be saved is not stored, and the write that completed it
    // fails.
    bool UseStateFile(const std::string& path, std::string* error, StateFileUse use = StateFileUse::ReadAndSave);
    // Told why a record could not be saved, once for each new reason (not once per record while
    // the same reason lasts). Without it nothing is said; LastSaveError still tells.
    void SetSaveComplaint(std::function<void(const std::string& message)> complain);

    DeviceHandle OpenDevice(std::uint32_t vendorId, std::uint32_t productId) override;
    std::uint16_t GetInputReportLength(DeviceHandle handle) override;
    std::uint16_t GetOutputReportLength(DeviceHandle handle) override;
    bool WriteReport(DeviceHandle handle, const std::uint8_t* buffer, std::uint16_t length,
                     std::uint32_t* count) override;
    bool ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length,
                    std::uint32_t* count) override;
    void ReleaseDevice(DeviceHandle handle) override;
    // Itself while attached.
    std::vector<AttachedFootSwitch> ListFootSwitches() override;
    // A choice other than its node or USB path leaves nothing to open.
    void ChooseFootSwitch(std::string_view nodeOrUsbPath) override;
    // Its keyboard and mouse, which send what PressPedal and ReleasePedal make the pedals send.
    std::unique_ptr<PedalInput> OpenPedalInput(PedalInputError* error) override;

    // A pedal (1 to 3) goes down or comes up: its stored record sends its reports to every open
    // PedalInput (device/PedalPress.h). Nothing happens while detached.
    void PressPedal(int pedalNumber) override;
    void ReleasePedal(int pedalNumber) override;
    // How many PedalInputs opened on it are still open.
    int OpenPedalInputCount() const;
    // With a state file, FILE.lock beside it (every save replaces the state file itself, so it
    // cannot carry a lock); in memory, no file.
    DeviceLockTarget LockTarget() override;

    std::string Node() const;  // the state file's path, or the USB path without one
    std::string UsbPath() const;

    // Test controls. All are safe to call from any thread.
    void Attach();
    void Detach();
    bool Attached() const;
    // Every report that reached the device, in order. A write fails, and reaches nothing, when
    // the handle is not live, a failure was planned, or byte 0 (the report id) is not 0. A write
    // that completes a record the state file cannot take reaches the device and fails.
    std::vector<OutputReport> WrittenReports() const;
    void ClearWrittenReports();
    StoredRecords Records() const;
    void SetRecord(int pedalNumber, std::vector<std::uint8_t> record);
    void FailNthWrite(int n);          // the n-th write from now fails (1 = the next)
    void FailNthRead(int n);           // the n-th read from now fails
    void DetachAfterReports(int n);    // detach once n more reports (in or out) have moved
    void SetReportLengths(std::uint16_t input, std::uint16_t output);  // may exceed 9
    // Queues input reports; the next reads, on any handle, return them before anything the
    // device sends. What the device sends goes to the handles open at that moment only.
    void AnswerWith(std::vector<Payload> payloads);
    // Reads find nothing and fail after the read timeout; what the device would have answered
    // meanwhile is lost.
    void SetSilent(bool silent);
    void SetReadTimeout(std::chrono::milliseconds timeout);  // default 1000 ms
    // Strict: refuses a report that comes sooner than ReportPacing allows (the write fails and
    // reaches nothing). Off by default, so that tests may record their pauses instead of taking
    // them.
    void SetStrictPacing(bool strict);
    int ReportsRefusedAsTooSoon() const;
    int OpenHandleCount() const;
    // Why the last save of the state file failed; empty after a successful one.
    std::string LastSaveError() const;

private:
    using PedalReports = std::vector<PedalInputReport> (*)(std::span<const std::uint8_t> record);
    // Sends what `reportsOf` makes of the pedal's record on its keyboard and mouse.
    void SendPedalReports(int pedalNumber, PedalReports reportsOf);

    struct State;
    std::unique_ptr<State> state_;
    EmulatedPedalInputs pedalInputs_;
};

// Several emulated foot switches behind one DeviceLink, as several plugged-in devices are behind
// the hidapi backend. The n-th added sits at USB path "emulated-n". A handle belongs to the foot
// switch it was opened on, and every operation with it goes there.
class EmulatedFootSwitches final : public DeviceLink, public PedalPresser {
public:
    EmulatedFootSwitches();
    ~EmulatedFootSwitches() override;

    // Adds a foot switch, attached; it stays for the life of this object. The reference stays
    // valid as well, for its state file and test controls.
    EmulatedDeviceLink& Add();
    std::size_t Count() const;
    EmulatedDeviceLink& At(std::size_t index);  // 0: the first added ("emulated-1")

    // The chosen foot switch, or without a choice the first attached.
    DeviceHandle OpenDevice(std::uint32_t vendorId, std::uint32_t productId) override;
    std::uint16_t GetInputReportLength(DeviceHandle handle) override;
    std::uint16_t GetOutputReportLength(DeviceHandle handle) override;
    bool WriteReport(DeviceHandle handle, const std::uint8_t* buffer, std::uint16_t length,
                     std::uint32_t* count) override;
    bool ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length,
                    std::uint32_t* count) override;
    void ReleaseDevice(DeviceHandle handle) override;
    // The attached ones, in the order added.
    std::vector<AttachedFootSwitch> ListFootSwitches() override;
    void ChooseFootSwitch(std::string_view nodeOrUsbPath) override;
    // Those of the chosen foot switch, or without a choice the first attached.
    std::unique_ptr<PedalInput> OpenPedalInput(PedalInputError* error) override;
    // The pedals of that same foot switch.
    void PressPedal(int pedalNumber) override;
    void ReleasePedal(int pedalNumber) override;
    // The lock of the foot switch OpenDevice would open.
    DeviceLockTarget LockTarget() override;

private:
    EmulatedDeviceLink* Owner(DeviceHandle handle) const;
    // The foot switch OpenDevice would open now, or null; the caller holds mutex_.
    EmulatedDeviceLink* InUse() const;

    mutable std::mutex mutex_;  // guards the members below, never held during a transfer
    std::vector<std::unique_ptr<EmulatedDeviceLink>> footSwitches_;
    std::map<DeviceHandle, EmulatedDeviceLink*> owners_;
    std::string choice_;
};

}  // namespace kelvora
