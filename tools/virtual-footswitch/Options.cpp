#include "tools/virtual-footswitch/Options.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace kelvora::vfs {
namespace {

Options Failed(std::string error)
{
    Options options;
    options.action = Options::Action::Error;
    options.error = std::move(error);
    return options;
}

std::optional<int> ParseCount(std::string_view text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, problem] = std::from_chars(text.data(), end, value);
    if (text.empty() || problem != std::errc() || stop != end) return std::nullopt;
    if (value < 1 || value > kMaxUnplugAfter) return std::nullopt;
    return value;
}

// The value of an option given as "--name=VALUE" or "--name VALUE"; nullopt when it is missing.
std::optional<std::string> ValueOf(std::string_view name, const std::vector<std::string>& arguments,
                                   std::size_t& index)
{
    const std::string_view argument = arguments[index];
    if (argument.size() > name.size()) return std::string(argument.substr(name.size() + 1));
    // A following option is not taken for the value: "--state --silent" lacks a file name.
    if (index + 1 >= arguments.size() || arguments[index + 1].starts_with("--")) return std::nullopt;
    return arguments[++index];
}

bool IsOption(std::string_view argument, std::string_view name)
{
    return argument == name || (argument.starts_with(name) && argument.size() > name.size() &&
                                argument[name.size()] == '=');
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& arguments)
{
    Options options;
    bool stateGiven = false;
    bool unplugGiven = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        if (argument == "--help") {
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
        } else if (IsOption(argument, "--unplug-after")) {
            if (unplugGiven) return Failed("--unplug-after given more than once");
            unplugGiven = true;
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
    return options;
}

std::string UsageText()
{
    return "Usage: kelvora-virtual-footswitch [--state FILE] [--silent] [--strict-pacing]\n"
           "                                  [--unplug-after N]\n"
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
           "  --help            show this text and exit\n"
           "\n"
           "Needs root, or read and write access to /dev/uhid (module uhid); the kernel shows\n"
           "the device on /dev/hidraw* when the module hid-generic is loaded.\n";
}

}  // namespace kelvora::vfs
