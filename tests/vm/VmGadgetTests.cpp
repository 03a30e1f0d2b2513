// The checks on the foot switch as a USB gadget: kelvora-virtual-footswitch --gadget describes it
// through configfs and binds it to dummy_hcd's device controller, so the programs reach it through
// the kernel's USB host stack (usbhid, interrupt and control transfers), as they reach the real
// one, and find it at a USB path.
#include <climits>
#include <cstdlib>
#include <fstream>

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

}  // namespace

const std::vector<Check> kGadgetChecks = {
    {"USB gadget: kelvoractl list, import, show, set and the panel's OK and read-back", GadgetWithOutEndpoint},
    {"USB gadget without an OUT endpoint: output reports by SET_REPORT", GadgetWithoutOutEndpoint},
};

}  // namespace kelvora::vm
