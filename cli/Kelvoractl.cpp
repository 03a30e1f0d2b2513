#include "cli/Kelvoractl.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "device/AccessFix.h"
#include "device/Printable.h"
#include "device/SafeFile.h"
#include "keys/TextCase.h"
#include "protocol/ActionWords.h"
#include "protocol/ConfigurationFile.h"
#include "protocol/Texts.h"
#include "protocol/Transfer.h"

namespace kelvora {

namespace {

constexpr const char* kActionHelp = R"(ACTION is one of:
  none                        no action
  string TEXT                 type TEXT: 1 to 38 printable ASCII characters (quote it)
  [MODIFIER...] [MOUSE] [PRESS] [KEY]
      MODIFIER  alt, ctrl, shift, windows
      MOUSE     mouse-left, mouse-right
      PRESS     single, long (a plain key only)
      KEY       a key name as the panel shows it: a, f5, num 1, page up, num +, ...
Words are case-insensitive; keywords may be joined with "+": ctrl+shift+a, ctrl+num +.
A key with a mouse button needs a modifier. Put -- before words that start with "-".
)";

// A one-line message: line breaks folded into single spaces, and every other control character
// escaped, since file names, device names and file contents may hold any of them.
std::string OneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::string folded;
    for (char c : text) {
        if (c == ' ' && !folded.empty() && folded.back() == ' ') continue;
        folded += c;
    }
    return Printable(folded);
}

std::string Describe(const AttachedFootSwitch& footSwitch)
{
    return footSwitch.usbPath.empty() ? footSwitch.node : footSwitch.node + " (" + footSwitch.usbPath + ")";
}

std::string NotAllowedText(const std::string& node)
{
    return "the foot switch " + node + " is connected, but this user may not open it. " +
           OneLine(AccessFixAdvice(FindInstalledUdevRule()));
}

struct Parsed {
    DeviceOptions device;
    bool all = false;
    bool json = false;
    std::string command;
    std::string pedalWord;
    std::vector<std::string> actionWords;
    PedalSetting setting;  // set: what the action words ask for
    std::string file;
};

// What one operation on one foot switch came to.
struct Outcome {
    bool ok = true;
    std::string message;  // the failure, or on success what there is to say (may be empty)
};

Outcome Failed(std::string message) { return {false, std::move(message)}; }

// The text of a pedal's failure, in the panel's words where it has them.
std::string FailureText(Pedal pedal, const PedalFailure& failure, const PedalSetting* setting)
{
    const std::string word(PedalWord(pedal));
    switch (failure.kind) {
    case PedalFailure::Kind::NoDevice: return word + ": " + std::string(kOpenFailureText);
    case PedalFailure::Kind::WriteFailed: return word + ": " + std::string(kWriteFailureText);
    case PedalFailure::Kind::Refused:
        return word + ": " + RefusalText(failure.refusal, pedal, setting ? *setting : PedalSetting{});
    case PedalFailure::Kind::ReadFailed:
        return word + ": " + std::string(ReadFailText(pedal, failure.reportNumber, failure.recordLength));
    }
    return word;
}

class Ctl {
public:
    Ctl(const Parsed& parsed, CtlEnvironment& environment) : parsed_(parsed), env_(environment) {}

    int Run()
    {
        // A file is checked before the device is touched.
        if (parsed_.command == "import" && !LoadImportFile()) return kExitFailure;
        if (!OpenLink()) return kExitFailure;
        if (parsed_.command == "list") return List();
        if (parsed_.all) return ForEveryFootSwitch();
        if (!ChooseDefault()) return kExitFailure;
        const Outcome outcome = Perform();
        if (!outcome.ok) {
            env_.err << kCtlName << ": " << outcome.message << '\n';
            return kExitFailure;
        }
        if (!outcome.message.empty()) env_.out << outcome.message;
        return kExitOk;
    }

private:
    bool OpenLink()
    {
        std::string error;
        if (env_.linkFor) {
            link_ = env_.linkFor(parsed_.device, &error);
        } else {
            stack_ = DeviceStack::Build(parsed_.device, &error);
            link_ = stack_ ? &stack_->Link() : nullptr;
        }
        if (!link_) {
            env_.err << kCtlName << ": " << OneLine(error) << '\n';
            return false;
        }
        return true;
    }

    // Without --device, the first foot switch; with several, say which.
    bool ChooseDefault()
    {
        if (!parsed_.device.device.empty()) return true;
        const std::vector<AttachedFootSwitch> attached = link_->ListFootSwitches();
        if (attached.size() > 1) {
            env_.err << kCtlName << ": " << attached.size() << " foot switches are attached; using "
                     << Describe(attached.front()) << " (choose one with --device, or all with --all)\n";
        }
        return true;
    }

    int List()
    {
        const std::vector<AttachedFootSwitch> attached = link_->ListFootSwitches();
        if (parsed_.json) {
            nlohmann::json list = nlohmann::json::array();
            for (const AttachedFootSwitch& f : attached) {
                nlohmann::json entry = {{"node", f.node},
                                        {"usb_path", f.usbPath},
                                        {"allowed", f.access == OpenFailure::None}};
                if (f.access != OpenFailure::None) entry["fix"] = AccessFixAdvice(FindInstalledUdevRule());
                list.push_back(entry);
            }
            env_.out << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
            return kExitOk;
        }
        for (const AttachedFootSwitch& f : attached) {
            env_.out << f.node << "  " << (f.usbPath.empty() ? "-" : f.usbPath) << "  "
                     << (f.access == OpenFailure::None
                             ? std::string("allowed")
                             : "not allowed: " + OneLine(AccessFixAdvice(FindInstalledUdevRule())))
                     << '\n';
        }
        if (attached.empty()) env_.err << kCtlName << ": no foot switch is attached\n";
        return kExitOk;
    }

    int ForEveryFootSwitch()
    {
        const std::vector<AttachedFootSwitch> attached = link_->ListFootSwitches();
        if (attached.empty()) {
            env_.err << kCtlName << ": no foot switch is attached\n";
            return kExitFailure;
        }
        bool allOk = true;
        for (const AttachedFootSwitch& footSwitch : attached) {
            link_->ChooseFootSwitch(footSwitch.node);
            const Outcome outcome = Perform();
            allOk = allOk && outcome.ok;
            env_.out << Describe(footSwitch) << ": " << (outcome.ok ? "done" : OneLine(outcome.message)) << '\n';
        }
        ReleasePanelDevice(*link_);
        return allOk ? kExitOk : kExitFailure;
    }

    // The foot switch is there and may be opened, or why not.
    std::optional<std::string> Unreachable()
    {
        const OpenOutcome probe = link_->TryOpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        link_->ReleaseDevice(probe.handle);
        switch (probe.failure) {
        case OpenFailure::None: return std::nullopt;
        case OpenFailure::NotAllowed: return NotAllowedText(probe.devicePath);
        case OpenFailure::NotFound: break;
        }
        if (!parsed_.device.device.empty())
            return "no foot switch at " + parsed_.device.device + " (kelvoractl list shows the attached ones)";
        return "no foot switch found (Couldn't find device.)";
    }

    Outcome Perform()
    {
        if (auto problem = Unreachable()) return Failed(*problem);
        Outcome outcome;
        if (parsed_.command == "show") outcome = Show();
        else if (parsed_.command == "export") outcome = Export();
        else outcome = Write();
        ReleasePanelDevice(*link_);
        return outcome;
    }

    // Reads all three pedals; fails when one cannot be read, or holds what cannot be written
    // back as it is.
    std::optional<std::string> ReadAll(ConfigurationReading& reading, bool mustReproduce)
    {
        reading = ReadConfiguration(*link_);
        for (Pedal pedal : kPedals) {
            const PedalReading& r = reading.pedals[IndexOf(pedal)];
            if (r.failure) return FailureText(pedal, *r.failure, nullptr);
            if (mustReproduce && StateOfRecord(RecordOf(SettingOfState(r.state))) != r.state)
                return std::string(PedalWord(pedal)) + ": holds " + DescribeState(r.state) +
                       ", which cannot be written back as it is; set every pedal (kelvoractl import) instead";
        }
        if (OpenPanelDevice(*link_) == kNoDevice) return "no foot switch found (Couldn't find device.)";
        return std::nullopt;
    }

    Outcome Show()
    {
        ConfigurationReading reading;
        if (auto problem = ReadAll(reading, parsed_.json)) return Failed(*problem);
        if (parsed_.json) return {true, FormatConfigurationFile(reading.Settings())};
        std::string text;
        for (Pedal pedal : kPedals)
            text += std::string(PedalWord(pedal)) + ": " + DescribeState(reading.pedals[IndexOf(pedal)].state) + '\n';
        return {true, text};
    }

    Outcome Export()
    {
        ConfigurationReading reading;
        if (auto problem = ReadAll(reading, true)) return Failed(*problem);
        const std::string text = FormatConfigurationFile(reading.Settings());
        if (parsed_.file.empty() || parsed_.file == "-") return {true, text};
        std::string error;
        if (!WriteFileAtomically(parsed_.file, text, &error)) return Failed(error);
        return {};
    }

    Outcome Write()
    {
        Configuration configuration;
        if (parsed_.command == "import") {
            configuration = imported_;
        } else if (parsed_.command == "clear" && parsed_.pedalWord == "all") {
            configuration = Configuration{};
        } else {
            ConfigurationReading reading;
            if (auto problem = ReadAll(reading, true)) return Failed(*problem);
            configuration = reading.Settings();
            configuration[IndexOf(*PedalOfWord(parsed_.pedalWord))] = parsed_.setting;
        }
        const WriteResult result = WriteConfiguration(*link_, env_.pauses, configuration);
        for (Pedal pedal : kPedals) {  // the first failure, in the order the pedals were written
            if (const auto& failure = result.failures[IndexOf(pedal)])
                return Failed(FailureText(pedal, *failure, &configuration[IndexOf(pedal)]));
        }
        if (OpenPanelDevice(*link_) == kNoDevice)
            return Failed("no foot switch found after writing (Couldn't find device.)");
        return {};
    }

    bool LoadImportFile()
    {
        std::string text;
        const std::string& name = parsed_.file;
        if (name == "-") {
            std::vector<char> buffer(kMaxConfigurationFileBytes + 1);
            env_.in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            text.assign(buffer.data(), static_cast<std::size_t>(env_.in.gcount()));
            if (text.size() > kMaxConfigurationFileBytes) {
                env_.err << kCtlName << ": <stdin>: larger than " << kMaxConfigurationFileBytes << " bytes\n";
                return false;
            }
        } else if (std::string error; !ReadSmallFile(name, kMaxConfigurationFileBytes, &text, &error)) {
            env_.err << kCtlName << ": " << OneLine(error) << '\n';
            return false;
        }
        const ParsedConfiguration parsed = ParseConfigurationFile(text, name == "-" ? "<stdin>" : name);
        if (!parsed.configuration) {
            env_.err << kCtlName << ": " << OneLine(parsed.error) << '\n';
            return false;
        }
        imported_ = *parsed.configuration;
        return true;
    }

    const Parsed& parsed_;
    CtlEnvironment& env_;
    std::unique_ptr<DeviceStack> stack_;
    DeviceLink* link_ = nullptr;
    Configuration imported_;
};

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

}  // namespace

int RunKelvoractl(const std::vector<std::string>& arguments, CtlEnvironment& environment)
{
    Parsed parsed;
    CLI::App app{"Reads and sets the actions of a three-pedal USB foot switch.", kCtlName};
    app.set_version_flag("--version", kCtlVersionText, "Print the version and exit");
    app.require_subcommand(1, 1);
    app.fallthrough();
    app.footer(kActionHelp);
    bool emulateForHelp = false;
    app.add_flag("--emulate{FILE}", emulateForHelp,
                 "Use the emulated foot switch; --emulate=FILE keeps its records in FILE (give it "
                 "again for several emulated foot switches)");
    app.add_option("--trace", parsed.device.traceFile, "Append every report to and from the device to FILE")
        ->type_name("FILE");
    app.add_option("--device", parsed.device.device,
                   "Use the foot switch with this device node or USB path (as list shows them)")
        ->type_name("NODE");
    app.add_flag("--all", parsed.all, "set, clear, import: every attached foot switch in turn");

    CLI::App* list = app.add_subcommand("list", "List the attached foot switches: node, USB path, access");
    list->add_flag("--json", parsed.json, "Print JSON");
    CLI::App* show = app.add_subcommand("show", "Print the three pedals' actions as the panel shows them");
    show->add_flag("--json", parsed.json, "Print the configuration file's JSON");
    CLI::App* set = app.add_subcommand("set", "Set one pedal's action; the others keep theirs");
    set->add_option("PEDAL", parsed.pedalWord, "left, middle or right")->required();
    set->add_option("ACTION", parsed.actionWords, "The action's words (below)")->required();
    set->footer(kActionHelp);
    CLI::App* clear = app.add_subcommand("clear", "Clear one pedal (or all) to no action");
    clear->add_option("PEDAL", parsed.pedalWord, "left, middle, right or all")->required();
    CLI::App* exportCommand = app.add_subcommand("export", "Write the foot switch's configuration as a file");
    exportCommand->add_option("FILE", parsed.file, "The file to write; - or none for standard output");
    CLI::App* importCommand = app.add_subcommand("import", "Write a configuration file into the foot switch");
    importCommand->add_option("FILE", parsed.file, "The file to read; - for standard input")->required();

    const auto usageError = [&](const std::string& text) {
        environment.err << kCtlName << ": " << OneLine(text) << " (see kelvoractl --help)\n";
        return kExitUsage;
    };
    std::vector<std::string> rest = TakeEmulateOptions(arguments, parsed.device);
    // The first word that is neither an option nor an option's value names the command.
    for (std::size_t i = 0; i < rest.size(); ++i) {
        const std::string& word = rest[i];
        if (word == "--trace" || word == "--device") {
            ++i;
            continue;
        }
        if (word.rfind("-", 0) == 0) continue;
        const auto commands = app.get_subcommands([&](const CLI::App* command) { return command->check_name(word); });
        if (commands.empty())
            return usageError("unknown command " + Quoted(word) + " (list, show, set, clear, export or import)");
        break;
    }
    std::reverse(rest.begin(), rest.end());
    try {
        app.parse(rest);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == 0) return app.exit(error, environment.out, environment.err);
        return usageError(error.what());
    }
    parsed.command = app.get_subcommands().front()->get_name();

    // The command's own file must not be the trace or a state file, and a trace on standard output
    // must not run into what the command prints there.
    const bool fileGiven = !parsed.file.empty() && parsed.file != "-";
    std::vector<std::string> otherFiles = parsed.device.stateFiles;
    if (!parsed.device.traceFile.empty() && parsed.device.traceFile != "-") otherFiles.push_back(parsed.device.traceFile);
    for (const std::string& other : otherFiles) {
        if (fileGiven && NameTheSameFile(parsed.file, other))
            return usageError(parsed.file + " is also the trace or a state file: give it a file of its own");
    }
    const bool printsToStdout = parsed.command == "list" || parsed.command == "show" ||
                                (parsed.command == "export" && !fileGiven);
    if (parsed.device.traceFile == "-" && printsToStdout)
        return usageError("--trace - would mix the trace into what " + parsed.command + " prints: trace into a file");

    const bool writes = parsed.command == "set" || parsed.command == "clear" || parsed.command == "import";
    if (parsed.all && !writes) return usageError("--all goes with set, clear and import only");
    if (parsed.all && !parsed.device.device.empty()) return usageError("--all and --device exclude each other");

    if (parsed.command == "set" || parsed.command == "clear") {
        const bool clearAll = parsed.command == "clear" && EqualIgnoringAsciiCase(parsed.pedalWord, "all");
        if (!clearAll && !PedalOfWord(parsed.pedalWord))
            return usageError("unknown pedal " + Quoted(parsed.pedalWord) +
                              (parsed.command == "clear" ? " (left, middle, right or all)" : " (left, middle or right)"));
        if (clearAll) parsed.pedalWord = "all";
        if (parsed.command == "set") {
            const ParsedAction action = ParseActionWords(parsed.actionWords);
            if (!action.setting) return usageError(action.error);
            parsed.setting = *action.setting;
        }
    }
    return Ctl(parsed, environment).Run();
}

}  // namespace kelvora
