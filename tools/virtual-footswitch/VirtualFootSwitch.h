#pragma once
// The foot switch for the kernel: a boot keyboard interface, the configuration interface
// (vendor page 0xFF00, 8-byte reports, no report ids) and a mouse, with the foot switch's vendor
// and product ids. One device model, two ways to the kernel: three HID devices created through
// /dev/uhid (Run), or the functions of a USB gadget on /dev/hidgN (RunGadget, see UsbGadget.h), where the
// kernel's USB stack sits between the device and the programs. The protocol itself is
// FootSwitchDevice's.
//
// Everything here works on file descriptors that carry struct uhid_event one per read or
// write, so a test can play the kernel's side over a socket pair.
#include <linux/uhid.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "device/StateFile.h"
#include "footswitch/FootSwitchModel.h"
#include "footswitch/PedalPress.h"

namespace kelvora::vfs {

enum class Interface { Keyboard, Configuration, Mouse };

// The report descriptors of the interfaces.
std::span<const std::uint8_t> ReportDescriptorOf(Interface which);

// The UHID_CREATE2 event of an interface: bus USB, the foot switch's ids, its descriptor, and
// the physical path `device` + "/input0" (keyboard), "/input1" (configuration) or "/input2"
// (mouse), as a USB device's
// interfaces share the part before "/input". With a `device` of its own per foot switch, backends
// can tell several virtual foot switches apart.
uhid_event CreateEvent(Interface which, std::string_view device);

// The device part of the physical paths of the foot switch a process makes:
// "kelvora-virtual-footswitch-PID".
std::string PhysicalDeviceOf(int processId);
uhid_event DestroyEvent();
// An input report without report id (the interfaces number none).
uhid_event InputEvent(std::span<const std::uint8_t> report);

// The payload of an output report as uhid hands it over. uhid passes on what the host wrote,
// report id 0 included (9 bytes), where the USB device receives the 8 data bytes alone; anything
// else is not a report the foot switch takes, and gives nullopt.
std::optional<Payload> PayloadOfOutput(std::span<const std::uint8_t> written);

// One event per call; short reads are zero-filled. 1: an event, 0: the other side closed,
// -1: an error (errno is set). Retries on EINTR.
int ReadEvent(int fd, uhid_event& event);
bool WriteEvent(int fd, const uhid_event& event);

// A line of the pedal commands: "press left", "release middle", "tap right" (press, then
// release). nullopt, with `error` set, for anything else.
struct PedalCommand {
    enum class Kind { Press, Release, Tap };
    Kind kind = Kind::Tap;
    int pedalNumber = 1;
    bool operator==(const PedalCommand&) const = default;
};
std::optional<PedalCommand> ParsePedalCommand(std::string_view line, std::string* error);

// Where the reports a pedal sends go: false, with the reason logged, when one could not be sent.
using ReportSender = std::function<bool(const PedalInputReport& report)>;

struct Settings {
    std::string statePath;  // empty: the records live in memory only
    bool silent = false;    // take every report, answer none
    int unplugAfter = 0;    // 0: never; else remove the device after this many reports in or out
    // How long to wait for the kernel to start the keyboard interface before creating the
    // configuration interface (so that it is enumerated second, as on the USB device).
    int keyboardStartWaitMs = 3000;
    // Non-empty: a USB gadget on this USB device controller (e.g. "dummy_udc.0") instead of uhid.
    std::string gadgetUdc{};
    bool noOutEndpoint = false;  // gadget only: output reports by SET_REPORT on the control pipe
    bool noMouse = false;        // gadget only: keyboard and configuration interfaces alone
    std::string pedalCommands{}; // pedal commands are read from this file or FIFO ("-": stdin)
    // Refuse (log and drop) a report that comes too soon after the previous one, as a strict
    // device does (ReportPacing, with kStrictPacingSlack).
    bool strictPacing = false;
    // When a report is seen, for strictPacing: the steady clock, or a test's own.
    std::function<ReportPacing::Clock::time_point()> clock = [] { return ReportPacing::Clock::now(); };
};

// Reports are seen here when this process reads them, some time after the host wrote them; a
// report seen up to this much sooner than ReportPacing needs is still taken. A host that does
// not pause at all sends its reports well within it.
inline constexpr std::chrono::milliseconds kStrictPacingSlack{5};

// Why Run returned.
enum class RunEnd {
    Stopped,    // the stop descriptor became readable: the devices destroyed
    Unplugged,  // unplugAfter reports moved: the devices destroyed
    Failed,     // the kernel side failed or went away
};

class VirtualFootSwitch {
public:
    using Logger = std::function<void(const std::string& line)>;

    VirtualFootSwitch(Settings settings, Logger log);

    // Loads the state file named in the settings (a missing file is an empty foot switch).
    // False, with the loader's message, for a file that cannot be used, including one in a
    // folder where it could not be saved. Records are saved with SaveStateFile after each is
    // stored; one that cannot be saved is logged and not stored.
    bool LoadState(std::string* error);

    // One /dev/uhid descriptor per kernel device.
    struct UhidDevices {
        int keyboardFd = -1;
        int configFd = -1;
        int mouseFd = -1;
    };
    // Creates the keyboard, then the configuration interface and the mouse, and plays the foot
    // switch until `stopFd` becomes readable, unplugAfter is reached or the kernel side fails.
    // The devices created are destroyed before it returns, whatever the reason. Pedal commands
    // come from `commandsFd` (-1: none) and send on the keyboard and the mouse.
    RunEnd Run(const UhidDevices& devices, int stopFd, int commandsFd = -1);

    // The same foot switch as a USB gadget: the output reports that the host sends to the
    // configuration interface are read from `configFd` (its /dev/hidgN, 8 data bytes each) and
    // answered there; the keyboard's LED reports on `keyboardFd` are dropped. Both descriptors
    // are nonblocking. When unplugAfter is reached, `unplug` takes the device off the bus. The
    // caller removes the gadget afterwards.
    // The pedal commands come from `commandsFd` (-1: none) and send on the keyboard and mouse
    // functions (`mouseFd`).
    RunEnd RunGadget(int keyboardFd, int configFd, int mouseFd, int stopFd, int commandsFd,
                     const std::function<bool()>& unplug);

    // Reads what `commandsFd` has and carries out every whole line: the pedal's stored record
    // sends its reports through `send` (see footswitch/PedalPress.h). False once the commands have
    // ended (end of file or an error): the caller stops watching the descriptor.
    bool TakePedalCommands(int commandsFd, const ReportSender& send);
    // One command now.
    void Press(const PedalCommand& command, const ReportSender& send);

    const StoredRecords& Records() const { return device_.Records(); }
    int ReportsMoved() const { return reportsMoved_; }  // in and out, configuration interface
    int Faults() const { return faults_; }              // output reports that were not taken

private:
    enum class Step { Continue, Unplug, Fail };
    Step OnConfigEvent(int fd, const uhid_event& event);
    // An event of the keyboard or the mouse, which take no output the foot switch acts on.
    Step OnInputOnlyEvent(int fd, const uhid_event& event);
    Step RefuseRequest(int fd, const uhid_event& event);
    // One output report from either transport: stored or answered through `send`.
    Step TakeOutput(const Payload& payload, const std::function<bool(const Payload&)>& send);
    void LogFault(std::span<const std::uint8_t> written, const char* expected);
    bool WriteGadgetReport(int fd, int stopFd, std::span<const std::uint8_t> bytes);
    static constexpr int kGadgetWriteWaitMs = 2000;
    bool CountReport();  // true when the device is to be unplugged now
    // Reads one event of an interface; false, with the reason logged, when there is none.
    bool ReadInterfaceEvent(int fd, Interface which, uhid_event& event);
    bool WaitForKeyboardStart(int keyboardFd, int stopFd, bool* stopped);

    std::string commandLine_;  // a command line read in part
    Settings settings_;
    Logger log_;
    std::string physicalDevice_;
    FootSwitchDevice device_;
    ReportPacing pacing_{kStrictPacingSlack};
    int reportsMoved_ = 0;
    int faults_ = 0;
};

}  // namespace kelvora::vfs
