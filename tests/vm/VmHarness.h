#pragma once
// The VM tests' harness, shared by the checks on the uhid foot switch and on the USB gadget: the
// virtual foot switch and kelvoractl as child processes, the foot switch as hidapi sees it, and
// the configurations that the checks write and expect.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/EmulatedFootSwitch.h"
#include "device/HidapiDeviceLink.h"
#include "panel/PedalSlot.h"
#include "tests/support/FakePanel.h"

namespace kelvora::vm {

using namespace std::chrono_literals;

constexpr uid_t kUnprivilegedId = 65534;          // nobody
constexpr auto kDeviceWait = 10s;                 // the hidraw nodes come a moment after creation
constexpr auto kToolExitWait = 10s;
constexpr auto kCtlWait = 60s;                    // one kelvoractl run, start to exit
constexpr auto kStateFileWait = 5s;               // the device saves a record after taking it
constexpr auto kPollStep = 20ms;
constexpr std::uint32_t kConfigurationPage = 0xFF00;
constexpr std::uint32_t kKeyboardPage = 0x01;      // the mouse's too
constexpr std::size_t kFootSwitchInterfaces = 3;    // keyboard, configuration, mouse: on uhid and USB

std::string ReadFile(const std::string& path);
bool Contains(const std::string& text, const std::string& part);
std::string Joined(const std::vector<std::string>& items);
long MillisecondsSince(std::chrono::steady_clock::time_point start);
// A program's output on one line of findings: line breaks shown as \n.
std::string OneLine(const std::string& text);

struct Context {
    std::string tool;  // the virtual foot switch program
    std::string ctl;   // kelvoractl
    std::string work;  // a writable folder for state files and logs
};

// What one check found wrong; empty when it passed.
class Findings {
public:
    bool Expect(bool ok, const std::string& what)
    {
        if (!ok) failures_.push_back(what);
        return ok;
    }
    void Note(const std::string& what) { notes_.push_back(what); }
    const std::vector<std::string>& Failures() const { return failures_; }
    const std::vector<std::string>& Notes() const { return notes_; }

private:
    std::vector<std::string> failures_;
    std::vector<std::string> notes_;
};

// ---------------------------------------------------------------------------------------------
// The virtual foot switch and kelvoractl as child processes

class ToolProcess {
public:
    // Starts `program` with `arguments`; its stdout goes to `logPath`, its stderr to `errorPath`
    // or, when that is empty, to `logPath` too.
    ToolProcess(const std::string& program, const std::vector<std::string>& arguments, std::string logPath,
                const std::string& errorPath = {})
        : logPath_(std::move(logPath))
    {
        pid_ = ::fork();
        if (pid_ != 0) return;
        const int log = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (log >= 0) {
            ::dup2(log, 1);
            ::dup2(log, 2);
        }
        if (!errorPath.empty()) {
            const int errors = ::open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (errors >= 0) ::dup2(errors, 2);
        }
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::fprintf(stderr, "cannot start %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    ~ToolProcess()
    {
        if (Running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ToolProcess(const ToolProcess&) = delete;
    ToolProcess& operator=(const ToolProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }
    bool Running() const { return pid_ > 0 && !status_; }
    // True once the program has ended (collects its status without waiting).
    bool Ended()
    {
        WaitForExit(0ms);
        return !Running();
    }

    // The exit code once it has ended by itself within `wait`; nullopt when it is still running
    // or was ended by a signal.
    std::optional<int> WaitForExit(std::chrono::milliseconds wait)
    {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (Running()) {
            int status = 0;
            const pid_t got = ::waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                status_ = status;
                break;
            }
            if (got < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(kPollStep);
        }
        if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
        return WEXITSTATUS(*status_);
    }

    // SIGTERM, then the exit code (nullopt when it had to be killed or died by a signal).
    std::optional<int> Stop()
    {
        if (!Running()) return WaitForExit(0ms);
        ::kill(pid_, SIGTERM);
        return WaitForExit(kToolExitWait);
    }

    std::string Log() const { return ReadFile(logPath_); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::string logPath_;
};


// kelvoractl with `arguments`, to its end: its exit code (nullopt when it did not end by itself
// within kCtlWait) and what it wrote to stdout and stderr.
struct CtlRun {
    std::string command;  // for findings: "kelvoractl ARGUMENTS..."
    std::optional<int> code;
    std::string out;
    std::string err;

    std::string Said() const
    {
        return command + " ended with " + (code ? std::to_string(*code) : std::string("no exit code")) +
               "; stdout: \"" + OneLine(out) + "\"; stderr: \"" + OneLine(err) + "\"";
    }
};

// g_deviceHandle belongs to one link at a time: give it back before the link goes.
struct PanelHandleGuard {
    DeviceLink& link;
    ~PanelHandleGuard() { ReleasePanelDevice(link); }
};

// One check of the VM run.
struct Check {
    const char* name;
    void (*run)(const Context&, Findings&);
};

// ---------------------------------------------------------------------------------------------
// The system as hidapi sees it

std::vector<HidCandidate> Candidates();
// Waits until exactly `count` interfaces (nodes) of the foot switch are there, or
// until `giveUp` says there is no point in waiting longer.
std::optional<std::vector<HidCandidate>> WaitForInterfaces(std::size_t count,
                                                           const std::function<bool()>& giveUp = {});
const HidCandidate* WithPage(const std::vector<HidCandidate>& candidates, std::uint32_t page);
// The node may still refuse for a moment after it appeared: retry the open.
DeviceHandle OpenWithRetry(DeviceLink& link);
std::vector<std::string> ConfigurationNodes(const std::vector<HidCandidate>& candidates);

// Starts a virtual foot switch beside `othersRunning` that run already and waits until its
// `interfacesEach` interfaces (three; two for a USB gadget with --no-mouse) can be opened;
// `configNode` (when given) receives the node of its configuration interface. Null (with the
// reason in `findings`) when it did not come up.
std::unique_ptr<ToolProcess> StartFootSwitch(const Context& context, Findings& findings,
                                             const std::vector<std::string>& arguments,
                                             const std::string& name, std::size_t othersRunning = 0,
                                             std::string* configNode = nullptr,
                                             std::size_t interfacesEach = kFootSwitchInterfaces);
// Stops the program, expects a clean end and none of the output reports it logs as faults, and
// that only the interfaces of `othersRunning` foot switches are left.
void StopFootSwitch(ToolProcess& tool, Findings& findings, std::size_t othersRunning = 0,
                    std::size_t interfacesEach = kFootSwitchInterfaces);

// kelvoractl with `arguments`, to its end.
CtlRun RunCtl(const Context& context, const std::vector<std::string>& arguments);
// A run that ended with 0, printed `out` and nothing on stderr.
void ExpectCtl(Findings& findings, const CtlRun& run, const std::string& out);

// ---------------------------------------------------------------------------------------------
// The pedals of the two commits, as the panel holds them and as the device stores them

void ChooseKeyMouse(test::FakePanel& panel, const PedalSlot& slot, const std::string& virtualKey,
                    std::initializer_list<ControlId> ticked);
void ChooseString(test::FakePanel& panel, const PedalSlot& slot, const std::string& text);

extern const PedalSlot& kLeft;
extern const PedalSlot& kMiddle;
extern const PedalSlot& kRight;
extern const std::string kLongString;  // 38 characters: capitals, digits, punctuation and spaces

// LEFT Ctrl + left click + A, MIDDLE F5 single press, RIGHT the 38 characters.
void SetUpFirstCommit(test::FakePanel& panel);
extern const StoredRecords kFirstCommitRecords;
// LEFT "Hi!", MIDDLE Alt + Shift + Windows + F12, RIGHT a right click alone.
void SetUpSecondCommit(test::FakePanel& panel);
extern const StoredRecords kSecondCommitRecords;

// The last report of a write has no answer: the host may be done before the device has taken
// it and saved its state file. So the file is given a moment to come to `expected`.
void ExpectStateFile(Findings& findings, const std::string& path, const StoredRecords& expected);
// Reads the device back into a fresh panel and compares it with the panel that was written.
void ExpectReadBackMatches(Findings& findings, DeviceLink& link, const test::FakePanel& written,
                           const std::vector<std::pair<const PedalSlot*, std::string>>& keyTexts);
// The panel's OK with the first commit's settings on the attached foot switch, its message, the
// records stored in the state file at `state`, and the panel's read-back of them.
void ExpectPanelCommitAndReadBack(Findings& findings, const std::string& state);

// ---------------------------------------------------------------------------------------------
// kelvoractl's configuration: LEFT Ctrl+a, MIDDLE a left click, RIGHT the 38 characters, as a
// file, as the device stores it and as `show` prints it; then with LEFT set to F5; then cleared.

extern const std::string kImportFile;
extern const StoredRecords kImportedRecords;
extern const std::string kImportedShown;
extern const StoredRecords kLeftF5Records;
extern const std::string kLeftF5Shown;
extern const StoredRecords kClearedRecords;
extern const std::string kClearedShown;

void WriteStateFile(const std::string& path, const StoredRecords& records);

// The checks on the USB gadget (VmGadgetTests.cpp) and of its pedals (VmPedalTests.cpp).
extern const std::vector<Check> kGadgetChecks;
extern const std::vector<Check> kPedalChecks;

}  // namespace kelvora::vm
