#pragma once
// The foot switch as a USB gadget. configfs describes a USB device 0C45:7403 whose interfaces are
// HID functions (the boot keyboard first, then the configuration interface); bound to a USB
// device controller (dummy_hcd's "dummy_udc.0" on a test machine, a board's own controller
// elsewhere), the kernel's USB host side enumerates it as it does the real foot switch, through
// usbhid. The gadget side reads and writes the interfaces' reports on /dev/hidgN.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kelvora::vfs {

struct GadgetFunction {
    std::string name;                        // the function's configfs name: hid.NAME
    std::span<const std::uint8_t> descriptor;
    int subclass = 0;                        // 1 with protocol 1 or 2: a boot keyboard or mouse
    int protocol = 0;
    int reportLength = 8;                    // bytes of the longest report, without report id
    bool noOutEndpoint = false;              // output reports come by SET_REPORT on the control pipe
};

class UsbGadget {
public:
    // Builds the gadget `name` under `configfsRoot` (usually /sys/kernel/config/usb_gadget) with
    // `functions` as interfaces 0, 1, ... in that order, binds it to `udc` and opens the
    // functions' /dev/hidgN nodes. Null, with `error` set and nothing left behind, when any step
    // fails.
    static std::unique_ptr<UsbGadget> Create(const std::string& configfsRoot, const std::string& name,
                                             const std::string& udc, const std::vector<GadgetFunction>& functions,
                                             std::string* error);
    // Unbinds the gadget and removes what Create made.
    ~UsbGadget();
    UsbGadget(const UsbGadget&) = delete;
    UsbGadget& operator=(const UsbGadget&) = delete;

    // The open /dev/hidgN of function `index` (nonblocking).
    int Fd(std::size_t index) const { return fds_.at(index); }
    const std::string& Node(std::size_t index) const { return nodes_.at(index); }

    // Takes the device off the bus, as pulling its cable does. False, with `error`, on failure.
    bool Unbind(std::string* error);

private:
    UsbGadget() = default;
    void Remove();

    std::string root_;                  // the gadget's configfs folder
    std::vector<std::string> created_;  // folders and links made, in order
    std::vector<int> fds_;
    std::vector<std::string> nodes_;
    bool bound_ = false;
};

// The /dev node of a character device from its "MAJOR:MINOR" (as configfs' `dev` shows it),
// found through /sys/dev/char; empty when there is none.
std::string CharDeviceNode(const std::string& majorMinor);

}  // namespace kelvora::vfs
