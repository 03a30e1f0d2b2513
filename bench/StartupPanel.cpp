// kelvora-bench-startup-panel: the panel program's start, ended at its first idle moment.
//
//   kelvora-bench-startup-panel [kelvora's options]
//
// Runs what the kelvora program runs, step for step (command line, device link, application,
// panel shown modally, opening with its read-back, watcher started), and closes the panel
// through its own close path as soon as the event loop has nothing left to do after the panel
// was shown and painted. The start-up benchmark (kelvora-bench-startup) times it from fork to
// exit. Exits 3 when the panel was never shown or never painted, so that a quick exit cannot
// pass for a quick start.
#include <QApplication>

#include "app/Program.h"
#include "bench/QuitWhenIdle.h"
#include "panel/CPedalPanelDlg.h"

int main(int argc, char* argv[])
{
    kelvora::bench::QuitWhenIdle<kelvora::CPedalPanelDlg> quit;
    const int status = kelvora::RunProgram(argc, argv, [&quit](QApplication& application) {
        application.installEventFilter(&quit);
    });
    return status != 0 ? status : quit.Verdict("kelvora-bench-startup-panel");
}
