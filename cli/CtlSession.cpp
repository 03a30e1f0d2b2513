#include "cli/CtlSession.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "device/AccessFix.h"
#include "device/DeviceLock.h"
#include "support/Printable.h"
#include "keys/TextCase.h"
#include "protocol/ActionWords.h"
#include "protocol/Texts.h"

namespace kelvora {

std::string OneLine(std::string text)
{
    // A line break, with the blanks around it, becomes one space; blanks elsewhere are kept as
    // they are, since a message may quote what the user gave ("page  up").
    std::string folded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') {
            folded += text[i];
            continue;
        }
        while (!folded.empty() && folded.back() == ' ') folded.pop_back();
        while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\n')) ++i;
        folded += ' ';
    }
    // Backslashes stay as they are: parts of a message may have been escaped already (a quoted
    // key name), and escaping them again would double every backslash.
    std::string shown;
    for (std::size_t start = 0;;) {
        const std::size_t slash = folded.find('\\', start);
        shown += Printable(std::string_view(folded).substr(start, slash - start));
        if (slash == std::string::npos) return shown;
        shown += '\\';
        start = slash + 1;
    }
}

std::string Describe(const AttachedFootSwitch& footSwitch)
{
    return footSwitch.usbPath.empty() ? footSwitch.node : footSwitch.node + " (" + footSwitch.usbPath + ")";
}

std::string FailureText(Pedal pedal, const PedalFailure& failure, const PedalSetting* setting,
                        const KeyboardLayout& layout)
{
    const std::string word(PedalWord(pedal));
    switch (failure.kind) {
    case PedalFailure::Kind::NoDevice: return word + ": " + std::string(kOpenFailureText);
    case PedalFailure::Kind::WriteFailed: return word + ": " + std::string(kWriteFailureText);
    case PedalFailure::Kind::Refused:
        return word + ": " + RefusalText(failure.refusal, pedal, setting ? *setting : PedalSetting{}, layout);
    case PedalFailure::Kind::ReadFailed:
        return word + ": " + std::string(ReadFailText(pedal, failure.reportNumber, failure.recordLength));
    }
    return word;
}

std::optional<std::string> UnknownPedal(const std::string& word, bool allAllowed)
{
    if (PedalOfWord(word) || (allAllowed && EqualIgnoringAsciiCase(word, "all"))) return std::nullopt;
    return "unknown pedal " + Quoted(word) + (allAllowed ? " (left, middle, right or all)" : " (left, middle or right)");
}

namespace {

std::string NotAllowedText(const std::string& node)
{
    return "the foot switch " + node + " is connected, but this user may not open it. " +
           OneLine(AccessFixAdvice(FindInstalledUdevRule()));
}

}  // namespace

int CtlSession::Run()
{
    // What the command needs besides the device (import's file) is checked before the device is
    // touched.
    if (command_.prepare) {
        if (auto problem = command_.prepare(*this)) {
            env_.err << kCtlName << ": " << OneLine(*problem) << '\n';
            return ExitStatus(false, false);
        }
    }
    if (command_.reach == CtlCommand::Reach::NoDevice) {
        env_.out << command_.run(*this).message;
        return kExitOk;
    }
    if (!OpenLink()) return ExitStatus(false, false);
    if (command_.reach == CtlCommand::Reach::EveryFootSwitch && line_.all) return RunOnEveryFootSwitch();

    Outcome outcome;
    if (command_.reach == CtlCommand::Reach::TheLink) {
        outcome = command_.run(*this);
    } else {
        SayWhichWhenSeveral();
        outcome = RunOnOne();
    }
    if (!outcome.ok) {
        env_.err << kCtlName << ": " << OneLine(outcome.message) << '\n';
        return ExitStatus(false, false);
    }
    env_.out << outcome.message;
    return ExitStatus(true, outcome.changed);
}

int CtlSession::ExitStatus(bool ok, bool changed) const
{
    if (command_.ExitsLikeDiff(line_)) return !ok ? kExitUsage : changed ? kExitFailure : kExitOk;
    return ok ? kExitOk : kExitFailure;
}

bool CtlSession::OpenLink()
{
    std::string error;
    if (env_.linkFor) {
        link_ = env_.linkFor(line_.device, &error);
    } else {
        // Why a trace stopped, or why the emulated foot switch could not save a record.
        std::ostream& err = env_.err;
        stack_ = DeviceStack::Build(line_.device, &error,
                                    [&err](const std::string& message) { err << kCtlName << ": " << OneLine(message) << '\n'; });
        link_ = stack_ ? &stack_->Link() : nullptr;
    }
    if (!link_) {
        env_.err << kCtlName << ": " << OneLine(error) << '\n';
        return false;
    }
    return true;
}

// Without --device the first foot switch is used; with several attached, the user is told which.
void CtlSession::SayWhichWhenSeveral()
{
    if (!line_.device.device.empty()) return;
    const std::vector<AttachedFootSwitch> attached = link_->ListFootSwitches();
    if (attached.size() > 1) {
        env_.err << kCtlName << ": " << attached.size() << " foot switches are attached; using "
                 << OneLine(Describe(attached.front())) << " (choose one with --device, or all with --all)\n";
    }
}

// One result per foot switch: a line "NODE (USBPATH): ..." each, or with --json an array of
// their objects, each with its node and USB path.
int CtlSession::RunOnEveryFootSwitch()
{
    const std::vector<AttachedFootSwitch> attached = link_->ListFootSwitches();
    if (attached.empty()) {
        env_.err << kCtlName << ": no foot switch is attached\n";
        return ExitStatus(false, false);
    }
    bool allOk = true, anyChanged = false;
    nlohmann::json results = nlohmann::json::array();
    const auto report = [&](const AttachedFootSwitch& footSwitch, const Outcome& outcome) {
        allOk = allOk && outcome.ok;
        anyChanged = anyChanged || outcome.changed;
        if (line_.json) {
            nlohmann::json result = outcome.ok && outcome.json.is_object() ? outcome.json : nlohmann::json::object();
            result["node"] = footSwitch.node;
            result["usb_path"] = footSwitch.usbPath;
            if (!outcome.ok) result["error"] = outcome.message;
            results.push_back(std::move(result));
            return;
        }
        const std::string lead = OneLine(Describe(footSwitch)) + ": ";
        if (!outcome.ok) {
            env_.out << lead << OneLine(outcome.message) << '\n';
            return;
        }
        // Each line of the command's own output, after the foot switch's name.
        for (std::size_t at = 0; at < outcome.message.size();) {
            const std::size_t end = outcome.message.find('\n', at);
            env_.out << lead << outcome.message.substr(at, end - at) << '\n';
            at = end == std::string::npos ? outcome.message.size() : end + 1;
        }
    };
    // A file of several configurations gives each foot switch its own: the one naming it, else
    // the one naming its port. A foot switch the file does not name is left as it is.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> own(attached.size(), kNone);
    std::vector<bool> reached(fleet_.size(), false);
    for (const auto names : {&NamedConfiguration::Names, &NamedConfiguration::NamesThePortOf}) {
        for (std::size_t a = 0; a < attached.size(); ++a) {
            for (std::size_t c = 0; c < fleet_.size() && own[a] == kNone; ++c) {
                if (reached[c] || !(fleet_[c].*names)(attached[a])) continue;
                own[a] = c;
                reached[c] = true;
            }
        }
    }
    for (std::size_t a = 0; a < attached.size(); ++a) {
        if (!fleet_.empty()) {
            if (own[a] == kNone) continue;
            imported_ = fleet_[own[a]].configuration;
            importedLayout_ = fleet_[own[a]].layout;
        }
        link_->ChooseFootSwitch(attached[a].node);
        report(attached[a], RunOnOne());
    }
    // The configurations whose foot switch is not attached, after the others were applied.
    for (std::size_t i = 0; i < fleet_.size(); ++i) {
        if (!reached[i])
            report({fleet_[i].node, fleet_[i].usbPath}, Failed("no such foot switch is attached (nothing was written to it)"));
    }
    if (line_.json) env_.out << results.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    ReleasePanelDevice(*link_);
    if (!allOk) return ExitStatus(false, false);
    return ExitStatus(true, anyChanged);
}

// The foot switch is there and may be opened, or why not.
std::optional<std::string> CtlSession::Unreachable()
{
    const OpenOutcome probe = link_->TryOpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    link_->ReleaseDevice(probe.handle);
    switch (probe.failure) {
    case OpenFailure::None: return std::nullopt;
    case OpenFailure::NotAllowed: return NotAllowedText(probe.devicePath);
    case OpenFailure::NotFound: break;
    }
    if (!line_.device.device.empty())
        return "no foot switch at " + std::string(Shortened(line_.device.device)) + CutMark(line_.device.device) +
               " (kelvoractl list shows the attached ones)";
    return "no foot switch found (Couldn't find device.)";
}

// A command whose run is one transfer sequence runs holding the foot switch's lock, so that no
// other program's reports come between its own: a set's read and its write, a write and its
// read-back. One that takes the lock itself (watch) runs without it.
Outcome CtlSession::RunOnOne()
{
    if (auto problem = Unreachable()) return Failed(*problem);
    std::unique_ptr<DeviceLock> lock;
    if (command_.lock == CtlCommand::Lock::WhileRunning) {
        std::string lockError;
        lock = TakeLock(&lockError);
        if (!lock) return Failed(lockError);
    }
    Outcome outcome = command_.run(*this);
    ReleasePanelDevice(*link_);
    return outcome;
}

std::unique_ptr<DeviceLock> CtlSession::TakeLock(std::string* error)
{
    return DeviceLock::Take(*link_, error, [this](const std::string& waiting) {
        env_.err << kCtlName << ": " << OneLine(waiting) << '\n' << std::flush;
    });
}

std::optional<std::string> CtlSession::ReadAll(ConfigurationReading& reading)
{
    reading = ReadConfiguration(*link_, Layout());
    for (Pedal pedal : kPedals) {
        const PedalReading& r = reading.pedals[IndexOf(pedal)];
        if (r.failure) return FailureText(pedal, *r.failure, nullptr, Layout());
    }
    if (OpenPanelDevice(*link_) == kNoDevice) return "no foot switch found (Couldn't find device.)";
    return std::nullopt;
}

std::optional<std::string> CtlSession::SettingsOfRecords(const ConfigurationReading& reading, Configuration& settings,
                                                         std::string_view instead, const std::vector<Pedal>& except) const
{
    for (Pedal pedal : kPedals) {
        if (std::find(except.begin(), except.end(), pedal) != except.end()) continue;
        const std::vector<std::uint8_t>& record = reading.pedals[IndexOf(pedal)].record;
        const std::optional<PedalSetting> setting = SettingOfRecord(record, Layout());
        if (!setting)
            return std::string(PedalWord(pedal)) + ": holds " + DescribeRecord(record, Layout()) + ", " +
                   std::string(instead);
        settings[IndexOf(pedal)] = *setting;
    }
    return std::nullopt;
}

}  // namespace kelvora
