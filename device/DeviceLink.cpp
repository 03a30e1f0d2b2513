#include "device/DeviceLink.h"

namespace kelvora {

DeviceHandle g_deviceHandle = kNoDevice;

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
