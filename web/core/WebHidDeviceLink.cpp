#include "web/core/WebHidDeviceLink.h"

#include <emscripten.h>

#include <algorithm>

namespace kelvora::web {

namespace {

// clang-format off
// Whether the foot switch is there. Input that came before is dropped before each request
// (LinkDiscard), where the read-back learns that there was any.
EM_JS(int, LinkOpen, (), {
    return Module.kelvoraLink && Module.kelvoraLink.attached() ? 1 : 0;
});

EM_ASYNC_JS(int, LinkSend, (int reportId, const std::uint8_t* bytes, int length, int deadlineMs), {
    if (!Module.kelvoraLink) return 0;
    return (await Module.kelvoraLink.send(reportId, HEAPU8.slice(bytes, bytes + length), deadlineMs)) ? 1 : 0;
});

// Drops the input reports that came and were not asked for; 1 when there were any.
EM_JS(int, LinkDiscard, (), {
    return Module.kelvoraLink && Module.kelvoraLink.clearInput() ? 1 : 0;
});

// The next input report, its id first, into `bytes` as far as `capacity` allows; its whole
// length, or -1 when none came in time.
EM_ASYNC_JS(int, LinkReceive, (std::uint8_t* bytes, int capacity, int timeoutMs), {
    if (!Module.kelvoraLink) return -1;
    const report = await Module.kelvoraLink.receive(timeoutMs);
    if (!report) return -1;
    HEAPU8.set(report.subarray(0, Math.min(capacity, report.length)), bytes);
    return report.length;
});
// Waits `milliseconds` by the page's clock, never less: a timer for the most of it,
// then the last stretch in turns of the event loop (a message to itself, which browsers do not
// hold back as they hold back timers set from timers), so that the page runs on all the while
// and the pause ends close to its floor.
EM_ASYNC_JS(void, PauseFor, (int milliseconds), {
    const deadline = performance.now() + milliseconds;
    const coarse = milliseconds - 1;
    if (coarse > 0) await new Promise((resolve) => setTimeout(resolve, coarse));
    if (!Module.kelvoraYield) {
        const channel = new MessageChannel();
        const waiting = [];
        channel.port1.onmessage = () => waiting.shift()();
        Module.kelvoraYield = () => new Promise((resolve) => { waiting.push(resolve); channel.port2.postMessage(0); });
    }
    while (performance.now() < deadline) await Module.kelvoraYield();
});
// clang-format on

}  // namespace

DeviceHandle WebHidDeviceLink::OpenDevice(std::uint32_t, std::uint32_t)
{
    if (!LinkOpen()) return kNoDevice;
    live_ = next_++;
    return live_;
}

std::uint16_t WebHidDeviceLink::GetInputReportLength(DeviceHandle) { return kReportSize; }

std::uint16_t WebHidDeviceLink::GetOutputReportLength(DeviceHandle) { return kReportSize; }

bool WebHidDeviceLink::WriteReport(DeviceHandle handle, const std::uint8_t* buffer, std::uint16_t length,
                                   std::uint32_t* count)
{
    if (count != nullptr) *count = 0;
    if (handle == kNoDevice || handle != live_ || length < 1) return false;
    if (!LinkSend(buffer[0], buffer + 1, length - 1, kWriteDeadlineMs)) return false;
    if (count != nullptr) *count = length;
    return true;
}

bool WebHidDeviceLink::ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length,
                                  std::uint32_t* count)
{
    if (count != nullptr) *count = 0;
    if (handle == kNoDevice || handle != live_ || length < 1) return false;
    std::fill(buffer, buffer + length, 0);
    const int received = LinkReceive(buffer, length, kReadTimeoutMs);
    if (received < 0) return false;
    if (count != nullptr) *count = static_cast<std::uint32_t>(received);
    return true;
}

bool WebHidDeviceLink::DiscardInput(DeviceHandle handle)
{
    return handle != kNoDevice && handle == live_ && LinkDiscard() != 0;
}

void WebHidDeviceLink::ReleaseDevice(DeviceHandle handle)
{
    if (handle == live_) live_ = kNoDevice;
}

void TimerPauser::Pause(int milliseconds) { PauseFor(milliseconds); }

}  // namespace kelvora::web
