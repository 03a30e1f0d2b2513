#pragma once
// kelvoractl's commands as data: each row of the command table (cli/CtlCommands.cpp: keys, layout, list,
// show, set, clear, export, import, diff and watch) says what a command is called, what its help
// says, whether it changes the foot switch, where it prints, which foot switches it reaches,
// whether it holds the foot switch's lock, and which functions declare, check, prepare and run
// it. The parser, the help, the checks of the command line and the dispatch all read the table.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "device/DeviceStack.h"
#include "protocol/Configuration.h"

namespace CLI {
class App;
}

namespace kelvora {

class CtlSession;

// What the command line asked for, filled in by the parser and the commands' own arguments.
struct CtlCommandLine {
    DeviceOptions device;
    bool all = false;       // every attached foot switch in turn
    bool json = false;      // print JSON
    bool check = false;     // import --check: say what would change, as diff does
    bool noVerify = false;  // do not read the pedals back after writing
    std::string pedalWord;                // set: the pedal
    std::vector<std::string> pedalWords;  // clear, show: the pedals (show: none for all three)
    std::vector<std::string> actionWords;
    PedalSetting setting;  // set: what the action words ask for, once checked
    std::string file;
    bool inputIsTerminal = false;  // standard input is a terminal (import and diff read it otherwise)
    std::string layoutName;        // --layout: the keyboard layout the pedals type on
    // That layout, or the desktop's when none is named; set once the command line is parsed (list,
    // which names no key or character, looks for no desktop layout).
    std::shared_ptr<const KeyboardLayout> layout;
    std::string layoutSource;  // where that layout was named: "--layout", "XKB_DEFAULT_LAYOUT", ...
};

// What one command came to on one foot switch.
struct Outcome {
    Outcome() = default;
    Outcome(bool succeeded, std::string text) : ok(succeeded), message(std::move(text)) {}

    bool ok = true;
    std::string message;  // the failure, or on success what there is to print (may be empty)
    bool changed = false;  // import, set, clear: the foot switch was written; diff: would be
    nlohmann::json json;   // with --json: this foot switch's result as an object (null: none)
};

inline Outcome Failed(std::string message) { return {false, std::move(message)}; }

struct CtlCommand {
    // Where the command's output goes, which decides whether a trace may go to standard output.
    enum class Prints {
        Nothing,          // only messages on standard error
        ToStdout,         // always on standard output
        ToStdoutOrFile,   // on standard output unless the command line names a file
    };
    // How the command meets the foot switches.
    enum class Reach {
        NoDevice,          // needs no device at all (keys)
        TheLink,           // the device link as a whole (list): no foot switch is chosen
        OneFootSwitch,     // the chosen foot switch (or the first)
        EveryFootSwitch,   // the chosen one, or with --all each attached one in turn
    };
    // Whether the command holds the foot switch's lock while it runs on a foot switch.
    enum class Lock {
        None,          // touches no foot switch (keys, list)
        WhileRunning,  // the whole run is one transfer sequence, from its first report to its
                       // last (a set's read, write and read-back): no other program's reports
                       // may come between them
        OwnTransfers,  // runs as long as the user likes (watch) and takes the lock itself, only
                       // around the transfers it makes, so that other programs may write meanwhile
    };

    std::string_view name;
    std::string_view summary;  // the line in kelvoractl --help
    bool changesFootSwitch;
    Prints prints;
    Reach reach;
    Lock lock;
    // Adds the command's own arguments and flags to its part of the parser.
    void (*declare)(CLI::App& command, CtlCommandLine& line);
    // Checks the parsed command line before anything is touched, completing what it checked (the
    // action of set): a usage error, or nothing.
    std::optional<std::string> (*check)(CtlCommandLine& line);
    // Runs before the device link is built (import reads and checks its file here): the failure
    // or nothing. May be null.
    std::optional<std::string> (*prepare)(CtlSession& session);
    // Runs the command: with Reach::TheLink once, otherwise on each foot switch it reaches.
    Outcome (*run)(CtlSession& session);

    // diff, and import --check: exit 0 when nothing would change, 1 when something would, 2 for
    // trouble, as diff(1) does.
    bool ExitsLikeDiff(const CtlCommandLine& line) const { return name == "diff" || (name == "import" && line.check); }

    bool PrintsToStdout(const CtlCommandLine& line) const
    {
        return prints == Prints::ToStdout ||
               (prints == Prints::ToStdoutOrFile && (line.file.empty() || line.file == "-"));
    }
};

// Every command, in the order --help lists them.
std::span<const CtlCommand> CtlCommands();

// The names of every command in the table's order, for messages: "keys, list, show, ..., diff or
// watch".
std::string CommandNames();

}  // namespace kelvora
