#include "device/DeviceStack.h"

#include "device/EmulatedFootSwitch.h"
#include "device/HidapiDeviceLink.h"

namespace kelvora {

std::unique_ptr<DeviceStack> DeviceStack::Build(const DeviceOptions& options, std::string* error)
{
    std::unique_ptr<DeviceStack> stack(new DeviceStack);
    if (options.emulate && options.stateFiles.size() > 1) {
        // One emulated foot switch per state file, at emulated-1, emulated-2, ...
        auto several = std::make_unique<EmulatedFootSwitches>();
        for (const std::string& file : options.stateFiles) {
            if (!several->Add().UseStateFile(file, error)) return nullptr;
        }
        stack->backend_ = std::move(several);
    } else if (options.emulate) {
        auto emulated = std::make_unique<EmulatedDeviceLink>();
        if (!options.stateFiles.empty() && !emulated->UseStateFile(options.stateFiles.front(), error)) return nullptr;
        stack->backend_ = std::move(emulated);
    } else {
        stack->backend_ = std::make_unique<HidapiDeviceLink>();
    }
    if (!options.traceFile.empty()) {
        stack->tracing_ = TracingDeviceLink::Open(*stack->backend_, options.traceFile, error);
        if (!stack->tracing_) return nullptr;
    }
    if (!options.device.empty()) stack->Link().ChooseFootSwitch(options.device);
    return stack;
}

DeviceStack::~DeviceStack()
{
    tracing_.reset();
    backend_.reset();
}

}  // namespace kelvora
