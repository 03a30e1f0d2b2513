// The hidapi backend with several foot switches attached: one listing entry per device, and the
// choice of one by node or USB path.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>

#include "FakeHidSystem.h"
#include "TempDir.h"
#include "device/PedalInput.h"
#include "device/TracingDeviceLink.h"

namespace kelvora::test {
namespace {

// Two composite foot switches (keyboard and configuration interface each), enumerated in no
// useful order: the one at 1-10 comes first and its nodes interleave with the other's.
class TwoHidFootSwitches : public HidapiLink {
protected:
    // Nodes 7 and 8 make up the device at 1-10, nodes 2 and 3 the one at 1-2. Both the enumeration
    // and a plain text comparison put 1-10 first, so only comparing the port numbers as numbers
    // gives 1-2 first.
    TwoHidFootSwitches()
    {
        world.interfaces = {
            {{"/dev/hidraw7", 0, 0x01}, kBootKeyboard, 0, false, "1-10", ""},
            {{"/dev/hidraw2", 0, 0x01}, kBootKeyboard, 0, false, "1-2", ""},
            {{"/dev/hidraw8", 1, 0xFF00}, kVendorEightByEight, 0, false, "1-10", ""},
            {{"/dev/hidraw3", 1, 0xFF00}, kVendorEightByEight, 0, false, "1-2", ""},
        };
    }
    // Finds an interface by node, so tests need not rely on the order above. The reference points
    // into the vector and is good only until the list is replaced or changes size. An unknown path
    // throws, which fails the test at once.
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
    // Four interfaces give two entries, each named by its configuration node and not by its
    // keyboard node.
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"/dev/hidraw3", "1-2", OpenFailure::None},
                                               {"/dev/hidraw8", "1-10", OpenFailure::None}}));
    // Without a choice the open takes the first of the listing.
    EXPECT_NE(Open(), kNoDevice);
    EXPECT_EQ(world.opened, std::vector<std::string>{"/dev/hidraw3"});
}

TEST_F(TwoHidFootSwitches, InterfacesOffUsbWithoutPhysicalPathCountAsOneFootSwitch)
{
    // This replaces the two foot switches of the fixture. With neither path to group by, its two
    // interfaces must still give one entry rather than two.
    PlugFootSwitch();  // two interfaces, no USB path, no physical path
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"/dev/hidraw4", "", OpenFailure::None}}));
}

TEST_F(TwoHidFootSwitches, TheUsbPathGroupsWhateverThePhysicalPathsSay)
{
    int n = 0;
    // Gives the four interfaces four different physical paths, ending in -1/input0 to -4/input0.
    // Grouping by these would split each device in two, so the listing must come out as it does
    // without them.
    for (auto& i : world.interfaces) i.physicalPath = "usb-0000:00:14.0-" + std::to_string(++n) + "/input0";
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"/dev/hidraw3", "1-2", OpenFailure::None},
                                               {"/dev/hidraw8", "1-10", OpenFailure::None}}));
}

// Two foot switches made through uhid, each of two kernel devices (one per interface) that
// share the device part of their physical path; no USB path. Enumerated interleaved.
class TwoUhidFootSwitches : public HidapiLink {
protected:
    // The part before the slash tells the devices apart: 90 has nodes 1 and 11, 91 has nodes 2 and
    // 3. Both configuration nodes end in input1, so the part after the slash cannot identify a
    // device.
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
    // The order follows the node's number, 3 before 11. As text, and in the enumeration, hidraw11
    // would come first.
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"/dev/hidraw3", "", OpenFailure::None},
                                               {"/dev/hidraw11", "", OpenFailure::None}}))
        << "no USB path is made up for them";
    EXPECT_NE(Open(), kNoDevice);
    // The choice applies from the next open on. The first handle is still held, so the record
    // below shows both nodes in turn.
    link.ChooseFootSwitch("/dev/hidraw11");
    EXPECT_NE(Open(), kNoDevice);
    EXPECT_EQ(world.opened, (std::vector<std::string>{"/dev/hidraw3", "/dev/hidraw11"}));
    link.ChooseFootSwitch("/dev/hidraw2");
    EXPECT_EQ(Open(), kNoDevice) << "the keyboard interface is no foot switch of its own";
}

// Nodes 20 and 21 have no path to group by, so they are taken together as one more device, listed
// by node 21. Without this the empty path could be matched with another device or dropped.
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
    // A node or a USB path, with the empty string for no choice.
    const char* choice;
    const char* opened;  // null: nothing to open
};

void PrintTo(const ChoiceOfDeviceCase& c, std::ostream* os) { *os << c.name; }

// Takes over the two USB foot switches, so each case starts with both attached and nothing opened.
class ChosenHidFootSwitch : public TwoHidFootSwitches,
                            public ::testing::WithParamInterface<ChoiceOfDeviceCase> {};

TEST_P(ChosenHidFootSwitch, OpensOnlyTheChosenOne)
{
    const ChoiceOfDeviceCase& c = GetParam();
    link.ChooseFootSwitch(c.choice);
    const OpenOutcome outcome = TryOpen();
    // A choice that matches nothing must not fall back to the other foot switch, so besides the
    // NotFound outcome no node may have been opened.
    if (c.opened == nullptr) {
        EXPECT_EQ(outcome, (OpenOutcome{kNoDevice, OpenFailure::NotFound, ""}));
        EXPECT_TRUE(world.opened.empty());
    } else {
        EXPECT_NE(outcome.handle, kNoDevice);
        EXPECT_EQ(world.opened, std::vector<std::string>{c.opened});
    }
}

// The choice must match as a whole: 1-1 is the start of 1-10 but names no device. Node 7 does
// belong to the foot switch at 1-10, yet it is the keyboard interface, so choosing it opens
// nothing.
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
    // A copy taken before the device is removed, used further down to plug it in again.
    const std::vector<FakeWorld::Interface> both = world.interfaces;
    std::erase_if(world.interfaces, [](const auto& i) { return i.usbPath == "1-10"; });
    // The choice is made while its device is absent. It must be kept rather than refused or
    // dropped.
    link.ChooseFootSwitch("1-10");
    EXPECT_EQ(TryOpen(), (OpenOutcome{kNoDevice, OpenFailure::NotFound, ""}))
        << "the other foot switch is no stand-in";

    world.interfaces = both;  // plugged in again
    // No new choice was made since the device went away, so this open shows that the link
    // remembered it.
    EXPECT_NE(TryOpen().handle, kNoDevice);
    EXPECT_EQ(world.opened, std::vector<std::string>{"/dev/hidraw8"});

    // An empty choice brings back the default, the first of the listing, even though the other
    // device was opened last.
    link.ChooseFootSwitch("");
    EXPECT_NE(TryOpen().handle, kNoDevice);
    EXPECT_EQ(world.opened.back(), "/dev/hidraw3");
}

// A foot switch that may not be opened still appears in the listing, in its usual place and with
// the reason, so a user can see that it is attached.
TEST_F(TwoHidFootSwitches, OneThisUserMayNotOpen)
{
    Interface("/dev/hidraw8").accessError = EACCES;
    EXPECT_EQ(link.ListFootSwitches(),
              (std::vector<AttachedFootSwitch>{{"/dev/hidraw3", "1-2", OpenFailure::None},
                                               {"/dev/hidraw8", "1-10", OpenFailure::NotAllowed}}));

    link.ChooseFootSwitch("1-10");
    // The refused device is reported with its node, and the usable one at 1-2 is not opened in its
    // place.
    EXPECT_EQ(TryOpen(), (OpenOutcome{kNoDevice, OpenFailure::NotAllowed, "/dev/hidraw8"}));
    link.ChooseFootSwitch("/dev/hidraw3");
    EXPECT_EQ(TryOpen().failure, OpenFailure::None);
    // The refusal of one device does not hinder the other, and the refused node was never opened.
    EXPECT_EQ(world.opened, std::vector<std::string>{"/dev/hidraw3"});
}

// Through the wrapper that --trace puts around the link.
TEST_F(TwoHidFootSwitches, TracingPassesListingAndChoiceThrough)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    // The error pointer may be null here.
    const auto tracing = TracingDeviceLink::Open(link, dir.File("trace.txt"), nullptr);
    ASSERT_TRUE(tracing);
    EXPECT_EQ(tracing->ListFootSwitches(), link.ListFootSwitches());
    // Two empty listings would also be equal, so the size is checked as well.
    EXPECT_EQ(tracing->ListFootSwitches().size(), 2u);
    // Made through the wrapper only. The open below reaches node 8 instead of the default node 3
    // only if the choice was passed on to the link.
    tracing->ChooseFootSwitch("1-10");
    EXPECT_NE(tracing->OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID), kNoDevice);
    EXPECT_EQ(world.opened, std::vector<std::string>{"/dev/hidraw8"});
}

// Why the pedals cannot be watched comes with its kind, which the "Test pedals…" box decides by.
TEST_F(TwoHidFootSwitches, APedalInputThatCannotBeOpenedSaysWhyAndOfWhatKind)
{
    struct Case {
        const char* what;
        // Changes the fixture's world or choice just before the open. Nothing is put back
        // afterwards, so each case starts from what the earlier ones left.
        std::function<void()> arrange;
        PedalInputError::Kind kind;
        std::string text;
    };
    // The order matters: the second case replaces the first one's choice, and the last empties the
    // interface list, so a case placed after it would find no device.
    const Case cases[] = {
        {"a choice not attached", [&] { link.ChooseFootSwitch("1-7"); }, PedalInputError::Kind::NoFootSwitch,
         "no foot switch at 1-7"},
        {"a keyboard this user may not read",
         [&] {
             link.ChooseFootSwitch("1-2");
             // Pedals are read from the keyboard interface, so the failure is planted on node 2
             // and not on the configuration node 3 of the same device. The access error is what
             // gives the text its reason.
             Interface("/dev/hidraw2").openFails = true;
             Interface("/dev/hidraw2").accessError = EACCES;
         },
         PedalInputError::Kind::CannotOpen, "cannot open /dev/hidraw2: this user may not read it"},
        {"none attached", [&] { world.interfaces.clear(); link.ChooseFootSwitch(""); },
         PedalInputError::Kind::NoFootSwitch, "no foot switch is attached"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        // A new error object for each case, so that a kind or text left from the case before
        // cannot pass for this one's.
        PedalInputError error;
        EXPECT_EQ(link.OpenPedalInput(&error), nullptr);
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.text, c.text);
    }
}

}  // namespace
}  // namespace kelvora::test
