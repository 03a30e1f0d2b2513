// kelvora-virtual-footswitch: the foot switch as a kernel HID device, for trying the panel and
// testing the USB backend on a machine without the hardware.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/Printable.h"
#include "tools/virtual-footswitch/Options.h"
#include "tools/virtual-footswitch/UsbGadget.h"
#include "tools/virtual-footswitch/VirtualFootSwitch.h"

namespace {

using kelvora::vfs::kToolName;

constexpr const char* kUhidPath = "/dev/uhid";
constexpr const char* kGadgetRoot = "/sys/kernel/config/usb_gadget";

// The write end of the stop pipe. It is a global because a signal handler receives only the signal
// number; InstallStopHandlers sets it before the handlers exist.
int g_stopWriteFd = -1;

// Runs as the handler of SIGINT and SIGTERM, so it keeps to write(), which may be called there.
// The byte makes the pipe's read end readable, and that is the stop descriptor on which Run and
// RunGadget end.
void RequestStop(int)
{
    const char byte = 1;
    // The signal can land between a failed call and the code that reads its errno, so the old
    // value is put back after write().
    const int saved = errno;
    // A write that fails because the pipe is full loses nothing: the read end is readable already,
    // and one byte is enough to stop.
    [[maybe_unused]] const ssize_t ignored = ::write(g_stopWriteFd, &byte, 1);
    errno = saved;
}

void Complain(const std::string& line)
{
    std::fprintf(stderr, "%s: %s\n", kToolName, kelvora::Printable(line).c_str());
}

// The one line that says why /dev/uhid cannot be used.
std::string UhidProblem(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return std::string("no access to ") + kUhidPath +
               ": run it as root, or give this user read and write access to " + kUhidPath;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return std::string(kUhidPath) + " is not there: load the kernel module uhid (modprobe uhid)";
    default: return std::string("cannot open ") + kUhidPath + ": " + std::strerror(error);
    }
}

// Hands back the read end of a new pipe and routes both stop signals into it. On false, errno is
// that of the failed call, which main prints.
bool InstallStopHandlers(int* stopReadFd)
{
    int fds[2];
    // O_NONBLOCK matters for the handler: with a full pipe, write() returns at once instead of
    // blocking the program inside a signal.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    *stopReadFd = fds[0];
    g_stopWriteFd = fds[1];
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// Being stopped and reaching unplugAfter are both ends the user asked for, so they give 0. Status
// 2 means bad options, see main.
int ExitCode(kelvora::vfs::RunEnd end)
{
    return end == kelvora::vfs::RunEnd::Failed ? 1 : 0;
}

// The foot switch as a USB gadget on the controller named in the settings.
int RunAsGadget(kelvora::vfs::VirtualFootSwitch& footSwitch, const kelvora::vfs::Settings& settings,
                int stopFd, int commandsFd)
{
    using kelvora::vfs::Interface;
    // The positions count: 0 and 1 are later passed to Node() and Fd(), and the mouse is 2. It is
    // appended last so that noMouse leaves the other two where they are.
    std::vector<kelvora::vfs::GadgetFunction> functions = {
        {"keyboard", kelvora::vfs::ReportDescriptorOf(Interface::Keyboard), 1, 1, 8, false},
        {"config", kelvora::vfs::ReportDescriptorOf(Interface::Configuration), 0, 0, 8, settings.noOutEndpoint},
    };
    if (!settings.noMouse) functions.push_back({"mouse", kelvora::vfs::ReportDescriptorOf(Interface::Mouse), 1, 2, 3, false});
    const std::string name = "kelvora-" + std::to_string(::getpid());
    std::string error;
    std::unique_ptr<kelvora::vfs::UsbGadget> gadget =
        kelvora::vfs::UsbGadget::Create(kGadgetRoot, name, settings.gadgetUdc, functions, &error);
    if (!gadget) {
        Complain(error);
        return 1;
    }
    std::fprintf(stderr, "%s: the foot switch 0C45:7403 is on %s (%s, %s); Ctrl+C removes it\n", kToolName,
                 settings.gadgetUdc.c_str(), gadget->Node(0).c_str(), gadget->Node(1).c_str());
    const auto unplug = [&] {
        if (gadget->Unbind(&error)) return true;
        Complain(error);
        return false;
    };
    const int mouseFd = settings.noMouse ? -1 : gadget->Fd(2);
    // The run ends before `gadget` goes out of scope, so the object outlives every use of its
    // descriptors and of the `unplug` callback.
    return ExitCode(footSwitch.RunGadget(gadget->Fd(0), gadget->Fd(1), mouseFd, stopFd, commandsFd, unplug));
}

}  // namespace

int main(int argc, char** argv)
{
    const kelvora::vfs::Options options =
        kelvora::vfs::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
    switch (options.action) {
    case kelvora::vfs::Options::Action::ShowHelp:
        std::fputs(kelvora::vfs::UsageText().c_str(), stdout);
        return 0;
    case kelvora::vfs::Options::Action::Error:
        Complain(options.error);
        std::fputs(kelvora::vfs::UsageText().c_str(), stderr);
        return 2;
    case kelvora::vfs::Options::Action::Run: break;
    }

    kelvora::vfs::VirtualFootSwitch footSwitch(options.settings, Complain);
    std::string error;
    if (!footSwitch.LoadState(&error)) {
        Complain(error);
        return 1;
    }

    int stopFd = -1;
    // Set up before a device is created: a signal that arrives early leaves its byte in the pipe,
    // and Run finds the stop descriptor readable when it first looks.
    if (!InstallStopHandlers(&stopFd)) {
        Complain(std::string("cannot set up the signal handlers: ") + std::strerror(errno));
        return 1;
    }
    // The pedal commands: a FIFO is opened for reading and writing, so that it stays open between
    // the writers that come and go.
    int commandsFd = -1;
    if (options.settings.pedalCommands == "-") {
        commandsFd = STDIN_FILENO;
    } else if (!options.settings.pedalCommands.empty()) {
        commandsFd = ::open(options.settings.pedalCommands.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // The second try is for a file this user may read but not write. The message below gives
        // the errno of this attempt.
        if (commandsFd < 0) commandsFd = ::open(options.settings.pedalCommands.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (commandsFd < 0) {
            Complain("cannot open " + options.settings.pedalCommands + ": " + std::strerror(errno));
            return 1;
        }
    }
    if (!options.settings.gadgetUdc.empty()) return RunAsGadget(footSwitch, options.settings, stopFd, commandsFd);

    // One /dev/uhid descriptor per kernel device: the keyboard, the configuration interface and
    // the mouse.
    kelvora::vfs::VirtualFootSwitch::UhidDevices devices;
    for (int* fd : {&devices.keyboardFd, &devices.configFd, &devices.mouseFd}) {
        *fd = ::open(kUhidPath, O_RDWR | O_CLOEXEC);
        if (*fd < 0) {
            Complain(UhidProblem(errno));
            return 1;
        }
    }
    std::fprintf(stderr, "%s: creating the foot switch 0C45:7403%s%s; Ctrl+C removes it\n", kToolName,
                 options.settings.statePath.empty() ? "" : " with the records of ",
                 kelvora::Printable(options.settings.statePath).c_str());
    const kelvora::vfs::RunEnd end = footSwitch.Run(devices, stopFd, commandsFd);
    for (const int fd : {devices.mouseFd, devices.configFd, devices.keyboardFd}) ::close(fd);
    return ExitCode(end);
}
