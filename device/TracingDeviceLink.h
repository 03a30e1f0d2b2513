#pragma once
// Wraps a DeviceLink and appends every report that goes to or comes from the device to a file:
// "<ms since start> out|in xx xx xx xx xx xx xx xx xx".
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "device/DeviceLink.h"

namespace kelvora {

class TracingDeviceLink final : public DeviceLink {
public:
    // Opens `path` for appending. Returns null and sets `error` when it cannot be opened.
    static std::unique_ptr<TracingDeviceLink> Open(DeviceLink& inner, const std::string& path,
                                                   std::string* error);
    ~TracingDeviceLink() override;

    DeviceHandle OpenDevice(std::uint32_t vendorId, std::uint32_t productId) override;
    OpenOutcome TryOpenDevice(std::uint32_t vendorId, std::uint32_t productId) override;
    std::uint16_t GetInputReportLength(DeviceHandle handle) override;
    std::uint16_t GetOutputReportLength(DeviceHandle handle) override;
    bool WriteReport(DeviceHandle handle, const std::uint8_t* buffer, std::uint16_t length,
                     std::uint32_t* count) override;
    bool ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length,
                    std::uint32_t* count) override;
    void ReleaseDevice(DeviceHandle handle) override;
    std::vector<AttachedFootSwitch> ListFootSwitches() override;
    void ChooseFootSwitch(std::string_view nodeOrUsbPath) override;

private:
    TracingDeviceLink(DeviceLink& inner, std::FILE* file);
    void Append(const char* direction, const std::uint8_t* buffer, std::uint16_t length);

    DeviceLink& inner_;
    std::FILE* file_;
    std::mutex mutex_;
    std::chrono::steady_clock::time_point start_;
};

}  // namespace kelvora
