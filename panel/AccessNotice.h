#pragma once
// Telling the user that the foot switch is plugged in but this user may not open it: when to
// say so and what to say. No Qt.
#include <functional>
#include <string>
#include <string_view>

#include "device/AccessFix.h"
#include "device/DeviceLink.h"
#include "panel/MessageBoxes.h"

namespace kelvora {

inline constexpr const char* kAccessProblemTitle = "Foot switch not accessible";
// Follows the presence watcher's probes and says when to show the box: once per panel, when
// two probes in a row found the device but were not allowed to open it. A single such probe
// is not enough: on plugging in, the node appears a moment before udev hands it to the user.
class AccessNotice {
public:
    // One probe's result (None: found and opened). True when the box is due now.
    bool Observe(OpenFailure failure);
    bool Given() const { return given_; }

private:
    bool lastNotAllowed_ = false;
    bool given_ = false;
};

// The box: a warning naming the device node, and what to do, which depends on whether the rule
// is installed (`installedRule` its path) or not (empty).
MessageRequest AccessProblemMessage(std::string_view devicePath, std::string_view installedRule);

}  // namespace kelvora
