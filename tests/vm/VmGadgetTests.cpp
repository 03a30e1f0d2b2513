// The checks on the foot switch as a USB gadget: kelvora-virtual-footswitch --gadget describes it
// through configfs and binds it to dummy_hcd's device controller, so the programs reach it through
// the kernel's USB host stack (usbhid, interrupt and control transfers), as they reach the real
// one, and find it at a USB path.
#include <dirent.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>

#include "panel/Commit.h"
#include "panel/ReadBack.h"
#include "protocol/Texts.h"
#include "tests/support/Hex.h"
#include "tests/support/RecordingSeams.h"
#include "tests/vm/VmHarness.h"

namespace kelvora::vm {
namespace {

using test::FakePanel;
using test::ScriptedMessageBoxes;

// dummy_hcd is loaded with two controllers; the gadget bound to the n-th is at USB path "n+1-1".
const std::string kFirstController = "dummy_udc.0";
const std::string kSecondController = "dummy_udc.1";
constexpr auto kUnplugNoticeLimit = 10s;  // a transfer cut off by an unplug must fail by then
constexpr std::size_t kGadgetInterfaces = 3;  // keyboard, configuration, mouse

std::vector<std::string> GadgetArguments(const std::string& controller, const std::string& state,
                                         std::vector<std::string> more = {})
{
    std::vector<std::string> arguments = {"--gadget", controller, "--state", state};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

std::unique_ptr<ToolProcess> StartGadget(const Context& context, Findings& findings,
                                         const std::vector<std::string>& arguments, const std::string& name,
                                         std::size_t othersRunning = 0, std::string* configNode = nullptr)
{
    return StartFootSwitch(context, findings, arguments, name, othersRunning, configNode, kGadgetInterfaces);
}

void StopGadget(ToolProcess& tool, Findings& findings, std::size_t othersRunning = 0)
{
    StopFootSwitch(tool, findings, othersRunning, kGadgetInterfaces);
}

// The sysfs folder of a hidraw node's HID device, resolved: it names the USB interface above it.
std::string SysfsDeviceOf(const std::string& node)
{
    const std::string name = node.substr(node.rfind('/') + 1);
    char resolved[PATH_MAX];
    if (::realpath(("/sys/class/hidraw/" + name + "/device").c_str(), resolved) == nullptr) return {};
    return resolved;
}

// The node kelvoractl names is the configuration interface (interface 1 of the USB device at
// `usbPath`), not the keyboard.
void ExpectConfigurationInterface(Findings& findings, const std::string& node, const std::string& usbPath)
{
    const std::string device = SysfsDeviceOf(node);
    findings.Expect(Contains(device, "/" + usbPath + ":1.1/"),
                    node + " is not interface 1 of " + usbPath + ": its device is " + device);
    findings.Note(node + " is " + device);
}

// The panel's OK and its read-back through usbhid.
void ExpectPanelCommitAndReadBack(Findings& findings, const std::string& state)
{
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
    ExpectReadBackMatches(findings, link, written, {{&kLeft, "Ctrl+MouseLeft+a"}, {&kMiddle, "F5"}, {&kRight, ""}});
}

void WriteImportFile(const std::string& path)
{
    std::ofstream out(path, std::ios::trunc);
    out << kImportFile;
}

void GadgetCtlAndPanel(const Context& context, Findings& findings, const std::vector<std::string>& more)
{
    const std::string state = context.work + "/gadget.state";
    ::unlink(state.c_str());
    const std::string file = context.work + "/gadget-pedals.json";
    WriteImportFile(file);
    std::string node;
    auto tool = StartGadget(context, findings, GadgetArguments(kFirstController, state, more), "gadget", 0, &node);
    if (!tool) return;

    ExpectConfigurationInterface(findings, node, "1-1");
    ExpectCtl(findings, RunCtl(context, {"list"}), node + "  1-1  allowed\n");
    ExpectCtl(findings, RunCtl(context, {"import", file}), "changed\n");
    ExpectStateFile(findings, state, kImportedRecords);
    ExpectCtl(findings, RunCtl(context, {"show"}), kImportedShown);
    ExpectCtl(findings, RunCtl(context, {"set", "left", "f5"}), "changed\n");
    ExpectStateFile(findings, state, kLeftF5Records);
    ExpectCtl(findings, RunCtl(context, {"show"}), kLeftF5Shown);
    ExpectPanelCommitAndReadBack(findings, state);
    StopGadget(*tool, findings);
}

void GadgetWithOutEndpoint(const Context& context, Findings& findings)
{
    GadgetCtlAndPanel(context, findings, {});
}

void GadgetWithoutOutEndpoint(const Context& context, Findings& findings)
{
    GadgetCtlAndPanel(context, findings, {"--no-out-endpoint"});
}

void TwoGadgets(const Context& context, Findings& findings)
{
    const std::vector<std::string> controllers = {kFirstController, kSecondController};
    const std::vector<std::string> usbPaths = {"1-1", "2-1"};
    std::vector<std::string> states, nodes;
    std::vector<std::unique_ptr<ToolProcess>> tools;
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        states.push_back(context.work + "/gadget-" + std::to_string(i) + ".state");
        WriteStateFile(states[i], kImportedRecords);
        std::string node;
        // Without their mice: usb_f_hid serves four HID functions at once.
        tools.push_back(StartFootSwitch(context, findings, GadgetArguments(controllers[i], states[i], {"--no-mouse"}),
                                        "gadget-" + std::to_string(i), i, &node));
        if (!tools.back()) return;
        nodes.push_back(node);
        ExpectConfigurationInterface(findings, node, usbPaths[i]);
    }
    ExpectCtl(findings, RunCtl(context, {"list"}),
              nodes[0] + "  1-1  allowed\n" + nodes[1] + "  2-1  allowed\n");

    ExpectCtl(findings, RunCtl(context, {"--device", "2-1", "set", "left", "f5"}), "changed\n");
    ExpectCtl(findings, RunCtl(context, {"--device", "1-1", "show"}), kImportedShown);
    ExpectCtl(findings, RunCtl(context, {"--device", "2-1", "show"}), kLeftF5Shown);
    ExpectStateFile(findings, states[0], kImportedRecords);
    ExpectStateFile(findings, states[1], kLeftF5Records);

    ExpectCtl(findings, RunCtl(context, {"--all", "clear", "all"}),
              nodes[0] + " (1-1): changed\n" + nodes[1] + " (2-1): changed\n");
    for (const std::string& state : states) ExpectStateFile(findings, state, kClearedRecords);

    StopFootSwitch(*tools[1], findings, 1);
    StopFootSwitch(*tools[0], findings);
}

// The device takes itself off the bus after `unplugAfter` reports while `arguments` run: the
// command fails with `failure` in good time, the next `list` finds nothing, and the device bound
// again works.
void UnplugMidTransfer(const Context& context, Findings& findings, const StoredRecords& stored, int unplugAfter,
                       const std::vector<std::string>& arguments, const std::string& failure)
{
    const std::string state = context.work + "/unplug.state";
    WriteStateFile(state, stored);
    const std::string file = context.work + "/gadget-pedals.json";
    WriteImportFile(file);
    auto tool = StartGadget(context, findings,
                            GadgetArguments(kFirstController, state, {"--unplug-after", std::to_string(unplugAfter)}),
                                "unplug");
    if (!tool) return;

    const auto start = std::chrono::steady_clock::now();
    const CtlRun cut = RunCtl(context, arguments);
    const long elapsed = MillisecondsSince(start);
    findings.Expect(cut.code == 1 && cut.out.empty() && Contains(cut.err, failure),
                    cut.Said() + "; expected exit 1 and \"" + failure + "\"");
    findings.Expect(elapsed < std::chrono::milliseconds(kUnplugNoticeLimit).count(),
                    "the failure took " + std::to_string(elapsed) + " ms");
    findings.Note(cut.command + " failed after " + std::to_string(elapsed) + " ms");
    findings.Expect(tool->WaitForExit(kToolExitWait) == 0, "the virtual foot switch did not end after the unplug: " +
                                                               tool->Log());
    findings.Expect(WaitForInterfaces(0).has_value(), "the interfaces are still there after the unplug");
    const CtlRun list = RunCtl(context, {"list"});
    findings.Expect(list.code == 0 && list.out.empty() && list.err == "kelvoractl: no foot switch is attached\n",
                    list.Said() + "; expected nothing attached");

    auto again = StartGadget(context, findings, GadgetArguments(kFirstController, state), "rebound");
    if (!again) return;
    const CtlRun shown = RunCtl(context, {"show"});
    findings.Expect(shown.code == 0 && !shown.out.empty(),
                    shown.Said() + "; expected the device bound again to answer");
    StopGadget(*again, findings);
}

void UnplugDuringRead(const Context& context, Findings& findings)
{
    // The first report is the read request for LEFT: its answer never comes.
    UnplugMidTransfer(context, findings, kImportedRecords, 1, {"show"}, std::string(kReadFailPlainText));
}

void UnplugDuringWrite(const Context& context, Findings& findings)
{
    // import reads the three cleared pedals first (six reports), then writes the begin report and
    // LEFT's header; the record itself finds no device.
    UnplugMidTransfer(context, findings, kClearedRecords, 8, {"import", context.work + "/gadget-pedals.json"},
                      std::string(kWriteFailureText));
}

// ---------------------------------------------------------------------------------------------
// Pressing the pedals

// The kernel's input devices of the foot switch at `usbPath`: /dev/input/eventN whose device sits
// under that USB device.
std::vector<std::string> InputEventNodes(const std::string& usbPath)
{
    std::vector<std::string> nodes;
    DIR* folder = ::opendir("/sys/class/input");
    if (folder == nullptr) return nodes;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!name.starts_with("event")) continue;
        char resolved[PATH_MAX];
        if (::realpath(("/sys/class/input/" + name + "/device").c_str(), resolved) == nullptr) continue;
        if (Contains(resolved, "/" + usbPath + "/")) nodes.push_back("/dev/input/" + name);
    }
    ::closedir(folder);
    return nodes;
}

// Key and button changes read from the input devices: "+30" down, "-30" up, in order.
class InputEvents {
public:
    explicit InputEvents(const std::vector<std::string>& nodes)
    {
        for (const std::string& node : nodes) {
            const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) fds_.push_back(fd);
        }
    }
    ~InputEvents()
    {
        for (int fd : fds_) ::close(fd);
    }
    std::size_t Open() const { return fds_.size(); }

    // Reads until `count` changes came or `wait` passed.
    std::vector<std::string> Read(std::size_t count, std::chrono::milliseconds wait)
    {
        std::vector<std::string> changes;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        while (changes.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::vector<pollfd> fds;
            for (int fd : fds_) fds.push_back({fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), 50);
            for (int fd : fds_) {
                input_event event{};
                while (::read(fd, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
                    if (event.type == EV_KEY && event.value != 2) {
                        changes.push_back((event.value ? "+" : "-") + std::to_string(event.code));
                    }
                }
            }
        }
        return changes;
    }

private:
    std::vector<int> fds_;
};

void PressPedalsOnTheGadget(const Context& context, Findings& findings)
{
    const std::string state = context.work + "/pressed.state";
    // LEFT Ctrl+a, MIDDLE "Hi!", RIGHT a left click.
    WriteStateFile(state, {test::Bytes("08 03 01 04 00 00 00 00"), test::Bytes("05 04 8B 0C 9E"),
                           test::Bytes("08 02 00 00 01 00 00 00")});
    const std::string fifo = context.work + "/pedals.fifo";
    ::unlink(fifo.c_str());
    if (!findings.Expect(::mkfifo(fifo.c_str(), 0600) == 0, "cannot make " + fifo)) return;
    std::string node;
    auto tool = StartGadget(context, findings, GadgetArguments(kFirstController, state, {"--pedals", fifo}),
                            "pressed", 0, &node);
    if (!tool) return;

    InputEvents input(InputEventNodes("1-1"));
    findings.Expect(input.Open() >= 2, "expected the keyboard's and the mouse's input devices, opened " +
                                           std::to_string(input.Open()));
    const int commands = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (!findings.Expect(commands >= 0, "cannot open " + fifo + " for writing")) return;
    const auto send = [&](const std::string& line) {
        const std::string text = line + "\n";
        findings.Expect(::write(commands, text.data(), text.size()) == static_cast<ssize_t>(text.size()),
                        "cannot write \"" + line + "\"");
    };
    struct Press {
        std::string commands;
        std::vector<std::string> changes;  // Linux key codes: 29 Ctrl, 30 A, 42 Shift, 35 H, 23 I, 2 1, 272 left button
    };
    const Press presses[] = {
        {"press left", {"+29", "+30"}},
        {"release left", {"-29", "-30"}},
        {"tap middle", {"+42", "+35", "-42", "-35", "+23", "-23", "+42", "+2", "-42", "-2"}},
        {"tap right", {"+272", "-272"}},
    };
    for (const Press& press : presses) {
        send(press.commands);
        std::vector<std::string> got = input.Read(press.changes.size(), 5s);
        // Within one report the kernel orders the changes its own way: they are compared as a whole.
        std::multiset<std::string> gotSet(got.begin(), got.end());
        std::multiset<std::string> wantSet(press.changes.begin(), press.changes.end());
        findings.Expect(gotSet == wantSet, press.commands + ": the input layer saw " + Joined(got) + ", expected " +
                                               Joined(press.changes));
    }
    ::close(commands);
    StopGadget(*tool, findings);
}

}  // namespace

const std::vector<Check> kGadgetChecks = {
    {"USB gadget: kelvoractl list, import, show, set and the panel's OK and read-back", GadgetWithOutEndpoint},
    {"USB gadget without an OUT endpoint: output reports by SET_REPORT", GadgetWithoutOutEndpoint},
    {"USB gadget unbound during a read: clean failure, nothing attached, bound again", UnplugDuringRead},
    {"USB gadget unbound during a write: clean failure, nothing attached, bound again", UnplugDuringWrite},
    {"pedals pressed on the USB gadget reach the kernel's input layer", PressPedalsOnTheGadget},
    {"two USB gadgets: list, --device 1-1, --device 2-1, --all", TwoGadgets},
};

}  // namespace kelvora::vm
