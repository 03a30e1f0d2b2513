#pragma once
// The presence watcher: a thread that probes for the foot switch once an interval and hands the
// device line's text to the panel.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "device/DeviceLink.h"

namespace kelvora {

// 1 while the last probe found the device, 0 otherwise (also before the first probe).
extern std::atomic<int> g_devicePresent;

inline constexpr const char* kDeviceFoundText = "Device have found.";
inline constexpr const char* kDeviceMissingText = "Can't find device.";

class PresenceWatcher {
public:
    // Receives each new device line text on the watcher's thread. It must hand the text on
    // without waiting for the panel's thread.
    using TextSink = std::function<void(const std::string& text)>;
    // Receives each probe's result on the watcher's thread, before the text it leads to: None
    // when the device was found, otherwise why not, with the device node for NotAllowed. The
    // same rule as for the TextSink holds.
    using ProbeSink = std::function<void(OpenFailure failure, const std::string& devicePath)>;

    PresenceWatcher(DeviceLink& link, TextSink sink,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
    ~PresenceWatcher();  // stops the thread

    // Set before Start.
    void SetProbeSink(ProbeSink sink) { probeSink_ = std::move(sink); }

    bool Start();  // false when the thread could not be started
    void Stop();   // asks the thread to stop, wakes it from its pause and joins it
    bool Running() const;

private:
    void Run();
    bool PauseUnlessStopped();  // false when a stop was requested
    bool StopRequested();
    void Show(const std::string& text);

    DeviceLink& link_;
    TextSink sink_;
    ProbeSink probeSink_;
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

}  // namespace kelvora
