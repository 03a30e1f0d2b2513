// The command table: one row per command.
#include "cli/CtlCommand.h"

#include <array>

#include "cli/ReadCommands.h"
#include "cli/Watch.h"
#include "cli/WriteCommands.h"

namespace kelvora {

namespace {

using Prints = CtlCommand::Prints;
using Reach = CtlCommand::Reach;
using Lock = CtlCommand::Lock;

// The rows fill CtlCommand's fields by position, so a field added or moved there must be added or
// moved in every row here. Spelling out CtlCommand in each row lets the array deduce its type and
// length, and a new row needs no count changed. A null prepare is skipped by CtlSession::Run. diff
// shares import's check and prepare, so both accept and read a file alike and differ only in run.
// The names "diff" and "import" are also compared in ExitsLikeDiff: renaming either row alone
// would change its exit statuses.
const std::array kCommands{
    //         name      summary
    //         changes   prints                  reach                    lock
    //         declare        check        prepare        run
    CtlCommand{"keys", "List every key name an action takes",
               false, Prints::ToStdout, Reach::NoDevice, Lock::None,
               DeclareKeys, nullptr, nullptr, RunKeys},
    CtlCommand{"layout", "Print the keyboard layout in use and where it was found",
               false, Prints::ToStdout, Reach::NoDevice, Lock::None,
               DeclareLayout, nullptr, nullptr, RunLayout},
    CtlCommand{"list", "List the attached foot switches: node, USB path, access",
               false, Prints::ToStdout, Reach::TheLink, Lock::None,
               DeclareList, nullptr, nullptr, RunList},
    CtlCommand{"show", "Print the three pedals' actions as the panel shows them",
               false, Prints::ToStdout, Reach::EveryFootSwitch, Lock::WhileRunning,
               DeclareShow, CheckShow, nullptr, RunShow},
    CtlCommand{"set", "Set one pedal's action; the others keep theirs",
               true, Prints::ToStdout, Reach::EveryFootSwitch, Lock::WhileRunning,
               DeclareSet, CheckSet, nullptr, RunSet},
    CtlCommand{"clear", "Clear one pedal (or all) to no action",
               true, Prints::ToStdout, Reach::EveryFootSwitch, Lock::WhileRunning,
               DeclareClear, CheckClear, nullptr, RunClear},
    CtlCommand{"export", "Write the foot switch's configuration as a file",
               false, Prints::ToStdoutOrFile, Reach::EveryFootSwitch, Lock::WhileRunning,
               DeclareExport, CheckExport, nullptr, RunExport},
    CtlCommand{"import", "Write a configuration file into the foot switch",
               true, Prints::ToStdout, Reach::EveryFootSwitch, Lock::WhileRunning,
               DeclareImport, CheckImport, PrepareImport, RunImport},
    CtlCommand{"diff", "Print what importing a file would change; change nothing",
               false, Prints::ToStdout, Reach::EveryFootSwitch, Lock::WhileRunning,
               DeclareDiff, CheckImport, PrepareImport, RunDiff},
    CtlCommand{"watch", "Print what the pedals send, one line per event, until Ctrl+C",
               false, Prints::ToStdout, Reach::OneFootSwitch, Lock::OwnTransfers,
               DeclareWatch, nullptr, nullptr, RunWatch},
};

}  // namespace

// The span points into the static table, so callers may keep it, or a pointer to a row, until the
// program ends.
std::span<const CtlCommand> CtlCommands() { return kCommands; }

std::string CommandNames()
{
    std::string names;
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
        // The separator goes before a name, so the first gets none. With ten rows, i = 1 to 8 put
        // a comma and i = 9, where i + 1 equals the size, puts " or ". Two rows would give "a or
        // b", without a comma.
        if (i > 0) names += i + 1 == kCommands.size() ? " or " : ", ";
        names += kCommands[i].name;
    }
    return names;
}

}  // namespace kelvora
