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
#include <set>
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
#include "tests/vm/VmHarness.h"

namespace kelvora::vm {
namespace {

using namespace std::chrono_literals;
using test::Bytes;
using test::FakePanel;
using test::Hex;
using test::ScriptedMessageBoxes;

// ---------------------------------------------------------------------------------------------
// The checks

void CommitAndReadBack(const Context& context, Findings& findings)
{
    // The work folder may still hold the file of an earlier run, and its records would be loaded
    // at the start. Whether the file existed does not matter, so the result is ignored.
    const std::string state = context.work + "/commit.state";
    ::unlink(state.c_str());
    // The foot switch saves to this file, which lets the check compare what reached the device
    // with what the panel sent and read back.
    auto tool = StartFootSwitch(context, findings, {"--state", state}, "commit");
    if (!tool) return;

    ExpectPanelCommitAndReadBack(findings, state);
    StopFootSwitch(*tool, findings);
}

void CompositeInterfaceChoice(const Context& context, Findings& findings)
{
    auto tool = StartFootSwitch(context, findings, {}, "composite");
    if (!tool) return;
    const std::vector<HidCandidate> candidates = Candidates();
    // Both pointers point into `candidates`, which must not change while they are used; further
    // down their addresses tell which entry was chosen.
    const HidCandidate* keyboard = WithPage(candidates, kKeyboardPage);
    const HidCandidate* config = WithPage(candidates, kConfigurationPage);
    // A set, because enumeration can give several entries for one node; what has to match is the
    // number of nodes.
    std::set<std::string> nodes;
    for (const HidCandidate& c : candidates) nodes.insert(c.info.path);
    if (!findings.Expect(nodes.size() == kFootSwitchInterfaces && keyboard != nullptr && config != nullptr,
                         "expected a keyboard, a vendor-page interface and a mouse under 0C45:7403")) {
        return;
    }
    findings.Note("keyboard " + keyboard->info.path + ", configuration " + config->info.path);
    // The backend must join the three nodes into one foot switch and name it by the node of its
    // configuration interface, the one that can be opened for records.
    const std::vector<AttachedFootSwitch> attached = HidapiDeviceLink().ListFootSwitches();
    findings.Expect(attached.size() == 1 && attached[0].node == config->info.path,
                    "the three interfaces are not listed as one foot switch at " + config->info.path);
    // With the keyboard first, taking the first entry would be wrong. In another order
    // ChooseInterface could be right by luck, so the check says so.
    findings.Expect(&candidates[0] == keyboard, "the keyboard is not enumerated first, so the choice "
                                                "below proves less than it should");
    const std::optional<std::size_t> chosen = ChooseInterface(candidates);
    // The choice is an index; comparing addresses makes sure it is the very entry found by its
    // usage page above.
    findings.Expect(chosen && &candidates[*chosen] == config, "ChooseInterface did not pick the vendor-page interface");

    // The link talks to the configuration interface: its lengths, and a request answered.
    HidapiDeviceLink link;
    const DeviceHandle handle = OpenWithRetry(link);
    if (findings.Expect(handle != kNoDevice, "OpenDevice failed")) {
        // Nine bytes each way: the report id and eight bytes of data.
        findings.Expect(link.GetInputReportLength(handle) == 9 && link.GetOutputReportLength(handle) == 9,
                        "report lengths " + std::to_string(link.GetInputReportLength(handle)) + "/" +
                            std::to_string(link.GetOutputReportLength(handle)) + ", not 9/9");
        OutputReport report = ReadRequestReport(2);
        findings.Expect(link.WriteReport(handle, report.data(), 9, nullptr), "the read request was not written");
        // The same buffer takes the answer. Filling it with EE first means that neither the bytes
        // of the request nor a byte the read left alone can pass for part of the answer.
        report.fill(0xEE);
        findings.Expect(link.ReadReport(handle, report.data(), 9, nullptr), "no answer to the read request");
        // The tool was started without a state file, so pedal 2 has no record. The answer is the
        // id 00, the length 08 and zeros.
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
        // The id and the first four bytes of a read request for pedal 1: what it says makes sense,
        // and it is refused for its length alone.
        const std::uint8_t shortReport[] = {0x00, 0x01, 0x82, 0x08, 0x01};
        // The write itself must succeed, because the kernel passes the report on as it is; turning
        // it down is left to the foot switch.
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
    // A box would mean that a pedal could not be read, so none at all shows that the odd report
    // did not disturb the requests after it.
    findings.Expect(boxes.Shown().empty(), "the read-back after the odd report showed " + Joined(boxes.Texts()));
    ReleasePanelDevice(link);

    // The program is ended before its log is read, so that the log is complete.
    tool->Stop();
    findings.Expect(Contains(tool->Log(), "ignored an output report of 5 bytes (00 01 82 08 01)"),
                    "the odd report was not logged: " + tool->Log());
    // The kernel takes the nodes away on its own time after the program ends. Waiting for none
    // here also keeps the next check from finding this device.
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
        // The time is put into the notes and not compared with a limit. What is required is that
        // the read comes back at all and reports a failure.
        const auto start = std::chrono::steady_clock::now();
        findings.Expect(!link.ReadReport(handle, answer.data(), 9, nullptr), "a silent device gave an answer");
        findings.Note("the read gave up after " + std::to_string(MillisecondsSince(start)) + " ms");
        // The handle is given back before the read-back, which opens the device itself.
        link.ReleaseDevice(handle);
    }

    FakePanel panel = FakePanel::Opened();
    ScriptedMessageBoxes boxes;
    SleepingPauser pauser;
    PanelServices services{panel, link, boxes, pauser};
    OnReturn(services);
    // One failure text for each pedal, in the order of the slots: a pedal that does not answer
    // must not keep the next from being asked.
    std::vector<std::string> expected;
    for (const PedalSlot& slot : kPedalSlots) expected.emplace_back(TextsOf(slot.pedal).readFail);
    findings.Expect(boxes.Texts() == expected, "the read-back showed " + Joined(boxes.Texts()));
    // The read-back still runs to its end and says so, though no pedal could be read.
    findings.Expect(panel.GetText(IDC_STATUS) == kReadBackDoneStatus,
                    "status after the read-back: " + panel.GetText(IDC_STATUS));
    // No answer must not be taken for an empty record or a default one, so both mode boxes have to
    // stay clear.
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
        // The record the first commit has for its third pedal is put on LEFT, which is read first,
        // and the other two stay empty. The block closes the file, so the text is written out
        // before the foot switch loads it.
        file << FormatStateFile(StoredRecords{kFirstCommitRecords[2], {}, {}});
    }
    // Three reports are the request and two pieces, so 16 of the 40 bytes arrive before the device
    // is gone.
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
    // The first text is compared by its beginning, as more may follow it, and the second as a
    // whole. Exactly two boxes also means that after the No the remaining pedals are not tried one
    // by one.
    findings.Expect(shown.size() == 2 && shown[0].rfind(std::string(kReadFailPlainText), 0) == 0 &&
                        shown[1] == kDeviceMissingRetryText,
                    "expected a read failure, then the question to try again; the read-back showed " + Joined(shown));
    // The 16 bytes that did arrive must not be shown as if they were the record; the user could
    // commit them back.
    findings.Expect(panel.GetText(kLeft.string).empty() && !panel.IsChecked(kLeft.stringMode),
                    "a record cut short was put into the panel: \"" + panel.GetText(kLeft.string) + "\"");
    ReleasePanelDevice(link);

    // Nobody stops the program here: it must end by itself after unplugging, and with status 0,
    // since this end was asked for.
    findings.Expect(tool->WaitForExit(kToolExitWait) == 0, "the virtual foot switch did not end after unplugging");
    findings.Expect(Contains(tool->Log(), "unplugged after 3 reports"), "the program said: " + tool->Log());
    findings.Expect(WaitForInterfaces(0).has_value(), "the device is still there");
}

// Runs `body` in a child process as the unprivileged user; its exit code, or -1.
int AsUnprivilegedUser(const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The order matters. Dropping the extra groups and changing the group need root's rights,
        // so the user id goes last; done first, it would make the other two fail. The ids are then
        // read back, so the body never runs with rights it should not have.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0 ||
            ::getuid() != kUnprivilegedId || ::geteuid() != kUnprivilegedId) {
            std::printf("    cannot become uid %u\n", kUnprivilegedId);
            // _exit does not flush stdio, so without this the message would be lost. Status 100 is
            // used by neither of the bodies run here.
            std::fflush(stdout);
            ::_exit(100);
        }
        const int code = body();
        std::fflush(stdout);
        ::_exit(code);
    }
    int status = 0;
    // -1 stands for a child that could not be started or did not exit normally, a value no exit
    // status has.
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
        // The three nodes are given to root with mode 0600, so that the result does not depend on
        // what rules on the machine set when the nodes appeared.
        findings.Expect(::chown(c.info.path.c_str(), 0, 0) == 0 && ::chmod(c.info.path.c_str(), 0600) == 0,
                        "cannot lock down " + c.info.path);
    }
    const std::string configPath = config->info.path;

    // The same device opens for root: what follows is about rights alone.
    {
        HidapiDeviceLink link;
        // This handle is released before the fork below, so the child starts without an open
        // device and has to get past the rights itself.
        const DeviceHandle handle = OpenWithRetry(link);
        findings.Expect(handle != kNoDevice, "root cannot open the device either");
        link.ReleaseDevice(handle);
    }
    // Text still in the buffer would be copied into the child, whose own flush would print it a
    // second time.
    std::fflush(stdout);
    const int code = AsUnprivilegedUser([&] {
        HidapiDeviceLink link;
        const OpenOutcome outcome = link.TryOpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        // The three conditions belong together: no handle, the reason given as a lack of rights
        // and not as a missing device, and the node the user needs rights to.
        if (outcome.handle == kNoDevice && outcome.failure == OpenFailure::NotAllowed &&
            outcome.devicePath == configPath) {
            return 0;
        }
        // The child's copy of `findings` is lost when it ends and just its exit code comes back,
        // so the details are printed from here.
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
    // O_CLOEXEC closes this descriptor when the tool starts. The copies dup2 makes on 1 and 2 do
    // not inherit the flag, so the tool's output still reaches the file.
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (!findings.Expect(fd >= 0, "cannot create " + log)) return;
    std::fflush(stdout);
    const int code = AsUnprivilegedUser([&] {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execl(context.tool.c_str(), context.tool.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl failed. The value differs from the 1 expected of the tool and from
        // the 100 of a failed change of user, so the finding tells the three apart.
        return 102;
    });
    ::close(fd);
    const std::string said = ReadFile(log);
    findings.Expect(code == 1, "exit code " + std::to_string(code) + ", not 1");
    // One line means that the first newline is also the last character: in "abc\n" both are at 3.
    // The test for empty text is needed because size() - 1 would wrap round to npos, just what
    // find gives when there is no newline.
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
        // The foot switch starts with other records than the ones committed below, so the
        // comparison at the end cannot pass on what was there before.
        file << FormatStateFile(kFirstCommitRecords);  // all three pedals change
    }
    auto tool = StartFootSwitch(context, findings, {"--state", state}, "watched");
    if (!tool) return;

    HidapiDeviceLink link;
    PanelHandleGuard guard{link};
    // The watcher calls back on its own thread while this one reads the counts, hence the atomics.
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
    // Probes made before the commit are left out of the count, which is to show that the two
    // really overlapped.
    const int foundBefore = found.load();
    OnCommit(services);
    findings.Expect(boxes.Texts() == std::vector<std::string>{std::string(kSettingDoneText)},
                    "the commit showed " + Joined(boxes.Texts()));
    ExpectReadBackMatches(findings, link, written, {{&kRight, "MouseRight"}});
    // Read before the watcher is stopped, so the number covers the commit and the read-back
    // together.
    const int probesDuring = found.load() - foundBefore;
    watcher.Stop();

    ExpectStateFile(findings, state, kSecondCommitRecords);
    // Without a probe in that time the check would have passed without testing anything.
    findings.Expect(probesDuring > 0, "the watcher did not probe while the commit ran");
    // This covers the watcher's whole run: a probe that finds the device busy with the commit must
    // not report it as gone.
    findings.Expect(missing.load() == 0, "the watcher lost the device " + std::to_string(missing.load()) + " times");
    findings.Note(std::to_string(probesDuring) + " probes during the commit and read-back");
    ReleasePanelDevice(link);
    StopFootSwitch(*tool, findings);
}


// Two kelvoractl processes at once on the foot switch through the kernel: each holds the lock
// on the hidraw node from its read to its read-back, so neither set loses the other's pedal.
void CtlProcessesTakeTurns(const Context& context, Findings& findings)
{
    const std::string state = context.work + "/ctl-race.state";
    // Starting from cleared records makes the first "clear all" of the rounds change nothing;
    // later rounds have the two pedals of the round before to clear. The JSON expected below
    // differs for that reason.
    WriteStateFile(state, kClearedRecords);
    std::string node;
    auto tool = StartFootSwitch(context, findings, {"--state", state}, "ctl-race", 0, &node);
    if (!tool) return;
    // Off USB the foot switch has no USB path to show.
    ExpectCtl(findings, RunCtl(context, {"list"}), node + "  -  allowed\n");
    constexpr int kRounds = 5;
    int lost = 0;
    for (int round = 0; round < kRounds; ++round) {
        ExpectCtl(findings, RunCtl(context, {"clear", "all", "--json"}),
                  round == 0 ? "{\"changed\":false}\n" : "{\"changed\":true}\n");
        // Both processes are started before either is waited for, so that they compete. They write
        // to separate files, so that the error text of one is not mixed with that of the other.
        ToolProcess left(context.ctl, {"set", "left", "a"}, context.work + "/race-left.out", context.work + "/race-left.err");
        ToolProcess right(context.ctl, {"set", "right", "f5"}, context.work + "/race-right.out",
                          context.work + "/race-right.err");
        findings.Expect(left.WaitForExit(kCtlWait) == 0, "set left a failed: " + ReadFile(context.work + "/race-left.err"));
        findings.Expect(right.WaitForExit(kCtlWait) == 0, "set right f5 failed: " + ReadFile(context.work + "/race-right.err"));
        const CtlRun shown = RunCtl(context, {"show"});
        // If both read the empty pedals before either wrote, the later write would put the other's
        // pedal back to none. Both commands would still succeed, so the loss shows up only here.
        if (shown.out != "left: a (long press)\nmiddle: none\nright: F5 (long press)\n") ++lost;
    }
    findings.Expect(lost == 0, "two sets at once lost a pedal in " + std::to_string(lost) + " of " +
                                   std::to_string(kRounds) + " rounds");
    findings.Note("two sets at once, " + std::to_string(kRounds) + " rounds, " + std::to_string(lost) + " lost");
    StopFootSwitch(*tool, findings);
}

// The checks run in this order, and each name is what stands after PASS or FAIL in the output.
constexpr Check kChecks[] = {
    {"commit of three pedals and read-back through the kernel", CommitAndReadBack},
    {"composite device: the configuration interface is chosen", CompositeInterfaceChoice},
    {"an output report of the wrong size is logged and ignored", OddOutputReportIsLoggedAndIgnored},
    {"silent device: reads fail within their time limit", SilentDevice},
    {"unplug in the middle of a read-back: a failed read, no crash", UnplugDuringReadBack},
    {"ordinary user without rights to the hidraw node: NotAllowed", OpenWithoutRightsToTheNode},
    {"virtual foot switch without rights to /dev/uhid says so", VirtualFootSwitchWithoutRightsToUhid},
    {"commit and read-back while the presence watcher probes every millisecond", CommitWhileTheWatcherProbes},
    {"two kelvoractl processes at once take turns on the foot switch", CtlProcessesTakeTurns},
};

}  // namespace
}  // namespace kelvora::vm

int main(int argc, char** argv)
{
    using namespace kelvora::vm;
    if (argc != 4) {
        std::fprintf(stderr, "Usage: vm_device_tests VIRTUAL_FOOTSWITCH KELVORACTL WORK_DIR\n");
        // 2 is kept for a wrong call, so that it is not confused with the 1 of a failed check.
        return 2;
    }
    const Context context{argv[1], argv[2], argv[3]};
    int failed = 0;
    // The fixed list is copied because the checks for the gadget and for the pedals are added
    // behind it, giving one run and one exit status.
    std::vector<Check> checks(std::begin(kChecks), std::end(kChecks));
    checks.insert(checks.end(), kGadgetChecks.begin(), kGadgetChecks.end());
    checks.insert(checks.end(), kPedalChecks.begin(), kPedalChecks.end());
    for (const Check& check : checks) {
        // Findings start empty for each check, so one check's failures do not count against the
        // next.
        Findings findings;
        const auto start = std::chrono::steady_clock::now();
        try {
            check.run(context, findings);
        } catch (const std::exception& e) {
            // An exception becomes a failure of this check alone and the remaining checks still
            // run.
            findings.Expect(false, std::string("exception: ") + e.what());
        }
        // A check passes when it has recorded no failure, so one that returns early must have
        // recorded the reason first.
        const bool passed = findings.Failures().empty();
        if (!passed) ++failed;
        std::printf("%s: %s (%ld ms)\n", passed ? "PASS" : "FAIL", check.name, MillisecondsSince(start));
        for (const std::string& failure : findings.Failures()) std::printf("    - %s\n", failure.c_str());
        for (const std::string& note : findings.Notes()) std::printf("    . %s\n", note.c_str());
        // Results are written out at once: they are kept if a later check hangs or crashes, and a
        // check that forks does not carry them into its child.
        std::fflush(stdout);
    }
    return failed == 0 ? 0 : 1;
}
