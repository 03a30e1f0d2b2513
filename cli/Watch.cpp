/*
 * Prints pedal events until a signal stops it or the foot switch goes away. RunWatch installs the
 * signal handlers and passes the session's link, layout and lock to WatchPedals, which starts a
 * FootSwitchWatch and then polls and prints in turn. Handler and loop share only g_interrupted.
 * Events go to out and messages to err, so piped output holds events alone.
 */
#include "cli/Watch.h"

#include <signal.h>

#include <CLI/CLI.hpp>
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

std::atomic<bool> g_interrupted{false};

void Interrupted(int)
{
    // A signal handler may do very little; it only sets the flag and leaves the printing to the
    // loop.
    g_interrupted.store(true);
}

// SIGINT and SIGTERM end the watch instead of the program, so that what is still waiting is
// printed.
void StopOnInterrupt()
{
    // Zeroed, so sa_flags lacks SA_RESTART: a blocking call that a signal interrupts may fail with
    // EINTR.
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

// Returns the failure's text, or nothing when `stop` ended the watch.
std::optional<std::string> WatchPedals(DeviceLink& link, const KeyboardLayout& layout, const TakeLockFn& takeLock,
                                       bool json, std::ostream& out, std::ostream& err,
                                       const std::atomic<bool>& stop, bool emulated)
{
    PedalInputError error;
    std::string warning;
    const std::unique_ptr<FootSwitchWatch> watch = FootSwitchWatch::Start(link, layout, takeLock, &error, &warning);
    if (!watch) return error.text;
    if (!warning.empty()) err << kCtlName << ": " << warning << '\n';
    std::string nodes;
    for (const PedalInputInterface& interface : watch->Interfaces()) {
        nodes += (nodes.empty() ? "" : ", ") + OneLine(interface.node);
    }
    err << kCtlName << ": watching " << nodes << "; " << (emulated ? kEmulatedPedalsText : "press the pedals")
        << ", Ctrl+C ends" << std::endl;
    while (!stop.load()) {
        bool gone = false;
        // Events from the poll that finds the foot switch gone are still printed before the
        // failure is returned; that path skips Finish.
        const std::vector<PedalEvent> events = watch->Poll(kPollMs, &gone);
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
    // Comes before the watch starts, so that Ctrl+C during start-up sets the flag instead of
    // killing the program.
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
