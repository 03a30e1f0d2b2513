#pragma once
// The OK button: writing the panel's configuration into the foot switch.
#include <memory>
#include <string>

#include "device/DeviceLock.h"
#include "panel/PanelServices.h"
#include "panel/PedalSettings.h"
#include "panel/PedalSlot.h"
#include "protocol/Configuration.h"

namespace kelvora {

// Takes the foot switch's lock for one transfer sequence; while another program holds it the
// status line says so. Null, with `error`, when it stayed taken.
std::unique_ptr<DeviceLock> TakePanelLock(PanelServices& services, std::string* error);
// TakePanelLock for OK and Return: when the lock stays taken, a box says why and asks whether to
// try again, as often as the user answers Yes. Null when the user gives up.
std::unique_ptr<DeviceLock> TakePanelLockOrAsk(PanelServices& services);

// Writes LEFT, MIDDLE and RIGHT under the foot switch's lock, showing each failure where it
// happens, then checks that the device is still there and tells the user. A refused pedal
// leaves the foot switch untouched.
void OnCommit(PanelServices& services);

}  // namespace kelvora
