#pragma once
// Holds SIGINT, SIGTERM and SIGHUP while a configuration is being written, so that Ctrl+C, a
// logout or a service stop never leaves the foot switch with some pedals new and some old.
// A signal that arrives meanwhile is remembered; when the hold ends, the dispositions from
// before come back and the signal is raised again, so the program then ends (or does whatever
// it had arranged) as the signal asks. Holds may nest; the outermost one does the work.
#include <csignal>

namespace kelvora {

class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;

    // The held signal, 0 when none arrived (yet).
    static int Pending();

private:
    bool outermost_ = false;
    struct sigaction previous_[3];
};

}  // namespace kelvora
