// The hidapi backend's pure parts, without hardware: interface choice and lengths from
// descriptors, report placement, the paths read from sysfs and uevent files, and node order.
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "DescriptorSamples.h"
#include "device/HidapiDeviceLink.h"

namespace kelvora::test {
namespace {

// Builds a candidate as the backend would see it. The usage page stands for what enumeration
// reports, apart from the descriptor, so a test can give either one without the other; without a
// descriptor the summary stays empty.
HidCandidate Candidate(std::string path, std::optional<std::vector<std::uint8_t>> descriptor,
                       std::uint16_t usagePage = 0)
{
    HidCandidate candidate{{std::move(path), -1, usagePage}, std::nullopt};
    if (descriptor) candidate.descriptor = ParseReportDescriptor(*descriptor);
    return candidate;
}

// The candidates stand in enumeration order, and `chosen` is an index into them, or nullopt when
// there is nothing to choose from.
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

// The cases fix a ranking. An interface with 8-byte reports both ways wins even when another
// vendor interface stands before it, as index 1 over index 0. Next comes a vendor usage page,
// 0xFF00 or above, known from the descriptor or from enumeration alone. If neither is found, the
// first candidate is taken, so a list that is not empty still gives a choice.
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

// Expected lengths are input first, then output, and both include the report ID byte.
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
    // Without a descriptor the summary stays nullopt, which is a different input from a descriptor
    // that parses but declares no reports.
    if (GetParam().descriptor) summary = ParseReportDescriptor(*GetParam().descriptor);
    EXPECT_EQ(LengthsFromDescriptor(summary), GetParam().lengths);
}

// Eight data bytes and the ID make 9. Sixty-four would make 65 and are capped at 9. The keyboard
// takes one byte of output, so 2. When the descriptor is absent or declares no reports, both
// lengths fall back to 9.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, LengthsFromDescriptors,
    ::testing::Values(LengthCase{"EightByEight", kVendorEightByEight, {9, 9}},
                      LengthCase{"SixtyFourCappedAtNine", kVendorSixtyFour, {9, 9}},
                      LengthCase{"Keyboard", kBootKeyboard, {9, 2}},
                      LengthCase{"NumberedReports", kNumberedReports, {5, 9}},
                      LengthCase{"NoDescriptor", std::nullopt, {9, 9}},
                      LengthCase{"NoReports", std::vector<std::uint8_t>{0x05, 0x01}, {9, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

// `outLength` is the length the caller asks for, which may be more or less than the report fills.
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
    // Larger than any placed report and filled with a value that no case expects, so a byte
    // written past the end stands out.
    std::array<std::uint8_t, 32> buffer{};
    buffer.fill(0xA5);
    // The return value counts the bytes placed, ID and zero filling included, not the bytes
    // received.
    EXPECT_EQ(PlaceInputReport(c.raw, c.numbered, buffer.data(), c.outLength), c.placed.size());
    EXPECT_TRUE(std::equal(c.placed.begin(), c.placed.end(), buffer.begin()));
    for (std::size_t i = c.placed.size(); i < buffer.size(); ++i) EXPECT_EQ(buffer[i], 0xA5) << i;
}

// An unnumbered report gains a leading 0: {5, 4, 4} becomes 0, 5, 4, 4 and five zeros to make up
// 9. A numbered one already starts with its ID and is placed unchanged. Of 64 bytes, 8 fit after
// the ID. Asking for 64 is still capped at 9, which also keeps the write inside the 32-byte
// buffer, and asking for 3 gives 0, 8, 1.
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

// An empty `usbPath` means that no USB path can be told from the folder.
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

// The folder above the HID device names the USB interface: "3-1.4:1.1" is bus 3, port 1, then port
// 4 of a hub, followed by configuration 1 and interface 1. Cutting at the colon leaves "3-1.4",
// and a slash at the end of the path does no harm. The folder must have the full form: when it is
// "1-2", "1-2:1" or "1-:1.0", the result is empty and not a guess from the parts that are there.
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

// Two interfaces of one device differ in the number at the end, so cutting it off gives them a
// common value to be matched by.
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

// The ending is cut when it is "/input" with digits up to the very end. "/input1a", "/input"
// without a number and "/input0/x" therefore stay whole. A path that is nothing but "/input0"
// leaves an empty string.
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
    // HID_PHYS_EXTRA stands before HID_PHYS in the text, so a search that stopped at the first
    // matching start would return "not this".
    EXPECT_EQ(UeventValue(uevent, "HID_PHYS"), "kelvora-virtual-footswitch-812/input1")
        << "a longer key that starts alike is another key";
    EXPECT_EQ(UeventValue(uevent, "HID_NAME"), "Kelvora virtual foot switch");
    EXPECT_EQ(UeventValue(uevent, "MODALIAS"), "hid:b0003g0001v00000C45p00007403") << "last line, no line break";
    // A key with an empty value and a key that is absent both give an empty string, so callers
    // cannot tell them apart.
    EXPECT_EQ(UeventValue(uevent, "HID_UNIQ"), "");
    // "PHYS" does occur in the text, but inside HID_PHYS.
    EXPECT_EQ(UeventValue(uevent, "PHYS"), "") << "only whole keys at the start of a line";
    // The opposite case: several lines start with "HID", but the key has to run up to the equals
    // sign.
    EXPECT_EQ(UeventValue(uevent, "HID"), "");
    EXPECT_EQ(UeventValue("", "HID_PHYS"), "");
}

struct NaturalOrderCase {
    const char* first;
    const char* second;
};

// Plain text order would put "1-10" before "1-2", because '1' sorts before '2'. Here a run of
// digits counts as one number, so 2 comes before 10. Where one string is the start of the other,
// the shorter comes first, as "1-2" before "1-2.1". "1-01" and "1-1" are equal as numbers, so text
// decides and the two still have a fixed order.
TEST(NaturalOrder, NumbersCompareByValue)
{
    // Each pair in order; the reverse never is.
    const NaturalOrderCase cases[] = {
        {"1-2", "1-10"},     {"1-2", "1-2.1"},   {"1-2.9", "1-2.10"},      {"2-1", "10-1"},
        {"", "1-1"},         {"1-9", "2-1"},     {"/dev/hidraw9", "/dev/hidraw10"},
        {"emulated-2", "emulated-10"}, {"1-01", "1-1"} /* equal numbers: text order */};
    for (const NaturalOrderCase& c : cases) {
        EXPECT_TRUE(NaturalLess(c.first, c.second)) << c.first << " < " << c.second;
        // Sorting needs a strict order: if both directions were true for one pair, std::sort would
        // have undefined behaviour.
        EXPECT_FALSE(NaturalLess(c.second, c.first)) << c.second << " < " << c.first;
    }
    // For the same reason a string must not come before itself.
    EXPECT_FALSE(NaturalLess("1-2", "1-2"));
}

}  // namespace
}  // namespace kelvora::test
