#include "device/DeviceLock.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kelvora {

namespace {

constexpr std::string_view kLockSuffix = ".lock";
constexpr std::size_t kLongNameKept = 200;  // of a state file's name too long for the suffix

// 64-bit FNV-1a of a file name, in hex.
std::string NameHash(std::string_view name)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// How often a waiting program looks again.
constexpr std::chrono::milliseconds kRetryInterval{5};

// The lock of foot switches that live in this process.
std::timed_mutex& ProcessLock()
{
    static std::timed_mutex lock;
    return lock;
}

// Opens the file to lock. A device node is opened for reading only and without waiting (no
// transfer goes through this descriptor); a lock file is made when missing, and may be opened
// for reading only when it belongs to another user.
int OpenLockFile(const std::string& path)
{
    const bool deviceNode = path.rfind("/dev/", 0) == 0;
    if (deviceNode) return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    return fd;
}

std::string GaveUpText(const DeviceLockTarget& target, std::chrono::milliseconds patience)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(patience).count();
    return "another program has been using " + target.name + " for " +
           (seconds > 0 ? std::to_string(seconds) + " s" : std::to_string(patience.count()) + " ms") +
           "; nothing was sent";
}

}  // namespace

std::string LockFileBeside(const std::string& stateFile)
{
    char resolved[PATH_MAX];
    std::string path = stateFile;  // not there yet: no link to follow
    if (::realpath(stateFile.c_str(), resolved) != nullptr) path = resolved;
    const std::string::size_type slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.size() + kLockSuffix.size() <= NAME_MAX) return path + std::string(kLockSuffix);
    // A name too long to take the suffix keeps its start and gets the hash of the whole name, so
    // that every state file still has a lock file of its own.
    return path.substr(0, path.size() - name.size()) + name.substr(0, kLongNameKept) + "." + NameHash(name) +
           std::string(kLockSuffix);
}

std::string DeviceLock::WaitingText(const std::string& name)
{
    return "waiting for another program using " + name + "\u2026";
}

std::unique_ptr<DeviceLock> DeviceLock::Take(const DeviceLockTarget& target, std::string* error,
                                             const Waiting& waiting, std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    bool told = false;
    const auto tellOnce = [&] {
        if (!told && waiting) waiting(WaitingText(target.name));
        told = true;
    };
    if (target.lockFile.empty()) {
        if (!ProcessLock().try_lock()) {
            tellOnce();
            if (!ProcessLock().try_lock_until(deadline)) {
                if (error != nullptr) *error = GaveUpText(target, patience);
                return nullptr;
            }
        }
        return std::unique_ptr<DeviceLock>(new DeviceLock(-1));
    }

    const int fd = OpenLockFile(target.lockFile);
    if (fd < 0 && (errno == ENOENT || errno == ENODEV || errno == ENXIO)) {
        // The foot switch went away (its node, or the state file's folder): nobody can use it,
        // so there is nothing to wait for, and its transfers report it as missing.
        return std::unique_ptr<DeviceLock>(new DeviceLock(kHoldsNothing));
    }
    if (fd < 0) {
        if (error != nullptr) *error = "cannot lock " + target.lockFile + ": " + std::strerror(errno);
        return nullptr;
    }
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            if (error != nullptr) *error = "cannot lock " + target.lockFile + ": " + std::strerror(errno);
            ::close(fd);
            return nullptr;
        }
        tellOnce();
        if (std::chrono::steady_clock::now() >= deadline) {
            if (error != nullptr) *error = GaveUpText(target, patience);
            ::close(fd);
            return nullptr;
        }
        std::this_thread::sleep_for(kRetryInterval);
    }
    return std::unique_ptr<DeviceLock>(new DeviceLock(fd));
}

std::unique_ptr<DeviceLock> DeviceLock::Take(DeviceLink& link, std::string* error, const Waiting& waiting,
                                             std::chrono::milliseconds patience)
{
    return Take(link.LockTarget(), error, waiting, patience);
}

DeviceLock::~DeviceLock()
{
    if (fd_ == kHoldsNothing) return;
    if (fd_ < 0) {
        ProcessLock().unlock();
        return;
    }
    ::close(fd_);  // closing the only descriptor of the open file releases its lock
}

}  // namespace kelvora
