#pragma once
// kelvoractl watch: one line per thing a pedal sends, as it happens, until Ctrl+C.
#include <atomic>
#include <iosfwd>
#include <optional>
#include <string>

#include "cli/CtlCommand.h"
#include "device/DeviceLink.h"

namespace kelvora {

// Watches the foot switch `link` opens: "left: Ctrl+a down", or with `json` one object per line,
// on `out` as they happen; notices on `err`. Ends when `stop` becomes true (after printing what
// was still waiting), or with the reason when it cannot start or the foot switch goes away.
std::optional<std::string> WatchPedals(DeviceLink& link, bool json, std::ostream& out, std::ostream& err,
                                       const std::atomic<bool>& stop);

// The command's row in the table: --json, and the run, which Ctrl+C (SIGINT) or SIGTERM ends.
void DeclareWatch(CLI::App& command, CtlCommandLine& line);
Outcome RunWatch(CtlSession& session);

}  // namespace kelvora
