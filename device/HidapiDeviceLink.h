#pragma once
// The DeviceLink for the real foot switch, through hidapi's hidraw backend.
//
// The system side (enumeration, the report descriptor from sysfs, access rights, opening) sits
// behind HidSystem so that tests can present devices that are not there. The choice of interface
// and the report lengths are pure functions over what HidSystem reports.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceLink.h"
#include "device/ReportDescriptor.h"

namespace kelvora {

// One HID interface of the device, as enumeration shows it.
struct HidInterfaceInfo {
    std::string path;             // the device node, e.g. /dev/hidraw3
    int interfaceNumber = -1;
    std::uint16_t usagePage = 0;  // as enumeration reports it; 0 when unknown
};

// An open HID interface. Destroying it closes it.
class HidConnection {
public:
    virtual ~HidConnection() = default;
    // Bytes written, or -1 on error.
    virtual int Write(const std::uint8_t* data, std::size_t length) = 0;
    // Bytes read, 0 when nothing came within `timeoutMs`, -1 on error.
    virtual int Read(std::uint8_t* data, std::size_t length, int timeoutMs) = 0;
};

class HidSystem {
public:
    virtual ~HidSystem() = default;
    virtual std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId,
                                                    std::uint16_t productId) = 0;
    // The interface's report descriptor, or nullopt when it cannot be read.
    virtual std::optional<std::vector<std::uint8_t>> ReportDescriptor(const std::string& path) = 0;
    // 0 when this user may read and write `path`; otherwise the errno of the check.
    virtual int AccessError(const std::string& path) = 0;
    // Null when the interface could not be opened.
    virtual std::unique_ptr<HidConnection> Open(const std::string& path) = 0;
    // Where the USB device that `path` belongs to is plugged in, bus-port as the kernel names it
    // ("1-2", "1-2.3"); every interface of one USB device gives the same answer. Empty when it is
    // unknown or the node is not on USB (a uhid device).
    virtual std::string UsbPath(const std::string& path);
    // The kernel's physical path of the HID device behind `path` (HID_PHYS in its uevent, e.g.
    // "usb-0000:00:14.0-2/input1"); empty when it is unknown or the device has none. Interfaces
    // without a USB path are grouped by it.
    virtual std::string PhysicalPath(const std::string& path);
};

// The real system: hidapi for enumeration and transfers, sysfs for descriptors and USB paths,
// access(2).
std::unique_ptr<HidSystem> MakeHidapiSystem();

// The USB path in a HID device's resolved sysfs folder, e.g. "1-2.3" in
// /sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.1/0003:0C45:7403.0004: the name of
// the USB interface folder above the HID device, without its ":configuration.interface".
// Empty when the folder above is no USB interface.
std::string UsbPathFromSysfsDevice(const std::string& resolvedDevicePath);

// The value of `key` in a sysfs uevent file ("KEY=value" lines); empty when the key is absent.
std::string UeventValue(std::string_view uevent, std::string_view key);

// The device part of a HID physical path: without the "/inputN" that names one interface
// ("usb-0000:00:14.0-2" of "usb-0000:00:14.0-2/input1"); a path without it stays whole. The
// interfaces of one device share it, when the driver that made them gives it.
std::string DeviceOfPhysicalPath(std::string_view physicalPath);

// Orders texts with their runs of digits compared as numbers: "1-2" before "1-10",
// "/dev/hidraw9" before "/dev/hidraw10".
bool NaturalLess(const std::string& a, const std::string& b);

struct HidCandidate {
    HidInterfaceInfo info;
    std::optional<DescriptorSummary> descriptor;  // nullopt when it could not be read
};

// The interface to talk to: the first whose descriptor has 8-byte input and output reports; else
// the first under a vendor-defined usage page; else the first. nullopt for no candidates.
std::optional<std::size_t> ChooseInterface(const std::vector<HidCandidate>& candidates);

// Report lengths including the report id byte, never more than kReportSize. Without a usable
// descriptor both are kReportSize.
struct ReportLengths {
    std::uint16_t input = kReportSize;
    std::uint16_t output = kReportSize;
    bool operator==(const ReportLengths&) const = default;
};
ReportLengths LengthsFromDescriptor(const std::optional<DescriptorSummary>& descriptor);

// Puts a report as hidraw delivered it into the program's form (byte 0 the report id, then the
// data): without numbered reports hidraw leaves the id out, so byte 0 becomes 0 and the data
// moves up by one. Missing bytes are 0. Writes min(outLength, kReportSize) bytes and returns that.
std::size_t PlaceInputReport(std::span<const std::uint8_t> raw, bool numberedReports,
                             std::uint8_t* out, std::size_t outLength);

class HidapiDeviceLink final : public DeviceLink {
public:
    HidapiDeviceLink();
    explicit HidapiDeviceLink(std::unique_ptr<HidSystem> system);
    ~HidapiDeviceLink() override;

    DeviceHandle OpenDevice(std::uint32_t vendorId, std::uint32_t productId) override;
    OpenOutcome TryOpenDevice(std::uint32_t vendorId, std::uint32_t productId) override;
    std::uint16_t GetInputReportLength(DeviceHandle handle) override;
    std::uint16_t GetOutputReportLength(DeviceHandle handle) override;
    bool WriteReport(DeviceHandle handle, const std::uint8_t* buffer, std::uint16_t length,
                     std::uint32_t* count) override;
    bool ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length,
                    std::uint32_t* count) override;
    bool DiscardInput(DeviceHandle handle) override;
    void ReleaseDevice(DeviceHandle handle) override;
    // One entry per device (its interfaces together), ordered by USB path, then node. The
    // interfaces of a USB device go together by USB path; those off USB (uhid) by the device
    // part of their physical path, and when they have none, all of them as one.
    std::vector<AttachedFootSwitch> ListFootSwitches() override;
    void ChooseFootSwitch(std::string_view nodeOrUsbPath) override;
    // The keyboard and mouse interfaces of the chosen foot switch (or the first), by hidraw.
    std::unique_ptr<PedalInput> OpenPedalInput(PedalInputError* error) override;
    // The device node of the chosen (or first) foot switch's configuration interface, locked
    // itself, so that every program and every user that may open it sees the same lock.
    DeviceLockTarget LockTarget() override;

    // A read waits this long in all; it is cut into slices so that other threads' calls (the
    // presence watcher's probes) are not held up for the whole wait.
    static constexpr int kReadSliceMs = 100;

private:
    struct OpenInterface {
        std::unique_ptr<HidConnection> connection;
        ReportLengths lengths;
        bool numberedReports = false;
    };
    OpenInterface* Find(DeviceHandle handle);  // caller holds the mutex
    // Every foot switch with the interface to talk to, in listing order. Caller holds the mutex.
    struct FoundFootSwitch {
        std::string usbPath;
        HidCandidate configInterface;  // the interface ChooseInterface picks
        std::vector<HidCandidate> otherInterfaces;
    };
    // The chosen foot switch among those found, or null. Caller holds the mutex.
    const FoundFootSwitch* Chosen(const std::vector<FoundFootSwitch>& found) const;
    std::vector<FoundFootSwitch> FindFootSwitches(std::uint16_t vendorId, std::uint16_t productId);
    bool IsChosen(const FoundFootSwitch& found) const;  // caller holds the mutex

    std::unique_ptr<HidSystem> system_;
    std::string choice_;  // node or USB path given to ChooseFootSwitch; empty: the first
    std::map<DeviceHandle, OpenInterface> open_;
    DeviceHandle nextHandle_ = 1;
};

}  // namespace kelvora
