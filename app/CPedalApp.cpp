#include "app/CPedalApp.h"

#include <cstdio>

#include "device/EmulatedFootSwitch.h"
#include "device/HidapiDeviceLink.h"
#include "device/Printable.h"
#include "device/SafeFile.h"
#include "device/TracingDeviceLink.h"
#include "panel/CPedalPanelDlg.h"
#include "panel/QtFileDialogs.h"
#include "panel/QtMessageBoxes.h"
#include "protocol/Pause.h"

namespace kelvora {

CPedalApp::CPedalApp() = default;

CPedalApp::~CPedalApp()
{
    // The tracing wrapper refers to the link it wraps: it goes first.
    tracing_.reset();
    link_.reset();
}

bool CPedalApp::BuildDeviceLink(const CommandLineOptions& options, std::string* error)
{
    // A trace appended to the state file would spoil it for the next start. "-" is compared
    // through what standard output is.
    if (!options.stateFile.empty() && !options.traceFile.empty() &&
        NameTheSameFile(options.stateFile, options.traceFile == "-" ? "/dev/stdout" : options.traceFile)) {
        if (error != nullptr) {
            *error = "--trace and --emulate name the same file (" + options.traceFile + " and " +
                     options.stateFile + "): give the trace a file of its own";
        }
        return false;
    }
    if (options.emulate) {
        auto emulated = std::make_unique<EmulatedDeviceLink>();
        if (!options.stateFile.empty() && !emulated->UseStateFile(options.stateFile, error)) {
            return false;
        }
        link_ = std::move(emulated);
    } else {
        link_ = std::make_unique<HidapiDeviceLink>();
    }
    active_ = link_.get();
    if (!options.traceFile.empty()) {
        tracing_ = TracingDeviceLink::Open(*link_, options.traceFile, error, [](const std::string& message) {
            std::fprintf(stderr, "%s: %s\n", kProgramName, Printable(message).c_str());
        });
        if (!tracing_) return false;
        active_ = tracing_.get();
    }
    return true;
}

int CPedalApp::Run()
{
    QtMessageBoxes messages;
    QtFileDialogs files;
    SleepingPauser pauses;
    CPedalPanelDlg panel(*active_, messages, files, pauses);
    panel.exec();
    return 0;
}

}  // namespace kelvora
