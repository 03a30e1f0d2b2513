// Several emulated foot switches behind one link: what it lists, which one an open reaches, and
// that every report goes to the foot switch its handle belongs to.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "ReportBytes.h"
#include "TempDir.h"
#include "device/EmulatedFaults.h"
#include "device/EmulatedFootSwitch.h"

namespace kelvora::test {
namespace {

using namespace std::chrono_literals;

// The answer lands in an OutputReport so a test can compare it directly with Report(...). A read
// that fails, including one that runs out of time, comes back as nullopt instead of a zeroed
// report.
std::optional<OutputReport> ReadFrom(DeviceLink& link, DeviceHandle handle)
{
    OutputReport report{};
    if (!link.ReadReport(handle, report.data(), kReportSize, nullptr)) return std::nullopt;
    return report;
}

// Sends the payload as one whole report and says whether the link took it. Each write that gets
// through also shows up in WrittenReports() of the foot switch it reached, which the tests count.
bool WriteTo(DeviceLink& link, DeviceHandle handle, const Payload& payload)
{
    const OutputReport report = Report(payload);
    return link.WriteReport(handle, report.data(), kReportSize, nullptr);
}

// Names no particular foot switch, so the one reached depends on the last ChooseFootSwitch on that
// link.
DeviceHandle OpenOn(DeviceLink& link)
{
    return link.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
}

// A single emulated foot switch lists itself, so that one emulated device is listed like a
// plugged-in one.
TEST(EmulatedFootSwitch, ListsItselfWhileAttached)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    EmulatedDeviceLink link;
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"emulated-1", "emulated-1", OpenFailure::None}}));

    // Using a state file changes the first field, the one a foot switch is listed by, to the
    // file's path; the second field keeps the name "emulated-1".
    const std::string state = dir.File("pedals.txt");
    ASSERT_TRUE(link.UseStateFile(state, nullptr));
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{state, "emulated-1", OpenFailure::None}}));

    link.Detach();
    EXPECT_TRUE(link.ListFootSwitches().empty());
}

// No foot switch to watch is said as such, with its kind, by one emulated foot switch and by
// several alike.
TEST(EmulatedFootSwitch, PedalInputOfNoFootSwitchIsOfItsOwnKind)
{
    EmulatedDeviceLink one;
    one.Detach();
    // One foot switch is attached here, but the choice names a second that was not added. That
    // must count as no foot switch, just like the detached single one.
    EmulatedFootSwitches several;
    several.Add();
    several.ChooseFootSwitch("emulated-2");
    // Base class pointers let both kinds of link run through the same checks, with the expected
    // text naming the case when one fails.
    const std::pair<DeviceLink*, std::string> cases[] = {{&one, "no foot switch is attached"},
                                                         {&several, "no foot switch at emulated-2"}};
    for (const auto& [link, text] : cases) {
        // A fresh error for each link, so that what the first one filled in cannot pass for the
        // second one's answer.
        PedalInputError error;
        EXPECT_EQ(link->OpenPedalInput(&error), nullptr) << text;
        EXPECT_EQ(error.kind, PedalInputError::Kind::NoFootSwitch) << text;
        EXPECT_EQ(error.text, text);
    }
}

TEST(EmulatedFootSwitch, OpensOnlyWhenChosenByItsNameOrNotAtAll)
{
    EmulatedDeviceLink link;
    // The wrong names come first, so the opens further down also show that a new choice replaces
    // the old one.
    for (const char* other : {"emulated-2", "/dev/hidraw3"}) {
        link.ChooseFootSwitch(other);
        EXPECT_EQ(OpenOn(link), kNoDevice) << other;
    }
    // The empty string takes the choice back. The handle from the first round is still open in the
    // second, so an open handle must not stop another open.
    for (const char* own : {"emulated-1", ""}) {
        link.ChooseFootSwitch(own);
        EXPECT_NE(OpenOn(link), kNoDevice) << own;
    }
}

// Three foot switches; the second keeps its records in a state file, so it is listed by that.
class ThreeEmulated : public ::testing::Test {
protected:
    // A fatal failure in here makes googletest skip the test body, so the tests can rely on three
    // foot switches and a working state file.
    void SetUp() override
    {
        ASSERT_TRUE(dir.Ok());
        // The short timeout keeps reads that expect no answer brief. It is set on each foot switch
        // separately.
        for (int i = 0; i < 3; ++i) links.Add().SetReadTimeout(30ms);
        statePath = dir.File("second.txt");
        std::string error;
        // Position 1 is the foot switch named "emulated-2": positions count from 0, names from 1.
        ASSERT_TRUE(links.At(1).UseStateFile(statePath, &error)) << error;
    }
    DeviceHandle Open() { return OpenOn(links); }
    // The choice stays in force afterwards, so a later Open() uses it too.
    DeviceHandle OpenChosen(const std::string& choice)
    {
        links.ChooseFootSwitch(choice);
        return Open();
    }
    // Which foot switch has `handle` open (by position), or -1.
    int OwnerOf(DeviceHandle handle)
    {
        // Finds the owner by writing to the handle and looking for the foot switch whose list of
        // reports grew. Each round writes again, so an owner at position 2 ends up with three
        // extra kBegin reports; check written reports before calling this, not after.
        for (std::size_t i = 0; i < links.Count(); ++i) {
            // The copy has to be taken before the write, or there would be no growth to see.
            const std::vector<OutputReport> before = links.At(i).WrittenReports();
            if (WriteTo(links, handle, kBegin) && links.At(i).WrittenReports().size() > before.size()) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Members are destroyed in reverse order, so the foot switches go before the folder that holds
    // their state file.
    TempDir dir;
    std::string statePath;
    EmulatedFootSwitches links;
};

TEST_F(ThreeEmulated, ListsEveryAttachedOneInTheOrderAdded)
{
    EXPECT_EQ(links.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"emulated-1", "emulated-1", OpenFailure::None},
                                               {statePath, "emulated-2", OpenFailure::None},
                                               {"emulated-3", "emulated-3", OpenFailure::None}}));
    // The others keep their names when one goes: the third is still "emulated-3", not renumbered
    // to fill the gap.
    links.At(0).Detach();
    EXPECT_EQ(links.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{statePath, "emulated-2", OpenFailure::None},
                                               {"emulated-3", "emulated-3", OpenFailure::None}}));
}

// One open among three foot switches. Both int fields are positions from 0, so "emulated-3" is
// position 2.
struct EmulatedChoiceCase {
    const char* name;
    const char* choice;  // "<state>" stands for the second one's state file
    int detached;        // which one is unplugged first; -1: none
    int opened;          // which one the open reaches; -1: none
};

// googletest finds this by argument lookup and prints the case name in failures instead of the raw
// bytes of the struct.
void PrintTo(const EmulatedChoiceCase& c, std::ostream* os) { *os << c.name; }

class ChosenEmulated : public ThreeEmulated,
                       public ::testing::WithParamInterface<EmulatedChoiceCase> {};

TEST_P(ChosenEmulated, OpenReachesTheChosenOne)
{
    const EmulatedChoiceCase& c = GetParam();
    // Unplugged before the choice and the open, so both meet a list with a gap in it.
    if (c.detached >= 0) links.At(static_cast<std::size_t>(c.detached)).Detach();
    // The state file's path is known once SetUp has made the folder, long after the table of cases
    // was built, hence the placeholder.
    const std::string choice = std::string(c.choice) == "<state>" ? statePath : c.choice;
    const DeviceHandle handle = OpenChosen(choice);
    for (std::size_t i = 0; i < links.Count(); ++i) {
        // The reached foot switch must hold one handle and the other two none. With opened at -1
        // no position matches, so all three must show 0.
        EXPECT_EQ(links.At(i).OpenHandleCount(), static_cast<int>(i) == c.opened ? 1 : 0) << i;
    }
    EXPECT_EQ(handle != kNoDevice, c.opened >= 0);
    if (c.opened >= 0) {
        // The counts show where a handle was opened; this shows that the handle returned really
        // leads there.
        EXPECT_EQ(OwnerOf(handle), c.opened);
    }
}

// A foot switch with a state file answers to both its path and its name. A choice that is absent
// or detached yields no device and does not fall back to another, while an empty choice moves on:
// with position 0 detached it reaches position 1.
INSTANTIATE_TEST_SUITE_P(
    Choices, ChosenEmulated,
    ::testing::Values(EmulatedChoiceCase{"NoChoiceTakesTheFirst", "", -1, 0},
                      EmulatedChoiceCase{"NoChoiceSkipsADetachedFirst", "", 0, 1},
                      EmulatedChoiceCase{"ByUsbPath", "emulated-3", -1, 2},
                      EmulatedChoiceCase{"ByStateFile", "<state>", -1, 1},
                      EmulatedChoiceCase{"ByUsbPathOfOneWithAStateFile", "emulated-2", -1, 1},
                      EmulatedChoiceCase{"Absent", "emulated-4", -1, -1},
                      EmulatedChoiceCase{"ChosenButDetached", "emulated-3", 2, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Each foot switch receives exactly the reports sent on its own handles and answers on them
// only, with its own records and report lengths.
TEST_F(ThreeEmulated, ReportsGoToTheFootSwitchOfTheirHandle)
{
    // The two records differ in their fourth byte, 0x04 against 0x06, so an answer shows which
    // foot switch it came from.
    links.At(0).SetRecord(1, {0x08, 0x01, 0x00, 0x04, 0, 0, 0, 0});
    links.At(2).SetRecord(1, {0x08, 0x01, 0x00, 0x06, 0, 0, 0, 0});
    links.At(2).Faults().SetReportLengths(5, 7);
    // Opened out of order, with "emulated-2" chosen last. The writes below go to the other two, so
    // a link that routed by the current choice instead of the handle would fail here.
    const DeviceHandle first = OpenChosen("emulated-1");
    const DeviceHandle third = OpenChosen("emulated-3");
    const DeviceHandle second = OpenChosen("emulated-2");
    ASSERT_NE(first, kNoDevice);
    ASSERT_NE(third, kNoDevice);
    ASSERT_NE(second, kNoDevice);
    EXPECT_EQ((std::set<DeviceHandle>{first, second, third}).size(), 3u) << "handles never collide";

    // The third is asked before the first but read after it, so an answer has to wait at its own
    // foot switch and not in one shared queue.
    ASSERT_TRUE(WriteTo(links, third, ReadRequest(1)));
    ASSERT_TRUE(WriteTo(links, first, kBegin));
    ASSERT_TRUE(WriteTo(links, first, ReadRequest(1)));
    EXPECT_EQ(links.At(0).WrittenReports(),
              (std::vector<OutputReport>{Report(kBegin), Report(ReadRequest(1))}));
    EXPECT_TRUE(links.At(1).WrittenReports().empty());
    // The kBegin sent on the first handle must not appear here.
    EXPECT_EQ(links.At(2).WrittenReports(), std::vector<OutputReport>{Report(ReadRequest(1))});

    EXPECT_EQ(ReadFrom(links, first), Report(Pay({0x08, 0x01, 0x00, 0x04})));
    EXPECT_EQ(ReadFrom(links, third), Report(Pay({0x08, 0x01, 0x00, 0x06})));
    // This read ends by the timeout set in SetUp.
    EXPECT_FALSE(ReadFrom(links, second)) << "nothing was asked of the second";
    EXPECT_EQ(links.GetInputReportLength(third), 5);
    EXPECT_EQ(links.GetOutputReportLength(third), 7);
    // Lengths set on the third alone leave the first at the full report size.
    EXPECT_EQ(links.GetInputReportLength(first), kReportSize);
}

TEST_F(ThreeEmulated, DetachingOneLeavesTheOthersWorking)
{
    const DeviceHandle first = OpenChosen("emulated-1");
    const DeviceHandle second = OpenChosen("emulated-2");
    links.At(0).Detach();
    // The handle was opened before the foot switch was unplugged, and still the write has to fail.
    EXPECT_FALSE(WriteTo(links, first, kBegin));
    EXPECT_TRUE(WriteTo(links, second, kBegin));
    EXPECT_EQ(OpenChosen("emulated-1"), kNoDevice);

    links.At(0).Attach();
    // After plugging in again the test opens anew and works with the new handle.
    const DeviceHandle again = OpenChosen("emulated-1");
    ASSERT_NE(again, kNoDevice);
    EXPECT_TRUE(WriteTo(links, again, kBegin));
    // One report, not two: the write refused while detached left no trace.
    EXPECT_EQ(links.At(0).WrittenReports().size(), 1u);
    EXPECT_EQ(links.At(1).WrittenReports().size(), 1u);
}

TEST_F(ThreeEmulated, ReleaseReachesTheOwnerOnlyAndUnknownHandlesFail)
{
    const DeviceHandle first = OpenChosen("emulated-1");
    const DeviceHandle second = OpenChosen("emulated-2");
    links.ReleaseDevice(first);
    EXPECT_EQ(links.At(0).OpenHandleCount(), 0);
    EXPECT_EQ(links.At(1).OpenHandleCount(), 1);
    links.ReleaseDevice(first);  // twice: ignored

    // A handle of another link, released ones and kNoDevice reach nothing.
    EmulatedDeviceLink elsewhere;
    const DeviceHandle foreign = OpenOn(elsewhere);
    for (DeviceHandle unknown : {first, foreign, kNoDevice}) {
        // Starts at 99 so that the 0 expected below must have been written by the failing call.
        std::uint32_t count = 99;
        const OutputReport report = Report(kBegin);
        EXPECT_FALSE(links.WriteReport(unknown, report.data(), kReportSize, &count)) << unknown;
        EXPECT_EQ(count, 0u);
        EXPECT_FALSE(ReadFrom(links, unknown)) << unknown;
        EXPECT_EQ(links.GetInputReportLength(unknown), 0) << unknown;
        links.ReleaseDevice(unknown);
    }
    // The loop released this link's handle through the other link, which must not close it here.
    EXPECT_EQ(elsewhere.OpenHandleCount(), 1);
    // Has to come before the write on the second handle, which would add a report.
    for (std::size_t i = 0; i < links.Count(); ++i) EXPECT_TRUE(links.At(i).WrittenReports().empty());
    // None of the failed calls or releases may have disturbed a handle that is still open.
    EXPECT_TRUE(WriteTo(links, second, kBegin));
}

}  // namespace
}  // namespace kelvora::test
