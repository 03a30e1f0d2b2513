// vm_device_tests: the hidapi backend, the protocol code and kelvoractl against a real kernel's
// HID layer, with kelvora-virtual-footswitch playing the foot switch through /dev/uhid.
//
//   vm_device_tests VIRTUAL_FOOTSWITCH KELVORACTL WORK_DIR
//
// Runs as root on a machine with the uhid and hid-generic modules loaded (the test VM). Each
// check prints "PASS: name" or "FAIL: name" followed by its findings; the exit status is 0 only
// when every check passed.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/EmulatedFootSwitch.h"
#include "device/HidapiDeviceLink.h"
#include "device/PresenceWatcher.h"
#include "device/ReportDescriptor.h"
#include "panel/Commit.h"
#include "panel/ReadBack.h"
#include "protocol/Records.h"
#include "protocol/Texts.h"
#include "tests/support/FakePanel.h"
#include "tests/support/Hex.h"
#include "tests/support/RecordingSeams.h"

namespace kelvora::vm {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::FakePanel;
using test::Hex;
using test::ScriptedMessageBoxes;

constexpr uid_t kUnprivilegedId = 65534;          // nobody
constexpr auto kDeviceWait = 10s;                 // the hidraw nodes come a moment after creation
constexpr auto kToolExitWait = 10s;
constexpr auto kCtlWait = 60s;                    // one kelvoractl run, start to exit
constexpr auto kStateFileWait = 5s;               // the device saves a record after taking it
constexpr auto kPollStep = 20ms;
constexpr std::uint32_t kConfigurationPage = 0xFF00;
constexpr std::uint32_t kKeyboardPage = 0x01;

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

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "[" : ", [") + item + "]";
    return text.empty() ? "(none)" : text;
}

long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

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

// ---------------------------------------------------------------------------------------------
// The system as hidapi sees it

std::vector<HidCandidate> Candidates()
{
    static const std::unique_ptr<HidSystem> system = MakeHidapiSystem();
    std::vector<HidCandidate> candidates;
    for (HidInterfaceInfo& info : system->Enumerate(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID)) {
        HidCandidate candidate{std::move(info), std::nullopt};
        if (auto bytes = system->ReportDescriptor(candidate.info.path)) {
            candidate.descriptor = ParseReportDescriptor(*bytes);
        }
        candidates.push_back(std::move(candidate));
    }
    return candidates;
}

bool NodesExist(const std::vector<HidCandidate>& candidates)
{
    struct stat info {};
    for (const HidCandidate& c : candidates) {
        if (::stat(c.info.path.c_str(), &info) != 0) return false;
    }
    return true;
}

// Waits until exactly `count` interfaces of the foot switch are there with their nodes, or
// until `giveUp` says there is no point in waiting longer.
std::optional<std::vector<HidCandidate>> WaitForInterfaces(std::size_t count,
                                                           const std::function<bool()>& giveUp = {})
{
    const auto deadline = std::chrono::steady_clock::now() + kDeviceWait;
    while (true) {
        std::vector<HidCandidate> candidates = Candidates();
        if (candidates.size() == count && NodesExist(candidates)) return candidates;
        if (std::chrono::steady_clock::now() >= deadline || (giveUp && giveUp())) return std::nullopt;
        std::this_thread::sleep_for(kPollStep);
    }
}

const HidCandidate* WithPage(const std::vector<HidCandidate>& candidates, std::uint32_t page)
{
    for (const HidCandidate& c : candidates) {
        if (c.descriptor && c.descriptor->topUsagePage == page) return &c;
    }
    return nullptr;
}

// The node may still refuse for a moment after it appeared: retry the open.
DeviceHandle OpenWithRetry(DeviceLink& link)
{
    const auto deadline = std::chrono::steady_clock::now() + kDeviceWait;
    while (true) {
        const DeviceHandle handle = link.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        if (handle != kNoDevice || std::chrono::steady_clock::now() >= deadline) return handle;
        std::this_thread::sleep_for(kPollStep);
    }
}

std::vector<std::string> ConfigurationNodes(const std::vector<HidCandidate>& candidates)
{
    std::vector<std::string> nodes;
    for (const HidCandidate& c : candidates) {
        if (c.descriptor && c.descriptor->topUsagePage == kConfigurationPage) nodes.push_back(c.info.path);
    }
    return nodes;
}

// Starts a virtual foot switch beside `othersRunning` that run already and waits until its two
// interfaces can be opened; `configNode` (when given) receives the node of its configuration
// interface. Null (with the reason in `findings`) when it did not come up.
std::unique_ptr<ToolProcess> StartFootSwitch(const Context& context, Findings& findings,
                                             const std::vector<std::string>& arguments,
                                             const std::string& name, std::size_t othersRunning = 0,
                                             std::string* configNode = nullptr)
{
    const std::optional<std::vector<HidCandidate>> before = WaitForInterfaces(2 * othersRunning);
    if (!findings.Expect(before.has_value(), othersRunning == 0
                                                 ? "a foot switch of an earlier check is still there"
                                                 : "the foot switches started before are not all there")) {
        return nullptr;
    }
    auto tool = std::make_unique<ToolProcess>(context.tool, arguments, context.work + "/" + name + ".log");
    if (!findings.Expect(tool->Started(), "cannot fork for the virtual foot switch")) return nullptr;
    const std::optional<std::vector<HidCandidate>> after =
        WaitForInterfaces(2 * othersRunning + 2, [&] { return tool->Ended(); });
    if (!findings.Expect(after.has_value(), "the two hidraw nodes did not appear; the program said: " + tool->Log())) {
        return nullptr;
    }
    std::vector<std::string> added = ConfigurationNodes(*after);
    std::erase_if(added, [&](const std::string& node) {
        const std::vector<std::string> old = ConfigurationNodes(*before);
        return std::find(old.begin(), old.end(), node) != old.end();
    });
    if (!findings.Expect(added.size() == 1, "expected one new configuration interface, found " + Joined(added))) {
        return nullptr;
    }
    if (configNode != nullptr) *configNode = added.front();
    HidapiDeviceLink link;
    link.ChooseFootSwitch(added.front());
    const DeviceHandle handle = OpenWithRetry(link);
    if (!findings.Expect(handle != kNoDevice, "the foot switch's interfaces appeared but cannot be opened")) {
        return nullptr;
    }
    link.ReleaseDevice(handle);
    return tool;
}

// Stops the program, expects a clean end and none of the output reports it logs as faults, and
// that only the interfaces of `othersRunning` foot switches are left.
void StopFootSwitch(ToolProcess& tool, Findings& findings, std::size_t othersRunning = 0)
{
    const std::optional<int> code = tool.Stop();
    findings.Expect(code == 0, "the virtual foot switch did not end cleanly on SIGTERM");
    findings.Expect(!Contains(tool.Log(), "ignored an output report"),
                    "the virtual foot switch received reports other than id 0 and 8 bytes: " + tool.Log());
    findings.Expect(WaitForInterfaces(2 * othersRunning).has_value(),
                    "the device was not removed when the program ended");
}

// A program's output on one line of findings: line breaks shown as \n.
std::string OneLine(const std::string& text)
{
    std::string line;
    for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line;
}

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

CtlRun RunCtl(const Context& context, const std::vector<std::string>& arguments)
{
    CtlRun run{"kelvoractl", std::nullopt, {}, {}};
    for (const std::string& a : arguments) run.command += " " + a;
    const std::string outPath = context.work + "/ctl.out";
    const std::string errPath = context.work + "/ctl.err";
    ToolProcess ctl(context.ctl, arguments, outPath, errPath);
    if (!ctl.Started()) {
        run.err = "cannot fork";
        return run;
    }
    run.code = ctl.WaitForExit(kCtlWait);
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

// g_deviceHandle belongs to one link at a time: give it back before the link goes.
struct PanelHandleGuard {
    DeviceLink& link;
    ~PanelHandleGuard() { ReleasePanelDevice(link); }
};

// ---------------------------------------------------------------------------------------------
// The pedals of the two commits, as the panel holds them and as the device stores them

void ChooseKeyMouse(FakePanel& panel, const PedalSlot& slot, const std::string& virtualKey,
                    std::initializer_list<ControlId> ticked)
{
    panel.SetChecked(slot.keyMouse, true);
    panel.SetText(slot.vk, virtualKey);
    for (ControlId box : ticked) panel.SetChecked(box, true);
}

void ChooseString(FakePanel& panel, const PedalSlot& slot, const std::string& text)
{
    panel.SetChecked(slot.stringMode, true);
    panel.SetText(slot.string, text);
}

const PedalSlot& kLeft = SlotOf(Pedal::Left);
const PedalSlot& kMiddle = SlotOf(Pedal::Middle);
const PedalSlot& kRight = SlotOf(Pedal::Right);

// 38 characters: capitals, digits, punctuation and spaces.
const std::string kLongString = "Hello World, 1234567890 - pedal #3 ok!";

// LEFT Ctrl + left click + A, MIDDLE F5 single press, RIGHT the 38 characters.
void SetUpFirstCommit(FakePanel& panel)
{
    ChooseKeyMouse(panel, kLeft, "65", {kLeft.ctrl, kLeft.mouseLeft});
    ChooseKeyMouse(panel, kMiddle, "116", {kMiddle.singlePress});
    ChooseString(panel, kRight, kLongString);
}

const StoredRecords kFirstCommitRecords = {
    Bytes("08 03 01 04 01 00 00 00"),
    Bytes("08 81 00 3E 00 00 00 00"),
    Bytes("28 04 8B 08 0F 0F 12 2C 9A 12 15 0F 07 36 2C 1E 1F 20 21 22 23 24 25 26 27 2C 2D 2C 13 08 "
          "07 04 0F 2C A0 20 2C 12 0E 9E"),
};

// LEFT "Hi!", MIDDLE Alt + Shift + Windows + F12, RIGHT a right click alone.
void SetUpSecondCommit(FakePanel& panel)
{
    ChooseString(panel, kLeft, "Hi!");
    ChooseKeyMouse(panel, kMiddle, "123", {kMiddle.alt, kMiddle.shift, kMiddle.win});
    ChooseKeyMouse(panel, kRight, "", {kRight.mouseRight});
}

const StoredRecords kSecondCommitRecords = {
    Bytes("05 04 8B 0C 9E"),
    Bytes("08 03 0E 45 00 00 00 00"),
    Bytes("08 02 00 00 02 00 00 00"),
};

std::string RecordsText(const StoredRecords& records)
{
    std::string text;
    for (std::size_t i = 0; i < records.size(); ++i) text += " " + std::to_string(i + 1) + ": " + Hex(records[i]) + ";";
    return text;
}

// The last report of a write has no answer: the host may be done before the device has taken
// it and saved its state file. So the file is given a moment to come to `expected`.
void ExpectStateFile(Findings& findings, const std::string& path, const StoredRecords& expected)
{
    const auto deadline = std::chrono::steady_clock::now() + kStateFileWait;
    StateFileResult stored = LoadStateFile(path);
    while (!(stored.ok && stored.records == expected) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollStep);
        stored = LoadStateFile(path);
    }
    if (!findings.Expect(stored.ok, "the state file " + path + " cannot be read: " + stored.error)) return;
    findings.Expect(stored.records == expected, "the device of " + path + " stored" + RecordsText(stored.records) +
                                                    " instead of" + RecordsText(expected));
}

// Everything the panel holds of one pedal but the key field's text, which the read-back writes
// in its own words.
std::string PedalState(const FakePanel& panel, const PedalSlot& slot)
{
    std::string state = "vk=" + panel.GetText(slot.vk) + " string=" + panel.GetText(slot.string) + " boxes=";
    for (ControlId id : {slot.keyMouse, slot.stringMode, slot.alt, slot.ctrl, slot.shift, slot.win,
                         slot.mouseLeft, slot.mouseRight, slot.singlePress, slot.longPress}) {
        state += panel.IsChecked(id) ? '1' : '0';
    }
    return state;
}

// Reads the device back into a fresh panel and compares it with the panel that was written.
void ExpectReadBackMatches(Findings& findings, DeviceLink& link, const FakePanel& written,
                           const std::vector<std::pair<const PedalSlot*, std::string>>& keyTexts)
{
    FakePanel read = FakePanel::Opened();
    ScriptedMessageBoxes boxes;
    SleepingPauser pauser;
    PanelServices services{read, link, boxes, pauser};
    OnReturn(services);

    findings.Expect(boxes.Shown().empty(), "the read-back showed " + Joined(boxes.Texts()));
    findings.Expect(read.GetText(IDC_STATUS) == kReadBackDoneStatus,
                    "status after the read-back: " + read.GetText(IDC_STATUS));
    for (const PedalSlot& slot : kPedalSlots) {
        const std::string want = PedalState(written, slot);
        const std::string got = PedalState(read, slot);
        findings.Expect(got == want, std::string(slot.word) + " pedal reads back as " + got + ", written " + want);
    }
    for (const auto& [slot, text] : keyTexts) {
        findings.Expect(read.GetText(slot->key) == text, std::string(slot->word) + " key field reads \"" +
                                                             read.GetText(slot->key) + "\", not \"" + text + "\"");
    }
}

// ---------------------------------------------------------------------------------------------
// The checks

void CommitAndReadBack(const Context& context, Findings& findings)
{
    const std::string state = context.work + "/commit.state";
    ::unlink(state.c_str());
    auto tool = StartFootSwitch(context, findings, {"--state", state}, "commit");
    if (!tool) return;

    HidapiDeviceLink link;
    PanelHandleGuard guard{link};
    FakePanel written = FakePanel::Opened();
    SetUpFirstCommit(written);
    ScriptedMessageBoxes boxes;
    SleepingPauser pauser;
    PanelServices services{written, link, boxes, pauser};
    OnCommit(services);

    findings.Expect(boxes.Texts() == std::vector<std::string>{std::string(kSettingDoneText)},
                    "the commit showed " + Joined(boxes.Texts()));
    ExpectStateFile(findings, state, kFirstCommitRecords);
    ExpectReadBackMatches(findings, link, written,
                          {{&kLeft, "Ctrl+MouseLeft+a"}, {&kMiddle, "F5"}, {&kRight, ""}});
    ReleasePanelDevice(link);
    StopFootSwitch(*tool, findings);
}

void CompositeInterfaceChoice(const Context& context, Findings& findings)
{
    auto tool = StartFootSwitch(context, findings, {}, "composite");
    if (!tool) return;
    const std::vector<HidCandidate> candidates = Candidates();
    const HidCandidate* keyboard = WithPage(candidates, kKeyboardPage);
    const HidCandidate* config = WithPage(candidates, kConfigurationPage);
    if (!findings.Expect(candidates.size() == 2 && keyboard != nullptr && config != nullptr,
                         "expected a keyboard and a vendor-page interface under 0C45:7403")) {
        return;
    }
    findings.Note("keyboard " + keyboard->info.path + ", configuration " + config->info.path);
    findings.Expect(&candidates[0] == keyboard, "the keyboard is not enumerated first, so the choice "
                                                "below proves less than it should");
    const std::optional<std::size_t> chosen = ChooseInterface(candidates);
    findings.Expect(chosen && &candidates[*chosen] == config, "ChooseInterface did not pick the vendor-page interface");

    // The link talks to the configuration interface: its lengths, and a request answered.
    HidapiDeviceLink link;
    const DeviceHandle handle = OpenWithRetry(link);
    if (findings.Expect(handle != kNoDevice, "OpenDevice failed")) {
        findings.Expect(link.GetInputReportLength(handle) == 9 && link.GetOutputReportLength(handle) == 9,
                        "report lengths " + std::to_string(link.GetInputReportLength(handle)) + "/" +
                            std::to_string(link.GetOutputReportLength(handle)) + ", not 9/9");
        OutputReport report = ReadRequestReport(2);
        findings.Expect(link.WriteReport(handle, report.data(), 9, nullptr), "the read request was not written");
        report.fill(0xEE);
        findings.Expect(link.ReadReport(handle, report.data(), 9, nullptr), "no answer to the read request");
        findings.Expect(Hex(report) == "00 08 00 00 00 00 00 00 00",
                        "the answer for an empty pedal was " + Hex(report));
        link.ReleaseDevice(handle);
    }
    StopFootSwitch(*tool, findings);
}

void OddOutputReportIsLoggedAndIgnored(const Context& context, Findings& findings)
{
    auto tool = StartFootSwitch(context, findings, {}, "odd-report");
    if (!tool) return;
    const std::vector<HidCandidate> candidates = Candidates();
    const HidCandidate* config = WithPage(candidates, kConfigurationPage);
    if (!findings.Expect(config != nullptr, "no vendor-page interface")) return;

    // Straight to the node, past the backend: id 0 and four bytes.
    const int fd = ::open(config->info.path.c_str(), O_RDWR | O_CLOEXEC);
    if (findings.Expect(fd >= 0, "cannot open " + config->info.path)) {
        const std::uint8_t shortReport[] = {0x00, 0x01, 0x82, 0x08, 0x01};
        findings.Expect(::write(fd, shortReport, sizeof shortReport) == sizeof shortReport,
                        "the kernel refused a 5-byte write");
        ::close(fd);
    }
    // The device goes on answering.
    HidapiDeviceLink link;
    PanelHandleGuard guard{link};
    FakePanel panel = FakePanel::Opened();
    ScriptedMessageBoxes boxes;
    SleepingPauser pauser;
    PanelServices services{panel, link, boxes, pauser};
    OnReturn(services);
    findings.Expect(boxes.Shown().empty(), "the read-back after the odd report showed " + Joined(boxes.Texts()));
    ReleasePanelDevice(link);

    tool->Stop();
    findings.Expect(Contains(tool->Log(), "ignored an output report of 5 bytes (00 01 82 08 01)"),
                    "the odd report was not logged: " + tool->Log());
    findings.Expect(WaitForInterfaces(0).has_value(), "the device was not removed when the program ended");
}

void SilentDevice(const Context& context, Findings& findings)
{
    auto tool = StartFootSwitch(context, findings, {"--silent"}, "silent");
    if (!tool) return;
    HidapiDeviceLink link;
    PanelHandleGuard guard{link};
    const DeviceHandle handle = OpenWithRetry(link);
    if (findings.Expect(handle != kNoDevice, "OpenDevice failed")) {
        const OutputReport request = ReadRequestReport(1);
        findings.Expect(link.WriteReport(handle, request.data(), 9, nullptr), "the read request was not written");
        OutputReport answer{};
        const auto start = std::chrono::steady_clock::now();
        findings.Expect(!link.ReadReport(handle, answer.data(), 9, nullptr), "a silent device gave an answer");
        findings.Note("the read gave up after " + std::to_string(MillisecondsSince(start)) + " ms");
        link.ReleaseDevice(handle);
    }

    FakePanel panel = FakePanel::Opened();
    ScriptedMessageBoxes boxes;
    SleepingPauser pauser;
    PanelServices services{panel, link, boxes, pauser};
    OnReturn(services);
    std::vector<std::string> expected;
    for (const PedalSlot& slot : kPedalSlots) expected.emplace_back(TextsOf(slot.pedal).readFail);
    findings.Expect(boxes.Texts() == expected, "the read-back showed " + Joined(boxes.Texts()));
    findings.Expect(panel.GetText(IDC_STATUS) == kReadBackDoneStatus,
                    "status after the read-back: " + panel.GetText(IDC_STATUS));
    for (const PedalSlot& slot : kPedalSlots) {
        findings.Expect(!panel.IsChecked(slot.keyMouse) && !panel.IsChecked(slot.stringMode),
                        std::string(slot.word) + " pedal was given a mode from no answer");
    }
    ReleasePanelDevice(link);
    StopFootSwitch(*tool, findings);
}

void UnplugDuringReadBack(const Context& context, Findings& findings)
{
    // LEFT holds 40 bytes, five pieces; the device goes after the request and two of them.
    const std::string state = context.work + "/unplug.state";
    {
        std::ofstream file(state, std::ios::trunc);
        file << FormatStateFile(StoredRecords{kFirstCommitRecords[2], {}, {}});
    }
    auto tool = StartFootSwitch(context, findings, {"--state", state, "--unplug-after", "3"}, "unplug");
    if (!tool) return;

    HidapiDeviceLink link;
    PanelHandleGuard guard{link};
    FakePanel panel = FakePanel::Opened();
    ScriptedMessageBoxes boxes;  // the retry question is answered No
    SleepingPauser pauser;
    PanelServices services{panel, link, boxes, pauser};
    OnReturn(services);

    const std::vector<std::string> shown = boxes.Texts();
    findings.Expect(shown.size() == 2 && shown[0].rfind(std::string(kReadFailPlainText), 0) == 0 &&
                        shown[1] == kDeviceMissingRetryText,
                    "expected a read failure, then the question to try again; the read-back showed " + Joined(shown));
    findings.Expect(panel.GetText(kLeft.string).empty() && !panel.IsChecked(kLeft.stringMode),
                    "a record cut short was put into the panel: \"" + panel.GetText(kLeft.string) + "\"");
    ReleasePanelDevice(link);

    findings.Expect(tool->WaitForExit(kToolExitWait) == 0, "the virtual foot switch did not end after unplugging");
    findings.Expect(Contains(tool->Log(), "unplugged after 3 reports"), "the program said: " + tool->Log());
    findings.Expect(WaitForInterfaces(0).has_value(), "the device is still there");
}

// Runs `body` in a child process as the unprivileged user; its exit code, or -1.
int AsUnprivilegedUser(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0 ||
            ::getuid() != kUnprivilegedId || ::geteuid() != kUnprivilegedId) {
            std::printf("    cannot become uid %u\n", kUnprivilegedId);
            std::fflush(stdout);
            ::_exit(100);
        }
        const int code = body();
        std::fflush(stdout);
        ::_exit(code);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

void OpenWithoutRightsToTheNode(const Context& context, Findings& findings)
{
    auto tool = StartFootSwitch(context, findings, {}, "no-rights");
    if (!tool) return;
    const std::vector<HidCandidate> candidates = Candidates();
    const HidCandidate* config = WithPage(candidates, kConfigurationPage);
    if (!findings.Expect(config != nullptr, "no vendor-page interface")) return;
    for (const HidCandidate& c : candidates) {
        findings.Expect(::chown(c.info.path.c_str(), 0, 0) == 0 && ::chmod(c.info.path.c_str(), 0600) == 0,
                        "cannot lock down " + c.info.path);
    }
    const std::string configPath = config->info.path;

    // The same device opens for root: what follows is about rights alone.
    {
        HidapiDeviceLink link;
        const DeviceHandle handle = OpenWithRetry(link);
        findings.Expect(handle != kNoDevice, "root cannot open the device either");
        link.ReleaseDevice(handle);
    }
    std::fflush(stdout);
    const int code = AsUnprivilegedUser([&] {
        HidapiDeviceLink link;
        const OpenOutcome outcome = link.TryOpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        if (outcome.handle == kNoDevice && outcome.failure == OpenFailure::NotAllowed &&
            outcome.devicePath == configPath) {
            return 0;
        }
        std::printf("    as uid %u: handle %d, failure %d, path \"%s\"\n", kUnprivilegedId, outcome.handle,
                    static_cast<int>(outcome.failure), outcome.devicePath.c_str());
        return 1;
    });
    findings.Expect(code == 0, "TryOpenDevice as an ordinary user did not fail with NotAllowed on " + configPath +
                                   " (child exit " + std::to_string(code) + ")");
    StopFootSwitch(*tool, findings);
}

void VirtualFootSwitchWithoutRightsToUhid(const Context& context, Findings& findings)
{
    // Opened here, as root: the child may not create files in the work folder.
    const std::string log = context.work + "/no-uhid-rights.log";
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!findings.Expect(fd >= 0, "cannot create " + log)) return;
    std::fflush(stdout);
    const int code = AsUnprivilegedUser([&] {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execl(context.tool.c_str(), context.tool.c_str(), static_cast<char*>(nullptr));
        return 102;
    });
    ::close(fd);
    const std::string said = ReadFile(log);
    findings.Expect(code == 1, "exit code " + std::to_string(code) + ", not 1");
    const bool oneLine = !said.empty() && said.find('\n') == said.size() - 1;
    findings.Expect(oneLine && Contains(said, "/dev/uhid") && Contains(said, "root"),
                    "expected one line naming /dev/uhid and root; it said: " + said);
    findings.Expect(Candidates().empty(), "a device appeared although the program had no rights");
}

void CommitWhileTheWatcherProbes(const Context& context, Findings& findings)
{
    const std::string state = context.work + "/watched.state";
    {
        std::ofstream file(state, std::ios::trunc);
        file << FormatStateFile(kFirstCommitRecords);  // all three pedals change
    }
    auto tool = StartFootSwitch(context, findings, {"--state", state}, "watched");
    if (!tool) return;

    HidapiDeviceLink link;
    PanelHandleGuard guard{link};
    std::atomic<int> found{0};
    std::atomic<int> missing{0};
    PresenceWatcher watcher(
        link,
        [&](const std::string& text) {
            if (text == kDeviceFoundText) ++found;
            if (text == kDeviceMissingText) ++missing;
        },
        1ms);
    findings.Expect(watcher.Start(), "the watcher did not start");

    FakePanel written = FakePanel::Opened();
    SetUpSecondCommit(written);
    ScriptedMessageBoxes boxes;
    SleepingPauser pauser;
    PanelServices services{written, link, boxes, pauser};
    const int foundBefore = found.load();
    OnCommit(services);
    findings.Expect(boxes.Texts() == std::vector<std::string>{std::string(kSettingDoneText)},
                    "the commit showed " + Joined(boxes.Texts()));
    ExpectReadBackMatches(findings, link, written, {{&kRight, "MouseRight"}});
    const int probesDuring = found.load() - foundBefore;
    watcher.Stop();

    ExpectStateFile(findings, state, kSecondCommitRecords);
    findings.Expect(probesDuring > 0, "the watcher did not probe while the commit ran");
    findings.Expect(missing.load() == 0, "the watcher lost the device " + std::to_string(missing.load()) + " times");
    findings.Note(std::to_string(probesDuring) + " probes during the commit and read-back");
    ReleasePanelDevice(link);
    StopFootSwitch(*tool, findings);
}

// ---------------------------------------------------------------------------------------------
// kelvoractl against the foot switch through the kernel

// LEFT Ctrl+a, MIDDLE a left click, RIGHT the 38 characters: as a file, as the device stores it
// and as `show` prints it.
const std::string kImportFile = R"({
  "format": "kelvora-configuration",
  "version": 1,
  "pedals": {
    "left":   {"action": ["ctrl", "a"]},
    "middle": {"action": ["mouse-left"]},
    "right":  {"action": ["string", ")" + kLongString + R"("]}
  }
}
)";

const StoredRecords kImportedRecords = {
    Bytes("08 03 01 04 00 00 00 00"),
    Bytes("08 02 00 00 01 00 00 00"),
    kFirstCommitRecords[2],
};

const std::string kImportedShown =
    "left: Ctrl+a\nmiddle: MouseLeft\nright: string \"" + kLongString + "\"\n";

// The imported configuration with LEFT set to F5 (a plain key, which reads back as a long press).
const StoredRecords kLeftF5Records = {Bytes("08 01 00 3E 00 00 00 00"), kImportedRecords[1], kImportedRecords[2]};
const std::string kLeftF5Shown =
    "left: F5 (long press)\nmiddle: MouseLeft\nright: string \"" + kLongString + "\"\n";

const StoredRecords kClearedRecords = {Bytes("08 00 00 00 00 00 00 00"), Bytes("08 00 00 00 00 00 00 00"),
                                       Bytes("08 00 00 00 00 00 00 00")};
const std::string kClearedShown = "left: none\nmiddle: none\nright: none\n";

void WriteStateFile(const std::string& path, const StoredRecords& records)
{
    std::ofstream file(path, std::ios::trunc);
    file << FormatStateFile(records);
}

// A run that ended with 0, printed `out` and nothing on stderr.
void ExpectCtl(Findings& findings, const CtlRun& run, const std::string& out)
{
    findings.Expect(run.code == 0 && run.out == out && run.err.empty(),
                    run.Said() + "; expected exit 0, stdout \"" + OneLine(out) + "\" and nothing on stderr");
}

void CtlImportAndShow(const Context& context, Findings& findings)
{
    const std::string state = context.work + "/ctl-import.state";
    ::unlink(state.c_str());
    const std::string file = context.work + "/pedals.json";
    {
        std::ofstream out(file, std::ios::trunc);
        out << kImportFile;
    }
    std::string node;
    auto tool = StartFootSwitch(context, findings, {"--state", state}, "ctl-import", 0, &node);
    if (!tool) return;

    ExpectCtl(findings, RunCtl(context, {"list"}), node + "  -  allowed\n");
    ExpectCtl(findings, RunCtl(context, {"import", file}), "changed\n");
    ExpectStateFile(findings, state, kImportedRecords);
    ExpectCtl(findings, RunCtl(context, {"show"}), kImportedShown);
    // What the foot switch already holds is not written again.
    ExpectCtl(findings, RunCtl(context, {"import", "--json", file}), "{\"changed\":false}\n");
    const CtlRun diff = RunCtl(context, {"diff", file});
    findings.Expect(diff.code == 0 && diff.out.empty(), diff.Said() + "; expected exit 0 and no output");
    StopFootSwitch(*tool, findings);
}

// Two kelvoractl processes at once on the foot switch through the kernel: each holds the lock
// on the hidraw node from its read to its read-back, so neither set loses the other's pedal.
void CtlProcessesTakeTurns(const Context& context, Findings& findings)
{
    const std::string state = context.work + "/ctl-race.state";
    WriteStateFile(state, kClearedRecords);
    std::string node;
    auto tool = StartFootSwitch(context, findings, {"--state", state}, "ctl-race", 0, &node);
    if (!tool) return;
    constexpr int kRounds = 5;
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        ExpectCtl(findings, RunCtl(context, {"clear", "all", "--json"}),
                  round == 0 ? "{\"changed\":false}\n" : "{\"changed\":true}\n");
        ToolProcess left(context.ctl, {"set", "left", "a"}, context.work + "/race-left.out", context.work + "/race-left.err");
        ToolProcess right(context.ctl, {"set", "right", "f5"}, context.work + "/race-right.out",
                          context.work + "/race-right.err");
        findings.Expect(left.WaitForExit(kCtlWait) == 0, "set left a failed: " + ReadFile(context.work + "/race-left.err"));
        findings.Expect(right.WaitForExit(kCtlWait) == 0, "set right f5 failed: " + ReadFile(context.work + "/race-right.err"));
        const CtlRun shown = RunCtl(context, {"show"});
        if (shown.out != "left: a (long press)\nmiddle: none\nright: F5 (long press)\n") ++lost;
    }
    findings.Expect(lost == 0, "two sets at once lost a pedal in " + std::to_string(lost) + " of " +
                                   std::to_string(kRounds) + " rounds");
    findings.Note("two sets at once, " + std::to_string(kRounds) + " rounds, " + std::to_string(lost) + " lost");
    StopFootSwitch(*tool, findings);
}

void CtlWithTwoFootSwitches(const Context& context, Findings& findings)
{
    // Both start with the imported configuration.
    const std::vector<std::string> states = {context.work + "/ctl-first.state", context.work + "/ctl-second.state"};
    for (const std::string& state : states) WriteStateFile(state, kImportedRecords);
    std::map<std::string, std::string> stateOfNode;
    std::vector<std::unique_ptr<ToolProcess>> tools;
    for (std::size_t i = 0; i < states.size(); ++i) {
        std::string node;
        tools.push_back(StartFootSwitch(context, findings, {"--state", states[i]}, "ctl-" + std::to_string(i), i, &node));
        if (!tools.back()) return;
        stateOfNode[node] = states[i];
    }

    // One line each, in the order of their nodes; off USB they have no USB path to show.
    std::vector<std::string> nodes;
    for (const auto& [node, state] : stateOfNode) nodes.push_back(node);
    std::sort(nodes.begin(), nodes.end(), NaturalLess);
    if (!findings.Expect(nodes.size() == 2, "the two foot switches have the same configuration node " + nodes[0])) {
        return;
    }
    findings.Note("configuration interfaces " + nodes[0] + " and " + nodes[1]);
    ExpectCtl(findings, RunCtl(context, {"list"}), nodes[0] + "  -  allowed\n" + nodes[1] + "  -  allowed\n");

    // The second one alone changes; reading both back also makes sure each device has taken
    // every report written to it.
    const std::string& second = nodes[1];
    ExpectCtl(findings, RunCtl(context, {"--device", second, "set", "left", "f5"}), "changed\n");
    ExpectCtl(findings, RunCtl(context, {"--device", nodes[0], "show"}), kImportedShown);
    ExpectCtl(findings, RunCtl(context, {"--device", second, "show"}), kLeftF5Shown);
    ExpectStateFile(findings, stateOfNode[nodes[0]], kImportedRecords);
    ExpectStateFile(findings, stateOfNode[second], kLeftF5Records);

    ExpectCtl(findings, RunCtl(context, {"--all", "clear", "all"}), nodes[0] + ": changed\n" + second + ": changed\n");
    for (const std::string& node : nodes) ExpectStateFile(findings, stateOfNode[node], kClearedRecords);

    // Without --device: the first of the listing, and a word about the choice.
    const CtlRun first = RunCtl(context, {"show"});
    findings.Expect(first.code == 0 && first.out == kClearedShown &&
                        first.err == "kelvoractl: 2 foot switches are attached; using " + nodes[0] +
                                         " (choose one with --device, or all with --all)\n",
                    first.Said() + "; expected the first foot switch, cleared, and the notice naming " + nodes[0]);

    StopFootSwitch(*tools[1], findings, 1);
    StopFootSwitch(*tools[0], findings);
}

struct Check {
    const char* name;
    void (*run)(const Context&, Findings&);
};

constexpr Check kChecks[] = {
    {"commit of three pedals and read-back through the kernel", CommitAndReadBack},
    {"composite device: the configuration interface is chosen", CompositeInterfaceChoice},
    {"an output report of the wrong size is logged and ignored", OddOutputReportIsLoggedAndIgnored},
    {"silent device: reads fail within their time limit", SilentDevice},
    {"unplug in the middle of a read-back: a failed read, no crash", UnplugDuringReadBack},
    {"ordinary user without rights to the hidraw node: NotAllowed", OpenWithoutRightsToTheNode},
    {"virtual foot switch without rights to /dev/uhid says so", VirtualFootSwitchWithoutRightsToUhid},
    {"commit and read-back while the presence watcher probes every millisecond", CommitWhileTheWatcherProbes},
    {"kelvoractl list, import and show on the foot switch", CtlImportAndShow},
    {"kelvoractl with two foot switches: list, --device, --all", CtlWithTwoFootSwitches},
    {"two kelvoractl processes at once take turns on the foot switch", CtlProcessesTakeTurns},
};

}  // namespace
}  // namespace kelvora::vm

int main(int argc, char** argv)
{
    using namespace kelvora::vm;
    if (argc != 4) {
        std::fprintf(stderr, "Usage: vm_device_tests VIRTUAL_FOOTSWITCH KELVORACTL WORK_DIR\n");
        return 2;
    }
    const Context context{argv[1], argv[2], argv[3]};
    int failed = 0;
    for (const Check& check : kChecks) {
        Findings findings;
        const auto start = std::chrono::steady_clock::now();
        try {
            check.run(context, findings);
        } catch (const std::exception& e) {
            findings.Expect(false, std::string("exception: ") + e.what());
        }
        const bool passed = findings.Failures().empty();
        if (!passed) ++failed;
        std::printf("%s: %s (%ld ms)\n", passed ? "PASS" : "FAIL", check.name, MillisecondsSince(start));
        for (const std::string& failure : findings.Failures()) std::printf("    - %s\n", failure.c_str());
        for (const std::string& note : findings.Notes()) std::printf("    . %s\n", note.c_str());
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
