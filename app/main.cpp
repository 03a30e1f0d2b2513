// kelvora: the configuration panel of a three-pedal USB foot switch.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <QApplication>

#include "app/CPedalApp.h"
#include "app/CommandLine.h"

int main(int argc, char* argv[])
{
    using kelvora::CommandLineOptions;

    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLineOptions options = kelvora::ParseCommandLine(arguments);
    switch (options.action) {
    case CommandLineOptions::Action::ShowHelp:
        std::cout << kelvora::UsageText();
        return 0;
    case CommandLineOptions::Action::ShowVersion:
        std::cout << kelvora::kVersionText << '\n';
        return 0;
    case CommandLineOptions::Action::Error:
        std::cerr << kelvora::kProgramName << ": " << options.error << '\n' << kelvora::UsageText();
        return 2;
    case CommandLineOptions::Action::Run:
        break;
    }

    kelvora::CPedalApp application;
    std::string error;
    if (!application.BuildDeviceLink(options, &error)) {
        std::cerr << kelvora::kProgramName << ": " << error << '\n';
        return 2;
    }

    if (auto complaint = kelvora::NoDisplayMessage(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                                   std::getenv("QT_QPA_PLATFORM"))) {
        std::cerr << *complaint << '\n';
        return 1;
    }

    // Qt sees only the program's name: every option has been dealt with above.
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication qtApplication(qtArgc, argv);
    QCoreApplication::setApplicationName(
        QString::fromStdString(kelvora::ApplicationNameFromPath(argc > 0 ? argv[0] : "")));
    QCoreApplication::setApplicationVersion(QStringLiteral("4.0.0"));
    // Ties the window to the installed desktop entry (its icon and name on Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kelvora.Kelvora"));
    return application.Run();
}
