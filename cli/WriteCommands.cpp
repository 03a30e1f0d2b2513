#include "cli/WriteCommands.h"

#include <istream>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CtlSession.h"
#include "device/SafeFile.h"
#include "keys/TextCase.h"
#include "protocol/ActionWords.h"
#include "protocol/ConfigurationFile.h"

namespace kelvora {

const char* const kActionHelp = R"(ACTION is one of:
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

namespace {

// Writes the whole configuration, then checks that the foot switch is still there: the first
// failure, in the order the pedals were written, or nothing.
Outcome Write(CtlSession& session, const Configuration& configuration)
{
    const WriteResult result = WriteConfiguration(session.Link(), session.Environment().pauses, configuration);
    for (Pedal pedal : kPedals) {
        if (const auto& failure = result.failures[IndexOf(pedal)])
            return Failed(FailureText(pedal, *failure, &configuration[IndexOf(pedal)]));
    }
    if (OpenPanelDevice(session.Link()) == kNoDevice)
        return Failed("no foot switch found after writing (Couldn't find device.)");
    return {};
}

// Reads all three pedals, replaces one and writes all three: the other pedals keep theirs.
Outcome ReplaceOnePedal(CtlSession& session, Pedal pedal, const PedalSetting& setting)
{
    ConfigurationReading reading;
    if (auto problem = session.ReadAll(reading, true)) return Failed(*problem);
    Configuration configuration = reading.Settings();
    configuration[IndexOf(pedal)] = setting;
    return Write(session, configuration);
}

std::optional<std::string> UnknownPedal(const std::string& word, bool allAllowed)
{
    if (PedalOfWord(word) || (allAllowed && EqualIgnoringAsciiCase(word, "all"))) return std::nullopt;
    return "unknown pedal " + Quoted(word) + (allAllowed ? " (left, middle, right or all)" : " (left, middle or right)");
}

}  // namespace

void DeclareSet(CLI::App& command, CtlCommandLine& line)
{
    command.add_option("PEDAL", line.pedalWord, "left, middle or right")->required();
    command.add_option("ACTION", line.actionWords, "The action's words (below)")->required();
    command.footer(kActionHelp);
}

std::optional<std::string> CheckSet(CtlCommandLine& line)
{
    if (auto problem = UnknownPedal(line.pedalWord, false)) return problem;
    const ParsedAction action = ParseActionWords(line.actionWords);
    if (!action.setting) return action.error;
    line.setting = *action.setting;
    return std::nullopt;
}

Outcome RunSet(CtlSession& session)
{
    return ReplaceOnePedal(session, *PedalOfWord(session.Line().pedalWord), session.Line().setting);
}

void DeclareClear(CLI::App& command, CtlCommandLine& line)
{
    command.add_option("PEDAL", line.pedalWord, "left, middle, right or all")->required();
}

std::optional<std::string> CheckClear(CtlCommandLine& line)
{
    if (auto problem = UnknownPedal(line.pedalWord, true)) return problem;
    if (EqualIgnoringAsciiCase(line.pedalWord, "all")) line.pedalWord = "all";
    return std::nullopt;
}

Outcome RunClear(CtlSession& session)
{
    if (session.Line().pedalWord == "all") return Write(session, Configuration{});
    return ReplaceOnePedal(session, *PedalOfWord(session.Line().pedalWord), PedalSetting{});
}

void DeclareImport(CLI::App& command, CtlCommandLine& line)
{
    command.add_option("FILE", line.file, "The file to read; - for standard input")->required();
}

// Reads and checks the whole file before the device is touched.
std::optional<std::string> PrepareImport(CtlSession& session)
{
    std::string text;
    const std::string& name = session.Line().file;
    if (name == "-") {
        std::istream& in = session.Environment().in;
        std::vector<char> buffer(kMaxConfigurationFileBytes + 1);
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        text.assign(buffer.data(), static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxConfigurationFileBytes)
            return "<stdin>: larger than " + std::to_string(kMaxConfigurationFileBytes) + " bytes";
    } else if (std::string error; !ReadSmallFile(name, kMaxConfigurationFileBytes, &text, &error)) {
        return error;
    }
    const ParsedConfiguration parsed = ParseConfigurationFile(text, name == "-" ? "<stdin>" : name);
    if (!parsed.configuration) return parsed.error;
    session.Imported() = *parsed.configuration;
    return std::nullopt;
}

Outcome RunImport(CtlSession& session) { return Write(session, session.Imported()); }

}  // namespace kelvora
