#pragma once
// kelvoractl watch: one line per thing a pedal sends, as it happens, until Ctrl+C.
#include <atomic>
#include <functional>
#include <memory>
#include <iosfwd>
#include <optional>
#include <string>

#include "cli/CtlCommand.h"
#include "device/DeviceLink.h"
#include "protocol/PedalWatch.h"

namespace kelvora {

// Watches the foot switch `link` opens: "left: Ctrl+a down", or with `json` one object per line,
// on `out` as they happen; notices on `err`. The lock is taken with `takeLock` while the pedals'
// records are read at the start, and they are read again as FootSwitchWatch says. Keys are named and typed text read for `layout`. Ends when `stop` becomes
// true (after printing what was still waiting), or with the reason when it cannot start or the foot
// switch goes away. `emulated`: the foot switch is the emulated one, whose pedals nothing outside
// this process presses; the notice says what can.
std::optional<std::string> WatchPedals(DeviceLink& link, const KeyboardLayout& layout, const TakeLockFn& takeLock,
                                       bool json, std::ostream& out, std::ostream& err,
                                       const std::atomic<bool>& stop, bool emulated = false);

// The command's row in the table: --json, and the run, which Ctrl+C (SIGINT) or SIGTERM ends.
void DeclareWatch(CLI::App& command, CtlCommandLine& line);
Outcome RunWatch(CtlSession& session);

}  // namespace kelvora
