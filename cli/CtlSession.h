#pragma once
// One run of kelvoractl: the command line, the terminal's streams and the device link, with the
// steps every command shares (reaching the foot switch, reading all pedals, naming failures).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cli/CtlCommand.h"
#include "cli/Kelvoractl.h"
#include "device/DeviceLock.h"
#include "protocol/Transfer.h"

namespace kelvora {

// A one-line message: each line break (with the blanks around it) folded into one space, and every
// other control character escaped (as Printable, but leaving backslashes alone), since file names,
// device names and file contents may hold any of them. Used once, on the whole line as it is printed.
std::string OneLine(std::string text);

// The foot switch as messages name it: its node, and its USB path when it has one.
std::string Describe(const AttachedFootSwitch& footSwitch);

// The text of a pedal's failure, in the panel's words where it has them. `setting` is what was
// being written, for a refusal; null on reading.
// Nothing when `word` names a pedal (or, with allAllowed, is "all"), else the usage error.
std::optional<std::string> UnknownPedal(const std::string& word, bool allAllowed);

std::string FailureText(Pedal pedal, const PedalFailure& failure, const PedalSetting* setting,
                        const KeyboardLayout& layout);

// One configuration of a file that export --all wrote, with the foot switch it came from.
struct NamedConfiguration {
    std::string node;
    std::string usbPath;  // empty for a foot switch on no USB port
    Configuration configuration;
    std::shared_ptr<const KeyboardLayout> layout;  // the configuration's own

    // Names this very foot switch: its node and its USB path.
    bool Names(const AttachedFootSwitch& footSwitch) const
    {
        return node == footSwitch.node && usbPath == footSwitch.usbPath;
    }
    // Names the USB port of a foot switch at a device node: the kernel may give a foot switch
    // plugged in again another node, never another port. (An emulated foot switch's USB path
    // is only its place on the command line.)
    bool NamesThePortOf(const AttachedFootSwitch& footSwitch) const
    {
        return !usbPath.empty() && usbPath == footSwitch.usbPath && footSwitch.node.starts_with("/dev/");
    }
};

class CtlSession {
public:
    CtlSession(const CtlCommand& command, const CtlCommandLine& line, CtlEnvironment& environment)
        : command_(command), line_(line), env_(environment)
    {
    }

    // Prepares, builds the device link and runs the command where the command line says.
    int Run();

    const CtlCommandLine& Line() const { return line_; }
    CtlEnvironment& Environment() { return env_; }
    DeviceLink& Link() { return *link_; }

    // import: the configuration read from its file by the command's preparation, and the
    // layout the file is for.
    Configuration& Imported() { return imported_; }
    std::shared_ptr<const KeyboardLayout>& ImportedLayout() { return importedLayout_; }
    // import --all of a file from export --all: each foot switch's configuration. When there are
    // any, --all runs on the foot switches they name only, each with its own as Imported().
    std::vector<NamedConfiguration>& Fleet() { return fleet_; }

    // The lock of the chosen foot switch, saying on standard error when it waits for another
    // program; null, with `error` set, when it stayed taken. For commands that take it themselves.
    std::unique_ptr<DeviceLock> TakeLock(std::string* error);

    // Reads all three pedals; the failure when one cannot be read.
    std::optional<std::string> ReadAll(ConfigurationReading& reading);

    // The settings that write the records read back byte for byte, `except` the pedals whose
    // records do not matter; the failure, naming the first pedal for which no setting does,
    // followed by `instead` (what to do about it).
    std::optional<std::string> SettingsOfRecords(const ConfigurationReading& reading, Configuration& settings,
                                                  std::string_view instead, const std::vector<Pedal>& except = {}) const;

    // The keyboard layout the pedals type on: --layout's, or the desktop's.
    const KeyboardLayout& Layout() const { return *line_.layout; }

private:
    bool OpenLink();
    void SayWhichWhenSeveral();
    int RunOnEveryFootSwitch();
    int ExitStatus(bool ok, bool changed) const;
    std::optional<std::string> Unreachable();
    Outcome RunOnOne();

    const CtlCommand& command_;
    const CtlCommandLine& line_;
    CtlEnvironment& env_;
    std::unique_ptr<DeviceStack> stack_;
    DeviceLink* link_ = nullptr;
    Configuration imported_;
    std::shared_ptr<const KeyboardLayout> importedLayout_;
    std::vector<NamedConfiguration> fleet_;
};

}  // namespace kelvora
