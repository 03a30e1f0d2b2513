/*
 * Builds the device stack from the parsed options, then runs the modal panel on that stack's link.
 * BuildDeviceLink must have returned true before Run is called, because Run reaches the link
 * through devices_. The stack is a member while the panel is a local of Run, so the link outlives
 * the panel.
 */
#include "app/CPedalApp.h"

#include <algorithm>
#include <cstdio>

#include "support/Printable.h"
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
    if (devices_ == nullptr) return false;
    // With --emulate, --device can only name the emulated foot switch: anything else would leave
    // the panel saying "Can't find device." for good.
    const std::string& chosen = options.device.device;
    // An empty name means --device was not given, and the check is skipped. Otherwise the name
    // must equal a listed node or USB path exactly.
    if (options.device.emulate && !chosen.empty()) {
        const std::vector<AttachedFootSwitch> emulated = devices_->Link().ListFootSwitches();
        const bool found = std::any_of(emulated.begin(), emulated.end(), [&](const AttachedFootSwitch& f) {
            return f.node == chosen || f.usbPath == chosen;
        });
        if (!found) {
            std::string names;
            for (const AttachedFootSwitch& f : emulated)
                names += (names.empty() ? "" : ", ") + f.node + (f.usbPath != f.node ? " (" + f.usbPath + ")" : "");
            if (error != nullptr)
                *error = "--device " + chosen + ": with --emulate the panel uses the emulated foot switch " + names +
                         " only; leave --device out or name that one";
            // Dropping the stack makes Device() return null after this refusal too, just as when
            // Build fails.
            devices_.reset();
            return false;
        }
    }
    return true;
}

int CPedalApp::Run()
{
    QtMessageBoxes messages;
    QtFileDialogs files;
    // Locals are destroyed in reverse order, so the panel declared last goes while these helpers
    // still exist.
    SleepingPauser pauses;
    CPedalPanelDlg panel(devices_->Link(), messages, files, pauses);
    panel.SetEmulatedPedals(devices_->EmulatedPedals());
    panel.exec();
    return 0;
}

}  // namespace kelvora
