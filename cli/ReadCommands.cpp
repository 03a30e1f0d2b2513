#include "cli/ReadCommands.h"

#include <algorithm>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/CtlSession.h"
#include "cli/Kelvoractl.h"
#include "device/AccessFix.h"
#include "support/SafeFile.h"
#include "keys/KeyCodeTable.h"
#include "keys/TextCase.h"
#include "protocol/ActionWords.h"
#include "protocol/ConfigurationFile.h"

namespace kelvora {

namespace {

// Why a record has no place in a configuration file: the panel's OK never writes it.
constexpr std::string_view kNoFileWords =
    "which a configuration file cannot hold as it is (nothing was written)";

}  // namespace

void DeclareKeys(CLI::App&, CtlCommandLine&) {}

// Every key name an action takes, one a line, in the foot switch's order. A key that show names
// otherwise when it is alone ("left") than in a combination ("num left") has both lines.
Outcome RunKeys(CtlSession& session)
{
    const KeyboardLayout& layout = session.Layout();
    std::string text;
    for (const std::string& name : layout.KeyNames()) {
        text += name + '\n';
        const std::optional<std::uint8_t> virtualKey = layout.VirtualKeyOfName(name);
        const std::optional<UsageKey> alone =
            virtualKey ? layout.KeyOfUsage(VirtualKeyToUsage(*virtualKey), KeyNameStyle::KeyRecord) : std::nullopt;
        if (alone && !EqualIgnoringAsciiCase(alone->name, name)) text += alone->name + '\n';
    }
    return {true, text};
}

void DeclareLayout(CLI::App&, CtlCommandLine&) {}

// The layout in use, what the system calls it, and where it was named.
Outcome RunLayout(CtlSession& session)
{
    const LayoutName& name = session.Layout().Name();
    std::string text = name.Text();
    for (const LayoutEntry& entry : KnownLayouts()) {
        if (entry.name == name && !entry.description.empty()) {
            text += ": " + entry.description;
            break;
        }
    }
    return {true, OneLine(text) + "; from " + OneLine(session.Line().layoutSource) + '\n'};
}

void DeclareList(CLI::App& command, CtlCommandLine& line)
{
    command.add_flag("--json", line.json, "Print JSON");
}

Outcome RunList(CtlSession& session)
{
    const std::vector<AttachedFootSwitch> attached = session.Link().ListFootSwitches();
    if (session.Line().json) {
        nlohmann::json list = nlohmann::json::array();
        for (const AttachedFootSwitch& f : attached) {
            nlohmann::json entry = {{"node", f.node}, {"usb_path", f.usbPath}, {"allowed", f.access == OpenFailure::None}};
            if (f.access != OpenFailure::None) entry["fix"] = AccessFixAdvice(FindInstalledUdevRule());
            list.push_back(entry);
        }
        return {true, list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + '\n'};
    }
    std::string text;
    for (const AttachedFootSwitch& f : attached) {
        text += OneLine(f.node) + "  " + (f.usbPath.empty() ? "-" : OneLine(f.usbPath)) + "  " +
                (f.access == OpenFailure::None ? std::string("allowed")
                                               : "not allowed: " + OneLine(AccessFixAdvice(FindInstalledUdevRule()))) +
                '\n';
    }
    if (attached.empty()) session.Environment().err << kCtlName << ": no foot switch is attached\n";
    return {true, text};
}

namespace {

// A string types other characters on another layout: one whose codes this layout cannot name but
// the foot switch's own table can may well be right for the layout it was set with.
bool HoldsStringOfAnotherLayout(const ConfigurationReading& reading, const KeyboardLayout& layout)
{
    return std::any_of(reading.pedals.begin(), reading.pedals.end(), [&](const auto& pedal) {
        return !SettingOfRecord(pedal.record, layout) &&
               NamedStateOfRecord(pedal.record, layout).mode == PedalMode::String &&
               SettingOfRecord(pedal.record, UsLayout());
    });
}

// The configuration file's text for what the foot switch holds, also as a JSON object for --all
// --json (an array of them, one per foot switch).
Outcome ConfigurationOutcome(const CtlSession& session, const ConfigurationReading& reading)
{
    Configuration settings;
    if (auto problem = session.SettingsOfRecords(reading, settings, kNoFileWords)) {
        if (HoldsStringOfAnotherLayout(reading, session.Layout()))
            *problem += "; if the string was set for another keyboard layout than " + session.Layout().Name().Text() +
                        " (from " + session.Line().layoutSource + "), give that one with " + kLayoutOption;
        return Failed(*problem);
    }
    Outcome outcome{true, FormatConfigurationFile(settings, session.Layout())};
    outcome.json = nlohmann::json::parse(outcome.message);
    return outcome;
}

}  // namespace

void DeclareShow(CLI::App& command, CtlCommandLine& line)
{
    command.add_option("PEDAL", line.pedalWords, "left, middle or right (one or more); none for all three");
    command.add_flag("--json", line.json, "Print the configuration file's JSON (all three pedals)");
}

std::optional<std::string> CheckShow(CtlCommandLine& line)
{
    for (const std::string& word : line.pedalWords) {
        if (auto problem = UnknownPedal(word, false)) return problem;
    }
    if (line.json && !line.pedalWords.empty()) return "show --json prints the whole configuration: leave out the pedals";
    return std::nullopt;
}

Outcome RunShow(CtlSession& session)
{
    ConfigurationReading reading;
    if (auto problem = session.ReadAll(reading)) return Failed(*problem);
    if (session.Line().json) return ConfigurationOutcome(session, reading);
    const std::vector<std::string>& words = session.Line().pedalWords;
    std::string text;
    for (Pedal pedal : kPedals) {
        const bool asked = words.empty() || std::any_of(words.begin(), words.end(), [&](const std::string& word) {
                               return PedalOfWord(word) == pedal;
                           });
        if (asked)
            text += std::string(PedalWord(pedal)) + ": " + DescribeRecord(reading.pedals[IndexOf(pedal)].record, session.Layout()) + '\n';
    }
    return {true, text};
}

void DeclareExport(CLI::App& command, CtlCommandLine& line)
{
    command.add_option("FILE", line.file, "The file to write; - or none for standard output");
}

std::optional<std::string> CheckExport(CtlCommandLine& line)
{
    if (!line.all) return std::nullopt;
    if (!line.file.empty() && line.file != "-")
        return "export --all writes standard output (a JSON array, one configuration per foot switch): leave out FILE";
    line.json = true;
    return std::nullopt;
}

Outcome RunExport(CtlSession& session)
{
    ConfigurationReading reading;
    if (auto problem = session.ReadAll(reading)) return Failed(*problem);
    Outcome outcome = ConfigurationOutcome(session, reading);
    const std::string& file = session.Line().file;
    if (!outcome.ok || file.empty() || file == "-") return outcome;
    std::string error;
    if (!WriteFileOrStream(file, outcome.message, &error)) return Failed(error);
    return {};
}

}  // namespace kelvora
