#include "app/CPedalApp.h"

#include <cstdio>

#include "device/Printable.h"
#include "panel/CPedalPanelDlg.h"
#include "panel/QtFileDialogs.h"
#include "panel/QtMessageBoxes.h"
#include "protocol/Pause.h"

namespace kelvora {

CPedalApp::CPedalApp() = default;

CPedalApp::~CPedalApp() = default;

bool CPedalApp::BuildDeviceLink(const CommandLineOptions& options, std::string* error)
{
    devices_ = DeviceStack::Build(options.device, error, [](const std::string& message) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, Printable(message).c_str());
    });
    return devices_ != nullptr;
}

int CPedalApp::Run()
{
    QtMessageBoxes messages;
    QtFileDialogs files;
    SleepingPauser pauses;
    CPedalPanelDlg panel(devices_->Link(), messages, files, pauses);
    panel.SetEmulatedPedals(devices_->EmulatedPedals());
    panel.exec();
    return 0;
}

}  // namespace kelvora
