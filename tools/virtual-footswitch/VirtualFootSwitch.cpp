/*
 * Plays the foot switch towards the kernel in two ways: Run creates uhid devices, and RunGadget
 * serves already opened gadget nodes. Both are poll loops that handle one event at a time, without
 * locks, and share the device's records, the fault count and the report counter. Configuration
 * reports from either loop end up in TakeOutput, which gets a callback for sending the answers, so
 * only unwrapping and writing differ between the two. Pedal commands arrive as text lines, are
 * parsed, and are turned by Press into keyboard or mouse reports according to the stored records.
 * A Step tells the loop whether to go on, to end as unplugged, or that sending failed.
 */
#include "tools/virtual-footswitch/VirtualFootSwitch.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "device/DeviceLink.h"
#include "footswitch/PedalPress.h"

namespace kelvora::vfs {
namespace {

// The configuration interface: 8 bytes in, 8 bytes out, no report ids.
constexpr std::uint8_t kConfigurationDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (Vendor 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

constexpr char kDeviceName[] = "Kelvora virtual foot switch";
// The same number that UsbGadget writes as bcdDevice, so both ways of running show one device
// version.
constexpr std::uint32_t kDeviceVersion = 0x0100;
constexpr std::size_t kShownFaultBytes = 12;
// A pedal's reports follow each other as a keyboard polled every few milliseconds sends them.
constexpr auto kPedalReportPace = std::chrono::milliseconds(4);
constexpr std::size_t kMaxCommandLine = 256;

// Copies at most N - 1 characters and leaves the last byte untouched, so the field must be zeroed
// beforehand to end in a terminator; CreateEvent does that by value-initializing the event. Longer
// text is cut.
template <std::size_t N>
void CopyText(std::uint8_t (&field)[N], const char* text)
{
    std::strncpy(reinterpret_cast<char*>(field), text, N - 1);
}

// Bytes 00 and 1F give "00 1F". An input of 14 bytes shows the first 12 and then " ...", which
// keeps log lines short whatever was written.
std::string HexOf(std::span<const std::uint8_t> bytes)
{
    std::string text;
    char byte[4];
    for (std::size_t i = 0; i < bytes.size() && i < kShownFaultBytes; ++i) {
        std::snprintf(byte, sizeof byte, "%s%02X", i == 0 ? "" : " ", bytes[i]);
        text += byte;
    }
    if (bytes.size() > kShownFaultBytes) text += " ...";
    return text;
}

// Each interface's name in messages and the number that ends its physical path, as a USB device
// numbers its interfaces.
struct InterfaceNaming {
    const char* name;
    const char* physSuffix;
};

// The suffixes follow the order in which Run creates the devices: keyboard 0, configuration 1,
// mouse 2.
InterfaceNaming NamingOf(Interface which)
{
    switch (which) {
    case Interface::Keyboard: return {"keyboard", "/input0"};
    case Interface::Configuration: return {"configuration", "/input1"};
    case Interface::Mouse: break;
    }
    return {"mouse", "/input2"};
}

const char* NameOf(Interface which)
{
    return NamingOf(which).name;
}

// Rounds down and never goes below 0. The lower bound matters because poll takes a negative
// timeout as "wait forever"; with a deadline already passed, poll gets 0 and only looks once.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

std::span<const std::uint8_t> ReportDescriptorOf(Interface which)
{
    switch (which) {
    case Interface::Keyboard: return KeyboardReportDescriptor();
    case Interface::Mouse: return MouseReportDescriptor();
    case Interface::Configuration: break;
    }
    return kConfigurationDescriptor;
}

// Words are split at any whitespace, so " tap  left\r" gives Tap and pedal 1. A third word, as in
// "tap left now", makes the line invalid, and so do capitals. `error` is written only on failure.
std::optional<PedalCommand> ParsePedalCommand(std::string_view line, std::string* error)
{
    std::istringstream words{std::string(line)};
    std::string verb, pedal, extra;
    words >> verb >> pedal >> extra;
    static const std::map<std::string, PedalCommand::Kind, std::less<>> kinds = {
        {"press", PedalCommand::Kind::Press}, {"release", PedalCommand::Kind::Release}, {"tap", PedalCommand::Kind::Tap}};
    static const std::map<std::string, int, std::less<>> pedals = {{"left", 1}, {"middle", 2}, {"right", 3}};
    const auto kind = kinds.find(verb);
    const auto number = pedals.find(pedal);
    if (kind == kinds.end() || number == pedals.end() || !extra.empty()) {
        *error = "not a pedal command: \"" + std::string(line) +
                 "\" (press, release or tap, then left, middle or right)";
        return std::nullopt;
    }
    return PedalCommand{kind->second, number->second};
}

// Fills the creation request for one interface. The physical path is the device's name plus the
// interface suffix, for instance "kelvora-virtual-footswitch-1234/input1"; the common part before
// the slash is what shows that the interfaces belong together.
uhid_event CreateEvent(Interface which, std::string_view device)
{
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& create = event.u.create2;
    CopyText(create.name, kDeviceName);
    const std::string phys = std::string(device) + NamingOf(which).physSuffix;
    CopyText(create.phys, phys.c_str());
    const std::span<const std::uint8_t> descriptor = ReportDescriptorOf(which);
    // The descriptor must fit into rd_data. rd_size tells the kernel how much of the array counts.
    std::copy(descriptor.begin(), descriptor.end(), create.rd_data);
    create.rd_size = static_cast<std::uint16_t>(descriptor.size());
    create.bus = BUS_USB;
    create.vendor = DEVICE_VENDOR_ID;
    create.product = DEVICE_PRODUCT_ID;
    create.version = kDeviceVersion;
    create.country = 0;
    return event;
}

// The process id keeps the paths of two simulators running at once apart.
std::string PhysicalDeviceOf(int processId)
{
    return "kelvora-virtual-footswitch-" + std::to_string(processId);
}

uhid_event DestroyEvent()
{
    uhid_event event{};
    event.type = UHID_DESTROY;
    return event;
}

// A report longer than UHID_DATA_MAX is cut to that size; the size field carries the real length,
// since the data array is larger than the reports sent here.
uhid_event InputEvent(std::span<const std::uint8_t> report)
{
    uhid_event event{};
    event.type = UHID_INPUT2;
    const std::size_t size = std::min<std::size_t>(report.size(), UHID_DATA_MAX);
    event.u.input2.size = static_cast<std::uint16_t>(size);
    std::copy_n(report.begin(), size, event.u.input2.data);
    return event;
}

// Accepts only a report id of 0 followed by the payload. With 8 payload bytes that means exactly 9
// bytes, of which bytes 1 to 8 are returned; 8 bytes without the id, or 9 that begin with another
// id, give nullopt.
std::optional<Payload> PayloadOfOutput(std::span<const std::uint8_t> written)
{
    Payload payload{};
    if (written.size() != payload.size() + 1 || written[0] != 0) return std::nullopt;
    std::copy(written.begin() + 1, written.end(), payload.begin());
    return payload;
}

// Returns 1 for an event, 0 when the file has ended, and -1 with errno set on an error. The event
// is zeroed first, so fields that a shorter read does not reach are 0. A signal only repeats the
// read.
int ReadEvent(int fd, uhid_event& event)
{
    event = uhid_event{};
    while (true) {
        const ssize_t got = ::read(fd, &event, sizeof event);
        if (got > 0) return 1;
        if (got == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

bool WriteEvent(int fd, const uhid_event& event)
{
    while (true) {
        const ssize_t put = ::write(fd, &event, sizeof event);
        if (put == static_cast<ssize_t>(sizeof event)) return true;
        if (put >= 0) {
            // A short write sets no errno, yet callers print strerror(errno) after a false result.
            errno = EIO;  // uhid takes an event whole or not at all
            return false;
        }
        if (errno != EINTR) return false;
    }
}

// The callback stored in the device captures `this`, so this object has to stay at its address for
// as long as the device may call it.
VirtualFootSwitch::VirtualFootSwitch(Settings settings, Logger log)
    : settings_(std::move(settings)), log_(std::move(log)), physicalDevice_(PhysicalDeviceOf(::getpid()))
{
    // A record that cannot be saved is not stored: the next read-back shows what the pedal
    // held before. (A uhid output report has no answer that could carry the failure.)
    device_.keepRecords = [this](const StoredRecords& records) {
        // Without a state file the records live in memory only, and keeping them counts as
        // successful.
        if (settings_.statePath.empty()) return true;
        std::string error;
        if (SaveStateFile(settings_.statePath, records, &error)) return true;
        log_(error + "; the record is not stored");
        return false;
    };
}

// Has to run before Run or RunGadget for saved records to be in effect from the start. Without a
// path, or when loading fails, the device keeps the records it has. `error` may be null.
bool VirtualFootSwitch::LoadState(std::string* error)
{
    if (settings_.statePath.empty()) return true;
    StateFileResult loaded = LoadStateFile(settings_.statePath);
    if (!loaded.ok) {
        if (error != nullptr) *error = loaded.error;
        return false;
    }
    device_.SetRecords(loaded.records);
    return true;
}

// Counts configuration reports in both directions: each output that reached the device and each
// answer sent. With unplugAfter at 3, an output with two answers reaches the limit just after the
// second answer. Pedal reports, malformed reports and those refused for pacing are not counted. A
// limit of 0 or less never unplugs.
bool VirtualFootSwitch::CountReport()
{
    ++reportsMoved_;
    return settings_.unplugAfter > 0 && reportsMoved_ >= settings_.unplugAfter;
}

// Call it only for the two request types: anything that is not UHID_GET_REPORT is answered as
// UHID_SET_REPORT.
VirtualFootSwitch::Step VirtualFootSwitch::RefuseRequest(int fd, const uhid_event& event)
{
    // The foot switch has no feature reports and takes no reports on the control pipe; the
    // kernel waits for an answer, so it gets a refusal rather than nothing.
    uhid_event reply{};
    if (event.type == UHID_GET_REPORT) {
        reply.type = UHID_GET_REPORT_REPLY;
        // The kernel matches an answer to its request by this id.
        reply.u.get_report_reply.id = event.u.get_report.id;
        reply.u.get_report_reply.err = EIO;
    } else {
        reply.type = UHID_SET_REPORT_REPLY;
        reply.u.set_report_reply.id = event.u.set_report.id;
        reply.u.set_report_reply.err = EIO;
    }
    if (WriteEvent(fd, reply)) return Step::Continue;
    log_(std::string("cannot answer a report request: ") + std::strerror(errno));
    return Step::Fail;
}

// Serves the keyboard and the mouse. It returns Continue or Fail but never Unplug, because nothing
// handled here is counted.
VirtualFootSwitch::Step VirtualFootSwitch::OnInputOnlyEvent(int fd, const uhid_event& event)
{
    switch (event.type) {
    case UHID_GET_REPORT:
    case UHID_SET_REPORT: return RefuseRequest(fd, event);
    default: return Step::Continue;  // the keyboard's LED reports, start, stop, open, close
    }
}

// Passes one payload to the device and sends what it answers through `send`. Unplug and Fail both
// end the sending at once, so any answers left over are dropped.
VirtualFootSwitch::Step VirtualFootSwitch::TakeOutput(const Payload& payload,
                                                      const std::function<bool(const Payload&)>& send)
{
    // The pacing state is consulted only in strict mode. A refused report does not reach the
    // device, so it changes no record and gets no answer, but the run goes on.
    if (settings_.strictPacing && !pacing_.Take(payload, settings_.clock())) {
        ++faults_;
        log_("refused a report that came too soon after the previous one (" + HexOf(payload) +
             "): the foot switch needs 35 ms after the begin report and 10 ms after the others");
        return Step::Continue;
    }
    const std::vector<Payload> answers = device_.HandleOutput(payload);
    // Counted before the check for silence, so a silent device can still be unplugged. At the
    // limit the output has already been handled, but its answers are not sent: with a limit of 1,
    // the first output gets no reply.
    if (CountReport()) return Step::Unplug;
    if (settings_.silent) return Step::Continue;
    for (const Payload& answer : answers) {
        if (!send(answer)) return Step::Fail;
        // Counted after sending, so the answer that reaches the limit still goes out.
        if (CountReport()) return Step::Unplug;
    }
    return Step::Continue;
}

// The expected form differs by caller: uhid hands over the report id along with the data, while
// the gadget node gives the data alone.
void VirtualFootSwitch::LogFault(std::span<const std::uint8_t> written, const char* expected)
{
    ++faults_;
    log_("ignored an output report of " + std::to_string(written.size()) + " bytes (" + HexOf(written) +
         "): the foot switch takes " + expected);
}

VirtualFootSwitch::Step VirtualFootSwitch::OnConfigEvent(int fd, const uhid_event& event)
{
    switch (event.type) {
    case UHID_OUTPUT: {
        // Limits the span to the data array, whatever size the event states.
        const std::size_t size = std::min<std::size_t>(event.u.output.size, UHID_DATA_MAX);
        const std::span<const std::uint8_t> written(event.u.output.data, size);
        const std::optional<Payload> payload = PayloadOfOutput(written);
        if (!payload) {
            LogFault(written, "report id 0 and 8 data bytes");
            return Step::Continue;
        }
        // A failed write makes TakeOutput return Fail, and that ends Run. RunGadget treats the
        // same result as a lost answer and carries on.
        return TakeOutput(*payload, [&](const Payload& answer) {
            if (WriteEvent(fd, InputEvent(answer))) return true;
            log_(std::string("cannot send an input report: ") + std::strerror(errno));
            return false;
        });
    }
    case UHID_GET_REPORT:
    case UHID_SET_REPORT: return RefuseRequest(fd, event);
    default: return Step::Continue;  // start, stop, open, close
    }
}

// Reduces the three results of ReadEvent to two: an ended file is logged and counts as a failure,
// just like a read error.
bool VirtualFootSwitch::ReadInterfaceEvent(int fd, Interface which, uhid_event& event)
{
    const int got = ReadEvent(fd, event);
    if (got > 0) return true;
    log_(got == 0 ? std::string("the kernel closed the ") + NameOf(which) + " interface"
                  : std::string("cannot read from the ") + NameOf(which) + " interface: " +
                        std::strerror(errno));
    return false;
}

// False means a failure that was already logged. Started, timed out and stopped all return true,
// and only a stop sets `stopped`, so the caller must set it to false beforehand and test it
// afterwards.
bool VirtualFootSwitch::WaitForKeyboardStart(int keyboardFd, int stopFd, bool* stopped)
{
    // A fixed point in time, so signals and other events arriving meanwhile do not lengthen the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(settings_.keyboardStartWaitMs);
    pollfd fds[] = {{keyboardFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    while (true) {
        const int ready = ::poll(fds, 2, MillisecondsUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR) continue;
            log_(std::string("poll failed: ") + std::strerror(errno));
            return false;
        }
        if (ready == 0) {
            log_("the kernel did not start the keyboard interface within " +
                 std::to_string(settings_.keyboardStartWaitMs) +
                 " ms (is hid-generic loaded?); going on");
            return true;
        }
        // Looked at before the keyboard, so a stop wins when both are ready. The descriptor is not
        // read, and any event on it counts, a hangup included.
        if (fds[1].revents != 0) {
            *stopped = true;
            return true;
        }
        if (fds[0].revents == 0) continue;
        uhid_event event;
        if (!ReadInterfaceEvent(keyboardFd, Interface::Keyboard, event)) return false;
        if (event.type == UHID_START) return true;
        // Report requests can arrive before the start event, and the kernel waits for their
        // answers, so they are served here as well.
        if (OnInputOnlyEvent(keyboardFd, event) == Step::Fail) return false;
    }
}

// The keyboard is created alone, and the others follow only once the kernel has started it or the
// wait has run out. From the first successful creation on, each return destroys the devices made
// so far.
RunEnd VirtualFootSwitch::Run(const UhidDevices& devices, int stopFd, int commandsFd)
{
    if (!WriteEvent(devices.keyboardFd, CreateEvent(Interface::Keyboard, physicalDevice_))) {
        log_(std::string("cannot create the keyboard interface: ") + std::strerror(errno));
        return RunEnd::Failed;
    }
    const auto destroy = [](int fd) { WriteEvent(fd, DestroyEvent()); };

    bool stopped = false;
    if (!WaitForKeyboardStart(devices.keyboardFd, stopFd, &stopped)) {
        destroy(devices.keyboardFd);
        return RunEnd::Failed;
    }
    if (stopped) {
        destroy(devices.keyboardFd);
        return RunEnd::Stopped;
    }
    // The other interfaces in the order of the USB device's: configuration, then mouse. Those
    // created are removed in that order too, interface 0 first: while the configuration
    // interface goes, no keyboard is left that a backend could take for the foot switch.
    struct Device {
        Interface which;
        int fd;
    };
    const std::array<Device, 3> order = {{{Interface::Keyboard, devices.keyboardFd},
                                          {Interface::Configuration, devices.configFd},
                                          {Interface::Mouse, devices.mouseFd}}};
    // The number of entries in `order` that exist; it starts at 1 for the keyboard. `end` destroys
    // just those: if creating the mouse fails, `created` is 2, so the keyboard and the
    // configuration interface are removed.
    std::size_t created = 1;
    const auto end = [&](RunEnd how) {
        for (std::size_t i = 0; i < created; ++i) destroy(order[i].fd);
        return how;
    };
    for (; created < order.size(); ++created) {
        const Device& device = order[created];
        if (!WriteEvent(device.fd, CreateEvent(device.which, physicalDevice_))) {
            log_(std::string("cannot create the ") + NameOf(device.which) + " interface: " + std::strerror(errno));
            return end(RunEnd::Failed);
        }
    }

    const ReportSender send = [&](const PedalInputReport& report) {
        const bool onMouse = report.interface == PedalInputReport::Interface::Mouse;
        if (WriteEvent(onMouse ? devices.mouseFd : devices.keyboardFd, InputEvent(report.bytes))) return true;
        log_(std::string("cannot send a ") + (onMouse ? "mouse" : "keyboard") + " report: " + std::strerror(errno));
        return false;
    };
    // The first three entries have the same indexes as `order`, which lets the loop below use one
    // index for both.
    pollfd fds[] = {{order[0].fd, POLLIN, 0}, {order[1].fd, POLLIN, 0}, {order[2].fd, POLLIN, 0},
                    {stopFd, POLLIN, 0},      {commandsFd, POLLIN, 0}};
    constexpr std::size_t kStop = 3, kCommands = 4;
    while (true) {
        if (::poll(fds, std::size(fds), -1) < 0) {
            if (errno == EINTR) continue;
            log_(std::string("poll failed: ") + std::strerror(errno));
            return end(RunEnd::Failed);
        }
        if (fds[kStop].revents != 0) return end(RunEnd::Stopped);
        // False means the commands have ended. poll skips entries with a negative descriptor,
        // whereas an ended input left in the list would wake it again and again.
        if (fds[kCommands].revents != 0 && !TakePedalCommands(commandsFd, send)) fds[kCommands].fd = -1;
        // Takes one event per ready interface in each round. Events still waiting make the next
        // poll return at once.
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (fds[i].revents == 0) continue;
            uhid_event event;
            if (!ReadInterfaceEvent(order[i].fd, order[i].which, event)) return end(RunEnd::Failed);
            const Step step = order[i].which == Interface::Configuration ? OnConfigEvent(order[i].fd, event)
                                                                         : OnInputOnlyEvent(order[i].fd, event);
            if (step == Step::Fail) return end(RunEnd::Failed);
            if (step == Step::Unplug) {
                log_("unplugged after " + std::to_string(reportsMoved_) + " reports");
                return end(RunEnd::Unplugged);
            }
        }
    }
}

bool VirtualFootSwitch::WriteGadgetReport(int fd, int stopFd, std::span<const std::uint8_t> payload)
{
    // The function takes one report at a time and holds it until the host polls for it; a host
    // that has stopped polling (no program has the interface open) must not hang the device.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGadgetWriteWaitMs);
    while (true) {
        // Writes first and polls only when the function is still busy, so a free one costs no
        // wait.
        const ssize_t put = ::write(fd, payload.data(), payload.size());
        if (put == static_cast<ssize_t>(payload.size())) return true;
        if (put >= 0 || (errno != EAGAIN && errno != EINTR)) {
            log_(std::string("cannot send an input report: ") + (put >= 0 ? "short write" : std::strerror(errno)));
            return false;
        }
        // Also wakes on the stop descriptor, so a stop need not wait for the host. After a signal
        // the loop simply tries the write again.
        pollfd fds[] = {{fd, POLLOUT, 0}, {stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, MillisecondsUntil(deadline));
        if (ready < 0 && errno != EINTR) {
            log_(std::string("poll failed: ") + std::strerror(errno));
            return false;
        }
        if (ready == 0) {
            log_("the host took no input report within " + std::to_string(kGadgetWriteWaitMs) + " ms");
            return false;
        }
        // The stop is not consumed, so the next poll in RunGadget sees it and ends the run.
        // Nothing is logged, as this is no fault.
        if (ready > 0 && fds[1].revents != 0) return false;
    }
}

// Looks up the record at each command, so a newly stored one applies from the next press. Pedal
// numbers 1 to 3 select records 0 to 2; ParsePedalCommand produces no others.
void VirtualFootSwitch::Press(const PedalCommand& command, const ReportSender& send)
{
    const std::vector<std::uint8_t>& record = device_.Records()[static_cast<std::size_t>(command.pedalNumber - 1)];
    std::vector<PedalInputReport> reports;
    // A tap passes both this test and the next one, so its reports are those of the press followed
    // by those of the release.
    if (command.kind != PedalCommand::Kind::Release) reports = ReportsWhenPressed(record);
    if (command.kind != PedalCommand::Kind::Press) {
        const std::vector<PedalInputReport> released = ReportsWhenReleased(record);
        reports.insert(reports.end(), released.begin(), released.end());
    }
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // Pauses only between reports: three reports take two pauses, 8 ms in all. The poll loop
        // stands still meanwhile, so configuration reports wait until the pedal is done.
        if (i > 0) std::this_thread::sleep_for(kPedalReportPace);
        if (!send(reports[i])) return;
    }
}

// Returns false when no more commands can come, at the end of input or after a read error, and
// true when the descriptor is to be watched further, even if nothing was read this time.
bool VirtualFootSwitch::TakePedalCommands(int commandsFd, const ReportSender& send)
{
    char buffer[256];
    const ssize_t got = ::read(commandsFd, buffer, sizeof buffer);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (got <= 0) {
        if (got < 0) log_(std::string("cannot read the pedal commands: ") + std::strerror(errno));
        return false;
    }
    // Reads do not respect line limits. "tap le" stays here until a later read brings "ft" and a
    // line break, and only then is the command carried out.
    commandLine_.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    // One read may bring several lines; they are carried out in order, and an invalid one is
    // logged without stopping those after it.
    while ((end = commandLine_.find('\n')) != std::string::npos) {
        const std::string line = commandLine_.substr(0, end);
        commandLine_.erase(0, end + 1);
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::string error;
        if (const std::optional<PedalCommand> command = ParsePedalCommand(line, &error)) {
            Press(*command, send);
        } else {
            log_(error);
        }
    }
    // Only the unfinished rest is left at this point, so the limit keeps input without line breaks
    // from growing the buffer forever. Lines already completed are not measured against it.
    if (commandLine_.size() > kMaxCommandLine) {
        log_("a pedal command line longer than " + std::to_string(kMaxCommandLine) + " characters is dropped");
        commandLine_.clear();
    }
    return true;
}

// Expects nonblocking descriptors of a gadget that is already bound. The poll entries are
// keyboard, configuration, stop, commands and mouse, an order unlike that in Run. `unplug` takes
// the device off the bus once the report limit is reached.
RunEnd VirtualFootSwitch::RunGadget(int keyboardFd, int configFd, int mouseFd, int stopFd, int commandsFd,
                                    const std::function<bool()>& unplug)
{
    pollfd fds[] = {{keyboardFd, POLLIN, 0}, {configFd, POLLIN, 0}, {stopFd, POLLIN, 0}, {commandsFd, POLLIN, 0},
                    {mouseFd, POLLIN, 0}};
    const ReportSender send = [&](const PedalInputReport& report) {
        const int fd = report.interface == PedalInputReport::Interface::Keyboard ? keyboardFd : mouseFd;
        return WriteGadgetReport(fd, stopFd, report.bytes);
    };
    std::array<std::uint8_t, 64> buffer{};
    while (true) {
        if (::poll(fds, 5, -1) < 0) {
            if (errno == EINTR) continue;
            log_(std::string("poll failed: ") + std::strerror(errno));
            return RunEnd::Failed;
        }
        if (fds[2].revents != 0) return RunEnd::Stopped;
        if (fds[0].revents != 0) {
            // The keyboard's LED reports: read so that they do not pile up, and dropped.
            while (::read(keyboardFd, buffer.data(), buffer.size()) > 0) {}
        }
        if (fds[4].revents != 0) {
            // Ends when a read finds nothing more, which works only because the descriptor does
            // not block.
            while (::read(mouseFd, buffer.data(), buffer.size()) > 0) {}
        }
        if (fds[3].revents != 0 && !TakePedalCommands(commandsFd, send)) fds[3].fd = -1;
        // The configuration interface comes last, so the `continue` statements from here on skip
        // no other descriptor's work.
        if (fds[1].revents == 0) continue;
        const ssize_t got = ::read(configFd, buffer.data(), buffer.size());
        if (got < 0) {
            // Nothing to read after all, or a signal: back to poll, which wakes again when a
            // report is there.
            if (errno == EAGAIN || errno == EINTR) continue;
            log_(std::string("cannot read from the configuration interface: ") + std::strerror(errno));
            return RunEnd::Failed;
        }
        // The USB device receives the 8 data bytes alone: the interface numbers no reports.
        const std::span<const std::uint8_t> written(buffer.data(), static_cast<std::size_t>(got));
        Payload payload{};
        // Shorter and longer reports are logged and dropped; unlike in Run, a leading report id
        // would make the length wrong.
        if (written.size() != payload.size()) {
            LogFault(written, "8 data bytes");
            continue;
        }
        std::copy(written.begin(), written.end(), payload.begin());
        const Step step = TakeOutput(payload, [&](const Payload& answer) {
            return WriteGadgetReport(configFd, stopFd, answer);
        });
        if (step == Step::Fail) continue;  // the answer is lost, as on a bus that dropped it
        if (step == Step::Unplug) {
            log_("unplugged after " + std::to_string(reportsMoved_) + " reports");
            // If the device cannot be taken off the bus, the run counts as failed, since the host
            // would still see it.
            return unplug() ? RunEnd::Unplugged : RunEnd::Failed;
        }
    }
}

}  // namespace kelvora::vfs
