#include "cli/Watch.h"

#include <signal.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <ostream>

#include "cli/CtlSession.h"
#include "protocol/PedalWatch.h"

namespace kelvora {
namespace {

constexpr int kPollMs = 100;  // how soon a stop is noticed
// The emulated foot switch lives in each program's memory: no foot and no other program presses
// the pedals this process watches.
constexpr const char* kEmulatedPedalsText =
    "nothing outside this program presses the emulated foot switch's pedals: the panel's Test pedals\u2026 "
    "box presses its own (kelvora --emulate=FILE), and the virtual foot switch kelvora-virtual-footswitch is "
    "pressed through its --pedals FIFO and watched without --emulate";
// The pedals' actions are read again at most this often, so that a pedal whose action no
// reading names (two pedals with one action) does not keep the foot switch busy.
constexpr auto kReadNamesAgainAfter = std::chrono::seconds(1);

std::atomic<bool> g_interrupted{false};

void Interrupted(int)
{
    g_interrupted.store(true);
}

// SIGINT and SIGTERM end the watch instead of the program, so that what is still waiting is
// printed.
void StopOnInterrupt()
{
    struct sigaction action {};
    action.sa_handler = Interrupted;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void Print(const std::vector<PedalEvent>& events, bool json, std::ostream& out)
{
    for (const PedalEvent& event : events) out << (json ? event.Json() : event.Line()) << '\n';
    out.flush();  // each line as it happens, also into a pipe
}

}  // namespace

std::optional<std::string> WatchPedals(DeviceLink& link, const KeyboardLayout& layout, const TakeLockFn& takeLock,
                                       bool json, std::ostream& out, std::ostream& err,
                                       const std::atomic<bool>& stop, bool emulated)
{
    std::string error, warning;
    std::unique_ptr<PedalWatch> watch;
    {
        // The pedals' records are read under the lock; the watch itself only listens and
        // leaves the foot switch to other programs.
        const std::unique_ptr<DeviceLock> lock = takeLock(&error);
        if (!lock) return error;
        watch = PedalWatch::Start(link, layout, &error, &warning);
    }
    if (!watch) return error;
    if (!warning.empty()) err << kCtlName << ": " << warning << '\n';
    std::string nodes;
    for (const PedalInputInterface& interface : watch->Interfaces()) {
        nodes += (nodes.empty() ? "" : ", ") + OneLine(interface.node);
    }
    err << kCtlName << ": watching " << nodes << "; " << (emulated ? kEmulatedPedalsText : "press the pedals")
        << ", Ctrl+C ends" << std::endl;
    std::chrono::steady_clock::time_point lastRead{};  // the first unnamed event reads them at once
    while (!stop.load()) {
        bool gone = false;
        std::vector<PedalEvent> events = watch->Poll(kPollMs, &gone);
        // An event no pedal's action sends may come from an action set since the watch read
        // them (by a set in another terminal, or the panel): read them again, now and then.
        const bool unnamed = std::any_of(events.begin(), events.end(), [](const PedalEvent& e) { return !e.pedal; });
        if (unnamed && std::chrono::steady_clock::now() - lastRead >= kReadNamesAgainAfter) {
            lastRead = std::chrono::steady_clock::now();
            std::string lockError;
            if (const std::unique_ptr<DeviceLock> lock = takeLock(&lockError)) watch->ReadNamesAgain(link, events);
        }
        Print(events, json, out);
        if (gone) return std::string("the foot switch went away");
    }
    Print(watch->Finish(), json, out);
    return std::nullopt;
}

void DeclareWatch(CLI::App& command, CtlCommandLine& line)
{
    command.add_flag("--json", line.json, "One JSON object per line: pedal, event, keys or text");
}

Outcome RunWatch(CtlSession& session)
{
    StopOnInterrupt();
    CtlEnvironment& environment = session.Environment();
    const auto takeLock = [&session](std::string* error) { return session.TakeLock(error); };
    if (auto problem = WatchPedals(session.Link(), session.Layout(), takeLock, session.Line().json, environment.out,
                                   environment.err, g_interrupted, session.Line().device.emulate)) {
        return Failed(*problem);
    }
    return {};
}

}  // namespace kelvora
