#pragma once
// One writer at a time: every Kelvora program holds the foot switch's lock for the whole of a
// transfer sequence, from its first report to its last, so that no program's reports fall
// between another's.
//
// The lock is an advisory flock(2) on the file of the DeviceLockTarget: the hidraw node itself
// (every user who may open the foot switch may lock it), or FILE.lock beside an emulated foot
// switch's state file. A foot switch that lives in the process has a lock within the process.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "device/DeviceLink.h"

namespace kelvora {

// How long a program waits for another to finish before it gives up.
inline constexpr std::chrono::milliseconds kDeviceLockPatience{10000};

// The lock file of an emulated foot switch's state file: FILE.lock in the same folder, taken for
// the file a symbolic link points to, so that every name of one state file finds one lock. A name
// too long for ".lock" (over NAME_MAX with it) is shortened, with a hash of the whole name.
std::string LockFileBeside(const std::string& stateFile);

class DeviceLock {
public:
    // Told once, when the lock is taken and this program starts to wait.
    using Waiting = std::function<void(const std::string& message)>;

    // Takes the lock of `target`. When another program holds it, tells `waiting` ("waiting for
    // another program using NAME…") and tries again until `patience` has passed. Null, with
    // `error` set, when it stayed taken or the lock file could not be opened. A lock file that
    // is gone with its foot switch (an unplugged node, a state file's folder removed) gives a
    // lock that holds nothing: the transfers then find the foot switch missing, as without it.
    static std::unique_ptr<DeviceLock> Take(const DeviceLockTarget& target, std::string* error,
                                            const Waiting& waiting = {},
                                            std::chrono::milliseconds patience = kDeviceLockPatience);
    // The lock of the foot switch that `link` would open now.
    static std::unique_ptr<DeviceLock> Take(DeviceLink& link, std::string* error, const Waiting& waiting = {},
                                            std::chrono::milliseconds patience = kDeviceLockPatience);

    ~DeviceLock();  // releases it
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    static std::string WaitingText(const std::string& name);

private:
    static constexpr int kHoldsNothing = -2;
    explicit DeviceLock(int fd) : fd_(fd) {}
    int fd_;  // the locked file; -1 for the lock within the process; kHoldsNothing when the
              // foot switch's lock file is gone with the foot switch
};

}  // namespace kelvora
