// The hidapi backend's link over a fake HID system: opening the foot switch's interface and
// telling why an open failed, writing and reading reports, releasing handles.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>

#include "FakeHidSystem.h"
#include "TempDir.h"
#include "device/TracingDeviceLink.h"

namespace kelvora::test {
namespace {

// Drives the hidapi link against a fake HID world: each test sets up the interfaces, error codes
// and queued input, then checks what the link did from the world's records of opened paths,
// written reports, read timeouts and closes. The usual path is to plug in a foot switch, open it,
// pass the handle to a length or report call, and release it. Interface 1 of the plugged foot
// switch is the configuration one at /dev/hidraw4, so open failures are planted there. The world
// may be changed between two calls on the same link, and the later call must act on the new state.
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

// Nothing is plugged in, so the outcome has no node to name, and the empty list of opened paths
// shows that no path was tried.
TEST_F(HidapiLink, NoDeviceIsNotFound)
{
    EXPECT_EQ(TryOpen(), (OpenOutcome{kNoDevice, OpenFailure::NotFound, ""}));
    EXPECT_TRUE(world.opened.empty());
}

TEST_F(HidapiLink, ConnectedButNotAllowedIsToldApart)
{
    // Both error codes mean refused access and must give the same outcome, with the node's path so
    // that the user can be told which one to unlock.
    for (int error : {EACCES, EPERM}) {
        PlugFootSwitch();
        world.interfaces[1].accessError = error;
        EXPECT_EQ(TryOpen(), (OpenOutcome{kNoDevice, OpenFailure::NotAllowed, "/dev/hidraw4"})) << error;
    }
    EXPECT_TRUE(world.opened.empty()) << "a node we may not use is not opened";

    // Once access is granted the same device opens.
    world.interfaces[1].accessError = 0;
    // The same link is asked again, so an earlier refusal must not stick. The path is filled in
    // only for a refusal and is empty after a successful open.
    const OpenOutcome granted = TryOpen();
    EXPECT_NE(granted.handle, kNoDevice);
    EXPECT_EQ(granted.failure, OpenFailure::None);
    EXPECT_EQ(granted.devicePath, "");
}

// Access is granted but the open itself fails. Calling this NotAllowed would send the user after
// rights that are already there, so it counts as NotFound and names no node.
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
    // Cut to 16 bits, 0x10C45 would become 0x0C45, so a link that narrowed the id before comparing
    // could match a device nobody asked for.
    EXPECT_EQ(link.TryOpenDevice(0x10C45, DEVICE_PRODUCT_ID), (OpenOutcome{kNoDevice, OpenFailure::NotFound, ""}))
        << "ids are 16-bit";
}

// The reason comes back with the open itself, so that the presence watcher's thread can tell
// its own "not allowed" from whatever the panel's thread opened since.
struct OutcomeCase {
    const char* name;
    // When false, the two fields below are not applied, since there is no interface to put them
    // on.
    bool plugged;
    int accessError;  // of the foot switch's vendor interface
    bool openFails;
    OpenFailure failure;
    // Empty unless the failure is NotAllowed.
    const char* devicePath;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of its raw bytes.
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
    // The handle and the reason must agree both ways: a real handle exactly when the failure is
    // None.
    EXPECT_EQ(outcome.handle != kNoDevice, c.failure == OpenFailure::None);
}

// ENOENT from the access check means the node has gone, so it gives NotFound, unlike EACCES and
// EPERM. The last row passes the check and fails only in the open, with the same result.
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
    // Declared before the wrapper, so the directory is destroyed after the wrapper that traces
    // into it.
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
    // The handle came through the wrapper, and releasing it there must reach the fixture's link,
    // which closes the device once.
    tracing->ReleaseDevice(opened.handle);
    EXPECT_EQ(world.closed, 1);
}

// The descriptor describes longer reports than the foot switch's nine bytes, which are one report
// id and eight data bytes. The link must not pass the longer size on to its callers.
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
    // A heap block with no spare room, so a memory checker can catch the link reading past it when
    // the call below claims 64 bytes.
    const auto report = std::make_unique<std::uint8_t[]>(kReportSize);  // exactly nine bytes
    const std::vector<std::uint8_t> begin = {0x00, 0x01, 0x80, 0x08, 0x01, 0x00, 0x00, 0x00, 0x00};
    std::copy(begin.begin(), begin.end(), report.get());

    std::uint32_t count = 0;
    EXPECT_TRUE(link.WriteReport(handle, report.get(), 64, &count)) << "a length above 9 sends 9";
    EXPECT_EQ(count, 9u);
    ASSERT_EQ(world.written.size(), 1u);
    EXPECT_EQ(world.written[0], begin);

    // Eight is a short write, 0 wrote nothing and -1 is an error. Each is less than the nine bytes
    // of a report, so each must fail.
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
    // The filler marks bytes the link has not touched. The buffer holds 17 bytes but the call
    // claims 200, so a link that trusted the length would overwrite the filler or run past the
    // end.
    buffer.fill(0xA5);
    std::uint32_t count = 0;
    ASSERT_TRUE(link.ReadReport(handle, buffer.data(), 200, &count));
    EXPECT_EQ(count, kReportSize);
    // The eight data bytes move up by one behind the added zero id, which makes nine, and the
    // other eight bytes keep the filler.
    const std::array<std::uint8_t, kReportSize + 8> expected = {
        0x00, 0x05, 0x04, 0x04, 0x05, 0x06, 0x00, 0x00, 0x00,
        0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
    EXPECT_EQ(buffer, expected);
}

TEST_F(HidapiLink, NumberedReportsKeepTheirId)
{
    world.interfaces = {{{"/dev/hidraw5", 0, 0xFF00}, kNumberedReports, 0, false, "", ""}};
    const DeviceHandle handle = Open();
    // With numbered reports the first byte received, 0x01, is already the id. Putting a zero
    // before it would shift the data by one.
    world.input = {{0x01, 0xAA, 0xBB, 0xCC, 0xDD}};
    OutputReport buffer{};
    // The count pointer may be null when the caller does not need the length.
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
    // Only the sum of the timeouts is fixed, not the size of a slice: four of 250 or ten of 100
    // would both pass.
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
    // One read attempt shows that an error ends the call, whereas a quiet slice is followed by
    // another until the second is used up.
    EXPECT_EQ(world.readTimeouts.size(), 1u);
}

TEST_F(HidapiLink, ReleaseClosesAndOnlyKnownHandlesWork)
{
    PlugFootSwitch();
    const DeviceHandle handle = Open();
    const OutputReport report{};
    link.ReleaseDevice(kNoDevice);
    // A number that was never handed out is ignored just like kNoDevice, and the open handle stays
    // open.
    link.ReleaseDevice(handle + 1000);
    EXPECT_EQ(world.closed, 0);

    link.ReleaseDevice(handle);
    EXPECT_EQ(world.closed, 1);
    // A second release must not close the device again, so the count stays at 1.
    link.ReleaseDevice(handle);
    EXPECT_EQ(world.closed, 1);

    OutputReport buffer{};
    EXPECT_FALSE(link.WriteReport(handle, report.data(), kReportSize, nullptr));
    EXPECT_FALSE(link.ReadReport(handle, buffer.data(), kReportSize, nullptr));
    EXPECT_EQ(link.GetInputReportLength(handle), 0);
    // The released handle is turned down before anything reaches the HID system: no report was
    // written and no read was started.
    EXPECT_TRUE(world.written.empty());
    EXPECT_TRUE(world.readTimeouts.empty());
}

TEST_F(HidapiLink, DestroyingTheLinkClosesWhatIsOpen)
{
    // A world of its own, declared outside the inner block, so that it outlives the link and its
    // close count can be read after the link is gone.
    FakeWorld local;
    local.interfaces = {{{"/dev/hidraw4", 0, 0xFF00}, kVendorEightByEight, 0, false, "", ""}};
    {
        HidapiDeviceLink scoped(std::make_unique<FakeHidSystem>(local));
        scoped.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        // Each open gives a separate handle, so the destructor has two devices to close.
        scoped.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    }
    EXPECT_EQ(local.closed, 2);
}

}  // namespace
}  // namespace kelvora::test
