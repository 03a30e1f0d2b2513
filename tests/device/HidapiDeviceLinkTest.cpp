// The hidapi backend without hardware: interface choice and lengths from descriptors, report
// placement, and the whole link over a fake HID system.
#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <stdexcept>

#include "DescriptorSamples.h"
#include "TempDir.h"
#include "device/HidapiDeviceLink.h"
#include "device/TracingDeviceLink.h"

namespace kelvora::test {
namespace {

HidCandidate Candidate(std::string path, std::optional<std::vector<std::uint8_t>> descriptor,
                       std::uint16_t usagePage = 0)
{
    HidCandidate candidate{{std::move(path), -1, usagePage}, std::nullopt};
    if (descriptor) candidate.descriptor = ParseReportDescriptor(*descriptor);
    return candidate;
}

struct ChoiceCase {
    const char* name;
    std::vector<HidCandidate> candidates;
    std::optional<std::size_t> chosen;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class InterfaceChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(InterfaceChoice, PicksTheFootSwitchInterface)
{
    EXPECT_EQ(ChooseInterface(GetParam().candidates), GetParam().chosen);
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, InterfaceChoice,
    ::testing::Values(
        ChoiceCase{"None", {}, std::nullopt},
        ChoiceCase{"EightByEightAfterKeyboard",
                   {Candidate("kbd", kBootKeyboard), Candidate("mouse", kBootMouse),
                    Candidate("vendor", kVendorEightByEight)},
                   2},
        ChoiceCase{"EightByEightBeforeOtherVendorPage",
                   {Candidate("wide", kVendorSixtyFour), Candidate("vendor", kVendorEightByEight)},
                   1},
        ChoiceCase{"VendorPageWhenNoneIsEightByEight",
                   {Candidate("kbd", kBootKeyboard), Candidate("wide", kVendorSixtyFour)}, 1},
        ChoiceCase{"VendorPageFromEnumerationWithoutDescriptor",
                   {Candidate("kbd", kBootKeyboard), Candidate("unread", std::nullopt, 0xFF00)}, 1},
        ChoiceCase{"VendorPageAboveFF00",
                   {Candidate("consumer", kNumberedReports), Candidate("unread", std::nullopt, 0xFFA0)},
                   1},
        ChoiceCase{"FirstWhenNothingFits",
                   {Candidate("kbd", kBootKeyboard), Candidate("mouse", kBootMouse)}, 0},
        ChoiceCase{"FirstWhenNoDescriptorCanBeRead",
                   {Candidate("a", std::nullopt, 0x01), Candidate("b", std::nullopt, 0x0C)}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct LengthCase {
    const char* name;
    std::optional<std::vector<std::uint8_t>> descriptor;
    ReportLengths lengths;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

class LengthsFromDescriptors : public ::testing::TestWithParam<LengthCase> {};

TEST_P(LengthsFromDescriptors, DataPlusReportIdAtMostNine)
{
    std::optional<DescriptorSummary> summary;
    if (GetParam().descriptor) summary = ParseReportDescriptor(*GetParam().descriptor);
    EXPECT_EQ(LengthsFromDescriptor(summary), GetParam().lengths);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, LengthsFromDescriptors,
    ::testing::Values(LengthCase{"EightByEight", kVendorEightByEight, {9, 9}},
                      LengthCase{"SixtyFourCappedAtNine", kVendorSixtyFour, {9, 9}},
                      LengthCase{"Keyboard", kBootKeyboard, {9, 2}},
                      LengthCase{"NumberedReports", kNumberedReports, {5, 9}},
                      LengthCase{"NoDescriptor", std::nullopt, {9, 9}},
                      LengthCase{"NoReports", std::vector<std::uint8_t>{0x05, 0x01}, {9, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlacementCase {
    const char* name;
    std::vector<std::uint8_t> raw;
    bool numbered;
    std::size_t outLength;
    std::vector<std::uint8_t> placed;  // the bytes written; the rest of the buffer is untouched
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class InputPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(InputPlacement, ReportIdFirstAndNoMoreThanAsked)
{
    const PlacementCase& c = GetParam();
    std::array<std::uint8_t, 32> buffer{};
    buffer.fill(0xA5);
    EXPECT_EQ(PlaceInputReport(c.raw, c.numbered, buffer.data(), c.outLength), c.placed.size());
    EXPECT_TRUE(std::equal(c.placed.begin(), c.placed.end(), buffer.begin()));
    for (std::size_t i = c.placed.size(); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xA5) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, InputPlacement,
    ::testing::Values(
        PlacementCase{"UnnumberedGainsIdZero", {8, 1, 0, 4, 0, 0, 0, 0}, false, 9,
                      {0, 8, 1, 0, 4, 0, 0, 0, 0}},
        PlacementCase{"NumberedKeepsItsId", {2, 8, 1, 0, 4, 0, 0, 0, 0}, true, 9,
                      {2, 8, 1, 0, 4, 0, 0, 0, 0}},
        PlacementCase{"ShortReportZeroFilled", {5, 4, 4}, false, 9, {0, 5, 4, 4, 0, 0, 0, 0, 0}},
        PlacementCase{"LongReportCut", std::vector<std::uint8_t>(64, 0x11), false, 9,
                      {0, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}},
        PlacementCase{"LengthAboveNineCappedAtNine", {8, 1, 0, 4, 0, 0, 0, 0}, false, 64,
                      {0, 8, 1, 0, 4, 0, 0, 0, 0}},
        PlacementCase{"ShortLengthHonoured", {8, 1, 0, 4, 0, 0, 0, 0}, false, 3, {0, 8, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SysfsCase {
    const char* name;
    const char* resolved;  // the hidraw node's device folder, links resolved
    const char* usbPath;
};

void PrintTo(const SysfsCase& c, std::ostream* os) { *os << c.name; }

class UsbPathFromSysfs : public ::testing::TestWithParam<SysfsCase> {};

TEST_P(UsbPathFromSysfs, IsTheUsbInterfaceFolderWithoutConfigurationAndInterface)
{
    EXPECT_EQ(UsbPathFromSysfsDevice(GetParam().resolved), GetParam().usbPath);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UsbPathFromSysfs,
    ::testing::Values(
        SysfsCase{"RootPort", "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:0C45:7403.0001",
                  "1-2"},
        SysfsCase{"SecondInterfaceBehindAHub",
                  "/sys/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1.4/3-1.4:1.1/0003:0C45:7403.000A",
                  "3-1.4"},
        SysfsCase{"TwoDigitPorts", "/sys/devices/pci0000:00/0000:00:14.0/usb2/2-10/2-10.12:1.0/0003:0C45:7403.0002/",
                  "2-10.12"},
        SysfsCase{"Uhid", "/sys/devices/virtual/misc/uhid/0003:0C45:7403.0003", ""},
        SysfsCase{"NoUsbInterfaceAbove", "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/0003:0C45:7403.0001", ""},
        SysfsCase{"NoInterfaceNumber", "/sys/devices/usb1/1-2/1-2:1/0003:0C45:7403.0001", ""},
        SysfsCase{"NoPort", "/sys/devices/usb1/1-:1.0/0003:0C45:7403.0001", ""},
        SysfsCase{"PortEndsInADot", "/sys/devices/usb1/1-2./1-2.:1.0/0003:0C45:7403.0001", ""},
        SysfsCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct PhysicalPathCase {
    const char* name;
    const char* physicalPath;  // HID_PHYS of one interface
    const char* device;        // what the interfaces of its device share
};

void PrintTo(const PhysicalPathCase& c, std::ostream* os) { *os << c.name; }

class DevicePartOfPhysicalPath : public ::testing::TestWithParam<PhysicalPathCase> {};

TEST_P(DevicePartOfPhysicalPath, DropsOnlyAnInterfaceNumberAtTheEnd)
{
    EXPECT_EQ(DeviceOfPhysicalPath(GetParam().physicalPath), GetParam().device);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DevicePartOfPhysicalPath,
    ::testing::Values(PhysicalPathCase{"UsbInterface", "usb-0000:00:14.0-2/input1", "usb-0000:00:14.0-2"},
                      PhysicalPathCase{"TwoDigitInterface", "usb-0000:00:14.0-2.4/input12", "usb-0000:00:14.0-2.4"},
                      PhysicalPathCase{"VirtualFootSwitch", "kelvora-virtual-footswitch-812/input0",
                                       "kelvora-virtual-footswitch-812"},
                      PhysicalPathCase{"NoInterfacePart", "aa:bb:cc:dd:ee:ff", "aa:bb:cc:dd:ee:ff"},
                      PhysicalPathCase{"InputWithoutNumber", "usb-1/input", "usb-1/input"},
                      PhysicalPathCase{"InputNumberWithMore", "usb-1/input1a", "usb-1/input1a"},
                      PhysicalPathCase{"InterfaceInTheMiddle", "usb-1/input0/x", "usb-1/input0/x"},
                      PhysicalPathCase{"OnlyTheInterface", "/input0", ""},
                      PhysicalPathCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UeventFile, ValueOfAKeyOnItsOwnLine)
{
    const std::string uevent =
        "DRIVER=hid-generic\nHID_ID=0003:00000C45:00007403\nHID_NAME=Kelvora virtual foot switch\n"
        "HID_PHYS_EXTRA=not this\nHID_PHYS=kelvora-virtual-footswitch-812/input1\nHID_UNIQ=\n"
        "MODALIAS=hid:b0003g0001v00000C45p00007403";
    EXPECT_EQ(UeventValue(uevent, "HID_PHYS"), "kelvora-virtual-footswitch-812/input1")
        << "a longer key that starts alike is another key";
    EXPECT_EQ(UeventValue(uevent, "HID_NAME"), "Kelvora virtual foot switch");
    EXPECT_EQ(UeventValue(uevent, "MODALIAS"), "hid:b0003g0001v00000C45p00007403") << "last line, no line break";
    EXPECT_EQ(UeventValue(uevent, "HID_UNIQ"), "");
    EXPECT_EQ(UeventValue(uevent, "PHYS"), "") << "only whole keys at the start of a line";
    EXPECT_EQ(UeventValue(uevent, "HID"), "");
    EXPECT_EQ(UeventValue("", "HID_PHYS"), "");
}

struct NaturalOrderCase {
    const char* first;
    const char* second;
};

TEST(NaturalOrder, NumbersCompareByValue)
{
    // Each pair in order; the reverse never is.
    const NaturalOrderCase cases[] = {
        {"1-2", "1-10"},     {"1-2", "1-2.1"},   {"1-2.9", "1-2.10"},      {"2-1", "10-1"},
        {"", "1-1"},         {"1-9", "2-1"},     {"/dev/hidraw9", "/dev/hidraw10"},
        {"emulated-2", "emulated-10"}, {"1-01", "1-1"} /* equal numbers: text order */};
    for (const NaturalOrderCase& c : cases) {
        EXPECT_TRUE(NaturalLess(c.first, c.second)) << c.first << " < " << c.second;
        EXPECT_FALSE(NaturalLess(c.second, c.first)) << c.second << " < " << c.first;
    }
    EXPECT_FALSE(NaturalLess("1-2", "1-2"));
}

// ---------------------------------------------------------------------------------------------
// A fake HID system: interfaces with descriptors and access rights, connections that record
// what is written and hand out scripted input.

struct FakeWorld {
    struct Interface {
        HidInterfaceInfo info;
        std::optional<std::vector<std::uint8_t>> descriptor;
        int accessError = 0;
        bool openFails = false;
        std::string usbPath;  // empty: not on USB
        std::string physicalPath;
    };
    std::vector<Interface> interfaces;
    std::vector<std::string> opened;
    std::vector<std::vector<std::uint8_t>> written;
    int writeResult = -2;                  // -2: all bytes
    std::deque<std::vector<std::uint8_t>> input;  // empty entry: a timeout; missing: timeouts
    bool readError = false;
    std::vector<int> readTimeouts;
    std::size_t lastReadCapacity = 0;
    int closed = 0;
};

class FakeConnection final : public HidConnection {
public:
    explicit FakeConnection(FakeWorld& world) : world_(world) {}
    ~FakeConnection() override { ++world_.closed; }

    int Write(const std::uint8_t* data, std::size_t length) override
    {
        world_.written.emplace_back(data, data + length);
        return world_.writeResult == -2 ? static_cast<int>(length) : world_.writeResult;
    }
    int Read(std::uint8_t* data, std::size_t length, int timeoutMs) override
    {
        world_.readTimeouts.push_back(timeoutMs);
        world_.lastReadCapacity = length;
        if (world_.readError) return -1;
        if (world_.input.empty()) return 0;
        const std::vector<std::uint8_t> report = world_.input.front();
        world_.input.pop_front();
        const std::size_t n = std::min(report.size(), length);
        std::copy_n(report.begin(), n, data);
        return static_cast<int>(n);
    }

private:
    FakeWorld& world_;
};

class FakeHidSystem final : public HidSystem {
public:
    explicit FakeHidSystem(FakeWorld& world) : world_(world) {}

    std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override
    {
        std::vector<HidInterfaceInfo> found;
        if (vendorId != DEVICE_VENDOR_ID || productId != DEVICE_PRODUCT_ID) return found;
        for (const auto& i : world_.interfaces) found.push_back(i.info);
        return found;
    }
    std::optional<std::vector<std::uint8_t>> ReportDescriptor(const std::string& path) override
    {
        const auto* i = Find(path);
        return i ? i->descriptor : std::nullopt;
    }
    int AccessError(const std::string& path) override
    {
        const auto* i = Find(path);
        return i ? i->accessError : ENOENT;
    }
    std::unique_ptr<HidConnection> Open(const std::string& path) override
    {
        world_.opened.push_back(path);
        const auto* i = Find(path);
        if (i == nullptr || i->openFails || i->accessError != 0) return nullptr;
        return std::make_unique<FakeConnection>(world_);
    }
    std::string UsbPath(const std::string& path) override
    {
        const auto* i = Find(path);
        return i ? i->usbPath : std::string();
    }
    std::string PhysicalPath(const std::string& path) override
    {
        const auto* i = Find(path);
        return i ? i->physicalPath : std::string();
    }

private:
    const FakeWorld::Interface* Find(const std::string& path) const
    {
        for (const auto& i : world_.interfaces) {
            if (i.info.path == path) return &i;
        }
        return nullptr;
    }
    FakeWorld& world_;
};

class HidapiLink : public ::testing::Test {
protected:
    HidapiLink() : link(std::make_unique<FakeHidSystem>(world)) {}

    void PlugFootSwitch(std::vector<std::uint8_t> vendorDescriptor = kVendorEightByEight)
    {
        world.interfaces = {{{"/dev/hidraw3", 0, 0x01}, kBootKeyboard, 0, false, "", ""},
                            {{"/dev/hidraw4", 1, 0xFF00}, std::move(vendorDescriptor), 0, false, "", ""}};
    }
    DeviceHandle Open() { return link.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID); }
    OpenOutcome TryOpen() { return link.TryOpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID); }

    FakeWorld world;
    HidapiDeviceLink link;
};

TEST_F(HidapiLink, OpensTheFootSwitchInterfaceByPath)
{
    PlugFootSwitch();
    const DeviceHandle handle = Open();
    ASSERT_NE(handle, kNoDevice);
    EXPECT_EQ(world.opened, std::vector<std::string>{"/dev/hidraw4"});
    EXPECT_EQ(link.GetInputReportLength(handle), 9);
    EXPECT_EQ(link.GetOutputReportLength(handle), 9);
    EXPECT_NE(Open(), handle) << "each open is a handle of its own";
}

TEST_F(HidapiLink, NoDeviceIsNotFound)
{
    EXPECT_EQ(TryOpen(), (OpenOutcome{kNoDevice, OpenFailure::NotFound, ""}));
    EXPECT_TRUE(world.opened.empty());
}

TEST_F(HidapiLink, ConnectedButNotAllowedIsToldApart)
{
    for (int error : {EACCES, EPERM}) {
        PlugFootSwitch();
        world.interfaces[1].accessError = error;
        EXPECT_EQ(TryOpen(), (OpenOutcome{kNoDevice, OpenFailure::NotAllowed, "/dev/hidraw4"})) << error;
    }
    EXPECT_TRUE(world.opened.empty()) << "a node we may not use is not opened";

    // Once access is granted the same device opens.
    world.interfaces[1].accessError = 0;
    const OpenOutcome granted = TryOpen();
    EXPECT_NE(granted.handle, kNoDevice);
    EXPECT_EQ(granted.failure, OpenFailure::None);
    EXPECT_EQ(granted.devicePath, "");
}

TEST_F(HidapiLink, OpenThatFailsWithAccessGrantedIsNotFound)
{
    PlugFootSwitch();
    world.interfaces[1].openFails = true;  // unplugged between enumeration and open
    EXPECT_EQ(TryOpen(), (OpenOutcome{kNoDevice, OpenFailure::NotFound, ""}));
}

TEST_F(HidapiLink, OtherIdsAreNotFound)
{
    PlugFootSwitch();
    EXPECT_EQ(link.OpenDevice(0x1234, DEVICE_PRODUCT_ID), kNoDevice);
    EXPECT_EQ(link.TryOpenDevice(0x10C45, DEVICE_PRODUCT_ID), (OpenOutcome{kNoDevice, OpenFailure::NotFound, ""}))
        << "ids are 16-bit";
}

// The reason comes back with the open itself, so that the presence watcher's thread can tell
// its own "not allowed" from whatever the panel's thread opened since.
struct OutcomeCase {
    const char* name;
    bool plugged;
    int accessError;  // of the foot switch's vendor interface
    bool openFails;
    OpenFailure failure;
    const char* devicePath;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class TryOpenOutcome : public HidapiLink, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(TryOpenOutcome, TellsWhyTheOpenFailed)
{
    const OutcomeCase& c = GetParam();
    if (c.plugged) {
        PlugFootSwitch();
        world.interfaces[1].accessError = c.accessError;
        world.interfaces[1].openFails = c.openFails;
    }
    const OpenOutcome outcome = link.TryOpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_EQ(outcome.devicePath, c.devicePath);
    EXPECT_EQ(outcome.handle != kNoDevice, c.failure == OpenFailure::None);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, TryOpenOutcome,
    ::testing::Values(
        OutcomeCase{"Unplugged", false, 0, false, OpenFailure::NotFound, ""},
        OutcomeCase{"Opened", true, 0, false, OpenFailure::None, ""},
        OutcomeCase{"NoReadWriteRights", true, EACCES, false, OpenFailure::NotAllowed, "/dev/hidraw4"},
        OutcomeCase{"NotPermitted", true, EPERM, false, OpenFailure::NotAllowed, "/dev/hidraw4"},
        OutcomeCase{"NodeGoneBeforeTheCheck", true, ENOENT, false, OpenFailure::NotFound, ""},
        OutcomeCase{"GoneBetweenCheckAndOpen", true, 0, true, OpenFailure::NotFound, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The program wraps the link for --trace; the wrapper must not turn "not allowed" into "absent".
TEST_F(HidapiLink, TracingKeepsTheReason)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    std::string error;
    const auto tracing = TracingDeviceLink::Open(link, dir.File("trace.txt"), &error);
    ASSERT_TRUE(tracing) << error;

    PlugFootSwitch();
    world.interfaces[1].accessError = EACCES;
    EXPECT_EQ(tracing->TryOpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID),
              (OpenOutcome{kNoDevice, OpenFailure::NotAllowed, "/dev/hidraw4"}));

    world.interfaces[1].accessError = 0;
    const OpenOutcome opened = tracing->TryOpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    EXPECT_NE(opened.handle, kNoDevice);
    EXPECT_EQ(opened.failure, OpenFailure::None);
    tracing->ReleaseDevice(opened.handle);
    EXPECT_EQ(world.closed, 1);
}

TEST_F(HidapiLink, LengthsFromAWideDescriptorAreCappedAtNine)
{
    PlugFootSwitch(kVendorSixtyFour);
    const DeviceHandle handle = Open();
    EXPECT_EQ(link.GetInputReportLength(handle), 9);
    EXPECT_EQ(link.GetOutputReportLength(handle), 9);
}

TEST_F(HidapiLink, WriteSendsTheReportAndNeedsEveryByteWritten)
{
    PlugFootSwitch();
    const DeviceHandle handle = Open();
    const auto report = std::make_unique<std::uint8_t[]>(kReportSize);  // exactly nine bytes
    const std::vector<std::uint8_t> begin = {0x00, 0x01, 0x80, 0x08, 0x01, 0x00, 0x00, 0x00, 0x00};
    std::copy(begin.begin(), begin.end(), report.get());

    std::uint32_t count = 0;
    EXPECT_TRUE(link.WriteReport(handle, report.get(), 64, &count)) << "a length above 9 sends 9";
    EXPECT_EQ(count, 9u);
    ASSERT_EQ(world.written.size(), 1u);
    EXPECT_EQ(world.written[0], begin);

    for (int result : {8, 0, -1}) {
        world.writeResult = result;
        EXPECT_FALSE(link.WriteReport(handle, report.get(), kReportSize, &count)) << result;
    }
}

TEST_F(HidapiLink, ReadPutsReportIdZeroBeforeTheData)
{
    PlugFootSwitch();
    const DeviceHandle handle = Open();
    world.input = {{}, {}, {0x05, 0x04, 0x04, 0x05, 0x06, 0x00, 0x00, 0x00}};  // after two quiet slices
    std::array<std::uint8_t, kReportSize + 8> buffer{};
    buffer.fill(0xA5);
    std::uint32_t count = 0;
    ASSERT_TRUE(link.ReadReport(handle, buffer.data(), 200, &count));
    EXPECT_EQ(count, kReportSize);
    const std::array<std::uint8_t, kReportSize + 8> expected = {
        0x00, 0x05, 0x04, 0x04, 0x05, 0x06, 0x00, 0x00, 0x00,
        0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    EXPECT_EQ(buffer, expected);
}

TEST_F(HidapiLink, NumberedReportsKeepTheirId)
{
    world.interfaces = {{{"/dev/hidraw5", 0, 0xFF00}, kNumberedReports, 0, false, "", ""}};
    const DeviceHandle handle = Open();
    world.input = {{0x01, 0xAA, 0xBB, 0xCC, 0xDD}};
    OutputReport buffer{};
    ASSERT_TRUE(link.ReadReport(handle, buffer.data(), kReportSize, nullptr));
    EXPECT_EQ(buffer, (OutputReport{0x01, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0}));
}

TEST_F(HidapiLink, ReadWaitsAtMostOneSecondInAll)
{
    PlugFootSwitch();
    const DeviceHandle handle = Open();
    OutputReport buffer{};
    EXPECT_FALSE(link.ReadReport(handle, buffer.data(), kReportSize, nullptr));
    int waited = 0;
    for (int slice : world.readTimeouts) waited += slice;
    EXPECT_EQ(waited, 1000);
}

TEST_F(HidapiLink, ReadErrorFailsAtOnce)
{
    PlugFootSwitch();
    const DeviceHandle handle = Open();
    world.readError = true;
    OutputReport buffer{};
    EXPECT_FALSE(link.ReadReport(handle, buffer.data(), kReportSize, nullptr));
    EXPECT_EQ(world.readTimeouts.size(), 1u);
}

TEST_F(HidapiLink, ReleaseClosesAndOnlyKnownHandlesWork)
{
    PlugFootSwitch();
    const DeviceHandle handle = Open();
    const OutputReport report{};
    link.ReleaseDevice(kNoDevice);
    link.ReleaseDevice(handle + 1000);
    EXPECT_EQ(world.closed, 0);

    link.ReleaseDevice(handle);
    EXPECT_EQ(world.closed, 1);
    link.ReleaseDevice(handle);
    EXPECT_EQ(world.closed, 1);

    OutputReport buffer{};
    EXPECT_FALSE(link.WriteReport(handle, report.data(), kReportSize, nullptr));
    EXPECT_FALSE(link.ReadReport(handle, buffer.data(), kReportSize, nullptr));
    EXPECT_EQ(link.GetInputReportLength(handle), 0);
    EXPECT_TRUE(world.written.empty());
    EXPECT_TRUE(world.readTimeouts.empty());
}

TEST_F(HidapiLink, DestroyingTheLinkClosesWhatIsOpen)
{
    FakeWorld local;
    local.interfaces = {{{"/dev/hidraw4", 0, 0xFF00}, kVendorEightByEight, 0, false, "", ""}};
    {
        HidapiDeviceLink scoped(std::make_unique<FakeHidSystem>(local));
        scoped.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        scoped.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    }
    EXPECT_EQ(local.closed, 2);
}

// ---------------------------------------------------------------------------------------------
// Several foot switches

// Two composite foot switches (keyboard and configuration interface each), enumerated in no
// useful order: the one at 1-10 comes first and its nodes interleave with the other's.
class TwoHidFootSwitches : public HidapiLink {
protected:
    TwoHidFootSwitches()
    {
        world.interfaces = {
            {{"/dev/hidraw7", 0, 0x01}, kBootKeyboard, 0, false, "1-10", ""},
            {{"/dev/hidraw2", 0, 0x01}, kBootKeyboard, 0, false, "1-2", ""},
            {{"/dev/hidraw8", 1, 0xFF00}, kVendorEightByEight, 0, false, "1-10", ""},
            {{"/dev/hidraw3", 1, 0xFF00}, kVendorEightByEight, 0, false, "1-2", ""},
        };
    }
    FakeWorld::Interface& Interface(const std::string& path)
    {
        for (auto& i : world.interfaces) {
            if (i.info.path == path) return i;
        }
        throw std::logic_error("no interface " + path);
    }
    OpenOutcome TryOpen() { return link.TryOpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID); }
};

TEST_F(TwoHidFootSwitches, ListsEachDeviceOnceByItsConfigurationInterfaceInUsbPathOrder)
{
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"/dev/hidraw3", "1-2", OpenFailure::None},
                                               {"/dev/hidraw8", "1-10", OpenFailure::None}}));
    // Without a choice the open takes the first of the listing.
    EXPECT_NE(Open(), kNoDevice);
    EXPECT_EQ(world.opened, std::vector<std::string>{"/dev/hidraw3"});
}

TEST_F(TwoHidFootSwitches, InterfacesOffUsbWithoutPhysicalPathCountAsOneFootSwitch)
{
    PlugFootSwitch();  // two interfaces, no USB path, no physical path
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"/dev/hidraw4", "", OpenFailure::None}}));
}

TEST_F(TwoHidFootSwitches, TheUsbPathGroupsWhateverThePhysicalPathsSay)
{
    int n = 0;
    for (auto& i : world.interfaces) i.physicalPath = "usb-0000:00:14.0-" + std::to_string(++n) + "/input0";
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"/dev/hidraw3", "1-2", OpenFailure::None},
                                               {"/dev/hidraw8", "1-10", OpenFailure::None}}));
}

// Two foot switches made through uhid, each of two kernel devices (one per interface) that
// share the device part of their physical path; no USB path. Enumerated interleaved.
class TwoUhidFootSwitches : public HidapiLink {
protected:
    TwoUhidFootSwitches()
    {
        world.interfaces = {
            {{"/dev/hidraw1", -1, 0x01}, kBootKeyboard, 0, false, "", "kelvora-virtual-footswitch-90/input0"},
            {{"/dev/hidraw2", -1, 0x01}, kBootKeyboard, 0, false, "", "kelvora-virtual-footswitch-91/input0"},
            {{"/dev/hidraw11", -1, 0xFF00}, kVendorEightByEight, 0, false, "", "kelvora-virtual-footswitch-90/input1"},
            {{"/dev/hidraw3", -1, 0xFF00}, kVendorEightByEight, 0, false, "", "kelvora-virtual-footswitch-91/input1"},
        };
    }
};

TEST_F(TwoUhidFootSwitches, AreToldApartByTheirPhysicalPathsAndListedByNode)
{
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"/dev/hidraw3", "", OpenFailure::None},
                                               {"/dev/hidraw11", "", OpenFailure::None}}))
        << "no USB path is made up for them";
    EXPECT_NE(Open(), kNoDevice);
    link.ChooseFootSwitch("/dev/hidraw11");
    EXPECT_NE(Open(), kNoDevice);
    EXPECT_EQ(world.opened, (std::vector<std::string>{"/dev/hidraw3", "/dev/hidraw11"}));
    link.ChooseFootSwitch("/dev/hidraw2");
    EXPECT_EQ(Open(), kNoDevice) << "the keyboard interface is no foot switch of its own";
}

TEST_F(TwoUhidFootSwitches, OneWithoutPhysicalPathIsNotMixedWithTheOthers)
{
    world.interfaces.push_back({{"/dev/hidraw20", -1, 0x01}, kBootKeyboard, 0, false, "", ""});
    world.interfaces.push_back({{"/dev/hidraw21", -1, 0xFF00}, kVendorEightByEight, 0, false, "", ""});
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"/dev/hidraw3", "", OpenFailure::None},
                                               {"/dev/hidraw11", "", OpenFailure::None},
                                               {"/dev/hidraw21", "", OpenFailure::None}}));
}

struct ChoiceOfDeviceCase {
    const char* name;
    const char* choice;
    const char* opened;  // null: nothing to open
};

void PrintTo(const ChoiceOfDeviceCase& c, std::ostream* os) { *os << c.name; }

class ChosenHidFootSwitch : public TwoHidFootSwitches,
                            public ::testing::WithParamInterface<ChoiceOfDeviceCase> {};

TEST_P(ChosenHidFootSwitch, OpensOnlyTheChosenOne)
{
    const ChoiceOfDeviceCase& c = GetParam();
    link.ChooseFootSwitch(c.choice);
    const OpenOutcome outcome = TryOpen();
    if (c.opened == nullptr) {
        EXPECT_EQ(outcome, (OpenOutcome{kNoDevice, OpenFailure::NotFound, ""}));
        EXPECT_TRUE(world.opened.empty());
    } else {
        EXPECT_NE(outcome.handle, kNoDevice);
        EXPECT_EQ(world.opened, std::vector<std::string>{c.opened});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ChosenHidFootSwitch,
    ::testing::Values(ChoiceOfDeviceCase{"SecondByNode", "/dev/hidraw8", "/dev/hidraw8"},
                      ChoiceOfDeviceCase{"SecondByUsbPath", "1-10", "/dev/hidraw8"},
                      ChoiceOfDeviceCase{"FirstByUsbPath", "1-2", "/dev/hidraw3"},
                      ChoiceOfDeviceCase{"NoChoice", "", "/dev/hidraw3"},
                      ChoiceOfDeviceCase{"AbsentUsbPath", "1-3", nullptr},
                      ChoiceOfDeviceCase{"AbsentNode", "/dev/hidraw9", nullptr},
                      ChoiceOfDeviceCase{"PrefixOfAUsbPath", "1-1", nullptr},
                      ChoiceOfDeviceCase{"NodeOfTheKeyboardInterface", "/dev/hidraw7", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TwoHidFootSwitches, AChoiceHoldsWhileTheDeviceIsAwayAndCanBeUndone)
{
    const std::vector<FakeWorld::Interface> both = world.interfaces;
    std::erase_if(world.interfaces, [](const auto& i) { return i.usbPath == "1-10"; });
    link.ChooseFootSwitch("1-10");
    EXPECT_EQ(TryOpen(), (OpenOutcome{kNoDevice, OpenFailure::NotFound, ""}))
        << "the other foot switch is no stand-in";

    world.interfaces = both;  // plugged in again
    EXPECT_NE(TryOpen().handle, kNoDevice);
    EXPECT_EQ(world.opened, std::vector<std::string>{"/dev/hidraw8"});

    link.ChooseFootSwitch("");
    EXPECT_NE(TryOpen().handle, kNoDevice);
    EXPECT_EQ(world.opened.back(), "/dev/hidraw3");
}

TEST_F(TwoHidFootSwitches, OneThisUserMayNotOpen)
{
    Interface("/dev/hidraw8").accessError = EACCES;
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"/dev/hidraw3", "1-2", OpenFailure::None},
                                               {"/dev/hidraw8", "1-10", OpenFailure::NotAllowed}}));

    link.ChooseFootSwitch("1-10");
    EXPECT_EQ(TryOpen(), (OpenOutcome{kNoDevice, OpenFailure::NotAllowed, "/dev/hidraw8"}));
    link.ChooseFootSwitch("/dev/hidraw3");
    EXPECT_EQ(TryOpen().failure, OpenFailure::None);
    EXPECT_EQ(world.opened, std::vector<std::string>{"/dev/hidraw3"});
}

// Through the wrapper that --trace puts around the link.
TEST_F(TwoHidFootSwitches, TracingPassesListingAndChoiceThrough)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const auto tracing = TracingDeviceLink::Open(link, dir.File("trace.txt"), nullptr);
    ASSERT_TRUE(tracing);
    EXPECT_EQ(tracing->ListFootSwitches(), link.ListFootSwitches());
    EXPECT_EQ(tracing->ListFootSwitches().size(), 2u);
    tracing->ChooseFootSwitch("1-10");
    EXPECT_NE(tracing->OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID), kNoDevice);
    EXPECT_EQ(world.opened, std::vector<std::string>{"/dev/hidraw8"});
}

}  // namespace
}  // namespace kelvora::test
