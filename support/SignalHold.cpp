/*
 * The outermost hold swaps in a handler that only notes a signal's number; its destructor puts the
 * saved dispositions back and raises that number. Nested holds just move the depth count. The note
 * is shared by the process and keeps the first signal of a hold.
 */
#include "support/SignalHold.h"

#include <atomic>

namespace kelvora {

namespace {

constexpr int kHeldSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_heldSignal = 0;
std::atomic<int> g_holdDepth{0};

extern "C" void RememberSignal(int signal)
{
    if (g_heldSignal == 0) g_heldSignal = signal;
}

}  // namespace

SignalHold::SignalHold()
{
    outermost_ = g_holdDepth.fetch_add(1) == 0;
    if (!outermost_) return;
    g_heldSignal = 0;
    struct sigaction remember {};
    remember.sa_handler = RememberSignal;
    sigemptyset(&remember.sa_mask);
    for (int signal : kHeldSignals) sigaddset(&remember.sa_mask, signal);
    remember.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) {
        sigaction(kHeldSignals[i], nullptr, &previous_[i]);
        // A signal the program ignores stays ignored: there is nothing to hold.
        if (previous_[i].sa_handler != SIG_IGN) sigaction(kHeldSignals[i], &remember, nullptr);
    }
}

SignalHold::~SignalHold()
{
    g_holdDepth.fetch_sub(1);
    if (!outermost_) return;
    for (int i = 0; i < 3; ++i) sigaction(kHeldSignals[i], &previous_[i], nullptr);
    // Raising it before the dispositions are back would only note the signal again.
    const int held = g_heldSignal;
    g_heldSignal = 0;
    if (held != 0) std::raise(held);
}

int SignalHold::Pending() { return g_heldSignal; }

}  // namespace kelvora
