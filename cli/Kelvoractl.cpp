#include "cli/Kelvoractl.h"

#include <algorithm>
#include <cctype>
#include <ostream>

#include <CLI/CLI.hpp>

#include "cli/CtlSession.h"
#include "cli/WriteCommands.h"
#include "support/SafeFile.h"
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

// The commands that --all goes with, those of Reach::EveryFootSwitch in the table's order:
// "show, set, clear, export, import and diff".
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
    // An empty name is most often a script's unset variable: taken as "no file", every change
    // would be lost with the program's memory.
    if (std::find(line.device.stateFiles.begin(), line.device.stateFiles.end(), "") != line.device.stateFiles.end())
        return "--emulate= needs a FILE after the = (--emulate alone keeps the foot switch in memory)";
    return DeviceStack::OptionsClash(line.device);
}

// An option of a command given before the command's name ("--json import f"): where it goes.
std::optional<std::string> OptionOfTheCommand(CLI::App& app, const std::vector<std::string>& extras,
                                              const std::string& commandWord)
{
    if (!CommandNamed(commandWord)) return std::nullopt;
    for (const std::string& extra : extras) {
        if (extra.rfind("-", 0) != 0) continue;
        const std::string name = extra.substr(0, extra.find('='));
        for (const CLI::Option* option : app.get_subcommand(std::string(commandWord))->get_options()) {
            if (option->check_name(name))
                return name + " is an option of " + commandWord + ": give it after the command (kelvoractl " +
                       commandWord + " " + name + " ...)";
        }
    }
    return std::nullopt;
}

// CLI11's message, as a line of ours: in lower case, and without its own turns of phrase.
// `extras`: the arguments the parser left over, which it hands back with an ExtrasError.
std::string ParserMessage(const CLI::ParseError& error, CLI::App& app, const std::vector<std::string>& extras,
                          const std::string& commandWord)
{
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extras.empty()) {
        if (auto misplaced = OptionOfTheCommand(app, extras, commandWord)) return *misplaced;
        std::string quoted;
        for (const std::string& extra : extras) quoted += (quoted.empty() ? "" : " ") + Quoted(extra);
        return (extras.size() > 1 ? "unexpected arguments " : "unexpected argument ") + quoted;
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr && app.get_subcommands().empty())
        return "no command given (" + CommandNames() + ")";
    std::string text = error.what();
    // "Could not convert" starts a sentence; "ACTION is required" names an argument.
    if (text.size() > 1 && std::islower(static_cast<unsigned char>(text[1])))
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

// Output that could not be written (a full disk, a closed standard output, a reader gone) is
// trouble of its own, never hidden behind a status that says something else: diff's 1 says that
// something would change.
int WithOutputWritten(CtlEnvironment& environment, int status, bool exitsLikeDiff)
{
    environment.out.flush();
    if (environment.out) return status;
    environment.err << kCtlName << ": cannot write the output\n";
    if (exitsLikeDiff) return kExitUsage;
    return status == kExitOk ? kExitFailure : status;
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
    CLI::Option* deviceOption = app.add_option("--device", line.device.device,
                   "Use the foot switch with this device node or USB path (as list shows them)")
        ->type_name("NODE");
    app.add_option(kLayoutOption, line.layoutName,
                   "The keyboard layout of the computer the pedals type into, as LAYOUT or "
                   "LAYOUT(VARIANT): strings and key names are read and shown for it (default: "
                   "this desktop's)")
        ->type_name("LAYOUT");
    app.add_flag("--all", line.all, CommandsForEveryFootSwitch() + ": every attached foot switch in turn");
    for (const CtlCommand& command : CtlCommands())
        command.declare(*app.add_subcommand(std::string(command.name), std::string(command.summary)), line);

    // A mistake in a command's own arguments points to that command's help (set's lists the
    // action words), one in the options before it to the program's.
    std::string commandWord;
    const auto usageErrorOf = [&](const std::string& text, const std::string& helpOf) {
        environment.err << kCtlName << ": " << OneLine(text) << " (see kelvoractl "
                        << (helpOf.empty() ? "" : helpOf + " ") << "--help)\n";
        return kExitUsage;
    };
    const auto usageError = [&](const std::string& text) { return usageErrorOf(text, ""); };
    // Before CLI11 parses, the command line is read once by hand for what the parser cannot do:
    // --emulate[=FILE] is taken out (above), an unknown command is named as such rather than as
    // an "extra argument", and the text of "set PEDAL string TEXT" is kept from the parser's own
    // options (below).
    std::vector<std::string> rest = TakeEmulateOptions(arguments, line.device);
    // The first word that is neither an option nor the value of one (--trace FILE) names the
    // command.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string& word = rest[i];
        if (const CLI::Option* option = app.get_option_no_throw(word);
            option != nullptr && option->get_items_expected_min() > 0) {
            ++i;
            continue;
        }
        if (word.rfind("-", 0) == 0) continue;
        if (!CommandNamed(word)) return usageError("unknown command " + Quoted(word) + " (" + CommandNames() + ")");
        commandWord = word;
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
    // CLI11's parse(vector&) takes the arguments last first (it pops them off the back) and leaves
    // in the vector those it did not use, which ParserMessage reports.
    std::reverse(rest.begin(), rest.end());
    try {
        app.parse(rest);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0)
            return WithOutputWritten(environment, app.exit(error, environment.out, environment.err), false);
        return usageErrorOf(ParserMessage(error, app, rest, commandWord), commandWord);
    }
    const CtlCommand& command = *CommandNamed(app.get_subcommands().front()->get_name());
    line.inputIsTerminal = environment.inIsTerminal;
    if (deviceOption->count() > 0 && line.device.device.empty())
        return usageError("--device needs a NODE or USB path (kelvoractl list shows them); it is empty");
    if (!line.layoutName.empty()) {
        const LoadedLayout layout = LoadKeyboardLayout(line.layoutName);
        if (!layout.layout) return usageError(layout.error);
        line.layout = layout.layout;
        line.layoutSource = kLayoutOption;
    } else if (command.reach != CtlCommand::Reach::TheLink) {  // list names no key or character
        // A place naming a layout that cannot be used is said, never passed over in silence: the
        // strings would be typed with another layout than the user expects.
        const DesktopLayout desktop = FindDesktopLayout(environment.desktopPlaces);
        for (const std::string& passedOver : desktop.passedOver)
            environment.err << kCtlName << ": " << OneLine(passedOver) << ": skipped; give --layout\n";
        line.layout = LoadKeyboardLayout(desktop.name).layout;
        line.layoutSource = desktop.source;
    }
    if (auto problem = CheckAgainstCommand(command, line)) return usageError(*problem);
    if (command.check) {
        if (auto problem = command.check(line)) return usageErrorOf(*problem, commandWord);
    }
    // A command that only reads needs no right to write a state file or its folder.
    line.device.readOnly = !command.changesFootSwitch || line.check;
    const int status = CtlSession(command, line, environment).Run();
    return WithOutputWritten(environment, status, command.ExitsLikeDiff(line));
}

}  // namespace kelvora
