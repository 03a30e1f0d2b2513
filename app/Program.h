#pragma once
// The whole program from its command line to the end of the panel, shared by kelvora's main and
// the start-up benchmark, so that both start the panel the same way.
#include <functional>

class QApplication;

namespace kelvora {

// Parses the command line, builds the device link, checks for a display, makes the QApplication
// and runs the panel. `beforePanel` (optional) sees the QApplication just before the panel is
// shown. Returns the process exit code.
int RunProgram(int argc, char* argv[], const std::function<void(QApplication&)>& beforePanel = {});

}  // namespace kelvora
