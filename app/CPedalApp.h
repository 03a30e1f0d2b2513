#pragma once
// The application object: builds the device link the command line asks for, then the panel, and
// runs the panel modally. The program ends when the panel does.
#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "device/DeviceLink.h"
#include "device/DeviceStack.h"

namespace kelvora {

class CPedalApp {
public:
    CPedalApp();
    ~CPedalApp();

    // The USB device (the one --device names, or the first), or the emulated foot switch (with
    // its state file), each wrapped for tracing when asked. False, with a message in `error`, when a state or trace file cannot be used.
    // Needs no display.
    bool BuildDeviceLink(const CommandLineOptions& options, std::string* error);

    // Shows the panel modally and returns when it has been closed. Needs a QApplication and a
    // device link.
    int Run();

    DeviceLink* Device() const { return devices_ ? &devices_->Link() : nullptr; }

private:
    std::unique_ptr<DeviceStack> devices_;
};

}  // namespace kelvora
