#include "device/PresenceWatcher.h"

#include <pthread.h>

#include <system_error>

namespace kelvora {

std::atomic<int> g_devicePresent{0};

PresenceWatcher::PresenceWatcher(DeviceLink& link, TextSink sink,
                                 std::chrono::milliseconds interval)
    : link_(link), sink_(std::move(sink)), interval_(interval)
{
}

PresenceWatcher::~PresenceWatcher()
{
    Stop();
}

bool PresenceWatcher::Start()
{
    if (thread_.joinable()) return true;  // already running
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = false;
    }
    try {
        thread_ = std::thread(&PresenceWatcher::Run, this);
    } catch (const std::system_error&) {
        return false;
    }
    running_ = true;
    return true;
}

void PresenceWatcher::Stop()
{
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    // From the watcher's own thread (a sink that stops it) the request is all that can be done;
    // the thread ends as soon as the sink returns, and a later Stop joins it.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        thread_.join();
        running_ = false;
    }
}

bool PresenceWatcher::Running() const
{
    return running_;
}

bool PresenceWatcher::StopRequested()
{
    std::lock_guard lock(mutex_);
    return stopRequested_;
}

bool PresenceWatcher::PauseUnlessStopped()
{
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, interval_, [this] { return stopRequested_; });
    return !stopRequested_;
}

void PresenceWatcher::Show(const std::string& text)
{
    if (sink_) sink_(text);
}

void PresenceWatcher::Run()
{
    // Named so that top -H and the idle benchmark can tell it from the panel's thread.
    pthread_setname_np(pthread_self(), "kelvora-watch");
    while (!StopRequested()) {
        // The probe uses a handle of its own and gives it back at once; the panel's handle is
        // never touched from here.
        const OpenOutcome probe = link_.TryOpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        const bool found = probe.handle != kNoDevice;
        if (found) link_.ReleaseDevice(probe.handle);
        if (StopRequested()) return;

        // The flag goes first, so that the repaint the new text causes already has its colour.
        g_devicePresent.store(found ? 1 : 0);
        if (probeSink_) probeSink_(found ? OpenFailure::None : probe.failure, probe.devicePath);
        if (found) {
            Show(kDeviceFoundText);
        } else {
            Show(kDeviceMissingText);
            // While the device is away the line blinks: the message, then blank.
            if (!PauseUnlessStopped()) return;
            Show("");
        }
        if (!PauseUnlessStopped()) return;
    }
}

}  // namespace kelvora
