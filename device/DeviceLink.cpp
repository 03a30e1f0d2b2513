/*
 * Supplies the fallback answers of DeviceLink's optional calls, tells an interface's kind from its
 * report descriptor, and manages the panel's shared handle. A backend overrides the fallbacks it
 * can better. Opening and releasing for the panel both go through g_deviceHandle, which holds one
 * handle at a time.
 */
#include "device/DeviceLink.h"

#include "device/PedalInput.h"
#include "device/ReportDescriptor.h"

namespace kelvora {

DeviceHandle g_deviceHandle = kNoDevice;

OpenOutcome DeviceLink::TryOpenDevice(std::uint32_t vendorId, std::uint32_t productId)
{
    OpenOutcome outcome;
    outcome.handle = OpenDevice(vendorId, productId);
    outcome.failure = outcome.handle == kNoDevice ? OpenFailure::NotFound : OpenFailure::None;
    return outcome;
}

std::vector<AttachedFootSwitch> DeviceLink::ListFootSwitches() { return {}; }

void DeviceLink::ChooseFootSwitch(std::string_view) {}

std::unique_ptr<PedalInput> DeviceLink::OpenPedalInput(PedalInputError* error)
{
    if (error != nullptr) *error = {PedalInputError::Kind::CannotOpen, "this way to the foot switch cannot read its pedals"};
    return nullptr;
}

bool PedalInputKindOf(const std::vector<std::uint8_t>& descriptor, PedalInputInterface::Kind* kind)
{
    const DescriptorSummary summary = ParseReportDescriptor(descriptor);
    const auto has = [&](std::uint32_t page) {
        for (const InputField& field : summary.inputFields) {
            // A usage can carry its page in the upper 16 bits: 0x00070004 >> 16 gives 7, the
            // keyboard page.
            if (field.usagePage == page || field.usageMinimum >> 16 == page) return true;
        }
        return false;
    };
    // Keyboard is tested first, so an interface with both pages counts as Keyboard; `kind` stays
    // untouched when neither is found.
    if (has(kKeyboardUsagePage)) {
        *kind = PedalInputInterface::Kind::Keyboard;
        return true;
    }
    if (has(kButtonUsagePage)) {
        *kind = PedalInputInterface::Kind::Mouse;
        return true;
    }
    return false;
}
DeviceLockTarget DeviceLink::LockTarget() { return {}; }

DeviceHandle OpenPanelDevice(DeviceLink& link)
{
    // Must precede the assignment below, which overwrites the stored handle; on a first call this
    // passes kNoDevice, which is ignored.
    link.ReleaseDevice(g_deviceHandle);
    g_deviceHandle = link.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    return g_deviceHandle;
}

void ReleasePanelDevice(DeviceLink& link)
{
    link.ReleaseDevice(g_deviceHandle);
    g_deviceHandle = kNoDevice;
}

}  // namespace kelvora
