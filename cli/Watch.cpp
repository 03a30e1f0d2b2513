#include "cli/Watch.h"

#include <signal.h>

#include <ostream>

#include "protocol/PedalWatch.h"

namespace kelvora {
namespace {

constexpr int kPollMs = 100;  // how soon a stop is noticed
constexpr const char* kName = "kelvoractl";

std::atomic<bool> g_interrupted{false};

void Interrupted(int)
{
    g_interrupted.store(true);
}

void Print(const std::vector<PedalEvent>& events, bool json, std::ostream& out)
{
    for (const PedalEvent& event : events) out << (json ? event.Json() : event.Line()) << '\n';
    out.flush();  // each line as it happens, also into a pipe
}

}  // namespace

int WatchPedals(DeviceLink& link, bool json, std::ostream& out, std::ostream& err, const std::atomic<bool>& stop)
{
    std::string error, warning;
    std::unique_ptr<PedalWatch> watch = PedalWatch::Start(link, &error, &warning);
    if (!watch) {
        err << kName << ": " << error << '\n';
        return 1;
    }
    if (!warning.empty()) err << kName << ": " << warning << '\n';
    std::string nodes;
    for (const PedalInputInterface& interface : watch->Interfaces()) nodes += (nodes.empty() ? "" : ", ") + interface.node;
    err << kName << ": watching " << nodes << "; press the pedals, Ctrl+C ends" << std::endl;
    while (!stop.load()) {
        bool gone = false;
        Print(watch->Poll(kPollMs, &gone), json, out);
        if (gone) {
            err << kName << ": the foot switch went away\n";
            return 1;
        }
    }
    Print(watch->Finish(), json, out);
    return 0;
}

const std::atomic<bool>& StopOnInterrupt()
{
    struct sigaction action {};
    action.sa_handler = Interrupted;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    return g_interrupted;
}

}  // namespace kelvora
