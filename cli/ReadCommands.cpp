#include "cli/ReadCommands.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "cli/CtlSession.h"
#include "device/AccessFix.h"
#include "device/SafeFile.h"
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
Outcome RunKeys(CtlSession&)
{
    std::string text;
    for (const std::string& name : KeyNames()) {
        text += name + '\n';
        const std::optional<std::uint8_t> virtualKey = VirtualKeyOfName(name);
        const std::optional<UsageKey> alone =
            virtualKey ? UsageToKey(VirtualKeyToUsage(*virtualKey), KeyNameStyle::KeyRecord) : std::nullopt;
        if (alone && !EqualIgnoringAsciiCase(alone->name, name)) text += alone->name + '\n';
    }
    return {true, text};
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

void DeclareShow(CLI::App& command, CtlCommandLine& line)
{
    command.add_flag("--json", line.json, "Print the configuration file's JSON");
}

Outcome RunShow(CtlSession& session)
{
    ConfigurationReading reading;
    if (auto problem = session.ReadAll(reading)) return Failed(*problem);
    if (session.Line().json) {
        Configuration settings;
        if (auto problem = CtlSession::SettingsOfRecords(reading, settings, kNoFileWords)) return Failed(*problem);
        return {true, FormatConfigurationFile(settings)};
    }
    std::string text;
    for (Pedal pedal : kPedals)
        text += std::string(PedalWord(pedal)) + ": " + DescribeRecord(reading.pedals[IndexOf(pedal)].record) + '\n';
    return {true, text};
}

void DeclareExport(CLI::App& command, CtlCommandLine& line)
{
    command.add_option("FILE", line.file, "The file to write; - or none for standard output");
}

Outcome RunExport(CtlSession& session)
{
    ConfigurationReading reading;
    if (auto problem = session.ReadAll(reading)) return Failed(*problem);
    Configuration settings;
    if (auto problem = CtlSession::SettingsOfRecords(reading, settings, kNoFileWords)) return Failed(*problem);
    const std::string text = FormatConfigurationFile(settings);
    const std::string& file = session.Line().file;
    if (file.empty() || file == "-") return {true, text};
    std::string error;
    if (!WriteFileAtomically(file, text, &error)) return Failed(error);
    return {};
}

}  // namespace kelvora
