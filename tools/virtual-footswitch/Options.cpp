/*
 * Turns the command line's arguments into one Options value, which carries either the settings to
 * run with, a request for help, or an error text. ParseOptions walks the arguments once from left
 * to right; an option with a value may take the argument after it as well, and then moves the
 * shared index past it. The first problem ends the walk, and the result comes from Failed. Rules
 * that join several options are checked after the walk, so the options may come in any order.
 * Nothing is printed or opened here: acting on the result is left to the caller.
 */
#include "tools/virtual-footswitch/Options.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace kelvora::vfs {
namespace {

// Builds the error result from a new Options, so settings gathered before the problem do not reach
// the caller.
Options Failed(std::string error)
{
    Options options;
    options.action = Options::Action::Error;
    options.error = std::move(error);
    return options;
}

// Accepts plain decimal digits from 1 to kMaxUnplugAfter. std::from_chars skips no leading space
// and takes no plus sign, so " 5" and "+5" are refused.
std::optional<int> ParseCount(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    // The whole text has to be used up: for "12x" the conversion succeeds with 12 but stops at the
    // x. A number too large for int is reported through `problem`.
    if (text.empty() || problem != std::errc() || stop != end) return std::nullopt;
    if (value < 1 || value > kMaxUnplugAfter) return std::nullopt;
    return value;
}

// The value of an option given as "--name=VALUE" or "--name VALUE"; nullopt when it is missing.
std::optional<std::string> ValueOf(std::string_view name, const std::vector<std::string>& arguments,
                                   std::size_t& index)
{
    const std::string_view argument = arguments[index];
    // Relies on the caller having matched the argument with IsOption: anything longer than the
    // name then has '=' right after it, and the + 1 skips that. "--state=a.txt" gives "a.txt";
    // "--state=" gives an empty string, not nullopt, so callers must deal with empty values
    // themselves.
    if (argument.size() > name.size()) return std::string(argument.substr(name.size() + 1));
    // A following option is not taken for the value: "--state --silent" lacks a file name.
    if (index + 1 >= arguments.size() || arguments[index + 1].starts_with("--")) return std::nullopt;
    // Moves the caller's index too, so that its loop does not read the value again as an option.
    return arguments[++index];
}

// The name must be the whole argument or be followed directly by '=', so "--stateful" does not
// pass for "--state". The size is tested before the character after the name is read.
bool IsOption(std::string_view argument, std::string_view name)
{
    return argument == name || (argument.starts_with(name) && argument.size() > name.size() &&
                                argument[name.size()] == '=');
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments)
{
    Options options;
    // Each option with a value may be given once, even if the value is the same. Plain switches
    // may be repeated, since setting them again changes nothing.
    bool stateGiven = false;
    bool unplugGiven = false;
    bool gadgetGiven = false;
    bool pedalsGiven = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        if (argument == "--help") {
            // The walk goes on after this, so "--help --bogus" still ends as an error.
            options.action = Options::Action::ShowHelp;
        } else if (argument == "--silent") {
            options.settings.silent = true;
        } else if (argument == "--strict-pacing") {
            options.settings.strictPacing = true;
        } else if (IsOption(argument, "--state")) {
            if (stateGiven) return Failed("--state given more than once");
            stateGiven = true;
            const std::optional<std::string> file = ValueOf("--state", arguments, index);
            if (!file || file->empty()) return Failed("--state needs a file name");
            options.settings.statePath = *file;
        } else if (argument == "--no-out-endpoint") {
            options.settings.noOutEndpoint = true;
        } else if (argument == "--no-mouse") {
            options.settings.noMouse = true;
        } else if (IsOption(argument, "--pedals")) {
            if (pedalsGiven) return Failed("--pedals given more than once");
            pedalsGiven = true;
            // "-" is a value here: stdin.
            const bool inline_ = argument.size() > std::string_view("--pedals").size();
            if (inline_) {
                // "--pedals=" is nine characters long; with nothing after it the result is empty
                // and is refused below.
                options.settings.pedalCommands = std::string(argument.substr(9));
            } else if (index + 1 < arguments.size() && (arguments[index + 1] == "-" || !arguments[index + 1].starts_with("--"))) {
                options.settings.pedalCommands = arguments[++index];
            }
            // Catches a missing value as well as an empty one, because without a value
            // pedalCommands is left untouched.
            if (options.settings.pedalCommands.empty()) return Failed("--pedals needs a file, a FIFO or - for stdin");
        } else if (IsOption(argument, "--gadget")) {
            if (gadgetGiven) return Failed("--gadget given more than once");
            gadgetGiven = true;
            const std::optional<std::string> udc = ValueOf("--gadget", arguments, index);
            // The name has to be a single path component: "dummy_udc.0" passes, "a/b" and ".." do
            // not.
            if (!udc || udc->empty() || udc->find('/') != std::string::npos || *udc == "." || *udc == "..") {
                return Failed("--gadget needs the name of a USB device controller (see /sys/class/udc)");
            }
            options.settings.gadgetUdc = *udc;
        } else if (IsOption(argument, "--unplug-after")) {
            if (unplugGiven) return Failed("--unplug-after given more than once");
            unplugGiven = true;
            // "--unplug-after -5" gets through here, as only a leading "--" marks an option;
            // ParseCount then refuses it for its range.
            const std::optional<std::string> text = ValueOf("--unplug-after", arguments, index);
            if (!text) return Failed("--unplug-after needs a number of reports");
            const std::optional<int> count = ParseCount(*text);
            if (!count) {
                return Failed("--unplug-after takes a whole number from 1 to " +
                              std::to_string(kMaxUnplugAfter) + ", not '" + *text + "'");
            }
            options.settings.unplugAfter = *count;
        } else {
            return Failed("unknown option '" + std::string(argument) + "'");
        }
    }
    // Checked only now because --gadget may come after the switches that depend on it. An empty
    // gadgetUdc means the option was not given, since an empty name is refused above. A request
    // for help skips this check.
    if (options.action == Options::Action::Run && (options.settings.noOutEndpoint || options.settings.noMouse) &&
        options.settings.gadgetUdc.empty()) {
        // When both switches were given, the message names --no-mouse alone.
        return Failed(std::string(options.settings.noMouse ? "--no-mouse" : "--no-out-endpoint") +
                      " is an option of --gadget");
    }
    return options;
}

// Written by hand, not derived from ParseOptions: an option added or changed there has to be
// changed here too.
std::string UsageText()
{
    return "Usage: kelvora-virtual-footswitch [--state FILE] [--silent] [--strict-pacing]\n"
           "                                  [--unplug-after N] [--pedals FILE]\n"
           "                                  [--gadget UDC [--no-out-endpoint] [--no-mouse]]\n"
           "       kelvora-virtual-footswitch --help\n"
           "Plays the three-pedal foot switch (USB 0C45:7403) as a kernel HID device through\n"
           "/dev/uhid, so that the panel and every other program find it as if it were plugged\n"
           "in. It ends, removing the device, on Ctrl+C or SIGTERM.\n"
           "\n"
           "  --state FILE      load the pedals' records from FILE and save them there after\n"
           "                    every stored record (the format of kelvora --emulate=FILE)\n"
           "  --silent          take every report but answer none\n"
           "  --strict-pacing   refuse a report that comes sooner than 35 ms after the begin\n"
           "                    report or 10 ms after another one, as a slow device does\n"
           "  --unplug-after N  remove the device after N reports to or from it\n"
           "  --gadget UDC      be a USB gadget on the USB device controller UDC (a name in\n"
           "                    /sys/class/udc, e.g. dummy_udc.0 of the module dummy_hcd)\n"
           "                    instead of a uhid device: the host side sees it on its USB\n"
           "                    bus; needs configfs and the modules libcomposite, usb_f_hid\n"
           "  --no-out-endpoint with --gadget: the configuration interface has no interrupt\n"
           "                    OUT endpoint; output reports come over the control pipe\n"
           "  --no-mouse        with --gadget: no mouse interface (the kernel's usb_f_hid\n"
           "                    serves four HID functions at once: two such gadgets fit)\n"
           "  --pedals FILE     read pedal commands from FILE, a FIFO, or - for stdin, one a\n"
           "                    line: press|release|tap left|middle|right. A pressed pedal\n"
           "                    sends what its record stands for on the keyboard and mouse\n"
           "                    interfaces\n"
           "  --help            show this text and exit\n"
           "\n"
           "Needs root, or read and write access to /dev/uhid (module uhid); the kernel shows\n"
           "the device on /dev/hidraw* when the module hid-generic is loaded.\n";
}

}  // namespace kelvora::vfs
