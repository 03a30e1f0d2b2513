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
#include "footswitch/FootSwitchModel.h"
#include "device/StateFile.h"
#include "device/EmulatedPedalInput.h"
#include "device/PedalPresser.h"

namespace kelvora {

class EmulatedFaults;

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
    bool DiscardInput(DeviceHandle handle) override;
    void ReleaseDevice(DeviceHandle handle) override;
    // Itself while attached.
    std::vector<AttachedFootSwitch> ListFootSwitches() override;
    // A choice other than its node or USB path leaves nothing to open.
    void ChooseFootSwitch(std::string_view nodeOrUsbPath) override;
    // Its keyboard and mouse, which send what PressPedal and ReleasePedal make the pedals send.
    std::unique_ptr<PedalInput> OpenPedalInput(PedalInputError* error) override;

    // A pedal (1 to 3) goes down or comes up: its stored record sends its reports to every open
    // PedalInput (footswitch/PedalPress.h). Nothing happens while detached.
    void PressPedal(int pedalNumber) override;
    void ReleasePedal(int pedalNumber) override;
    PedalPresser* PressablePedals() override { return this; }
    // How many PedalInputs opened on it are still open.
    int OpenPedalInputCount() const;
    // With a state file, FILE.lock beside it (every save replaces the state file itself, so it
    // cannot carry a lock); in memory, no file.
    DeviceLockTarget LockTarget() override;

    std::string Node() const;  // the state file's path, or the USB path without one
    std::string UsbPath() const;

    // Plugging, what reached the device and what it holds. All are safe to call from any thread.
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
    void SetReadTimeout(std::chrono::milliseconds timeout);  // default kReadTimeoutMs
    // Faults planned for tests (device/EmulatedFaults.h).
    EmulatedFaults& Faults();
    int OpenHandleCount() const;
    // Why the last save of the state file failed; empty after a successful one.
    std::string LastSaveError() const;

private:
    using PedalReports = std::vector<PedalInputReport> (*)(std::span<const std::uint8_t> record);
    // Sends what `reportsOf` makes of the pedal's record on its keyboard and mouse.
    void SendPedalReports(int pedalNumber, PedalReports reportsOf);

    friend class EmulatedFaults;
    struct State;
    std::unique_ptr<State> state_;
    std::unique_ptr<EmulatedFaults> faults_;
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
    bool DiscardInput(DeviceHandle handle) override;
    void ReleaseDevice(DeviceHandle handle) override;
    // The attached ones, in the order added.
    std::vector<AttachedFootSwitch> ListFootSwitches() override;
    void ChooseFootSwitch(std::string_view nodeOrUsbPath) override;
    // Those of the chosen foot switch, or without a choice the first attached.
    std::unique_ptr<PedalInput> OpenPedalInput(PedalInputError* error) override;
    // The pedals of that same foot switch.
    void PressPedal(int pedalNumber) override;
    void ReleasePedal(int pedalNumber) override;
    PedalPresser* PressablePedals() override { return this; }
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
