// The VM tests' harness: the programs as child processes, the foot switch as hidapi sees it,
// and the configurations the checks write and expect.
#include "tests/vm/VmHarness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <fstream>
#include <sstream>
#include <thread>

#include "panel/Commit.h"
#include "panel/ReadBack.h"
#include "protocol/Texts.h"
#include "tests/support/Hex.h"
#include "tests/support/RecordingSeams.h"

namespace kelvora::vm {

using test::Bytes;
using test::FakePanel;
using test::Hex;
using test::ScriptedMessageBoxes;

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
                                                           const std::function<bool()>& giveUp)
{
    const auto deadline = std::chrono::steady_clock::now() + kDeviceWait;
    while (true) {
        std::vector<HidCandidate> candidates = Candidates();
        // hidapi lists an interface once per top-level usage (the mouse twice): nodes count.
        std::set<std::string> nodes;
        for (const HidCandidate& c : candidates) nodes.insert(c.info.path);
        if (nodes.size() == count && NodesExist(candidates)) return candidates;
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

// Starts a virtual foot switch beside `othersRunning` that run already and waits until its
// interfaces can be opened; `configNode` (when given) receives the node of its configuration
// interface. Null (with the reason in `findings`) when it did not come up.
std::unique_ptr<ToolProcess> StartFootSwitch(const Context& context, Findings& findings,
                                             const std::vector<std::string>& arguments,
                                             const std::string& name, std::size_t othersRunning,
                                             std::string* configNode, std::size_t interfacesEach)
{
    const std::optional<std::vector<HidCandidate>> before = WaitForInterfaces(interfacesEach * othersRunning);
    if (!findings.Expect(before.has_value(), othersRunning == 0
                                                 ? "a foot switch of an earlier check is still there"
                                                 : "the foot switches started before are not all there")) {
        return nullptr;
    }
    auto tool = std::make_unique<ToolProcess>(context.tool, arguments, context.work + "/" + name + ".log");
    if (!findings.Expect(tool->Started(), "cannot fork for the virtual foot switch")) return nullptr;
    const std::optional<std::vector<HidCandidate>> after =
        WaitForInterfaces(interfacesEach * (othersRunning + 1), [&] { return tool->Ended(); });
    if (!after) {
        std::string seen;
        for (const HidCandidate& c : Candidates()) seen += " " + c.info.path + " (interface " + std::to_string(c.info.interfaceNumber) + ")";
        findings.Expect(false, "the hidraw nodes did not appear (hidapi sees" + (seen.empty() ? std::string(" none") : seen) +
                                   "); the program said: " + tool->Log());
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
void StopFootSwitch(ToolProcess& tool, Findings& findings, std::size_t othersRunning, std::size_t interfacesEach)
{
    const std::optional<int> code = tool.Stop();
    findings.Expect(code == 0, "the virtual foot switch did not end cleanly on SIGTERM");
    findings.Expect(!Contains(tool.Log(), "ignored an output report"),
                    "the virtual foot switch received reports other than id 0 and 8 bytes: " + tool.Log());
    findings.Expect(WaitForInterfaces(interfacesEach * othersRunning).has_value(),
                    "the device was not removed when the program ended");
}

// A program's output on one line of findings: line breaks shown as \n.
std::string OneLine(const std::string& text)
{
    std::string line;
    for (char c : text) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line;
}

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

}  // namespace kelvora::vm
