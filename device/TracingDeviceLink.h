#pragma once
// Wraps a DeviceLink and appends every report that goes to or comes from the device to a file:
// "<ms since start> out|in xx xx xx xx xx xx xx xx xx".
//
// The trace never stands in the device's way: a trace that cannot be written (a full disk, a
// pipe whose reader has gone) is reported once and then stops, and the reports go on. Writing to
// a pipe with no reader raises no SIGPIPE.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "device/DeviceLink.h"

namespace kelvora {

class TracingDeviceLink final : public DeviceLink {
public:
    // Told, once, why the trace stopped. The message may hold the path as given: escape it
    // (Printable) before it goes to a terminal.
    using Complaint = std::function<void(const std::string& message)>;

    // Opens `path` for appending; "-" is standard output. Returns null and sets `error` when it
    // cannot be opened, and for a FIFO that no program reads (rather than waiting for one).
    // Without `complain` a failure to write is reported on standard error, escaped.
    static std::unique_ptr<TracingDeviceLink> Open(DeviceLink& inner, const std::string& path,
                                                   std::string* error, Complaint complain = {});
    ~TracingDeviceLink() override;

    DeviceHandle OpenDevice(std::uint32_t vendorId, std::uint32_t productId) override;
    OpenOutcome TryOpenDevice(std::uint32_t vendorId, std::uint32_t productId) override;
    std::uint16_t GetInputReportLength(DeviceHandle handle) override;
    std::uint16_t GetOutputReportLength(DeviceHandle handle) override;
    bool WriteReport(DeviceHandle handle, const std::uint8_t* buffer, std::uint16_t length,
                     std::uint32_t* count) override;
    bool ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length,
                    std::uint32_t* count) override;
    bool DiscardInput(DeviceHandle handle) override;
    void ReleaseDevice(DeviceHandle handle) override;
    std::vector<AttachedFootSwitch> ListFootSwitches() override;
    void ChooseFootSwitch(std::string_view nodeOrUsbPath) override;
    // The pedals' input reports are not traced: only the configuration interface is.
    std::unique_ptr<PedalInput> OpenPedalInput(PedalInputError* error) override;
    DeviceLockTarget LockTarget() override;

private:
    TracingDeviceLink(DeviceLink& inner, int fd, std::string name, Complaint complain);
    void Append(const char* direction, const std::uint8_t* buffer, std::uint16_t length);

    DeviceLink& inner_;
    int fd_;  // -1 once writing has failed
    std::string name_;  // for messages
    Complaint complain_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace kelvora
