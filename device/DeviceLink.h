#pragma once
// DeviceLink: the only way to the foot switch, the same for every backend (the hidapi backend for
// real hardware, the emulated foot switch, the tracing wrapper): open, the two report lengths,
// write, read and release a handle, and, with defaults for backends that cannot do more, an open
// that tells why it failed, a listing of the attached foot switches and a choice among them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

inline constexpr std::uint32_t DEVICE_VENDOR_ID = 0x0C45;
inline constexpr std::uint32_t DEVICE_PRODUCT_ID = 0x7403;

// A report as the program sees it: byte 0 the report id (always 0), bytes 1..8 the payload.
inline constexpr std::size_t kReportSize = 9;
using OutputReport = std::array<std::uint8_t, kReportSize>;

using DeviceHandle = std::int32_t;
inline constexpr DeviceHandle kNoDevice = -1;

// How long a read waits for the foot switch's next input report, on every link.
inline constexpr int kReadTimeoutMs = 1000;

// Why an open gave no handle.
enum class OpenFailure {
    None,        // the open succeeded (or none was tried)
    NotFound,    // no such device is connected
    NotAllowed,  // it is connected, but this user may not open it
};

// One open and, when it failed, why. Belongs to that one call alone.
struct OpenOutcome {
    DeviceHandle handle = kNoDevice;
    OpenFailure failure = OpenFailure::NotFound;
    std::string devicePath;  // with NotAllowed: the device node this user may not open

    bool operator==(const OpenOutcome&) const = default;
};

// One attached foot switch, as a listing shows it.
struct AttachedFootSwitch {
    std::string node;     // its device node (/dev/hidrawN of the configuration interface), or the
                          // emulated foot switch's name
    std::string usbPath;  // where it is plugged in, bus-port as the kernel names it ("1-2.3");
                          // empty when unknown
    OpenFailure access = OpenFailure::None;  // None: this user may open it; NotAllowed: may not

    bool operator==(const AttachedFootSwitch&) const = default;
};

class PedalInput;
class PedalPresser;
struct PedalInputError;
// What stands for one foot switch when several programs take turns with it (DeviceLock).
struct DeviceLockTarget {
    std::string lockFile;  // the file every program locks for this foot switch; empty: the
                           // foot switch lives in this process, and a lock within it suffices
    std::string name;      // how messages name the foot switch (its node, as a listing shows it)

    bool operator==(const DeviceLockTarget&) const = default;
};

class DeviceLink {
public:
    virtual ~DeviceLink() = default;

    // A new handle, or kNoDevice when no such device can be opened. May be called any number of
    // times, also while earlier handles are open.
    virtual DeviceHandle OpenDevice(std::uint32_t vendorId, std::uint32_t productId) = 0;
    // Report lengths including the report id byte; never more than kReportSize.
    virtual std::uint16_t GetInputReportLength(DeviceHandle handle) = 0;
    virtual std::uint16_t GetOutputReportLength(DeviceHandle handle) = 0;
    // True when the whole report was written. `count` receives the bytes moved (may be null).
    virtual bool WriteReport(DeviceHandle handle, const std::uint8_t* buffer, std::uint16_t length,
                             std::uint32_t* count) = 0;
    // True when a report was read into `buffer` (byte 0 the report id). Waits a bounded time.
    // `count` receives the report's length, report id included: more than `length` for a report
    // longer than the buffer, of which only `length` bytes were placed.
    virtual bool ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length,
                            std::uint32_t* count) = 0;
    // Drops every input report that has come on this handle and was not read yet, without
    // waiting for more. True when there was any.
    virtual bool DiscardInput(DeviceHandle handle) = 0;
    // Releases a handle. Unknown handles and kNoDevice are ignored.
    virtual void ReleaseDevice(DeviceHandle handle) = 0;

    // OpenDevice that also tells why it failed. The answer is this call's own, so a thread may
    // rely on it while other threads open the device too. Backends that cannot tell a device
    // they may not open from a missing one report every failure as NotFound.
    virtual OpenOutcome TryOpenDevice(std::uint32_t vendorId, std::uint32_t productId);

    // Every attached foot switch, the one that OpenDevice uses without a choice first. Backends
    // that cannot tell return an empty list.
    virtual std::vector<AttachedFootSwitch> ListFootSwitches();
    // From now on OpenDevice (and TryOpenDevice) open only the foot switch whose node or USB path
    // is `nodeOrUsbPath`, and find nothing while it is not attached. An empty text undoes the
    // choice: the first attached foot switch is used again.
    virtual void ChooseFootSwitch(std::string_view nodeOrUsbPath);

    // Opens the keyboard and mouse interfaces of the foot switch OpenDevice would open, to read
    // what its pedals send. Null, with `error` set, when it is not attached, may not be opened or
    // has no such interface, or the backend cannot read them.
    virtual std::unique_ptr<PedalInput> OpenPedalInput(PedalInputError* error);
    // The lock of the foot switch that OpenDevice would open now. Backends whose foot switch no
    // other program can reach give an empty lock file.
    virtual DeviceLockTarget LockTarget();
    // The pedals of a foot switch this program plays itself, to press them on request; null for
    // a foot switch pressed by a foot (every backend of real hardware).
    virtual PedalPresser* PressablePedals() { return nullptr; }
};

// The handle of the panel's own operations (the writers, the read-back, the presence checks),
// used on the panel's thread only. kNoDevice means absent.
extern DeviceHandle g_deviceHandle;

// Opens the foot switch for the panel's operations: releases the handle stored before, opens the
// device anew and stores the result in g_deviceHandle, which it returns.
DeviceHandle OpenPanelDevice(DeviceLink& link);

// Releases g_deviceHandle and sets it to kNoDevice (when the panel closes).
void ReleasePanelDevice(DeviceLink& link);

}  // namespace kelvora
