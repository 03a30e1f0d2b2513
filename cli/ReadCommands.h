/*
 * Each command pairs a Declare function, which binds its options to the command line, with a Run
 * function that returns an Outcome; show and export also check their arguments.
 */
#pragma once
// The commands that only read: keys, layout, list, show, export.
#include "cli/CtlCommand.h"

namespace kelvora {

void DeclareKeys(CLI::App& command, CtlCommandLine& line);
Outcome RunKeys(CtlSession& session);

void DeclareLayout(CLI::App& command, CtlCommandLine& line);
Outcome RunLayout(CtlSession& session);

void DeclareList(CLI::App& command, CtlCommandLine& line);
Outcome RunList(CtlSession& session);

void DeclareShow(CLI::App& command, CtlCommandLine& line);
std::optional<std::string> CheckShow(CtlCommandLine& line);
Outcome RunShow(CtlSession& session);

void DeclareExport(CLI::App& command, CtlCommandLine& line);
// More than a check: with --all it also sets line.json, so it must come before RunExport.
std::optional<std::string> CheckExport(CtlCommandLine& line);
Outcome RunExport(CtlSession& session);

}  // namespace kelvora
