#pragma once
// The commands that change the foot switch: set, clear, import. Each reads the foot switch
// first, writes the whole configuration (as the panel's OK does) only when the foot switch holds
// other bytes, and reads every pedal back to compare. And diff, which only compares.
#include "cli/CtlCommand.h"

namespace kelvora {

// What an action may be, for the help of the commands that take one.
extern const std::string kActionHelp;

void DeclareSet(CLI::App& command, CtlCommandLine& line);
std::optional<std::string> CheckSet(CtlCommandLine& line);
Outcome RunSet(CtlSession& session);

void DeclareClear(CLI::App& command, CtlCommandLine& line);
std::optional<std::string> CheckClear(CtlCommandLine& line);
Outcome RunClear(CtlSession& session);

void DeclareImport(CLI::App& command, CtlCommandLine& line);
// import and diff: without FILE, standard input unless it is a terminal.
std::optional<std::string> CheckImport(CtlCommandLine& line);
std::optional<std::string> PrepareImport(CtlSession& session);
Outcome RunImport(CtlSession& session);

// diff FILE|-: what import would change, in show's words; writes nothing.
void DeclareDiff(CLI::App& command, CtlCommandLine& line);
Outcome RunDiff(CtlSession& session);

}  // namespace kelvora
