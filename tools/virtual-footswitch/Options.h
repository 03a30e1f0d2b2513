#pragma once
// The command line of kelvora-virtual-footswitch.
#include <string>
#include <vector>

#include "tools/virtual-footswitch/VirtualFootSwitch.h"

namespace kelvora::vfs {

inline constexpr const char* kToolName = "kelvora-virtual-footswitch";

struct Options {
    enum class Action { Run, ShowHelp, Error };
    Action action = Action::Run;
    Settings settings;
    std::string error;  // with Action::Error: what was wrong
};

// `arguments` without the program's own name. Accepted: --state FILE, --state=FILE, --silent,
// --strict-pacing, --unplug-after N, --unplug-after=N (N from 1 to kMaxUnplugAfter), --help.
Options ParseOptions(const std::vector<std::string>& arguments);

inline constexpr int kMaxUnplugAfter = 1000000;

// The usage text, ending with a line break.
std::string UsageText();

}  // namespace kelvora::vfs
