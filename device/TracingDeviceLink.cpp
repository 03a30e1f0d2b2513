#include "device/TracingDeviceLink.h"

#include "device/PedalInput.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/Printable.h"
#include "support/SafeFile.h"

namespace kelvora {
namespace {

// Writes all of `text`; false with errno set when it cannot. SIGPIPE is held back in this thread
// for the write, and one that the write raised is taken away, so that a pipe whose reader has
// gone gives EPIPE instead of ending the process.
bool WriteWithoutSigpipe(int fd, const std::string& text)
{
    sigset_t pipeOnly, previous, pending;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigpending(&pending);
    const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);

    const bool ok = WriteAll(fd, text.data(), text.size());
    const int cause = errno;
    if (!ok && cause == EPIPE && !alreadyPending) {
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = cause;
    return ok;
}

void ComplainOnStandardError(const std::string& message)
{
    std::fprintf(stderr, "%s\n", Printable(message).c_str());
}

}  // namespace

std::unique_ptr<TracingDeviceLink> TracingDeviceLink::Open(DeviceLink& inner,
                                                           const std::string& path,
                                                           std::string* error, Complaint complain)
{
    const auto refuse = [&](const std::string& why) -> std::unique_ptr<TracingDeviceLink> {
        if (error != nullptr) *error = "cannot open the trace file " + path + ": " + why;
        return nullptr;
    };
    if (!complain) complain = ComplainOnStandardError;

    if (path == "-") {
        const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) return refuse(std::string("standard output: ") + std::strerror(errno));
        return std::unique_ptr<TracingDeviceLink>(
            new TracingDeviceLink(inner, fd, "standard output", std::move(complain)));
    }

    // Opened without waiting: a FIFO with no reader fails at once (ENXIO) instead of holding up
    // the start until some program opens it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                          0600);
    if (fd < 0) {
        if (errno == ENXIO) return refuse("it is a FIFO that no program is reading");
        return refuse(std::strerror(errno));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int cause = errno;
        ::close(fd);
        return refuse(std::strerror(cause));
    }
    return std::unique_ptr<TracingDeviceLink>(
        new TracingDeviceLink(inner, fd, "the trace file " + path, std::move(complain)));
}

TracingDeviceLink::TracingDeviceLink(DeviceLink& inner, int fd, std::string name, Complaint complain)
    : inner_(inner), fd_(fd), name_(std::move(name)), complain_(std::move(complain)),
      start_(std::chrono::steady_clock::now())
{
}

TracingDeviceLink::~TracingDeviceLink()
{
    if (fd_ >= 0) ::close(fd_);
}

void TracingDeviceLink::Append(const char* direction, const std::uint8_t* buffer,
                               std::uint16_t length)
{
    std::lock_guard lock(mutex_);
    if (fd_ < 0) return;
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
    if (WriteWithoutSigpipe(fd_, std::string(line) + "\n")) return;

    // A trace with holes would mislead whoever reads it: it ends at the first line it lost.
    const int cause = errno;
    ::close(fd_);
    fd_ = -1;
    complain_("cannot write " + name_ + ": " + std::strerror(cause) +
              "; tracing stops, the foot switch goes on");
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
    // What was placed: a longer report's count says more than the buffer holds.
    if (ok) Append("in", buffer, count != nullptr ? static_cast<std::uint16_t>(std::min<std::uint32_t>(*count, length)) : length);
    return ok;
}

bool TracingDeviceLink::DiscardInput(DeviceHandle handle)
{
    return inner_.DiscardInput(handle);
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

std::unique_ptr<PedalInput> TracingDeviceLink::OpenPedalInput(PedalInputError* error)
{
    return inner_.OpenPedalInput(error);
}

DeviceLockTarget TracingDeviceLink::LockTarget()
{
    return inner_.LockTarget();
}

}  // namespace kelvora
