// The pedals pressed on the USB gadget and on the uhid foot switch, after kelvoractl set:
// kelvoractl watch prints what each pedal sends, and the kernel's input layer (evdev,
// /dev/input/event*) receives the same keys and buttons from the foot switch's keyboard and mouse
// interfaces, as a desktop would.
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "tests/vm/VmHarness.h"

namespace kelvora::vm {
namespace {

constexpr auto kTypedWait = 10s;  // the watch prints a typed text once no key follows for 0.5 s

// One key or button going down (1) or up (0), as evdev tells it.
struct KeyEvent {
    unsigned code;
    int value;
    bool operator==(const KeyEvent&) const = default;
};

std::string Describe(const std::vector<KeyEvent>& events)
{
    std::string text;
    for (const KeyEvent& e : events) text += (text.empty() ? "" : " ") + std::to_string(e.code) + (e.value ? "+" : "-");
    return text.empty() ? "(none)" : text;
}

// The evdev node of one of the foot switch's interfaces, found by its physical path
// ("usb-dummy_hcd.0-1/input0" for interface 0 of the gadget at 1-1, as the kernel names it;
// "kelvora-virtual-footswitch-PID/input0" on uhid, as the virtual foot switch does).
class EvdevNode {
public:
    explicit EvdevNode(const std::string& phys)
    {
        const auto deadline = std::chrono::steady_clock::now() + kDeviceWait;
        while (fd_ < 0 && std::chrono::steady_clock::now() < deadline) {
            Find(phys);
            if (fd_ < 0) std::this_thread::sleep_for(kPollStep);
        }
    }
    ~EvdevNode()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    EvdevNode(const EvdevNode&) = delete;
    EvdevNode& operator=(const EvdevNode&) = delete;

    bool Opened() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // The key and button events read so far (autorepeat left out).
    std::vector<KeyEvent> Keys()
    {
        input_event event{};
        while (::read(fd_, &event, sizeof event) == static_cast<ssize_t>(sizeof event)) {
            if (event.type == EV_KEY && event.value != 2) keys_.push_back({event.code, event.value});
        }
        return keys_;
    }

private:
    void Find(const std::string& phys)
    {
        DIR* folder = ::opendir("/dev/input");
        if (folder == nullptr) return;
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.rfind("event", 0) != 0) continue;
            const std::string path = "/dev/input/" + name;
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) continue;
            char found[256] = {};
            input_id id{};
            if (::ioctl(fd, EVIOCGPHYS(sizeof found - 1), found) >= 0 && phys == found &&
                ::ioctl(fd, EVIOCGID, &id) >= 0 && id.vendor == DEVICE_VENDOR_ID && id.product == DEVICE_PRODUCT_ID) {
                fd_ = fd;
                path_ = path;
                break;
            }
            ::close(fd);
        }
        ::closedir(folder);
    }

    int fd_ = -1;
    std::string path_;
    std::vector<KeyEvent> keys_;
};

// Writes pedal commands into the virtual foot switch's FIFO.
bool SendPedalCommands(const std::string& fifo, const std::string& commands)
{
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, commands.data(), commands.size()) == static_cast<ssize_t>(commands.size());
    ::close(fd);
    return written;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPollStep);
    return done();
}

// A fresh FIFO for the virtual foot switch's pedal commands.
bool MakeFifo(Findings& findings, const std::string& fifo)
{
    ::unlink(fifo.c_str());
    return findings.Expect(::mkfifo(fifo.c_str(), 0600) == 0, "cannot make " + fifo);
}

// kelvoractl watch, once it says it is watching; null (with the reason in `findings`) when it
// did not start.
std::unique_ptr<ToolProcess> StartWatch(const Context& context, Findings& findings)
{
    // The files of an earlier watch go first: the child truncates them only once it runs, and
    // until then an old "Ctrl+C ends" would pass for this watch's.
    const std::string out = context.work + "/watch.out", err = context.work + "/watch.err";
    ::unlink(out.c_str());
    ::unlink(err.c_str());
    auto watch = std::make_unique<ToolProcess>(context.ctl, std::vector<std::string>{"watch"}, out, err);
    if (!findings.Expect(WaitUntil([&] { return Contains(ReadFile(err), "Ctrl+C ends"); }, kCtlWait),
                         "kelvoractl watch did not start: " + ReadFile(err))) {
        return nullptr;
    }
    return watch;
}

// Waits for watch to print `expected`, then ends it and expects that and a clean end.
void ExpectWatchPrinted(const Context& context, Findings& findings, ToolProcess& watch, const std::string& expected)
{
    const std::string out = context.work + "/watch.out";
    WaitUntil([&] { return ReadFile(out) == expected; }, kTypedWait);
    findings.Expect(watch.Stop() == 0, "kelvoractl watch did not end with 0 on SIGTERM: " +
                                           OneLine(ReadFile(context.work + "/watch.err")));
    findings.Expect(ReadFile(out) == expected, "kelvoractl watch printed \"" + OneLine(ReadFile(out)) + "\"");
}

void PedalsAfterSet(const Context& context, Findings& findings)
{
    const std::string state = context.work + "/pedals.state";
    WriteStateFile(state, kClearedRecords);
    const std::string fifo = context.work + "/pedals.fifo";
    if (!MakeFifo(findings, fifo)) return;
    auto tool = StartFootSwitch(context, findings, {"--gadget", "dummy_udc.0", "--state", state, "--pedals", fifo},
                                "pedals");
    if (!tool) return;

    ExpectCtl(findings, RunCtl(context, {"set", "left", "ctrl+a"}), "changed\n");
    ExpectCtl(findings, RunCtl(context, {"set", "middle", "mouse-left"}), "changed\n");
    ExpectCtl(findings, RunCtl(context, {"set", "right", "string", "Hi!"}), "changed\n");

    EvdevNode keyboard("usb-dummy_hcd.0-1/input0");
    EvdevNode mouse("usb-dummy_hcd.0-1/input2");
    findings.Expect(keyboard.Opened() && mouse.Opened(), "no evdev node for the gadget's keyboard or mouse");
    findings.Note("keyboard " + keyboard.Path() + ", mouse " + mouse.Path());

    const std::unique_ptr<ToolProcess> watch = StartWatch(context, findings);
    if (!watch) return;
    // LEFT held (Ctrl+a goes down with it and up with it), MIDDLE and RIGHT tapped. Each press is
    // sent once watch has printed the last event of the one before: presses that overlap (on a
    // busy machine the gadget's reports can be late) would hold one pedal's Shift during the
    // other's click, and no pedal sends that.
    const struct {
        const char* command;
        const char* printed;  // watch's line for the last event the command gives
    } presses[] = {
        {"press left\n", "left: Ctrl+a down\n"},
        {"release left\n", "left: Ctrl+a up\n"},
        {"tap middle\n", "middle: MouseLeft click\n"},
        {"tap right\n", "right: typed \"Hi!\"\n"},
    };
    const std::string out = context.work + "/watch.out";
    std::string expected;
    for (const auto& press : presses) {
        if (!expected.empty() &&
            !findings.Expect(WaitUntil([&] { return ReadFile(out) == expected; }, kTypedWait),
                             "before \"" + OneLine(press.command) + "\", kelvoractl watch printed \"" +
                                 OneLine(ReadFile(out)) + "\"")) {
            break;
        }
        findings.Expect(SendPedalCommands(fifo, press.command), "cannot write to " + fifo);
        expected += press.printed;
    }
    ExpectWatchPrinted(context, findings, *watch, expected);

    // What the input layer got: Ctrl and A down and up; H with Shift, i, ! (Shift and 1); and
    // the left button clicked on the mouse.
    const std::vector<KeyEvent> keys = {
        {KEY_LEFTCTRL, 1}, {KEY_A, 1}, {KEY_LEFTCTRL, 0}, {KEY_A, 0},
        {KEY_LEFTSHIFT, 1}, {KEY_H, 1}, {KEY_LEFTSHIFT, 0}, {KEY_H, 0},
        {KEY_I, 1}, {KEY_I, 0},
        {KEY_LEFTSHIFT, 1}, {KEY_1, 1}, {KEY_LEFTSHIFT, 0}, {KEY_1, 0},
    };
    const std::vector<KeyEvent> buttons = {{BTN_LEFT, 1}, {BTN_LEFT, 0}};
    findings.Expect(keyboard.Keys() == keys,
                    "the keyboard sent " + Describe(keyboard.Keys()) + ", expected " + Describe(keys));
    findings.Expect(mouse.Keys() == buttons,
                    "the mouse sent " + Describe(mouse.Keys()) + ", expected " + Describe(buttons));
    StopFootSwitch(*tool, findings);
}

// The uhid foot switch has its mouse too: one foot switch for kelvoractl, whose click watch and
// the input layer see.
void UhidPedalClicks(const Context& context, Findings& findings)
{
    const std::string state = context.work + "/uhid-pedals.state";
    WriteStateFile(state, kClearedRecords);
    const std::string fifo = context.work + "/uhid-pedals.fifo";
    if (!MakeFifo(findings, fifo)) return;
    auto tool = StartFootSwitch(context, findings, {"--state", state, "--pedals", fifo}, "uhid-pedals");
    if (!tool) return;

    const CtlRun list = RunCtl(context, {"list"});
    findings.Expect(list.code == 0 && std::count(list.out.begin(), list.out.end(), '\n') == 1,
                    "expected one foot switch: " + list.Said());
    ExpectCtl(findings, RunCtl(context, {"set", "middle", "mouse-left"}), "changed\n");

    EvdevNode mouse("kelvora-virtual-footswitch-" + std::to_string(tool->Pid()) + "/input2");
    findings.Expect(mouse.Opened(), "no evdev node for the uhid foot switch's mouse");
    findings.Note("mouse " + mouse.Path());

    const std::unique_ptr<ToolProcess> watch = StartWatch(context, findings);
    if (!watch) return;
    findings.Expect(SendPedalCommands(fifo, "tap middle\n"), "cannot write to " + fifo);
    ExpectWatchPrinted(context, findings, *watch, "middle: MouseLeft click\n");
    const std::vector<KeyEvent> buttons = {{BTN_LEFT, 1}, {BTN_LEFT, 0}};
    findings.Expect(mouse.Keys() == buttons,
                    "the mouse sent " + Describe(mouse.Keys()) + ", expected " + Describe(buttons));
    StopFootSwitch(*tool, findings);
}

// What a keyboard with `layout` types for the key events the input layer got: each key pressed
// through xkbcommon's own keyboard state for that layout, Shift included.
std::string TypedOn(const std::string& layout, const std::vector<KeyEvent>& events)
{
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES),
                                                                       xkb_context_unref);
    const xkb_rule_names names = {"evdev", "pc105", layout.c_str(), "", ""};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), xkb_keymap_unref);
    if (!keymap) return "(no keymap for " + layout + ")";
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap.get()), xkb_state_unref);
    std::string typed;
    for (const KeyEvent& event : events) {
        const xkb_keycode_t keycode = event.code + 8;  // XKB's key codes are evdev's plus 8
        if (event.value == 1) {
            char text[16] = {};
            if (xkb_state_key_get_utf8(state.get(), keycode, text, sizeof text) > 0 &&
                static_cast<unsigned char>(text[0]) >= 0x20)
                typed += text;
        }
        xkb_state_update_key(state.get(), keycode, event.value ? XKB_KEY_DOWN : XKB_KEY_UP);
    }
    return typed;
}

// Strings set for a German and a French keyboard reach the input layer as the keys that type
// them there: read with each layout, the keys give the strings back.
void StringsForOtherLayouts(const Context& context, Findings& findings)
{
    const std::string state = context.work + "/layouts.state";
    WriteStateFile(state, kClearedRecords);
    const std::string fifo = context.work + "/layouts.fifo";
    if (!MakeFifo(findings, fifo)) return;
    auto tool = StartFootSwitch(context, findings, {"--gadget", "dummy_udc.0", "--state", state, "--pedals", fifo},
                                "layouts");
    if (!tool) return;
    struct Typing {
        const char* pedal;
        const char* layout;
        const char* text;
    };
    const Typing typings[] = {{"left", "de", "yzäöß Üb"}, {"right", "fr", "a2é0&ç"}};
    for (const Typing& t : typings)
        ExpectCtl(findings, RunCtl(context, {"--layout", t.layout, "set", t.pedal, "string", t.text}), "changed\n");

    EvdevNode keyboard("usb-dummy_hcd.0-1/input0");
    findings.Expect(keyboard.Opened(), "no evdev node for the gadget's keyboard");
    for (const Typing& t : typings) {
        const std::size_t before = keyboard.Keys().size();
        findings.Expect(SendPedalCommands(fifo, std::string("tap ") + t.pedal + "\n"), "cannot write to " + fifo);
        const auto typed = [&] {
            const std::vector<KeyEvent> all = keyboard.Keys();
            return TypedOn(t.layout, std::vector<KeyEvent>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));
        };
        WaitUntil([&] { return typed() == t.text; }, kTypedWait);
        findings.Expect(typed() == t.text, std::string(t.pedal) + " typed \"" + typed() + "\" on " + t.layout +
                                               ", expected \"" + t.text + "\"");
    }
    StopFootSwitch(*tool, findings);
}

}  // namespace

const std::vector<Check> kPedalChecks = {
    {"strings set for German and French keyboards, typed through the gadget and read with those layouts",
     StringsForOtherLayouts},
    {"pedals pressed on the USB gadget after set: watch's lines and the input layer's keys", PedalsAfterSet},
    {"a clicking pedal on the uhid foot switch: watch's line and the mouse's buttons", UhidPedalClicks},
};

}  // namespace kelvora::vm
