#pragma once
// The program's command line, parsed without Qt so that --help and --version work without a
// display. Accepted: --emulate, --emulate=FILE, --trace FILE, --trace=FILE, --device NODE,
// --device=NODE, --help, --version, and Qt's standard options (-style Fusion, -platform wayland,
// -reverse, ...), which are handed to Qt as given.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceStack.h"
#include "kelvora/Version.h"

namespace kelvora {

inline constexpr const char* kProgramName = "kelvora";
inline constexpr const char* kVersionText = "kelvora " KELVORA_VERSION;

struct CommandLineOptions {
    enum class Action { Run, ShowHelp, ShowVersion, Error };

    Action action = Action::Run;
    DeviceOptions device;  // the panel takes one state file at most
    std::string error;     // with Action::Error: what was wrong
    // Qt's standard options with their values, in the order given, for QApplication: each as
    // "-name" and its value as the next argument ("-style", "Fusion"), whichever form was given.
    std::vector<std::string> qtArguments;

    bool operator==(const CommandLineOptions&) const = default;
};

// `arguments` without the program's own name.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments);

// The value given last to Qt's option `name` ("-platform", "-display", ...) in the qtArguments
// that ParseCommandLine made; nothing when it is not there.
std::optional<std::string> QtOptionValue(const std::vector<std::string>& qtArguments, std::string_view name);

// The usage text, ending with a line break.
std::string UsageText();

// The program's name as message boxes show it: the file name without folder and extension.
std::string ApplicationNameFromPath(const std::string& programPath);

// The one-line complaint when there is no display to show the panel on, or nothing when there
// is one. Arguments are the values of DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM (null or
// empty when unset).
std::optional<std::string> NoDisplayMessage(const char* display, const char* waylandDisplay,
                                            const char* qtPlatform);

}  // namespace kelvora
