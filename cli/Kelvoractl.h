#pragma once
// kelvoractl: the foot switch from a terminal. The whole program behind main(), so that tests run
// it in the same process against a device link of their own.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "device/DeviceLink.h"
#include "device/DeviceStack.h"
#include "kelvora/Version.h"
#include "keys/DesktopLayout.h"
#include "protocol/Pause.h"

namespace kelvora {

inline constexpr const char* kCtlName = "kelvoractl";
inline constexpr const char* kLayoutOption = "--layout";
inline constexpr const char* kCtlVersionText = "kelvoractl " KELVORA_VERSION;

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // no device, not allowed, a failed transfer, a bad file
inline constexpr int kExitUsage = 2;    // the command line itself is wrong

struct CtlEnvironment {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;  // read by "import -", and by import without FILE when it is no terminal
    Pauser& pauses;
    // The device link for the options, with the foot switch of options.device chosen. Empty: the
    // program builds it (USB or emulated, with the trace). Tests hand in their own link, which
    // must outlive the run.
    std::function<DeviceLink*(const DeviceOptions& options, std::string* error)> linkFor;
    // Standard input is a terminal: import and diff without FILE then ask for one instead of
    // waiting for typed JSON.
    bool inIsTerminal = false;
    // Where the desktop's keyboard layout is looked for when no --layout is given.
    DesktopLayoutPlaces desktopPlaces{};
};

// `arguments` without the program's own name. Returns the exit status.
int RunKelvoractl(const std::vector<std::string>& arguments, CtlEnvironment& environment);

}  // namespace kelvora
