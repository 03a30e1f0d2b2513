/*
 * Routes calls to one of several emulated foot switches that this object owns. OpenDevice tries
 * them in the order added and records which one gave the handle; later calls with that handle look
 * up the owner and pass their arguments on. Pedal presses, pedal input and the lock carry no
 * handle, so they follow the choice or, without one, the first attached foot switch. Reports are
 * read and written after mutex_ is released, so a waiting read does not hold it.
 */
#include "device/EmulatedFootSwitch.h"

// Several emulated foot switches behind one DeviceLink: each operation goes to the foot switch
// that the choice, or the order they were added in, gives.
namespace kelvora {

EmulatedFootSwitches::EmulatedFootSwitches() = default;
EmulatedFootSwitches::~EmulatedFootSwitches() = default;

// Foot switches are held by unique_ptr, so the returned reference survives growth of the vector.
// The number comes from the size before adding: with two present, the new one is "emulated-3".
EmulatedDeviceLink& EmulatedFootSwitches::Add()
{
    std::lock_guard lock(mutex_);
    const std::string usbPath = "emulated-" + std::to_string(footSwitches_.size() + 1);
    EmulatedDeviceLink& added = *footSwitches_.emplace_back(std::make_unique<EmulatedDeviceLink>(usbPath));
    added.ChooseFootSwitch(choice_);  // a choice made before it came holds for it too
    return added;
}

std::size_t EmulatedFootSwitches::Count() const
{
    std::lock_guard lock(mutex_);
    return footSwitches_.size();
}

// at() throws std::out_of_range for an index that is not there.
EmulatedDeviceLink& EmulatedFootSwitches::At(std::size_t index)
{
    std::lock_guard lock(mutex_);
    return *footSwitches_.at(index);
}

// Takes mutex_ itself, so a caller must not already hold it. The pointer stays usable after the
// lock is gone because foot switches are not removed.
EmulatedDeviceLink* EmulatedFootSwitches::Owner(DeviceHandle handle) const
{
    std::lock_guard lock(mutex_);
    const auto it = owners_.find(handle);
    return it == owners_.end() ? nullptr : it->second;
}

DeviceHandle EmulatedFootSwitches::OpenDevice(std::uint32_t vendorId, std::uint32_t productId)
{
    // Each foot switch knows the choice: one that is not chosen, or is detached, gives no handle
    // and the next is tried.
    std::lock_guard lock(mutex_);
    for (const auto& footSwitch : footSwitches_) {
        const DeviceHandle handle = footSwitch->OpenDevice(vendorId, productId);
        if (handle != kNoDevice) {
            // Without this entry Owner would find nothing, and later calls with the handle would
            // fail.
            owners_[handle] = footSwitch.get();
            return handle;
        }
    }
    return kNoDevice;
}

std::uint16_t EmulatedFootSwitches::GetInputReportLength(DeviceHandle handle)
{
    EmulatedDeviceLink* owner = Owner(handle);
    return owner ? owner->GetInputReportLength(handle) : 0;
}

std::uint16_t EmulatedFootSwitches::GetOutputReportLength(DeviceHandle handle)
{
    EmulatedDeviceLink* owner = Owner(handle);
    return owner ? owner->GetOutputReportLength(handle) : 0;
}

bool EmulatedFootSwitches::WriteReport(DeviceHandle handle, const std::uint8_t* buffer,
                                       std::uint16_t length, std::uint32_t* count)
{
    EmulatedDeviceLink* owner = Owner(handle);
    if (owner == nullptr) {
        // An unknown or released handle reports zero bytes, so the caller does not see a stale
        // count.
        if (count != nullptr) *count = 0;
        return false;
    }
    return owner->WriteReport(handle, buffer, length, count);
}

bool EmulatedFootSwitches::ReadReport(DeviceHandle handle, std::uint8_t* buffer,
                                      std::uint16_t length, std::uint32_t* count)
{
    // Waits in the foot switch's own read, with no lock of ours held.
    EmulatedDeviceLink* owner = Owner(handle);
    if (owner == nullptr) {
        if (count != nullptr) *count = 0;
        return false;
    }
    return owner->ReadReport(handle, buffer, length, count);
}

bool EmulatedFootSwitches::DiscardInput(DeviceHandle handle)
{
    EmulatedDeviceLink* owner = Owner(handle);
    return owner != nullptr && owner->DiscardInput(handle);
}

// Lookup and erase share one lock, and releasing a handle a second time does nothing.
void EmulatedFootSwitches::ReleaseDevice(DeviceHandle handle)
{
    std::lock_guard lock(mutex_);
    const auto it = owners_.find(handle);
    if (it == owners_.end()) return;
    it->second->ReleaseDevice(handle);
    owners_.erase(it);
}

std::vector<AttachedFootSwitch> EmulatedFootSwitches::ListFootSwitches()
{
    std::lock_guard lock(mutex_);
    std::vector<AttachedFootSwitch> list;
    for (const auto& footSwitch : footSwitches_) {
        for (AttachedFootSwitch& entry : footSwitch->ListFootSwitches()) list.push_back(std::move(entry));
    }
    return list;
}

std::unique_ptr<PedalInput> EmulatedFootSwitches::OpenPedalInput(PedalInputError* error)
{
    std::lock_guard lock(mutex_);
    for (const auto& footSwitch : footSwitches_) {
        // Passes null because a refusal here may only mean that this one is not chosen; a single
        // error is made after all have refused.
        if (std::unique_ptr<PedalInput> input = footSwitch->OpenPedalInput(nullptr)) return input;
    }
    if (error != nullptr) *error = NoFootSwitchError(choice_);
    return nullptr;
}

void EmulatedFootSwitches::PressPedal(int pedalNumber)
{
    std::lock_guard lock(mutex_);
    if (EmulatedDeviceLink* used = InUse()) used->PressPedal(pedalNumber);
}

void EmulatedFootSwitches::ReleasePedal(int pedalNumber)
{
    std::lock_guard lock(mutex_);
    if (EmulatedDeviceLink* used = InUse()) used->ReleasePedal(pedalNumber);
}

void EmulatedFootSwitches::ChooseFootSwitch(std::string_view nodeOrUsbPath)
{
    std::lock_guard lock(mutex_);
    choice_ = nodeOrUsbPath;
    // choice_ serves InUse and later additions, while the copies decide which foot switch answers
    // OpenDevice.
    for (const auto& footSwitch : footSwitches_) footSwitch->ChooseFootSwitch(choice_);
}

DeviceLockTarget EmulatedFootSwitches::LockTarget()
{
    std::lock_guard lock(mutex_);
    EmulatedDeviceLink* used = InUse();
    return used != nullptr ? used->LockTarget() : DeviceLockTarget{};
}

// Does not lock mutex_, since its callers hold it and it is not recursive. With two attached,
// neither with a state file, and "emulated-2" chosen, the first fails the comparisons and the
// second is returned.
EmulatedDeviceLink* EmulatedFootSwitches::InUse() const
{
    for (const auto& footSwitch : footSwitches_) {
        const std::vector<AttachedFootSwitch> listed = footSwitch->ListFootSwitches();
        if (listed.empty()) continue;
        if (choice_.empty() || choice_ == listed.front().node || choice_ == listed.front().usbPath) {
            return footSwitch.get();
        }
    }
    return nullptr;
}

}  // namespace kelvora
