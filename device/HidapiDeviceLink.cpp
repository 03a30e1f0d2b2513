/*
 * Talks to foot switches through hidapi and sysfs. Enumeration gives single interfaces, so
 * FindFootSwitches groups them by device, picks the one to configure through and keeps the rest as
 * possible keyboard and mouse inputs. TryOpenDevice opens the picked interface and stores it under
 * a handle that reads, writes and releases look up; OpenPedalInput opens the others, which are
 * read apart from any handle. The device operations lock one process-wide mutex, and the private
 * helpers expect it to be held already.
 */
#include "device/HidapiDeviceLink.h"

#include <hidapi.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <string_view>
#include <thread>

#include "device/PedalInput.h"
#include "support/SafeFile.h"

namespace kelvora {
namespace {

// A sysfs uevent file is a few hundred bytes; a page at the most.
constexpr std::size_t kMaxUeventBytes = 4096;

// hidapi is not thread-safe, and the panel's thread and the presence watcher both come here:
// every call into the system, and all backend state, is guarded by this one mutex.
std::mutex& HidapiMutex()
{
    // A function-local static is created on first use, even when threads race for it. Locking a
    // std::mutex twice on one thread is undefined, so a helper called under it must not lock
    // again.
    static std::mutex mutex;
    return mutex;
}

// The kernel refuses descriptors larger than this.
constexpr std::size_t kMaxDescriptorBytes = 4096;
// Large enough for any full-speed report with its id.
constexpr std::size_t kRawReportBytes = 65;
constexpr std::size_t kFootSwitchReportBytes = 8;

// A report of the foot switch's shape: 8 bytes in and 8 bytes out.
bool IsFootSwitchReport(const ReportSizes& report)
{
    // Both directions must match: a keyboard interface with 8 bytes in but 1 byte out for its
    // lights does not pass.
    return report.inputBytes == kFootSwitchReportBytes && report.outputBytes == kFootSwitchReportBytes;
}

bool HasFootSwitchReports(const DescriptorSummary& descriptor)
{
    return std::any_of(descriptor.reports.begin(), descriptor.reports.end(), IsFootSwitchReport);
}

// The page from the descriptor wins; a missing descriptor or a page of 0 falls back to the page
// that enumeration gave.
bool IsVendorDefined(const HidCandidate& candidate)
{
    const std::uint32_t page =
        candidate.descriptor && candidate.descriptor->topUsagePage != 0
            ? candidate.descriptor->topUsagePage
            : candidate.info.usagePage;
    return page >= kVendorUsagePageFirst;
}

// The extra byte is the report id in front of the data: 8 data bytes give 9. Larger reports are
// capped at kReportSize, which also keeps the narrowing cast in range.
std::uint16_t WithReportId(std::size_t dataBytes)
{
    if (dataBytes == 0) return kReportSize;  // the descriptor says nothing useful
    return static_cast<std::uint16_t>(std::min(dataBytes + 1, kReportSize));
}

bool IsPermissionError(int error)
{
    return error == EACCES || error == EPERM;
}

// How many numbers `text` is when it is numbers joined by dots ("1.4.2": 3); 0 when it is not.
std::size_t DottedNumbers(std::string_view text)
{
    std::size_t numbers = 0;
    bool inNumber = false;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) != 0) {
            if (!inNumber) ++numbers;
            inNumber = true;
        } else if (c == '.' && inNumber) {
            // A dot is accepted only straight after a digit, so ".1" and "1..2" give 0; the final
            // check refuses "1." in the same way.
            inNumber = false;
        } else {
            return 0;
        }
    }
    return inNumber ? numbers : 0;
}

// "hidraw3" from "/dev/hidraw3"; empty for names that would lead out of the sysfs folder.
std::string HidrawName(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    std::string node = slash == std::string::npos ? path : path.substr(slash + 1);
    if (node == "." || node == "..") node.clear();
    return node;
}

// Owns the hidapi handle and closes it in the destructor, so copying is deleted: two owners would
// close it twice. Write and Read do not lock; their callers hold HidapiMutex.
class HidapiConnection final : public HidConnection {
public:
    explicit HidapiConnection(hid_device* device) : device_(device) {}
    ~HidapiConnection() override { hid_close(device_); }
    HidapiConnection(const HidapiConnection&) = delete;
    HidapiConnection& operator=(const HidapiConnection&) = delete;

    int Write(const std::uint8_t* data, std::size_t length) override
    {
        return hid_write(device_, data, length);
    }
    int Read(std::uint8_t* data, std::size_t length, int timeoutMs) override
    {
        return hid_read_timeout(device_, data, length, timeoutMs);
    }

private:
    hid_device* device_;
};

class HidapiSystem final : public HidSystem {
public:
    HidapiSystem() { initialised_ = InitialiseOnce(); }

    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId,
                                            std::uint16_t productId) override
    {
        std::vector<HidInterfaceInfo> found;
        if (!initialised_) return found;
        hid_device_info* list = hid_enumerate(vendorId, productId);
        for (const hid_device_info* info = list; info != nullptr; info = info->next) {
            if (info->path == nullptr) continue;
            found.push_back(HidInterfaceInfo{info->path, info->interface_number, info->usage_page});
        }
        hid_free_enumeration(list);
        return found;
    }

    // hidapi 0.13 has no call for the descriptor; the hidraw node's sysfs folder holds it.
    std::optional<std::vector<std::uint8_t>> ReportDescriptor(const std::string& path) override
    {
        const std::string node = HidrawName(path);
        if (node.empty()) return std::nullopt;
        std::ifstream file("/sys/class/hidraw/" + node + "/device/report_descriptor",
                           std::ios::binary);
        if (!file) return std::nullopt;
        std::vector<std::uint8_t> bytes(kMaxDescriptorBytes);
        file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // A descriptor shorter than the buffer sets eof and fail but not bad, so only a real read
        // error is refused, and gcount gives the true size.
        if (file.bad()) return std::nullopt;
        bytes.resize(static_cast<std::size_t>(file.gcount()));
        return bytes;
    }

    std::string UsbPath(const std::string& path) override
    {
        const std::string node = HidrawName(path);
        if (node.empty()) return {};
        std::error_code error;
        // The device entry is a symbolic link; only its resolved path shows the USB interface
        // folder above it, which the parser needs.
        const std::filesystem::path device =
            std::filesystem::canonical("/sys/class/hidraw/" + node + "/device", error);
        return error ? std::string() : UsbPathFromSysfsDevice(device.string());
    }

    std::string PhysicalPath(const std::string& path) override
    {
        const std::string node = HidrawName(path);
        if (node.empty()) return {};
        std::string uevent, error;
        if (!ReadSmallFile("/sys/class/hidraw/" + node + "/device/uevent", kMaxUeventBytes, &uevent, &error)) return {};
        return UeventValue(uevent, "HID_PHYS");
    }

    int AccessError(const std::string& path) override
    {
        // Asks for both rights because a foot switch is both read and written. errno is read
        // straight after the call, before anything else can change it.
        return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
    }

    std::unique_ptr<HidConnection> Open(const std::string& path) override
    {
        if (!initialised_) return nullptr;
        hid_device* device = hid_open_path(path.c_str());
        if (device == nullptr) return nullptr;
        return std::make_unique<HidapiConnection>(device);
    }

private:
    static bool InitialiseOnce()
    {
        // Static, so hid_init runs once per process and later objects share its result, including
        // a failure.
        static const bool ok = hid_init() == 0;
        return ok;
    }

    bool initialised_ = false;
};

}  // namespace

std::string HidSystem::UsbPath(const std::string&) { return {}; }
std::string HidSystem::PhysicalPath(const std::string&) { return {}; }

std::unique_ptr<HidSystem> MakeHidapiSystem()
{
    std::lock_guard lock(HidapiMutex());
    return std::make_unique<HidapiSystem>();
}

// Works on the name of the folder above the HID device. For a path ending in "/1-2.3:1.0/x" that
// is "1-2.3:1.0", which splits into bus "1", ports "2.3" and "1.0" for configuration and
// interface, and the result is "1-2.3". A name of another shape gives an empty string.
std::string UsbPathFromSysfsDevice(const std::string& resolvedDevicePath)
{
    std::string device = resolvedDevicePath;
    while (device.size() > 1 && device.back() == '/') device.pop_back();
    // bus-port[.port...]:configuration.interface, e.g. "1-2.3:1.0"
    const std::string above = std::filesystem::path(device).parent_path().filename().string();
    const std::string::size_type colon = above.find(':');
    const std::string::size_type dash = above.find('-');
    // A dash after the colon is refused because the length colon - dash - 1 below would wrap
    // around.
    if (colon == std::string::npos || dash == std::string::npos || dash > colon) return {};
    const std::string_view text(above);
    const std::string_view bus = text.substr(0, dash);
    const std::string_view ports = text.substr(dash + 1, colon - dash - 1);
    const std::string_view configurationAndInterface = text.substr(colon + 1);
    const bool usbInterface = DottedNumbers(bus) == 1 && DottedNumbers(ports) >= 1 &&
                              DottedNumbers(configurationAndInterface) == 2;
    return usbInterface ? above.substr(0, colon) : std::string();
}

// Returns the value of the first line made of key, '=' and value, so a key that is only the start
// of a longer name does not match. An empty value and a missing key both give an empty string.
std::string UeventValue(std::string_view uevent, std::string_view key)
{
    while (!uevent.empty()) {
        const std::string_view::size_type end = uevent.find('\n');
        const std::string_view line = uevent.substr(0, end);
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
            return std::string(line.substr(key.size() + 1));
        }
        if (end == std::string_view::npos) break;
        uevent.remove_prefix(end + 1);
    }
    return {};
}

// Interfaces of one device share the physical path up to "/input" and a number: "usb-1/input0" and
// "usb-1/input1" both give "usb-1". Any other path is returned whole, including one that ends in
// plain "/input".
std::string DeviceOfPhysicalPath(std::string_view physicalPath)
{
    constexpr std::string_view kInterface = "/input";
    const std::string_view::size_type slash = physicalPath.rfind('/');
    if (slash != std::string_view::npos) {
        const std::string_view last = physicalPath.substr(slash);
        // std::min keeps substr from throwing when the last part is shorter than "/input".
        const std::string_view number = last.substr(std::min(last.size(), kInterface.size()));
        const bool isInterface = last.starts_with(kInterface) && !number.empty() &&
                                 std::all_of(number.begin(), number.end(), [](char c) {
                                     return std::isdigit(static_cast<unsigned char>(c)) != 0;
                                 });
        if (isInterface) return std::string(physicalPath.substr(0, slash));
    }
    return std::string(physicalPath);
}

// Compares runs of digits by value and everything else by character, so "1-2" comes before "1-10".
// It must stay a strict ordering because std::sort is called with it.
bool NaturalLess(const std::string& a, const std::string& b)
{
    const auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t iEnd = i;
            std::size_t jEnd = j;
            while (iEnd < a.size() && isDigit(a[iEnd])) ++iEnd;
            while (jEnd < b.size() && isDigit(b[jEnd])) ++jEnd;
            while (i + 1 < iEnd && a[i] == '0') ++i;  // leading zeros do not make a number larger
            while (j + 1 < jEnd && b[j] == '0') ++j;
            const std::string_view x(a.data() + i, iEnd - i);
            const std::string_view y(b.data() + j, jEnd - j);
            // With leading zeros gone the longer run is the larger number, and runs of equal
            // length compare as text. No run is converted to an integer, so a long one cannot
            // overflow.
            if (x.size() != y.size()) return x.size() < y.size();
            if (x != y) return x < y;
            i = iEnd;
            j = jEnd;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    if (i != a.size() || j != b.size()) return i == a.size();  // a prefix comes first
    return a < b;  // equal as numbers ("01" and "1"): plain order keeps the ordering strict
}

// Tries the strongest sign first: an interface with a report of 8 bytes each way, then one on a
// vendor-defined page, then simply the first. Each pass takes the earliest match, so enumeration
// order breaks ties. Only an empty list gives nullopt.
std::optional<std::size_t> ChooseInterface(const std::vector<HidCandidate>& candidates)
{
    if (candidates.empty()) return std::nullopt;
    const auto pick = [&](auto&& wanted) -> std::optional<std::size_t> {
        const auto it = std::find_if(candidates.begin(), candidates.end(), wanted);
        if (it == candidates.end()) return std::nullopt;
        return static_cast<std::size_t>(std::distance(candidates.begin(), it));
    };
    if (auto i = pick([](const HidCandidate& c) {
            return c.descriptor && HasFootSwitchReports(*c.descriptor);
        })) {
        return i;
    }
    if (auto i = pick(IsVendorDefined)) return i;
    return 0;
}

// Without a usable descriptor the default ReportLengths apply. A report of 8 bytes each way gives
// 9 and 9 even if others are larger. Otherwise the input and output maxima are taken separately
// and may come from different reports: 4 in, 2 out and 1 in, 6 out together give 5 and 7.
ReportLengths LengthsFromDescriptor(const std::optional<DescriptorSummary>& descriptor)
{
    if (!descriptor || descriptor->reports.empty()) return {};
    std::size_t input = 0;
    std::size_t output = 0;
    const auto footSwitch =
        std::find_if(descriptor->reports.begin(), descriptor->reports.end(), IsFootSwitchReport);
    if (footSwitch != descriptor->reports.end()) {
        input = footSwitch->inputBytes;
        output = footSwitch->outputBytes;
    } else {
        for (const ReportSizes& r : descriptor->reports) {
            input = std::max(input, r.inputBytes);
            output = std::max(output, r.outputBytes);
        }
    }
    return ReportLengths{WithReportId(input), WithReportId(output)};
}

// Puts a raw report into the layout callers expect, with the report id in byte 0. hidapi leaves
// the id out when reports are unnumbered, so 8 raw bytes land in bytes 1 to 8 and byte 0 stays 0;
// numbered reports already begin with their id. Excess bytes are dropped and missing ones stay
// zero, so 3 raw bytes with room for 9 still place 9.
std::size_t PlaceInputReport(std::span<const std::uint8_t> raw, bool numberedReports,
                             std::uint8_t* out, std::size_t outLength)
{
    OutputReport report{};
    const std::size_t offset = numberedReports ? 0 : 1;
    const std::size_t copied = std::min(raw.size(), report.size() - offset);
    std::copy_n(raw.begin(), copied, report.begin() + static_cast<std::ptrdiff_t>(offset));
    const std::size_t placed = std::min(outLength, report.size());
    if (out != nullptr) std::copy_n(report.begin(), placed, out);
    return out != nullptr ? placed : 0;
}

HidapiDeviceLink::HidapiDeviceLink() : HidapiDeviceLink(MakeHidapiSystem()) {}

HidapiDeviceLink::HidapiDeviceLink(std::unique_ptr<HidSystem> system) : system_(std::move(system))
{
}

HidapiDeviceLink::~HidapiDeviceLink()
{
    std::lock_guard lock(HidapiMutex());
    open_.clear();  // closes every interface while hidapi calls are serialised
    system_.reset();
}

bool HidapiDeviceLink::IsChosen(const FoundFootSwitch& found) const
{
    return choice_.empty() || found.configInterface.info.path == choice_ ||
           (!found.usbPath.empty() && found.usbPath == choice_);
}

// The pointer is valid only while the caller holds HidapiMutex, since a release on another thread
// erases the entry.
HidapiDeviceLink::OpenInterface* HidapiDeviceLink::Find(DeviceHandle handle)
{
    const auto it = open_.find(handle);
    return it == open_.end() ? nullptr : &it->second;
}

DeviceHandle HidapiDeviceLink::OpenDevice(std::uint32_t vendorId, std::uint32_t productId)
{
    return TryOpenDevice(vendorId, productId).handle;
}

// Turns enumerated interfaces into whole foot switches: one result per device, with its chosen
// interface and the others. The caller holds HidapiMutex. Sorting by USB path and then by node
// makes the order independent of enumeration, so without a choice the same foot switch comes first
// while the ports in use stay the same.
std::vector<HidapiDeviceLink::FoundFootSwitch> HidapiDeviceLink::FindFootSwitches(
    std::uint16_t vendorId, std::uint16_t productId)
{
    // The interfaces of one device, in enumeration order, by USB path and, off USB, by the
    // device part of the physical path.
    using DeviceKey = std::pair<std::string, std::string>;
    std::map<DeviceKey, std::vector<HidCandidate>> byDevice;
    for (HidInterfaceInfo& info : system_->Enumerate(vendorId, productId)) {
        HidCandidate candidate{std::move(info), std::nullopt};
        if (auto bytes = system_->ReportDescriptor(candidate.info.path)) {
            candidate.descriptor = ParseReportDescriptor(*bytes);
        }
        DeviceKey key{system_->UsbPath(candidate.info.path), std::string()};
        // The two halves of the key keep the kinds of path apart: a USB device has ("1-2", ""),
        // any other has an empty first half.
        if (key.first.empty()) key.second = DeviceOfPhysicalPath(system_->PhysicalPath(candidate.info.path));
        byDevice[std::move(key)].push_back(std::move(candidate));
    }
    std::vector<FoundFootSwitch> found;
    for (auto& [key, candidates] : byDevice) {
        if (const std::optional<std::size_t> chosen = ChooseInterface(candidates)) {
            // The chosen candidate is moved out here, so the loop below must skip its index.
            FoundFootSwitch footSwitch{key.first, std::move(candidates[*chosen]), {}};
            for (std::size_t i = 0; i < candidates.size(); ++i) {
                if (i != *chosen) footSwitch.otherInterfaces.push_back(std::move(candidates[i]));
            }
            found.push_back(std::move(footSwitch));
        }
    }
    std::sort(found.begin(), found.end(), [](const FoundFootSwitch& a, const FoundFootSwitch& b) {
        if (a.usbPath != b.usbPath) return NaturalLess(a.usbPath, b.usbPath);
        return NaturalLess(a.configInterface.info.path, b.configInterface.info.path);
    });
    return found;
}

// A node this user may not open is still listed, marked NotAllowed, so that it can be told from
// one that is not there. Other access errors are not marked.
std::vector<AttachedFootSwitch> HidapiDeviceLink::ListFootSwitches()
{
    std::lock_guard lock(HidapiMutex());
    std::vector<AttachedFootSwitch> list;
    for (const FoundFootSwitch& found : FindFootSwitches(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID)) {
        const std::string& node = found.configInterface.info.path;
        list.push_back(AttachedFootSwitch{
            node, found.usbPath,
            IsPermissionError(system_->AccessError(node)) ? OpenFailure::NotAllowed : OpenFailure::None});
    }
    return list;
}

// Returns a pointer into found, so that vector must outlive its use. Null means that no foot
// switch fits the choice.
const HidapiDeviceLink::FoundFootSwitch* HidapiDeviceLink::Chosen(const std::vector<FoundFootSwitch>& found) const
{
    const auto chosen = std::find_if(found.begin(), found.end(), [&](const FoundFootSwitch& f) { return IsChosen(f); });
    return chosen == found.end() ? nullptr : &*chosen;
}

namespace {

// The keyboard and mouse interfaces of one foot switch, read in turn in short slices.
class HidapiPedalInput final : public PedalInput {
public:
    // The pause between rounds of polling. The mutex is free during it, so that other users of
    // hidapi get a turn.
    static constexpr int kSliceMs = 10;

    // Both vectors grow together, so one index means the same interface in each; Read hands that
    // index back through which.
    void Add(PedalInputInterface interface, std::unique_ptr<HidConnection> connection)
    {
        interfaces_.push_back(std::move(interface));
        connections_.push_back(std::move(connection));
    }
    const std::vector<PedalInputInterface>& Interfaces() const override { return interfaces_; }

    int Read(std::size_t& which, std::vector<std::uint8_t>& bytes, int timeoutMs) override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::array<std::uint8_t, 64> buffer{};
        // Every connection is polled once even with a timeout of 0. The deadline is checked only
        // after the pause, so a call can last about a slice longer than asked.
        do {
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                // next_ equals the size after the last interface was served; the remainder wraps
                // it to 0.
                const std::size_t at = (next_ + i) % connections_.size();
                int got = 0;
                {
                    std::lock_guard lock(HidapiMutex());
                    got = connections_[at]->Read(buffer.data(), buffer.size(), 0);
                }
                if (got < 0) return -1;
                if (got > 0) {
                    which = at;
                    bytes.assign(buffer.begin(), buffer.begin() + got);
                    next_ = at + 1;  // the other interface first next time
                    return 1;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
        } while (std::chrono::steady_clock::now() < deadline);
        return 0;
    }

private:
    std::vector<PedalInputInterface> interfaces_;
    std::vector<std::unique_ptr<HidConnection>> connections_;
    std::size_t next_ = 0;
};

}  // namespace

// Opens those interfaces not picked for configuration whose descriptor is a keyboard's or a
// mouse's, and passes over the rest. It is all or nothing: if one of them cannot be opened, the
// input built so far is destroyed and its connections close with it. The error is written only on
// failure.
std::unique_ptr<PedalInput> HidapiDeviceLink::OpenPedalInput(PedalInputError* error)
{
    std::lock_guard lock(HidapiMutex());
    const std::vector<FoundFootSwitch> found = FindFootSwitches(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    const FoundFootSwitch* chosen = Chosen(found);
    if (chosen == nullptr) {
        *error = NoFootSwitchError(choice_);
        return nullptr;
    }
    auto input = std::make_unique<HidapiPedalInput>();
    for (const HidCandidate& candidate : chosen->otherInterfaces) {
        const std::optional<std::vector<std::uint8_t>> descriptor = system_->ReportDescriptor(candidate.info.path);
        PedalInputInterface::Kind kind;
        if (!descriptor || !PedalInputKindOf(*descriptor, &kind)) continue;
        std::unique_ptr<HidConnection> connection = system_->Open(candidate.info.path);
        if (!connection) {
            const int problem = system_->AccessError(candidate.info.path);
            *error = {PedalInputError::Kind::CannotOpen,
                      "cannot open " + candidate.info.path +
                          (IsPermissionError(problem) ? std::string(": this user may not read it") : std::string())};
            return nullptr;
        }
        input->Add(PedalInputInterface{kind, *descriptor, candidate.info.path}, std::move(connection));
    }
    if (input->Interfaces().empty()) {
        *error = {PedalInputError::Kind::CannotOpen,
                  "the foot switch at " + chosen->configInterface.info.path + " has no keyboard or mouse interface"};
        return nullptr;
    }
    return input;
}

// Affects later searches only; handles already open stay with their own foot switch.
void HidapiDeviceLink::ChooseFootSwitch(std::string_view nodeOrUsbPath)
{
    std::lock_guard lock(HidapiMutex());
    choice_ = nodeOrUsbPath;
}

DeviceLockTarget HidapiDeviceLink::LockTarget()
{
    std::lock_guard lock(HidapiMutex());
    for (const FoundFootSwitch& found : FindFootSwitches(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID)) {
        if (IsChosen(found)) return {found.configInterface.info.path, found.configInterface.info.path};
    }
    return {};
}

OpenOutcome HidapiDeviceLink::TryOpenDevice(std::uint32_t vendorId, std::uint32_t productId)
{
    std::lock_guard lock(HidapiMutex());
    // Worked out under the lock and returned as a value, so that it is this call's answer even
    // when another thread opens the device right after.
    OpenOutcome outcome;
    // Larger ids would be cut by the casts below and could match another device: 0x10001 would
    // become 1.
    if (vendorId > 0xFFFF || productId > 0xFFFF) return outcome;

    const std::vector<FoundFootSwitch> found = FindFootSwitches(
        static_cast<std::uint16_t>(vendorId), static_cast<std::uint16_t>(productId));
    const auto chosen = std::find_if(found.begin(), found.end(), [&](const FoundFootSwitch& f) { return IsChosen(f); });
    if (chosen == found.end()) return outcome;
    const HidCandidate& candidate = chosen->configInterface;
    const auto notAllowed = [&] {
        outcome.failure = OpenFailure::NotAllowed;
        outcome.devicePath = candidate.info.path;
        return outcome;
    };

    // Asking before opening tells a locked-down node from a missing one without relying on
    // whatever errno survives inside hidapi.
    if (IsPermissionError(system_->AccessError(candidate.info.path))) return notAllowed();
    std::unique_ptr<HidConnection> connection = system_->Open(candidate.info.path);
    if (!connection) {
        // Rights may have changed between the check and the open; otherwise it went away.
        if (IsPermissionError(system_->AccessError(candidate.info.path))) return notAllowed();
        return outcome;
    }

    const DeviceHandle handle = nextHandle_;
    // Wraps to 1 instead of going past INT32_MAX, so a released number does not come back until
    // the count has gone round.
    nextHandle_ = nextHandle_ == INT32_MAX ? 1 : nextHandle_ + 1;
    open_[handle] = OpenInterface{std::move(connection), LengthsFromDescriptor(candidate.descriptor),
                                  candidate.descriptor && candidate.descriptor->numberedReports};
    outcome.handle = handle;
    outcome.failure = OpenFailure::None;
    return outcome;
}

std::uint16_t HidapiDeviceLink::GetInputReportLength(DeviceHandle handle)
{
    std::lock_guard lock(HidapiMutex());
    const OpenInterface* device = Find(handle);
    return device ? device->lengths.input : 0;
}

std::uint16_t HidapiDeviceLink::GetOutputReportLength(DeviceHandle handle)
{
    std::lock_guard lock(HidapiMutex());
    const OpenInterface* device = Find(handle);
    return device ? device->lengths.output : 0;
}

// Sends at most kReportSize bytes. Success needs every one of them written: a short write returns
// false but still gives its size in count, while an error leaves count at 0.
bool HidapiDeviceLink::WriteReport(DeviceHandle handle, const std::uint8_t* buffer,
                                   std::uint16_t length, std::uint32_t* count)
{
    if (count != nullptr) *count = 0;
    if (buffer == nullptr || length == 0) return false;
    const std::size_t size = std::min<std::size_t>(length, kReportSize);
    std::lock_guard lock(HidapiMutex());
    OpenInterface* device = Find(handle);
    if (device == nullptr) return false;
    const int written = device->connection->Write(buffer, size);
    if (written > 0 && count != nullptr) *count = static_cast<std::uint32_t>(written);
    return written >= 0 && static_cast<std::size_t>(written) == size;
}

// Waits up to kReadTimeoutMs in slices, taking the mutex anew for each so that other threads can
// write or release in between. It fails on a timeout, on a read error, or when the handle was
// released meanwhile.
bool HidapiDeviceLink::ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length,
                                  std::uint32_t* count)
{
    if (count != nullptr) *count = 0;
    if (buffer == nullptr || length == 0) return false;
    std::array<std::uint8_t, kRawReportBytes> raw{};
    for (int waited = 0; waited < kReadTimeoutMs; waited += kReadSliceMs) {
        std::lock_guard lock(HidapiMutex());
        OpenInterface* device = Find(handle);  // looked up afresh: it may have been released
        if (device == nullptr) return false;
        const int got = device->connection->Read(raw.data(), raw.size(), kReadSliceMs);
        if (got < 0) return false;
        if (got == 0) continue;
        const std::size_t placed =
            PlaceInputReport(std::span(raw.data(), static_cast<std::size_t>(got)),
                             device->numberedReports, buffer, length);
        // A report longer than the 9 bytes that can be placed says so by its count.
        const std::size_t whole = static_cast<std::size_t>(got) + (device->numberedReports ? 0 : 1);
        // An unnumbered report of 12 bytes makes 13 with its id, so count is 13 although only 9
        // can be placed. One of 8 bytes gives the placed count, which is 9 when the buffer has
        // room.
        if (count != nullptr) *count = static_cast<std::uint32_t>(whole > kReportSize ? whole : placed);
        return true;
    }
    return false;
}

bool HidapiDeviceLink::DiscardInput(DeviceHandle handle)
{
    // Bounded, so that a device that never stops sending cannot hold the caller here.
    constexpr int kMostDiscarded = 64;
    std::array<std::uint8_t, kRawReportBytes> raw{};
    std::lock_guard lock(HidapiMutex());
    OpenInterface* device = Find(handle);
    if (device == nullptr) return false;
    // A timeout of 0 takes only what is already waiting. A read error ends the loop just as an
    // empty queue does, and the result tells whether anything was dropped.
    int dropped = 0;
    while (dropped < kMostDiscarded && device->connection->Read(raw.data(), raw.size(), 0) > 0) ++dropped;
    return dropped > 0;
}

void HidapiDeviceLink::ReleaseDevice(DeviceHandle handle)
{
    std::lock_guard lock(HidapiMutex());
    // Erasing the entry destroys its connection, which closes the interface, so it happens under
    // the mutex. An unknown handle changes nothing.
    open_.erase(handle);
}

}  // namespace kelvora
