#pragma once
// kelvoractl watch: one line per thing a pedal sends, as it happens, until Ctrl+C.
#include <atomic>
#include <iosfwd>

#include "device/DeviceLink.h"

namespace kelvora {

// Watches the foot switch `link` opens: "left: Ctrl+a down", or with `json` one object per line.
// Ends when `stop` becomes true (after printing what was still waiting) or the foot switch goes
// away. Returns the exit status: 0 after a stop, 1 when it could not start or the foot switch
// went away.
int WatchPedals(DeviceLink& link, bool json, std::ostream& out, std::ostream& err, const std::atomic<bool>& stop);

// Makes SIGINT and SIGTERM set the flag WatchPedals is given by kelvoractl, instead of ending
// the program; the flag it returns.
const std::atomic<bool>& StopOnInterrupt();

}  // namespace kelvora
