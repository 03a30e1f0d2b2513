#pragma once
// DeviceLink over WebHID: the page's chosen foot switch, reached through the transport that
// web/page/hid.js puts at Module.kelvoraLink. Writes and reads wait on the browser's promises
// (Asyncify), so the page keeps running while a report goes out or an answer is awaited.
#include "device/DeviceLink.h"
#include "protocol/Pause.h"

namespace kelvora::web {

// How long a write waits for the browser to settle one report: a report that takes longer fails,
// and the transport sends nothing more (a browser that never settles cannot hang a commit).
inline constexpr int kWriteDeadlineMs = 1000;

class WebHidDeviceLink final : public DeviceLink {
public:
    // A handle while the transport says the foot switch is attached and open.
    DeviceHandle OpenDevice(std::uint32_t vendorId, std::uint32_t productId) override;
    std::uint16_t GetInputReportLength(DeviceHandle handle) override;
    std::uint16_t GetOutputReportLength(DeviceHandle handle) override;
    // Sends the payload (bytes 1..) as output report `buffer[0]`; false when the browser refused
    // it (the foot switch unplugged, the device closed), did not settle it within
    // kWriteDeadlineMs, or the handle is not live.
    bool WriteReport(DeviceHandle handle, const std::uint8_t* buffer, std::uint16_t length,
                     std::uint32_t* count) override;
    // The next input report, waited for at most kReadTimeoutMs.
    bool ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length,
                    std::uint32_t* count) override;
    bool DiscardInput(DeviceHandle handle) override;
    void ReleaseDevice(DeviceHandle handle) override;

private:
    DeviceHandle next_ = 1;
    DeviceHandle live_ = kNoDevice;
};

// The pauses between reports, as timers: the page runs on while the transfer waits.
class TimerPauser final : public Pauser {
public:
    void Pause(int milliseconds) override;
};

}  // namespace kelvora::web
