#include "device/DeviceLink.h"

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

DeviceLockTarget DeviceLink::LockTarget() { return {}; }

DeviceHandle OpenPanelDevice(DeviceLink& link)
{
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
