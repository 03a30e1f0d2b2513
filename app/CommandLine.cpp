/*
 * Turns the argument list into a CommandLineOptions in one pass from left to right, stopping at
 * the first mistake. The program's own options are matched first, and whatever is left is looked
 * up in a table of Qt's options and rewritten into one uniform spelling. QtOptionValue later walks
 * that rewritten list with the same table, so both sides agree on which options are followed by a
 * value. The remaining functions produce the texts and names that start-up needs. Nothing here
 * prints or exits: problems come back as values for the caller to report.
 */
#include "app/CommandLine.h"

#include <string_view>

namespace kelvora {

namespace {

// The parser cuts a value off at the length of these names plus one for the '='.
constexpr std::string_view kEmulate = "--emulate";
constexpr std::string_view kTrace = "--trace";
constexpr std::string_view kDevice = "--device";

// Qt's standard options: QGuiApplication's, QApplication's and those of the X11 platform. Qt
// takes each also with two dashes; they reach Qt as "-name VALUE" (or "-name=VALUE" for an option
// Qt takes only in that form).
enum class QtValue { None, Separate, SeparateOrAttached, AttachedOnly };

// Names are stored with one dash, the form FindQtOption reduces its argument to before comparing.
struct QtOption {
    std::string_view name;
    QtValue value;
};

// Names are compared whole, so the order of rows does not matter and -style cannot match
// -stylesheet. The table has static storage, which keeps the pointers FindQtOption returns valid.
constexpr QtOption kQtOptions[] = {
    {"-platform", QtValue::Separate},      {"-platformpluginpath", QtValue::Separate},
    {"-platformtheme", QtValue::Separate}, {"-plugin", QtValue::Separate},
    {"-qwindowgeometry", QtValue::Separate}, {"-geometry", QtValue::Separate},
    {"-qwindowicon", QtValue::Separate},   {"-icon", QtValue::Separate},
    {"-qwindowtitle", QtValue::Separate},  {"-title", QtValue::Separate},
    {"-reverse", QtValue::None},           {"-session", QtValue::Separate},
    {"-testability", QtValue::None},       {"-style", QtValue::SeparateOrAttached},
    {"-stylesheet", QtValue::SeparateOrAttached}, {"-widgetcount", QtValue::None},
    {"-display", QtValue::Separate},       {"-name", QtValue::Separate},
    {"-visual", QtValue::Separate},        {"-nograb", QtValue::None},
    {"-dograb", QtValue::None},            {"-qmljsdebugger", QtValue::AttachedOnly},
};

// The row of Qt's option that `argument` ("-style", "--style=Fusion", ...) names, or null.
const QtOption* FindQtOption(std::string_view argument)
{
    // Only one dash is dropped: "--style=Fusion" becomes "-style=Fusion" and then the name
    // "-style", while "---style" matches nothing.
    if (argument.starts_with("--")) argument.remove_prefix(1);
    // Without an '=' find gives npos, and substr then keeps the whole argument.
    const std::string_view name = argument.substr(0, argument.find('='));
    for (const QtOption& option : kQtOptions) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// Starts from fresh options, so nothing parsed before the mistake reaches the caller.
CommandLineOptions Failed(std::string error)
{
    CommandLineOptions options;
    options.action = CommandLineOptions::Action::Error;
    options.error = std::move(error);
    return options;
}

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

// Returns Action::Run when neither --help nor --version nor a mistake was met. A mistake wins even
// after --help, since it returns at once.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLineOptions options;
    bool traceGiven = false;
    bool deviceGiven = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string_view argument = arguments[index];
        // An option with a value: "--name VALUE" or "--name=VALUE", once. Empty when none.
        const auto takeValue = [&](std::string_view name, std::string_view what, bool& given,
                                   std::string& value) -> std::optional<std::string> {
            // Tested through a flag of its own, so a repeat is refused even when both values are
            // the same.
            if (given) return std::string(name) + " given more than once";
            given = true;
            // A longer argument can only be the "=" form here, as the callers match the bare name
            // or the name with '='. For "--trace=log", substr(8) gives "log".
            if (argument.size() > name.size()) {
                // The next argument is left alone when it starts with two dashes, so "--trace
                // --emulate" reports a missing file name. A single dash is accepted, which lets
                // "--trace -" through.
                value = argument.substr(name.size() + 1);
            } else if (index + 1 < arguments.size() && !arguments[index + 1].starts_with("--")) {
                // Advancing index keeps the loop from parsing the value as an option; argument
                // still views the option itself.
                value = arguments[++index];
            }
            if (value.empty()) return std::string(name) + " needs " + std::string(what);
            return std::nullopt;
        };
        if (argument == "--help") {
            options.action = CommandLineOptions::Action::ShowHelp;
        } else if (argument == "--version") {
            // Help outranks version in either order.
            if (options.action != CommandLineOptions::Action::ShowHelp) {
                options.action = CommandLineOptions::Action::ShowVersion;
            }
        } else if (argument == kEmulate || argument.starts_with("--emulate=")) {
            if (options.device.emulate) return Failed("--emulate given more than once");
            options.device.emulate = true;
            // The file is taken only in the attached form. In "--emulate FILE" the second word is
            // parsed as an argument of its own.
            if (argument.size() > kEmulate.size()) {
                const std::string stateFile(argument.substr(kEmulate.size() + 1));
                if (stateFile.empty()) return Failed("--emulate= needs a file name");
                options.device.stateFiles.push_back(stateFile);
            }
        } else if (argument == kTrace || argument.starts_with("--trace=")) {
            if (auto problem = takeValue(kTrace, "a file name", traceGiven, options.device.traceFile)) return Failed(*problem);
        } else if (argument == kDevice || argument.starts_with("--device=")) {
            if (auto problem = takeValue(kDevice, "a device node or USB path", deviceGiven, options.device.device)) return Failed(*problem);
        } else if (const QtOption* qt = FindQtOption(argument)) {
            const std::string name(qt->name);
            const std::size_t equals = argument.find('=');
            if (qt->value == QtValue::AttachedOnly) {
                // Refuses both the bare name and a trailing '=' with nothing behind it.
                if (equals == std::string_view::npos || equals + 1 == argument.size()) {
                    return Failed(name + " needs a value: " + name + "=VALUE");
                }
                // Kept as one argument, '=' included; only a second leading dash is lost.
                options.qtArguments.push_back(name + std::string(argument.substr(equals)));
            } else if (qt->value == QtValue::None) {
                if (equals != std::string_view::npos) return Failed(name + " takes no value");
                options.qtArguments.push_back(name);
            } else {
                std::string value;
                if (equals != std::string_view::npos) {
                    if (qt->value != QtValue::SeparateOrAttached) {
                        return Failed(name + " takes its value as a separate argument: " + name + " VALUE");
                    }
                    // Cut at the first '=', so later ones stay in the value: "-style=a=b" yields
                    // "a=b".
                    value = argument.substr(equals + 1);
                } else if (index + 1 < arguments.size() && !arguments[index + 1].starts_with("--")) {
                    value = arguments[++index];
                }
                if (value.empty()) return Failed(name + " needs a value");
                // Name and value become two entries whichever form was typed, which is what
                // QtOptionValue relies on.
                options.qtArguments.push_back(name);
                options.qtArguments.push_back(std::move(value));
            }
        } else {
            return Failed("unknown option '" + std::string(argument) + "'");
        }
    }
    return options;
}

// Expects name with one dash, as in the table. Later matches overwrite earlier ones.
std::optional<std::string> QtOptionValue(const std::vector<std::string>& qtArguments, std::string_view name)
{
    std::optional<std::string> value;
    for (std::size_t index = 0; index < qtArguments.size(); ++index) {
        const QtOption* option = FindQtOption(qtArguments[index]);
        const bool separate = option != nullptr && (option->value == QtValue::Separate ||
                                                    option->value == QtValue::SeparateOrAttached);
        if (!separate || index + 1 >= qtArguments.size()) continue;
        // Steps over the value so that it is not read as an option: in "-title", "-platform" the
        // second entry is a title.
        ++index;
        if (option->name == name) value = qtArguments[index];
    }
    return value;
}

std::string UsageText()
{
    // This text is separate from kQtOptions and the parser, so a change to the options has to be
    // made here as well.
    return "Usage: kelvora [--emulate[=FILE]] [--trace FILE] [--device NODE] [QT-OPTIONS]\n"
           "       kelvora --help | --version\n"
           "Sets up what each pedal of a three-pedal USB foot switch does.\n"
           "\n"
           "  --emulate         use the emulated foot switch instead of the USB device\n"
           "  --emulate=FILE    the same, keeping the emulated foot switch's records in FILE\n"
           "  --trace FILE      append every report sent to or read from the foot switch to FILE\n"
           "                    (- for standard output)\n"
           "  --device NODE     use the foot switch with this device node (/dev/hidrawN) or USB\n"
           "                    path (kelvoractl list shows them); without it, the first one\n"
           "  --help            show this text and exit\n"
           "  --version         show the version and exit\n"
           "\n"
           "Qt's standard options are taken as by every Qt program, for example:\n"
           "  -style NAME       draw the panel in this widget style (Fusion, Windows)\n"
           "  -stylesheet FILE  apply this Qt style sheet\n"
           "  -platform NAME    use this Qt platform plugin (xcb, wayland, offscreen)\n"
           "  -display DISPLAY  the X display to use\n"
           "  -reverse          lay out from right to left\n"
           "  -qwindowgeometry GEOMETRY, -qwindowtitle TITLE, -qwindowicon FILE,\n"
           "  -platformtheme NAME, -platformpluginpath PATH, -plugin NAME, -session ID,\n"
           "  -widgetcount, -nograb, -dograb, -testability, -visual ID, -name NAME\n";
}

std::string ApplicationNameFromPath(const std::string& programPath)
{
    std::string name = programPath;
    const std::size_t slash = name.find_last_of('/');
    // The folder goes first, so a dot in it cannot cut the name: "/opt/v1.2/kelvora" gives
    // "kelvora".
    if (slash != std::string::npos) name.erase(0, slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // Only the last extension is removed, and a leading dot is kept, so ".kelvora" stays whole.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    return name.empty() ? std::string(kProgramName) : name;
}

std::optional<std::string> NoDisplayMessage(const char* display, const char* waylandDisplay,
                                            const char* qtPlatform)
{
    // One set value is enough, and no connection is tried. The platform counts because some, such
    // as offscreen, need no display.
    if (IsSet(display) || IsSet(waylandDisplay) || IsSet(qtPlatform)) return std::nullopt;
    return std::string(kProgramName) + ": no display: set DISPLAY or run under xvfb-run";
}

}  // namespace kelvora
