#include "device/TracingDeviceLink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kelvora {

std::unique_ptr<TracingDeviceLink> TracingDeviceLink::Open(DeviceLink& inner,
                                                           const std::string& path,
                                                           std::string* error)
{
    std::FILE* file = std::fopen(path.c_str(), "ae");  // append, close on exec
    if (file == nullptr) {
        if (error != nullptr) {
            *error = "cannot open the trace file " + path + ": " + std::strerror(errno);
        }
        return nullptr;
    }
    return std::unique_ptr<TracingDeviceLink>(new TracingDeviceLink(inner, file));
}

TracingDeviceLink::TracingDeviceLink(DeviceLink& inner, std::FILE* file)
    : inner_(inner), file_(file), start_(std::chrono::steady_clock::now())
{
}

TracingDeviceLink::~TracingDeviceLink()
{
    std::fclose(file_);
}

void TracingDeviceLink::Append(const char* direction, const std::uint8_t* buffer,
                               std::uint16_t length)
{
    std::lock_guard lock(mutex_);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    char line[32 + 3 * kReportSize];
    int used = std::snprintf(line, sizeof line, "%lld %s", static_cast<long long>(elapsed.count()),
                             direction);
    const std::size_t shown = std::min<std::size_t>(length, kReportSize);
    for (std::size_t i = 0; i < shown && used > 0 && static_cast<std::size_t>(used) < sizeof line; ++i) {
        used += std::snprintf(line + used, sizeof line - static_cast<std::size_t>(used), " %02x",
                              buffer[i]);
    }
    std::fprintf(file_, "%s\n", line);
    std::fflush(file_);
}

DeviceHandle TracingDeviceLink::OpenDevice(std::uint32_t vendorId, std::uint32_t productId)
{
    return inner_.OpenDevice(vendorId, productId);
}

OpenOutcome TracingDeviceLink::TryOpenDevice(std::uint32_t vendorId, std::uint32_t productId)
{
    return inner_.TryOpenDevice(vendorId, productId);
}

std::uint16_t TracingDeviceLink::GetInputReportLength(DeviceHandle handle)
{
    return inner_.GetInputReportLength(handle);
}

std::uint16_t TracingDeviceLink::GetOutputReportLength(DeviceHandle handle)
{
    return inner_.GetOutputReportLength(handle);
}

bool TracingDeviceLink::WriteReport(DeviceHandle handle, const std::uint8_t* buffer,
                                    std::uint16_t length, std::uint32_t* count)
{
    // Traced before it is sent: a write that fails or hangs still shows what was attempted.
    if (buffer != nullptr) Append("out", buffer, length);
    return inner_.WriteReport(handle, buffer, length, count);
}

bool TracingDeviceLink::ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length,
                                   std::uint32_t* count)
{
    const bool ok = inner_.ReadReport(handle, buffer, length, count);
    if (ok) Append("in", buffer, length);
    return ok;
}

void TracingDeviceLink::ReleaseDevice(DeviceHandle handle)
{
    inner_.ReleaseDevice(handle);
}

std::vector<AttachedFootSwitch> TracingDeviceLink::ListFootSwitches()
{
    return inner_.ListFootSwitches();
}

void TracingDeviceLink::ChooseFootSwitch(std::string_view nodeOrUsbPath)
{
    inner_.ChooseFootSwitch(nodeOrUsbPath);
}

}  // namespace kelvora
