#include "cli/Kelvoractl.h"

#include <algorithm>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/CtlSession.h"
#include "cli/WriteCommands.h"
#include "device/SafeFile.h"
#include "keys/DesktopLayout.h"
#include "keys/TextCase.h"
#include "protocol/ActionWords.h"

namespace kelvora {

namespace {

// Takes --emulate and --emulate=FILE out of the arguments (before a "--"): the option's value
// must be joined with "=", so that "--emulate show" is not read as a file named "show".
std::vector<std::string> TakeEmulateOptions(const std::vector<std::string>& arguments, DeviceOptions& device)
{
    std::vector<std::string> rest;
    bool afterSeparator = false;
    for (const std::string& argument : arguments) {
        if (!afterSeparator && argument == "--emulate") {
            device.emulate = true;
        } else if (!afterSeparator && argument.rfind("--emulate=", 0) == 0) {
            device.emulate = true;
            device.stateFiles.push_back(argument.substr(std::string("--emulate=").size()));
        } else {
            afterSeparator = afterSeparator || argument == "--";
            rest.push_back(argument);
        }
    }
    return rest;
}

// The command a word names, or null.
const CtlCommand* CommandNamed(std::string_view word)
{
    for (const CtlCommand& command : CtlCommands()) {
        if (command.name == word) return &command;
    }
    return nullptr;
}

// "set, clear and import": the commands that --all goes with.
std::string CommandsForEveryFootSwitch()
{
    std::vector<std::string_view> names;
    for (const CtlCommand& command : CtlCommands()) {
        if (command.reach == CtlCommand::Reach::EveryFootSwitch) names.push_back(command.name);
    }
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

// What no single command can check: the options against the command.
std::optional<std::string> CheckAgainstCommand(const CtlCommand& command, const CtlCommandLine& line)
{
    // The command's own file must not be the trace or a state file, and a trace on standard
    // output must not run into what the command prints there.
    const bool fileGiven = !line.file.empty() && line.file != "-";
    std::vector<std::string> otherFiles = line.device.stateFiles;
    if (!line.device.traceFile.empty() && line.device.traceFile != "-") otherFiles.push_back(line.device.traceFile);
    for (const std::string& other : otherFiles) {
        if (fileGiven && NameTheSameFile(line.file, other))
            return line.file + " is also the trace or a state file: give it a file of its own";
    }
    if (line.device.traceFile == "-" && command.PrintsToStdout(line))
        return "--trace - would mix the trace into what " + std::string(command.name) + " prints: trace into a file";
    if (line.all && command.reach != CtlCommand::Reach::EveryFootSwitch)
        return "--all goes with " + CommandsForEveryFootSwitch() + " only";
    if (line.all && !line.device.device.empty()) return "--all and --device exclude each other";
    return std::nullopt;
}

}  // namespace

int RunKelvoractl(const std::vector<std::string>& arguments, CtlEnvironment& environment)
{
    CtlCommandLine line;
    CLI::App app{"Reads and sets the actions of a three-pedal USB foot switch.", kCtlName};
    app.set_version_flag("--version", kCtlVersionText, "Print the version and exit");
    app.require_subcommand(1, 1);
    app.fallthrough();
    app.footer("kelvoractl COMMAND --help shows a command's own arguments.");
    // The help names an argument by its own name only, without the parser's type and "REQUIRED".
    app.get_formatter()->label("REQUIRED", "");
    app.get_formatter()->label("TEXT", "");
    // --emulate and --emulate=FILE are taken out before parsing; this entry is for the help only.
    bool emulateForHelp = false;
    app.add_flag("--emulate", emulateForHelp,
                 "Use the emulated foot switch; --emulate=FILE keeps its records in FILE (give it "
                 "again for several emulated foot switches)");
    app.add_option("--trace", line.device.traceFile, "Append every report to and from the device to FILE")
        ->type_name("FILE");
    app.add_option("--device", line.device.device,
                   "Use the foot switch with this device node or USB path (as list shows them)")
        ->type_name("NODE");
    app.add_option("--layout", line.layoutName,
                   "The keyboard layout of the computer the pedals type into, as LAYOUT or "
                   "LAYOUT(VARIANT): strings and key names are read and shown for it (default: "
                   "this desktop's)")
        ->type_name("LAYOUT");
    app.add_flag("--all", line.all, CommandsForEveryFootSwitch() + ": every attached foot switch in turn");
    for (const CtlCommand& command : CtlCommands())
        command.declare(*app.add_subcommand(std::string(command.name), std::string(command.summary)), line);

    const auto usageError = [&](const std::string& text) {
        environment.err << kCtlName << ": " << OneLine(text) << " (see kelvoractl --help)\n";
        return kExitUsage;
    };
    std::vector<std::string> rest = TakeEmulateOptions(arguments, line.device);
    // The first word that is neither an option nor an option's value names the command.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string& word = rest[i];
        if (word == "--trace" || word == "--device" || word == "--layout") {
            ++i;
            continue;
        }
        if (word.rfind("-", 0) == 0) continue;
        if (!CommandNamed(word)) return usageError("unknown command " + Quoted(word) + " (" + CommandNames() + ")");
        // What follows "set PEDAL string" is the text, whatever it looks like: "--help", "-h"
        // and "--version" there are a script's text, not a request for help. The parser takes
        // everything after a "--" as the action's words, so one goes before "string" (and one
        // the user put after it goes).
        const std::size_t text = i + 3;
        if (word == "set" && text < rest.size() && EqualIgnoringAsciiCase(rest[text - 1], "string") &&
            rest[text - 2] != "--") {
            if (rest[text] == "--" && text + 1 < rest.size()) rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(text));
            rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(text - 1), "--");
        }
        break;
    }
    std::reverse(rest.begin(), rest.end());
    try {
        app.parse(rest);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error, environment.out, environment.err);
        return usageError(error.what());
    }
    const CtlCommand& command = *CommandNamed(app.get_subcommands().front()->get_name());
    line.inputIsTerminal = environment.inIsTerminal;
    const LoadedLayout layout =
        LoadKeyboardLayout(line.layoutName.empty() ? FindDesktopLayout().name : line.layoutName);
    if (!layout.layout) return usageError(layout.error);
    line.layout = layout.layout;
    if (auto problem = CheckAgainstCommand(command, line)) return usageError(*problem);
    if (command.check) {
        if (auto problem = command.check(line)) return usageError(*problem);
    }
    return CtlSession(command, line, environment).Run();
}

}  // namespace kelvora
