#include "tools/virtual-footswitch/VirtualFootSwitch.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/DeviceLink.h"

namespace kelvora::vfs {
namespace {

// A boot keyboard: 8 input bytes (modifiers, reserved, six keys), 1 output byte (LEDs).
constexpr std::uint8_t kKeyboardDescriptor[] = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x06,        // Usage (Keyboard)
    0xA1, 0x01,        // Collection (Application)
    0x05, 0x07,        //   Usage Page (Keyboard)
    0x19, 0xE0,        //   Usage Minimum (Left Control)
    0x29, 0xE7,        //   Usage Maximum (Right GUI)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x08,        //   Report Count (8)
    0x81, 0x02,        //   Input (Data, Variable, Absolute): modifiers
    0x95, 0x01,        //   Report Count (1)
    0x75, 0x08,        //   Report Size (8)
    0x81, 0x01,        //   Input (Constant): reserved
    0x95, 0x05,        //   Report Count (5)
    0x75, 0x01,        //   Report Size (1)
    0x05, 0x08,        //   Usage Page (LEDs)
    0x19, 0x01,        //   Usage Minimum (Num Lock)
    0x29, 0x05,        //   Usage Maximum (Kana)
    0x91, 0x02,        //   Output (Data, Variable, Absolute): LEDs
    0x95, 0x01,        //   Report Count (1)
    0x75, 0x03,        //   Report Size (3)
    0x91, 0x01,        //   Output (Constant): padding
    0x95, 0x06,        //   Report Count (6)
    0x75, 0x08,        //   Report Size (8)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x65,        //   Logical Maximum (101)
    0x05, 0x07,        //   Usage Page (Keyboard)
    0x19, 0x00,        //   Usage Minimum (0)
    0x29, 0x65,        //   Usage Maximum (101)
    0x81, 0x00,        //   Input (Data, Array): keys
    0xC0,              // End Collection
};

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
constexpr std::uint32_t kDeviceVersion = 0x0100;
constexpr std::size_t kShownFaultBytes = 12;

template <std::size_t N>
void CopyText(std::uint8_t (&field)[N], const char* text)
{
    std::strncpy(reinterpret_cast<char*>(field), text, N - 1);
}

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

const char* NameOf(Interface which)
{
    return which == Interface::Keyboard ? "keyboard" : "configuration";
}

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

}  // namespace

std::span<const std::uint8_t> ReportDescriptorOf(Interface which)
{
    if (which == Interface::Keyboard) return kKeyboardDescriptor;
    return kConfigurationDescriptor;
}

uhid_event CreateEvent(Interface which, std::string_view device)
{
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& create = event.u.create2;
    CopyText(create.name, kDeviceName);
    const std::string phys =
        std::string(device) + (which == Interface::Keyboard ? "/input0" : "/input1");
    CopyText(create.phys, phys.c_str());
    const std::span<const std::uint8_t> descriptor = ReportDescriptorOf(which);
    std::copy(descriptor.begin(), descriptor.end(), create.rd_data);
    create.rd_size = static_cast<std::uint16_t>(descriptor.size());
    create.bus = BUS_USB;
    create.vendor = DEVICE_VENDOR_ID;
    create.product = DEVICE_PRODUCT_ID;
    create.version = kDeviceVersion;
    create.country = 0;
    return event;
}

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

uhid_event InputEvent(const Payload& payload)
{
    uhid_event event{};
    event.type = UHID_INPUT2;
    event.u.input2.size = static_cast<std::uint16_t>(payload.size());
    std::copy(payload.begin(), payload.end(), event.u.input2.data);
    return event;
}

std::optional<Payload> PayloadOfOutput(std::span<const std::uint8_t> written)
{
    Payload payload{};
    if (written.size() != payload.size() + 1 || written[0] != 0) return std::nullopt;
    std::copy(written.begin() + 1, written.end(), payload.begin());
    return payload;
}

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
            errno = EIO;  // uhid takes an event whole or not at all
            return false;
        }
        if (errno != EINTR) return false;
    }
}

VirtualFootSwitch::VirtualFootSwitch(Settings settings, Logger log)
    : settings_(std::move(settings)), log_(std::move(log)), physicalDevice_(PhysicalDeviceOf(::getpid()))
{
    // A record that cannot be saved is not stored: the next read-back shows what the pedal
    // held before. (A uhid output report has no answer that could carry the failure.)
    device_.keepRecords = [this](const StoredRecords& records) {
        if (settings_.statePath.empty()) return true;
        std::string error;
        if (SaveStateFile(settings_.statePath, records, &error)) return true;
        log_(error + "; the record is not stored");
        return false;
    };
}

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

bool VirtualFootSwitch::CountReport()
{
    ++reportsMoved_;
    return settings_.unplugAfter > 0 && reportsMoved_ >= settings_.unplugAfter;
}

VirtualFootSwitch::Step VirtualFootSwitch::RefuseRequest(int fd, const uhid_event& event)
{
    // The foot switch has no feature reports and takes no reports on the control pipe; the
    // kernel waits for an answer, so it gets a refusal rather than nothing.
    uhid_event reply{};
    if (event.type == UHID_GET_REPORT) {
        reply.type = UHID_GET_REPORT_REPLY;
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

VirtualFootSwitch::Step VirtualFootSwitch::OnKeyboardEvent(int fd, const uhid_event& event)
{
    switch (event.type) {
    case UHID_GET_REPORT:
    case UHID_SET_REPORT: return RefuseRequest(fd, event);
    default: return Step::Continue;  // LED reports, start, stop, open, close
    }
}

VirtualFootSwitch::Step VirtualFootSwitch::OnConfigEvent(int fd, const uhid_event& event)
{
    switch (event.type) {
    case UHID_OUTPUT: {
        const std::size_t size = std::min<std::size_t>(event.u.output.size, UHID_DATA_MAX);
        const std::span<const std::uint8_t> written(event.u.output.data, size);
        const std::optional<Payload> payload = PayloadOfOutput(written);
        if (!payload) {
            ++faults_;
            log_("ignored an output report of " + std::to_string(size) + " bytes (" +
                 HexOf(written) + "): the foot switch takes report id 0 and 8 data bytes");
            return Step::Continue;
        }
        if (settings_.strictPacing && !pacing_.Take(*payload, ReportPacing::Clock::now())) {
            ++faults_;
            log_("refused a report that came too soon after the previous one (" + HexOf(written) +
                 "): the foot switch needs 35 ms after the begin report and 10 ms after the others");
            return Step::Continue;
        }
        const std::vector<Payload> answers = device_.HandleOutput(*payload);
        if (CountReport()) return Step::Unplug;
        if (settings_.silent) return Step::Continue;
        for (const Payload& answer : answers) {
            if (!WriteEvent(fd, InputEvent(answer))) {
                log_(std::string("cannot send an input report: ") + std::strerror(errno));
                return Step::Fail;
            }
            if (CountReport()) return Step::Unplug;
        }
        return Step::Continue;
    }
    case UHID_GET_REPORT:
    case UHID_SET_REPORT: return RefuseRequest(fd, event);
    default: return Step::Continue;  // start, stop, open, close
    }
}

bool VirtualFootSwitch::ReadInterfaceEvent(int fd, Interface which, uhid_event& event)
{
    const int got = ReadEvent(fd, event);
    if (got > 0) return true;
    log_(got == 0 ? std::string("the kernel closed the ") + NameOf(which) + " interface"
                  : std::string("cannot read from the ") + NameOf(which) + " interface: " +
                        std::strerror(errno));
    return false;
}

bool VirtualFootSwitch::WaitForKeyboardStart(int keyboardFd, int stopFd, bool* stopped)
{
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
        if (fds[1].revents != 0) {
            *stopped = true;
            return true;
        }
        if (fds[0].revents == 0) continue;
        uhid_event event;
        if (!ReadInterfaceEvent(keyboardFd, Interface::Keyboard, event)) return false;
        if (event.type == UHID_START) return true;
        if (OnKeyboardEvent(keyboardFd, event) == Step::Fail) return false;
    }
}

RunEnd VirtualFootSwitch::Run(int keyboardFd, int configFd, int stopFd)
{
    if (!WriteEvent(keyboardFd, CreateEvent(Interface::Keyboard, physicalDevice_))) {
        log_(std::string("cannot create the keyboard interface: ") + std::strerror(errno));
        return RunEnd::Failed;
    }
    const auto destroy = [](int fd) { WriteEvent(fd, DestroyEvent()); };

    bool stopped = false;
    if (!WaitForKeyboardStart(keyboardFd, stopFd, &stopped)) {
        destroy(keyboardFd);
        return RunEnd::Failed;
    }
    if (stopped) {
        destroy(keyboardFd);
        return RunEnd::Stopped;
    }
    if (!WriteEvent(configFd, CreateEvent(Interface::Configuration, physicalDevice_))) {
        log_(std::string("cannot create the configuration interface: ") + std::strerror(errno));
        destroy(keyboardFd);
        return RunEnd::Failed;
    }

    // Removed in the order of a USB unplug, interface 0 first: while the configuration interface
    // goes, no keyboard is left that a backend could take for the foot switch.
    const auto end = [&](RunEnd how) {
        destroy(keyboardFd);
        destroy(configFd);
        return how;
    };
    const std::array<Interface, 2> order = {Interface::Keyboard, Interface::Configuration};
    pollfd fds[] = {{keyboardFd, POLLIN, 0}, {configFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    while (true) {
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            log_(std::string("poll failed: ") + std::strerror(errno));
            return end(RunEnd::Failed);
        }
        if (fds[2].revents != 0) return end(RunEnd::Stopped);
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (fds[i].revents == 0) continue;
            uhid_event event;
            if (!ReadInterfaceEvent(fds[i].fd, order[i], event)) return end(RunEnd::Failed);
            const Step step = order[i] == Interface::Keyboard ? OnKeyboardEvent(fds[i].fd, event)
                                                              : OnConfigEvent(fds[i].fd, event);
            if (step == Step::Fail) return end(RunEnd::Failed);
            if (step == Step::Unplug) {
                log_("unplugged after " + std::to_string(reportsMoved_) + " reports");
                return end(RunEnd::Unplugged);
            }
        }
    }
}

}  // namespace kelvora::vfs
