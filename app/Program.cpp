#include "app/Program.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>

#include "app/CPedalApp.h"
#include "app/CommandLine.h"
#include "support/Printable.h"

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

    // Qt's -display and -platform stand in for DISPLAY and QT_QPA_PLATFORM.
    const std::optional<std::string> display = QtOptionValue(options.qtArguments, "-display");
    const std::optional<std::string> platform = QtOptionValue(options.qtArguments, "-platform");
    if (auto complaint = NoDisplayMessage(display ? display->c_str() : std::getenv("DISPLAY"),
                                          std::getenv("WAYLAND_DISPLAY"),
                                          platform ? platform->c_str() : std::getenv("QT_QPA_PLATFORM"))) {
        std::cerr << *complaint << '\n';
        return 1;
    }

    // Qt sees the program's name and Qt's own options; every other option has been dealt with
    // above. QApplication keeps the arguments it is given: they live until the program ends.
    std::vector<std::string> qtArguments = options.qtArguments;
    qtArguments.insert(qtArguments.begin(), argc > 0 ? argv[0] : kProgramName);
    std::vector<char*> qtArgv;
    for (std::string& argument : qtArguments) qtArgv.push_back(argument.data());
    qtArgv.push_back(nullptr);
    int qtArgc = static_cast<int>(qtArguments.size());
    QApplication qtApplication(qtArgc, qtArgv.data());
    QCoreApplication::setApplicationName(
        QString::fromStdString(ApplicationNameFromPath(argc > 0 ? argv[0] : "")));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVORA_VERSION));
    // Ties the window to the installed desktop entry (its icon and name on Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kelvora.Kelvora"));
    if (beforePanel) beforePanel(qtApplication);
    return application.Run();
}

}  // namespace kelvora
