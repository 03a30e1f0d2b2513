// kelvoractl: reads and sets the foot switch's pedals from a terminal.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/Kelvoractl.h"

int main(int argc, char* argv[])
{
    // A closed pipe (kelvoractl show | head -1) is a failed write, not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    kelvora::SleepingPauser pauses;
    kelvora::CtlEnvironment environment{std::cout, std::cerr, std::cin, pauses, {}, isatty(STDIN_FILENO) == 1};
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // RunKelvoractl flushes its output and says when it could not be written.
    return kelvora::RunKelvoractl(arguments, environment);
}
