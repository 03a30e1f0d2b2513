// The trace: one flushed line per report moved, "<ms> out|in" and nine lower-case hex bytes.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "ReportBytes.h"
#include "TempDir.h"
#include "device/EmulatedFootSwitch.h"
#include "device/TracingDeviceLink.h"

namespace kelvora::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class Tracing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.Ok());
        device.SetReadTimeout(20ms);
    }

    TempDir dir;
    EmulatedDeviceLink device;
};

TEST_F(Tracing, EveryReportMovedIsOneLineAndFailedReadsAreNotTraced)
{
    const std::string path = dir.File("trace.txt");
    std::string error;
    auto trace = TracingDeviceLink::Open(device, path, &error);
    ASSERT_TRUE(trace) << error;
    device.SetRecord(3, {0x08, 0x81, 0x00, 0x4A, 0, 0, 0, 0});

    const DeviceHandle handle = trace->OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    ASSERT_NE(handle, kNoDevice);
    const OutputReport request = Report(ReadRequest(3));
    ASSERT_TRUE(trace->WriteReport(handle, request.data(), kReportSize, nullptr));
    OutputReport answer{};
    ASSERT_TRUE(trace->ReadReport(handle, answer.data(), kReportSize, nullptr));
    // Each line is on disk as soon as the report has moved.
    EXPECT_EQ(Lines(ReadWholeFile(path)).size(), 2u);
    EXPECT_FALSE(trace->ReadReport(handle, answer.data(), kReportSize, nullptr));
    trace->ReleaseDevice(handle);

    const std::vector<std::string> lines = Lines(ReadWholeFile(path));
    ASSERT_EQ(lines.size(), 2u) << ReadWholeFile(path);
    const std::regex out(R"(^(\d+) out 00 01 82 08 03 00 00 00 00$)");
    const std::regex in(R"(^(\d+) in 00 08 81 00 4a 00 00 00 00$)");
    std::smatch first, second;
    EXPECT_TRUE(std::regex_match(lines[0], first, out)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], second, in)) << lines[1];
    if (!first.empty() && !second.empty()) {
        EXPECT_LE(std::stoll(first[1]), std::stoll(second[1]));
    }
    EXPECT_EQ(device.OpenHandleCount(), 0) << "operations other than reports pass through";
}

TEST_F(Tracing, FailedWriteIsStillTracedAsAttempted)
{
    const std::string path = dir.File("trace.txt");
    auto trace = TracingDeviceLink::Open(device, path, nullptr);
    ASSERT_TRUE(trace);
    const DeviceHandle handle = trace->OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    device.FailNthWrite(1);
    const OutputReport begin = Report(kBegin);
    EXPECT_FALSE(trace->WriteReport(handle, begin.data(), kReportSize, nullptr));
    const std::vector<std::string> lines = Lines(ReadWholeFile(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(^\d+ out 00 01 80 08 01 00 00 00 00$)")))
        << lines[0];
}

TEST_F(Tracing, AppendsToAnExistingFile)
{
    const std::string path = dir.File("trace.txt");
    WriteWholeFile(path, "earlier run\n");
    {
        auto trace = TracingDeviceLink::Open(device, path, nullptr);
        ASSERT_TRUE(trace);
        const DeviceHandle handle = trace->OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        const OutputReport begin = Report(kBegin);
        ASSERT_TRUE(trace->WriteReport(handle, begin.data(), kReportSize, nullptr));
    }
    const std::vector<std::string> lines = Lines(ReadWholeFile(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier run");
}

TEST_F(Tracing, UnopenablePathIsRefusedWithAMessage)
{
    const std::string path = dir.File("missing-folder/trace.txt");
    std::string error;
    EXPECT_EQ(TracingDeviceLink::Open(device, path, &error), nullptr);
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

}  // namespace
}  // namespace kelvora::test
