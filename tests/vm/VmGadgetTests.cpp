// The checks on the foot switch as a USB gadget: kelvora-virtual-footswitch --gadget describes it
// through configfs and binds it to dummy_hcd's device controller, so the programs reach it through
// the kernel's USB host stack (usbhid, interrupt and control transfers), as they reach the real
// one, and find it at a USB path.
#include <dirent.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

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
constexpr std::size_t kGadgetInterfaces = kFootSwitchInterfaces;
constexpr std::size_t kGadgetInterfacesWithoutMouse = 2;
const std::string kUdevadm = "/bin/udevadm";  // with our rule in /etc/udev/rules.d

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
    // What the foot switch already holds is not written again.
    ExpectCtl(findings, RunCtl(context, {"import", "--json", file}), "{\"changed\":false}\n");
    const CtlRun diff = RunCtl(context, {"diff", file});
    findings.Expect(diff.code == 0 && diff.out.empty(), diff.Said() + "; expected exit 0 and no output");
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

// The gadgets described in configfs.
std::vector<std::string> GadgetsInConfigfs()
{
    std::vector<std::string> names;
    if (DIR* folder = ::opendir("/sys/kernel/config/usb_gadget")) {
        while (const dirent* entry = ::readdir(folder)) {
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        }
        ::closedir(folder);
    }
    return names;
}

// The gadget is taken off the bus (its controller unbound) once `reportsBefore` reports have
// moved, in the middle of `arguments`' transfers: kelvoractl fails at once with `failure` in its
// message, the next list finds nothing, and a gadget bound again to the same controller answers.
void UnbindDuring(const Context& context, Findings& findings, const std::vector<std::string>& arguments,
                  int reportsBefore, const std::string& failure)
{
    const std::string state = context.work + "/gadget-unbind.state";
    WriteStateFile(state, kImportedRecords);
    auto tool = StartGadget(context, findings,
                            GadgetArguments(kFirstController, state, {"--unplug-after", std::to_string(reportsBefore)}),
                            "gadget-unbind");
    if (!tool) return;
    const auto start = std::chrono::steady_clock::now();
    const CtlRun cut = RunCtl(context, arguments);
    const long took = MillisecondsSince(start);
    findings.Expect(cut.code == 1 && cut.out.empty() && Contains(cut.err, failure),
                    cut.Said() + "; expected exit 1 and \"" + failure + "\"");
    findings.Note(cut.command + " failed after " + std::to_string(took) + " ms: " + OneLine(cut.err));
    findings.Expect(tool->WaitForExit(kToolExitWait) == 0, "the virtual foot switch did not end after the unbind");
    findings.Expect(Contains(tool->Log(), "unplugged after " + std::to_string(reportsBefore) + " reports"),
                    "the program said: " + tool->Log());
    findings.Expect(WaitForInterfaces(0).has_value(), "the gadget's interfaces are still there");
    const std::vector<std::string> left = GadgetsInConfigfs();
    findings.Expect(left.empty(), "the ended virtual foot switch left its gadget in configfs: " + Joined(left));
    const CtlRun list = RunCtl(context, {"list"});
    findings.Expect(list.code == 0 && list.out.empty() && list.err == "kelvoractl: no foot switch is attached\n",
                    list.Said() + "; expected no foot switch");

    std::string node;
    auto again = StartGadget(context, findings, GadgetArguments(kFirstController, state), "gadget-rebound", 0, &node);
    if (!again) return;
    ExpectCtl(findings, RunCtl(context, {"list"}), node + "  1-1  allowed\n");
    const CtlRun shown = RunCtl(context, {"show"});
    findings.Expect(shown.code == 0 && shown.err.empty(), shown.Said() + "; expected the bound gadget to answer");
    StopGadget(*again, findings);
}

void UnbindDuringRead(const Context& context, Findings& findings)
{
    // show asks for each pedal in turn: LEFT and MIDDLE take a request and one piece each, RIGHT
    // (40 bytes) a request and five pieces. The gadget goes after RIGHT's second piece.
    UnbindDuring(context, findings, {"show"}, 7, "right: Read Fail");
}

void UnbindDuringWrite(const Context& context, Findings& findings)
{
    // set reads the three pedals (ten reports) and writes: the gadget goes after the begin
    // report and LEFT's header, before its record.
    UnbindDuring(context, findings, {"set", "left", "f5"}, 12, ": Write USB Device Failure.");
}

// Two gadgets at once, one on each of dummy_hcd's controllers, at USB paths 1-1 and 2-1. Without
// their mice: the kernel serves four HID functions in all.
void TwoGadgets(const Context& context, Findings& findings)
{
    const std::vector<std::string> controllers = {kFirstController, kSecondController};
    const std::vector<std::string> paths = {"1-1", "2-1"};
    std::vector<std::string> states, nodes;
    std::vector<std::unique_ptr<ToolProcess>> tools;
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        states.push_back(context.work + "/gadget-" + paths[i] + ".state");
        WriteStateFile(states[i], kImportedRecords);
        std::string node;
        tools.push_back(StartFootSwitch(context, findings, GadgetArguments(controllers[i], states[i], {"--no-mouse"}),
                                        "gadget-" + paths[i], i, &node, kGadgetInterfacesWithoutMouse));
        if (!tools.back()) return;
        ExpectConfigurationInterface(findings, node, paths[i]);
        nodes.push_back(node);
    }
    ExpectCtl(findings, RunCtl(context, {"list"}),
              nodes[0] + "  1-1  allowed\n" + nodes[1] + "  2-1  allowed\n");

    // Chosen by USB path, each changes alone.
    ExpectCtl(findings, RunCtl(context, {"--device", "2-1", "set", "left", "f5"}), "changed\n");
    ExpectCtl(findings, RunCtl(context, {"--device", "1-1", "show"}), kImportedShown);
    ExpectCtl(findings, RunCtl(context, {"--device", "2-1", "show"}), kLeftF5Shown);
    ExpectStateFile(findings, states[0], kImportedRecords);
    ExpectStateFile(findings, states[1], kLeftF5Records);

    ExpectCtl(findings, RunCtl(context, {"--all", "clear", "all"}),
              nodes[0] + " (1-1): changed\n" + nodes[1] + " (2-1): changed\n");
    for (const std::string& state : states) ExpectStateFile(findings, state, kClearedRecords);
    // Without --device: the first of the listing, and a word about the choice.
    const CtlRun first = RunCtl(context, {"show"});
    findings.Expect(first.code == 0 && first.out == kClearedShown &&
                        first.err == "kelvoractl: 2 foot switches are attached; using " + nodes[0] +
                                         " (1-1) (choose one with --device, or all with --all)\n",
                    first.Said() + "; expected the first foot switch, cleared, and the notice naming " + nodes[0]);

    StopFootSwitch(*tools[1], findings, 1, kGadgetInterfacesWithoutMouse);
    StopFootSwitch(*tools[0], findings, 0, kGadgetInterfacesWithoutMouse);
}

// What `udevadm test` says the rules in the VM (ours alone) tag the hidraw node with now: its
// CURRENT_TAGS line ("CURRENT_TAGS=:uaccess:"), empty when it tags nothing, or why udevadm
// failed. (TAGS also keeps the tags of earlier events on the same device number.)
std::string UdevTagsOf(const Context& context, const std::string& node)
{
    const std::string name = node.substr(node.rfind('/') + 1);
    const std::string log = context.work + "/udevadm-" + name + ".log";
    ToolProcess udevadm(kUdevadm, {"test", "--action=add", "/sys/class/hidraw/" + name}, log);
    if (udevadm.WaitForExit(kCtlWait) != 0) return "udevadm test failed: " + OneLine(ReadFile(log));
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("CURRENT_TAGS=", 0) == 0) return line;
    }
    return {};
}

// The rule matches the foot switch by the vendor and product ids of its USB parent: each of the
// gadget's nodes (the keyboard and mouse for watch, the configuration interface for the rest)
// is tagged for the user at the seat; the same foot switch off USB (uhid) is not.
void UdevRuleTagsTheNodes(const Context& context, Findings& findings)
{
    const std::string state = context.work + "/gadget-udev.state";
    WriteStateFile(state, kClearedRecords);
    auto gadget = StartGadget(context, findings, GadgetArguments(kFirstController, state), "gadget-udev");
    if (!gadget) return;
    std::set<std::string> nodes;
    for (const HidCandidate& c : Candidates()) nodes.insert(c.info.path);
    findings.Expect(nodes.size() == kGadgetInterfaces, "expected three nodes, found " + std::to_string(nodes.size()));
    for (const std::string& node : nodes) {
        const std::string tags = UdevTagsOf(context, node);
        findings.Expect(tags == "CURRENT_TAGS=:uaccess:",
                        node + " (" + SysfsDeviceOf(node) + "): " + (tags.empty() ? "no tags" : tags));
    }
    StopGadget(*gadget, findings);

    auto uhid = StartFootSwitch(context, findings, {"--state", state}, "uhid-udev");
    if (!uhid) return;
    for (const HidCandidate& c : Candidates()) {
        const std::string tags = UdevTagsOf(context, c.info.path);
        findings.Expect(tags.empty() || (tags.rfind("CURRENT_TAGS=", 0) == 0 && !Contains(tags, "uaccess")),
                        c.info.path + " of the uhid foot switch: " + tags);
    }
    StopFootSwitch(*uhid, findings);
}

}  // namespace

const std::vector<Check> kGadgetChecks = {
    {"USB gadget: kelvoractl list, import, diff, show, set and the panel's OK and read-back", GadgetWithOutEndpoint},
    {"USB gadget without an OUT endpoint: output reports by SET_REPORT", GadgetWithoutOutEndpoint},
    {"udev rule on the USB gadget's nodes: uaccess tagged, and not off USB", UdevRuleTagsTheNodes},
    {"USB gadget unbound in the middle of a read: a clean failure, then a rebind works", UnbindDuringRead},
    {"USB gadget unbound in the middle of a write: a clean failure, then a rebind works", UnbindDuringWrite},
    {"two USB gadgets: list, --device 1-1 and 2-1, --all", TwoGadgets},
};

}  // namespace kelvora::vm
