#include "cli/WriteCommands.h"

#include <algorithm>
#include <array>
#include <istream>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/CtlSession.h"
#include "support/SafeFile.h"
#include "support/TooLarge.h"
#include "keys/TextCase.h"
#include "protocol/ActionWords.h"
#include "protocol/ConfigurationFile.h"
#include "protocol/Records.h"

namespace kelvora {

const std::string kActionHelp = R"(ACTION is one of:
  none                        no action
  string TEXT                 type TEXT: 1 to )" + std::to_string(kMaxStringLength) +
                                 R"( characters that the keyboard layout (--layout)
                              types with one key, alone or with Shift (quote it)
  [MODIFIER...] [MOUSE] [PRESS] [KEY]
      MODIFIER  alt, ctrl, shift, windows
      MOUSE     mouse-left, mouse-right
      PRESS     single, long (a plain key only)
      KEY       a key name as the panel shows it: a, f5, num 1, page up, num +,
                num enter, application, ...; kelvoractl keys lists the layout's
Words are case-insensitive; keywords may be joined with "+": ctrl+shift+a, ctrl+num +.
A key with a mouse button needs a modifier. Put -- before words that start with "-".
)";

namespace {

const Configuration& NoConfiguration()
{
    static const Configuration none{};
    return none;
}

using Records = StoredRecords;

// The records read back, in the form RecordsOf gives.
Records RecordsHeld(const ConfigurationReading& reading)
{
    Records records;
    for (Pedal pedal : kPedals) records[IndexOf(pedal)] = reading.pedals[IndexOf(pedal)].record;
    return records;
}


// The first pedal whose setting the foot switch cannot store, as the error; nothing when all can.
std::optional<std::string> Refused(const Configuration& configuration, const KeyboardLayout& layout,
                                   const std::vector<Pedal>& pedals = {kPedals.begin(), kPedals.end()})
{
    for (Pedal pedal : pedals) {
        const PedalSetting& setting = configuration[IndexOf(pedal)];
        if (const Refusal refusal = CheckSetting(setting, layout); refusal != Refusal::None)
            return FailureText(pedal, {PedalFailure::Kind::Refused, refusal}, &setting, layout);
    }
    return std::nullopt;
}

// Reads every pedal back and compares its bytes with what was written: the first pedal that
// differs, or nothing.
std::optional<std::string> Verify(CtlSession& session, const Records& written)
{
    ConfigurationReading after;
    if (auto problem = session.ReadAll(after)) return "reading back after writing: " + *problem;
    const auto heldRecords = RecordsHeld(after);
    for (Pedal pedal : kPedals) {
        const std::vector<std::uint8_t>& held = heldRecords[IndexOf(pedal)];
        // Bytes, then their words where the words are more than the bytes again.
        const auto shown = [&](const std::vector<std::uint8_t>& record) {
            const std::string words = DescribeRecord(record, session.Layout());
            return HexBytes(record) + (words == KeptRecordText(record) ? "" : " (" + words + ")");
        };
        if (held != written[IndexOf(pedal)])
            return std::string(PedalWord(pedal)) + ": the foot switch holds " + shown(held) + " after " +
                   shown(written[IndexOf(pedal)]) + " was written";
    }
    return std::nullopt;
}

// What a write command prints: "changed" or "unchanged", or with --json {"changed": bool}.
Outcome Said(const CtlSession& session, bool changed)
{
    Outcome outcome;
    outcome.changed = changed;
    outcome.json = {{"changed", changed}};
    // With --all the session prints one line (or object) per foot switch.
    const bool printJson = session.Line().json && !session.Line().all;
    outcome.message = printJson ? outcome.json.dump() + "\n" : (changed ? "changed\n" : "unchanged\n");
    return outcome;
}

// Writes all three records unless the foot switch already holds them byte for byte (`before`,
// read under the same lock), then reads them back unless --no-verify. The settings they come
// from have been checked. The first failure, in the order the pedals were written.
Outcome WriteUnlessHeld(CtlSession& session, const ConfigurationReading& before, const Records& records)
{
    if (RecordsHeld(before) == records) return Said(session, false);
    const WriteResult result = WriteRecords(session.Link(), session.Environment().pauses, records);
    for (Pedal pedal : kPedals) {
        if (const auto& failure = result.failures[IndexOf(pedal)])
            return Failed(FailureText(pedal, *failure, nullptr, session.Layout()));
    }
    if (!session.Line().noVerify) {
        if (auto problem = Verify(session, records)) return Failed(*problem);
    } else if (OpenPanelDevice(session.Link()) == kNoDevice) {
        return Failed("no foot switch found after writing (Couldn't find device.)");
    }
    return Said(session, true);
}

// Writes a whole configuration, its strings typed on `layout`.
Outcome ReadThenWrite(CtlSession& session, const Configuration& configuration, const KeyboardLayout& layout)
{
    if (auto problem = Refused(configuration, layout)) return Failed(*problem);  // before anything is read
    ConfigurationReading before;
    if (auto problem = session.ReadAll(before)) return Failed(*problem);
    return WriteUnlessHeld(session, before, RecordsOf(configuration, layout));
}

// Reads all three pedals, gives `pedals` the setting and writes all three: the other pedals keep
// their bytes as they were read, whatever layout or program set them.
Outcome ReplacePedals(CtlSession& session, const std::vector<Pedal>& pedals, const PedalSetting& setting)
{
    Configuration configuration;
    for (Pedal pedal : pedals) configuration[IndexOf(pedal)] = setting;
    if (auto problem = Refused(configuration, session.Layout(), pedals)) return Failed(*problem);
    ConfigurationReading before;
    if (auto problem = session.ReadAll(before)) return Failed(*problem);
    Records records = RecordsHeld(before);
    for (Pedal pedal : kPedals) {
        const bool replaced = std::find(pedals.begin(), pedals.end(), pedal) != pedals.end();
        std::vector<std::uint8_t>& record = records[IndexOf(pedal)];
        if (replaced) {
            record = RecordOf(setting, session.Layout());
        } else if (!IsWholeRecord(record)) {
            return Failed(std::string(PedalWord(pedal)) + ": holds " + HexBytes(record) +
                          ", which is no whole record and cannot be written back; set every pedal with "
                          "kelvoractl import instead (nothing was written)");
        }
    }
    return WriteUnlessHeld(session, before, records);
}

void DeclareWriteFlags(CLI::App& command, CtlCommandLine& line)
{
    command.add_flag("--json", line.json, "Print {\"changed\": true} or {\"changed\": false}");
    command.add_flag("--no-verify", line.noVerify, "Do not read the pedals back after writing");
}

}  // namespace

void DeclareSet(CLI::App& command, CtlCommandLine& line)
{
    command.add_option("PEDAL", line.pedalWord, "left, middle or right")->required();
    command.add_option("ACTION", line.actionWords, "The action's words (below)")->required();
    DeclareWriteFlags(command, line);
    command.footer(kActionHelp);
}

std::optional<std::string> CheckSet(CtlCommandLine& line)
{
    if (auto problem = UnknownPedal(line.pedalWord, false)) return problem;
    const ParsedAction action = ParseActionWords(line.actionWords, *line.layout);
    if (!action.setting) return action.error;
    line.setting = *action.setting;
    return std::nullopt;
}

Outcome RunSet(CtlSession& session)
{
    return ReplacePedals(session, {*PedalOfWord(session.Line().pedalWord)}, session.Line().setting);
}

void DeclareClear(CLI::App& command, CtlCommandLine& line)
{
    command.add_option("PEDAL", line.pedalWords, "left, middle, right (one or more), or all")->required();
    DeclareWriteFlags(command, line);
}

std::optional<std::string> CheckClear(CtlCommandLine& line)
{
    for (std::string& word : line.pedalWords) {
        if (auto problem = UnknownPedal(word, true)) return problem;
        if (EqualIgnoringAsciiCase(word, "all")) word = "all";
    }
    if (line.pedalWords.size() > 1 && std::find(line.pedalWords.begin(), line.pedalWords.end(), "all") != line.pedalWords.end())
        return "clear all goes alone: all is every pedal";
    return std::nullopt;
}

Outcome RunClear(CtlSession& session)
{
    const std::vector<std::string>& words = session.Line().pedalWords;
    if (words.front() == "all") return ReadThenWrite(session, NoConfiguration(), session.Layout());
    std::vector<Pedal> pedals;
    for (const std::string& word : words) pedals.push_back(*PedalOfWord(word));
    return ReplacePedals(session, pedals, PedalSetting{});
}

void DeclareImport(CLI::App& command, CtlCommandLine& line)
{
    command.add_option("FILE", line.file,
                       "The file to read; - (or none, when standard input is no terminal) for standard input");
    DeclareWriteFlags(command, line);
    command.add_flag("--check", line.check,
                     "Write nothing: print what would change, as diff does (exit 0 none, 1 some, 2 trouble)");
}

void DeclareDiff(CLI::App& command, CtlCommandLine& line)
{
    command.add_option("FILE", line.file,
                       "The configuration file; - (or none, when standard input is no terminal) for standard input");
    command.add_flag("--json", line.json,
                     "Print {\"after\": {...}, \"before\": {...}, \"changed\": bool} in show's words");
}

// What importing the file would change, pedal by pedal in show's words; nothing is written.
Outcome RunDiff(CtlSession& session)
{
    ConfigurationReading before;
    if (auto problem = session.ReadAll(before)) return Failed(*problem);
    // The file's bytes, typed on the file's layout; shown in words for the user's.
    const auto after = RecordsOf(session.Imported(), *session.ImportedLayout());
    Outcome outcome;
    nlohmann::json wordsBefore = nlohmann::json::object(), wordsAfter = nlohmann::json::object();
    for (Pedal pedal : kPedals) {
        const std::vector<std::uint8_t>& held = before.pedals[IndexOf(pedal)].record;
        const std::vector<std::uint8_t>& wanted = after[IndexOf(pedal)];
        const std::string word(PedalWord(pedal));
        wordsBefore[word] = DescribeRecord(held, session.Layout());
        wordsAfter[word] = DescribeRecord(wanted, session.Layout());
        if (held == wanted) continue;
        outcome.changed = true;
        outcome.message += word + ": " + DescribeRecord(held, session.Layout()) + " -> " +
                           DescribeRecord(wanted, session.Layout()) + "\n";
    }
    outcome.json = {{"changed", outcome.changed}, {"before", wordsBefore}, {"after", wordsAfter}};
    if (session.Line().json && !session.Line().all)
        outcome.message = outcome.json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    return outcome;
}

std::optional<std::string> CheckImport(CtlCommandLine& line)
{
    if (!line.file.empty()) return std::nullopt;
    // As export writes standard output without FILE, import reads standard input: from a pipe or
    // a redirection, never by waiting for JSON typed at a terminal.
    if (line.inputIsTerminal) return "no FILE given, and standard input is a terminal: give a FILE, or - to type it";
    line.file = "-";
    return std::nullopt;
}

namespace {

// The fields export --all adds to each configuration, naming its foot switch.
constexpr const char* kNodeField = "node";
constexpr const char* kUsbPathField = "usb_path";
// An array of configurations nests no deeper than this (array, configuration, pedals, pedal,
// action, word); anything deeper is refused as it is read, whatever its size.
constexpr int kMaxFleetDepth = 5;

struct TooDeep {};

// Whether the text is a JSON array: a file that export --all wrote.
bool IsArray(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '[';
}

// The configurations of a file from export --all, each with the foot switch it names; checked as
// strictly as a file of one configuration (each is read by the same reader), or the failure.
std::optional<std::string> ParseFleet(const std::string& name, std::string_view text,
                                      std::vector<NamedConfiguration>& fleet)
{
    nlohmann::json document;
    std::vector<std::vector<std::string>> keys;  // the field names of each open object
    std::optional<std::string> repeated;
    try {
        document = nlohmann::json::parse(text, [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
            using Event = nlohmann::json::parse_event_t;
            if (depth > kMaxFleetDepth) throw TooDeep{};
            if (event == Event::object_start) keys.emplace_back();
            if (event == Event::object_end) keys.pop_back();
            if (event == Event::key && !keys.empty()) {
                const std::string key = value.get<std::string>();
                if (std::find(keys.back().begin(), keys.back().end(), key) != keys.back().end() && !repeated)
                    repeated = key;
                keys.back().push_back(key);
            }
            return true;
        });
    } catch (const TooDeep&) {
        return name + ": nested deeper than an array of configurations";
    } catch (const nlohmann::json::parse_error& error) {
        const std::string what = error.what();
        const std::size_t colon = what.find(": ");
        return PlaceInFile(name, text, error.byte > 0 ? error.byte - 1 : 0) + ": not valid JSON" +
               (colon == std::string::npos ? "" : ": " + what.substr(colon + 2));
    }
    if (repeated) return name + ": the field " + Quoted(*repeated) + " is given twice";
    if (document.empty()) return name + ": an empty array: no configuration to import";
    for (std::size_t i = 0; i < document.size(); ++i) {
        nlohmann::json& entry = document[i];
        const std::string which = name + ": configuration " + std::to_string(i + 1);
        if (!entry.is_object() || !entry.contains(kNodeField) || !entry[kNodeField].is_string() ||
            !entry.contains(kUsbPathField) || !entry[kUsbPathField].is_string())
            return which + ": expected an object with \"node\" and \"usb_path\" (as export --all writes)";
        NamedConfiguration named{entry[kNodeField].get<std::string>(), entry[kUsbPathField].get<std::string>(), {}, {}};
        entry.erase(kNodeField);
        entry.erase(kUsbPathField);
        const std::string own = which + " (" + Describe({named.node, named.usbPath}) + ")";
        for (const NamedConfiguration& earlier : fleet) {
            if (earlier.node == named.node || (!named.usbPath.empty() && earlier.usbPath == named.usbPath))
                return own + ": its foot switch has a configuration earlier in the file already";
        }
        // Its place in the text is lost with the parse: the message names the configuration
        // and the field instead of a line.
        const std::string entryText = entry.dump(2);
        const ParsedConfiguration parsed = ParseConfigurationFile(entryText, own);
        if (!parsed.configuration) {
            std::string error = parsed.error.substr(own.size() + 1);  // LINE:COLUMN: what
            for (int colons = 0; colons < 2 && !error.empty(); ++colons) error.erase(0, error.find(':') + 1);
            return own + ":" + error;
        }
        named.configuration = *parsed.configuration;
        named.layout = parsed.layout;
        fleet.push_back(std::move(named));
    }
    return std::nullopt;
}

}  // namespace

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
            return TooLargeText("<stdin>", kMaxConfigurationFileBytes);
    } else if (std::string error; !ReadSmallFile(name, kMaxConfigurationFileBytes, &text, &error, PipesToo::Yes)) {
        return error;
    }
    const std::string shownName = name == "-" ? "<stdin>" : name;
    if (IsArray(text)) {
        // An array of configurations, as export --all writes: each for the foot switch it names.
        if (!session.Line().all)
            return shownName + ": holds the configurations of several foot switches (from export --all): import it "
                               "with --all";
        return ParseFleet(shownName, text, session.Fleet());
    }
    const ParsedConfiguration parsed = ParseConfigurationFile(text, shownName);
    if (!parsed.configuration) return parsed.error;
    session.Imported() = *parsed.configuration;
    session.ImportedLayout() = parsed.layout;
    return std::nullopt;
}

Outcome RunImport(CtlSession& session)
{
    if (session.Line().check) return RunDiff(session);
    return ReadThenWrite(session, session.Imported(), *session.ImportedLayout());
}

}  // namespace kelvora
