/*
 * Turns one set of options into a link that is ready to talk through. Clashing files are refused
 * before any file is loaded or opened. Then one backend is made (several emulated foot switches, a
 * single one or the USB one), wrapped in the tracing link when a trace is wanted, and told last
 * which foot switch to use. A failure at any of these steps returns null and drops the half-built
 * stack.
 */
#include "device/DeviceStack.h"

#include "device/EmulatedFootSwitch.h"
#include "device/HidapiDeviceLink.h"
#include "support/SafeFile.h"

namespace kelvora {

std::optional<std::string> DeviceStack::OptionsClash(const DeviceOptions& options)
{
    // "-" is compared through what standard output is.
    const std::string trace = options.traceFile == "-" ? "/dev/stdout" : options.traceFile;
    for (const std::string& stateFile : options.stateFiles) {
        if (!trace.empty() && NameTheSameFile(stateFile, trace)) {
            return "--trace and --emulate name the same file (" + options.traceFile + " and " + stateFile +
                   "): give the trace a file of its own";
        }
    }
    // Compares each pair once: three files give 0-1, 0-2 and 1-2.
    for (std::size_t i = 0; i < options.stateFiles.size(); ++i) {
        for (std::size_t j = i + 1; j < options.stateFiles.size(); ++j) {
            if (NameTheSameFile(options.stateFiles[i], options.stateFiles[j]))
                return "two emulated foot switches would share the state file " + options.stateFiles[j];
        }
    }
    return std::nullopt;
}

std::unique_ptr<DeviceStack> DeviceStack::Build(const DeviceOptions& options, std::string* error,
                                                TracingDeviceLink::Complaint complain)
{
    if (auto clash = OptionsClash(options)) {
        *error = *clash;
        return nullptr;
    }
    const StateFileUse use = options.readOnly ? StateFileUse::ReadOnly : StateFileUse::ReadAndSave;
    std::unique_ptr<DeviceStack> stack(new DeviceStack);
    if (options.emulate && options.stateFiles.size() > 1) {
        // One emulated foot switch per state file, at emulated-1, emulated-2, ...
        auto several = std::make_unique<EmulatedFootSwitches>();
        for (const std::string& file : options.stateFiles) {
            EmulatedDeviceLink& added = several->Add();
            if (!added.UseStateFile(file, error, use)) return nullptr;
            added.SetSaveComplaint(complain);
        }
        stack->backend_ = std::move(several);
    } else if (options.emulate) {
        auto emulated = std::make_unique<EmulatedDeviceLink>();
        if (!options.stateFiles.empty() && !emulated->UseStateFile(options.stateFiles.front(), error, use)) return nullptr;
        emulated->SetSaveComplaint(complain);
        stack->backend_ = std::move(emulated);
    } else {
        stack->backend_ = std::make_unique<HidapiDeviceLink>();
    }
    if (!options.traceFile.empty()) {
        // The last use of `complain`, so it may be moved; the backends above took copies. The
        // wrapper refers to the backend, which must therefore be in place already.
        stack->tracing_ = TracingDeviceLink::Open(*stack->backend_, options.traceFile, error, std::move(complain));
        if (!stack->tracing_) return nullptr;
    }
    // Comes last because Link() returns the tracing wrapper only once that has been set.
    if (!options.device.empty()) stack->Link().ChooseFootSwitch(options.device);
    return stack;
}

}  // namespace kelvora
