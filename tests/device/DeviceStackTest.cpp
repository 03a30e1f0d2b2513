// The device link built from a program's options: emulated foot switches from state files, the
// choice of one, and the trace that may never name a state file.
#include <gtest/gtest.h>

#include <fstream>

#include "device/DeviceStack.h"
#include "device/PedalInput.h"
#include "tests/device/TempDir.h"

namespace kelvora {
namespace {

std::string StateOfPedal(int pedal, const char* record)
{
    return std::to_string(pedal) + ": " + record + "\n";
}

TEST(DeviceStack, SeveralStateFilesAreSeveralFootSwitchesAndTheChoiceHolds)
{
    test::TempDir dir;
    const std::string first = dir.File("first.txt"), second = dir.File("second.txt");
    std::ofstream(first) << StateOfPedal(1, "08 01 00 04 00 00 00 00");
    std::ofstream(second) << StateOfPedal(1, "08 01 00 05 00 00 00 00");

    struct Case {
        std::string device;
        std::uint8_t usage;  // what LEFT holds on the foot switch that is opened
    };
    const Case cases[] = {{"", 0x04}, {"emulated-2", 0x05}, {second, 0x05}, {"emulated-1", 0x04}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        std::string error;
        auto stack = DeviceStack::Build(DeviceOptions{true, {first, second}, "", c.device}, &error);
        ASSERT_TRUE(stack) << error;
        DeviceLink& link = stack->Link();
        ASSERT_EQ(link.ListFootSwitches().size(), 2u);
        EXPECT_EQ(link.ListFootSwitches()[1].node, second);
        const DeviceHandle handle = link.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        ASSERT_NE(handle, kNoDevice);
        OutputReport request{0, 0x01, 0x82, 0x08, 0x01};
        std::uint32_t count = 0;
        ASSERT_TRUE(link.WriteReport(handle, request.data(), 9, &count));
        OutputReport answer{};
        ASSERT_TRUE(link.ReadReport(handle, answer.data(), 9, &count));
        EXPECT_EQ(answer[4], c.usage);
        link.ReleaseDevice(handle);
    }
    std::string error;
    auto absent = DeviceStack::Build(DeviceOptions{true, {first, second}, "", "emulated-3"}, &error);
    ASSERT_TRUE(absent);
    EXPECT_EQ(absent->Link().TryOpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID).failure, OpenFailure::NotFound);
}

TEST(DeviceStack, ATraceNamingAStateFileIsRefused)
{
    test::TempDir dir;
    const std::string first = dir.File("first.txt"), second = dir.File("second.txt");
    std::string error;
    EXPECT_FALSE(DeviceStack::Build(DeviceOptions{true, {first, second}, second, ""}, &error));
    EXPECT_NE(error.find("name the same file"), std::string::npos) << error;
    EXPECT_TRUE(DeviceStack::Build(DeviceOptions{true, {first, second}, dir.File("trace.txt"), ""}, &error)) << error;
    // Two emulated foot switches on one file would save over each other's records.
    EXPECT_FALSE(DeviceStack::Build(DeviceOptions{true, {first, dir.File("./first.txt")}, "", ""}, &error));
    EXPECT_NE(error.find("would share the state file"), std::string::npos) << error;
}

// The first report the pedals' keyboard or mouse sends within a second, or nothing.
std::vector<std::uint8_t> FirstReport(PedalInput& input)
{
    std::size_t which = 0;
    std::vector<std::uint8_t> bytes;
    return input.Read(which, bytes, 1000) == 1 ? bytes : std::vector<std::uint8_t>{};
}

TEST(DeviceStack, OnlyTheEmulatedFootSwitchHasPedalsToPress)
{
    std::string error;
    auto real = DeviceStack::Build(DeviceOptions{}, &error);
    ASSERT_TRUE(real) << error;
    EXPECT_EQ(real->EmulatedPedals(), nullptr);

    // The pedals pressed are those of the foot switch whose keyboard is read: the chosen one.
    test::TempDir dir;
    const std::string first = dir.File("first.txt"), second = dir.File("second.txt");
    std::ofstream(first) << StateOfPedal(1, "08 81 00 04 00 00 00 00");   // a, single press
    std::ofstream(second) << StateOfPedal(1, "08 81 00 05 00 00 00 00");  // b
    for (const auto& [device, usage] : {std::pair<std::string, std::uint8_t>{"", 0x04}, {"emulated-2", 0x05}}) {
        SCOPED_TRACE(device);
        auto stack = DeviceStack::Build(DeviceOptions{true, {first, second}, "", device}, &error);
        ASSERT_TRUE(stack) << error;
        ASSERT_NE(stack->EmulatedPedals(), nullptr);
        PedalInputError inputError;
        const std::unique_ptr<PedalInput> input = stack->Link().OpenPedalInput(&inputError);
        ASSERT_TRUE(input) << inputError.text;
        stack->EmulatedPedals()->PressPedal(1);
        const std::vector<std::uint8_t> report = FirstReport(*input);
        ASSERT_EQ(report.size(), 8u);
        EXPECT_EQ(report[2], usage);
    }
    // And the single emulated foot switch, behind a trace.
    auto traced = DeviceStack::Build(DeviceOptions{true, {first}, dir.File("trace.txt"), ""}, &error);
    ASSERT_TRUE(traced) << error;
    ASSERT_NE(traced->EmulatedPedals(), nullptr);
    PedalInputError inputError;
    const std::unique_ptr<PedalInput> input = traced->Link().OpenPedalInput(&inputError);
    ASSERT_TRUE(input) << inputError.text;
    traced->EmulatedPedals()->PressPedal(1);
    EXPECT_EQ(FirstReport(*input).at(2), 0x04);
}

}  // namespace
}  // namespace kelvora
