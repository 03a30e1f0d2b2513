#include "app/Program.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <QApplication>

#include "app/CPedalApp.h"
#include "app/CommandLine.h"
#include "device/Printable.h"

namespace kelvora {

int RunProgram(int argc, char* argv[], const std::function<void(QApplication&)>& beforePanel)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLineOptions options = ParseCommandLine(arguments);
    switch (options.action) {
    case CommandLineOptions::Action::ShowHelp:
        std::cout << UsageText();
        return 0;
    case CommandLineOptions::Action::ShowVersion:
        std::cout << kVersionText << '\n';
        return 0;
    case CommandLineOptions::Action::Error:
        std::cerr << kProgramName << ": " << Printable(options.error) << '\n' << UsageText();
        return 2;
    case CommandLineOptions::Action::Run:
        break;
    }

    CPedalApp application;
    std::string error;
    if (!application.BuildDeviceLink(options, &error)) {
        std::cerr << kProgramName << ": " << Printable(error) << '\n';
        return 2;
    }

    if (auto complaint = NoDisplayMessage(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                          std::getenv("QT_QPA_PLATFORM"))) {
        std::cerr << *complaint << '\n';
        return 1;
    }

    // Qt sees only the program's name: every option has been dealt with above.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication qtApplication(qtArgc, argv);
    QCoreApplication::setApplicationName(
        QString::fromStdString(ApplicationNameFromPath(argc > 0 ? argv[0] : "")));
    QCoreApplication::setApplicationVersion(QStringLiteral("4.0.0"));
    // Ties the window to the installed desktop entry (its icon and name on Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kelvora.Kelvora"));
    if (beforePanel) beforePanel(qtApplication);
    return application.Run();
}

}  // namespace kelvora
