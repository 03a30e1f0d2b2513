#pragma once
// The commands that only read: list, show, export.
#include "cli/CtlCommand.h"

namespace kelvora {

void DeclareList(CLI::App& command, CtlCommandLine& line);
Outcome RunList(CtlSession& session);

void DeclareShow(CLI::App& command, CtlCommandLine& line);
Outcome RunShow(CtlSession& session);

void DeclareExport(CLI::App& command, CtlCommandLine& line);
Outcome RunExport(CtlSession& session);

}  // namespace kelvora
