// kelvora-virtual-footswitch's pedals on uhid: a pedal command sends what the pedal's record
// stands for, keys on the keyboard device and buttons on the mouse device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/device/TempDir.h"
#include "tests/support/Hex.h"
#include "tests/vm/FakeUhidKernel.h"

namespace kelvora::vfs {
namespace {

using test::Hex;
using test::TempDir;
using test::WriteWholeFile;

// The next input report on the kernel's end `fd`, as hex of the bytes the device sent.
std::string NextInputReport(FakeKernel& kernel, int fd)
{
    const uhid_event event = kernel.ExpectEvent(fd, UHID_INPUT2);
    return Hex(std::vector<std::uint8_t>(event.u.input2.data, event.u.input2.data + event.u.input2.size));
}

TEST(VirtualFootSwitchPedals, APressedPedalSendsKeysOnTheKeyboardAndButtonsOnTheMouse)
{
    FakeKernel kernel;
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string state = dir.File("pedals.state");
    WriteWholeFile(state,
                   "1: 08 03 01 00 01 00 00 00\n"   // Ctrl held with the pedal, a left click
                   "2: 08 02 00 00 02 00 00 00\n"   // a right click alone
                   "3: 08 81 00 04 00 00 00 00\n"); // A, tapped
    kernel.StartAndAttach(Settings{state});

    kernel.SendCommands("tap middle\n");
    EXPECT_EQ(NextInputReport(kernel, kernel.mouse()), "02 00 00");
    EXPECT_EQ(NextInputReport(kernel, kernel.mouse()), "00 00 00");

    kernel.SendCommands("press left\n");
    EXPECT_EQ(NextInputReport(kernel, kernel.keyboard()), "01 00 00 00 00 00 00 00");
    EXPECT_EQ(NextInputReport(kernel, kernel.mouse()), "01 00 00");
    EXPECT_EQ(NextInputReport(kernel, kernel.mouse()), "00 00 00");
    EXPECT_FALSE(kernel.Next(kernel.keyboard(), 100).has_value()) << "Ctrl stays down while the pedal is";
    kernel.SendCommands("release left\n");
    EXPECT_EQ(NextInputReport(kernel, kernel.keyboard()), "00 00 00 00 00 00 00 00");

    // A line may come in pieces; one that is no command is logged and the next goes on.
    kernel.SendCommands("tap ri");
    kernel.SendCommands("ght\nkick left\ntap middle\n");
    EXPECT_EQ(NextInputReport(kernel, kernel.keyboard()), "00 00 04 00 00 00 00 00");
    EXPECT_EQ(NextInputReport(kernel, kernel.keyboard()), "00 00 00 00 00 00 00 00");
    EXPECT_EQ(NextInputReport(kernel, kernel.mouse()), "02 00 00");
    EXPECT_EQ(NextInputReport(kernel, kernel.mouse()), "00 00 00");

    EXPECT_TRUE(kernel.StopAndCollect().empty()) << "nothing goes to the configuration interface";
    EXPECT_FALSE(kernel.Next(kernel.keyboard(), 0).has_value());
    EXPECT_EQ(kernel.Log(), std::vector<std::string>{
                                "not a pedal command: \"kick left\" (press, release or tap, then left, middle or right)"});
}

}  // namespace
}  // namespace kelvora::vfs
