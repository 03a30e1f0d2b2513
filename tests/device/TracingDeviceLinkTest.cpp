// The trace: one flushed line per report moved, "<ms> out|in" and nine lower-case hex bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "ReportBytes.h"
#include "TempDir.h"
#include "device/EmulatedFaults.h"
#include "device/EmulatedFootSwitch.h"
#include "device/TracingDeviceLink.h"

namespace kelvora::test {
namespace {

using namespace std::chrono_literals;

// getline drops the newline, and a final newline adds no empty line, so the size is the number of
// trace lines.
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
        // Keeps the read that is meant to fail from holding up the test for long.
        device.SetReadTimeout(20ms);
    }

    TempDir dir;
    // Each test makes its trace over this device as a local variable, so the trace is gone before
    // the device is destroyed.
    EmulatedDeviceLink device;
};

TEST_F(Tracing, EveryReportMovedIsOneLineAndFailedReadsAreNotTraced)
{
    const std::string path = dir.File("trace.txt");
    std::string error;
    auto trace = TracingDeviceLink::Open(device, path, &error);
    ASSERT_TRUE(trace) << error;
    // Puts the record straight into the device, so no report is moved and the trace stays empty
    // until the request below.
    device.SetRecord(3, {0x08, 0x81, 0x00, 0x4A, 0, 0, 0, 0});

    const DeviceHandle handle = trace->OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    ASSERT_NE(handle, kNoDevice);
    const OutputReport request = Report(ReadRequest(3));
    ASSERT_TRUE(trace->WriteReport(handle, request.data(), kReportSize, nullptr));
    OutputReport answer{};
    ASSERT_TRUE(trace->ReadReport(handle, answer.data(), kReportSize, nullptr));
    // Each line is on disk as soon as the report has moved.
    EXPECT_EQ(Lines(ReadWholeFile(path)).size(), 2u);
    // The single answer has been taken, so this read times out and fails. It must add no line: the
    // count below is still 2.
    EXPECT_FALSE(trace->ReadReport(handle, answer.data(), kReportSize, nullptr));
    trace->ReleaseDevice(handle);

    const std::vector<std::string> lines = Lines(ReadWholeFile(path));
    ASSERT_EQ(lines.size(), 2u) << ReadWholeFile(path);
    // Nine bytes: the report id 00, then the eight of the payload. The 03 is the pedal asked for,
    // and in the answer 0x4A must appear as "4a".
    const std::regex out(R"(^(\d+) out 00 01 82 08 03 00 00 00 00$)");
    const std::regex in(R"(^(\d+) in 00 08 81 00 4a 00 00 00 00$)");
    std::smatch first, second;
    EXPECT_TRUE(std::regex_match(lines[0], first, out)) << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], second, in)) << lines[1];
    // After a failed match the groups are empty and std::stoll would throw, hiding the clearer
    // failure reported above.
    if (!first.empty() && !second.empty()) {
        // Not strictly less, because both reports can move within the same millisecond.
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
    // Makes the first write fail in the device beneath the trace.
    device.Faults().FailNthWrite(1);
    const OutputReport begin = Report(kBegin);
    EXPECT_FALSE(trace->WriteReport(handle, begin.data(), kReportSize, nullptr));
    const std::vector<std::string> lines = Lines(ReadWholeFile(path));
    // A failed write leaves its line, unlike a failed read: the bytes to send are known
    // beforehand, whereas a failed read has none to show.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(^\d+ out 00 01 80 08 01 00 00 00 00$)")))
        << lines[0];
}

TEST_F(Tracing, AppendsToAnExistingFile)
{
    const std::string path = dir.File("trace.txt");
    // Ends with a newline, so the first traced line does not run on from the old text.
    WriteWholeFile(path, "earlier run\n");
    {
        // The inner block destroys the trace before the file is read back.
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
    // Refusal is a null result, with the path named in the message.
    EXPECT_EQ(TracingDeviceLink::Open(device, path, &error), nullptr);
    EXPECT_NE(error.find(path), std::string::npos) << error;
}

// A full disk: said once, the trace stops, and every report still reaches the device.
TEST_F(Tracing, ATraceThatCannotBeWrittenIsReportedOnceAndTheDeviceGoesOn)
{
    std::vector<std::string> complaints;
    // /dev/full is a Linux device that opens normally but fails each write with ENOSPC. Opening
    // the trace therefore succeeds and the trouble appears only at the first report.
    auto trace = TracingDeviceLink::Open(device, "/dev/full", nullptr,
                                         [&](const std::string& message) { complaints.push_back(message); });
    ASSERT_TRUE(trace);
    const DeviceHandle handle = trace->OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    const OutputReport header = Report(Header(8, 2));
    // The header announced 8 bytes for pedal 2 and this one report carries them all, with zeros
    // after the four given. The record is complete even though neither line could be written.
    const OutputReport data = Report(Pay({0x08, 0x01, 0x00, 0x04}));
    EXPECT_TRUE(trace->WriteReport(handle, header.data(), kReportSize, nullptr));
    EXPECT_TRUE(trace->WriteReport(handle, data.data(), kReportSize, nullptr));
    trace->ReleaseDevice(handle);
    // Two reports were sent and one complaint came, so the second write no longer tried the trace
    // or kept silent about it.
    ASSERT_EQ(complaints.size(), 1u);
    EXPECT_NE(complaints[0].find("/dev/full"), std::string::npos) << complaints[0];
    EXPECT_NE(complaints[0].find("No space left on device"), std::string::npos) << complaints[0];
    EXPECT_EQ(device.Records()[1], (std::vector<std::uint8_t>{0x08, 0x01, 0x00, 0x04, 0, 0, 0, 0}));

    // Without a listener of its own, the trace says it on standard error.
    auto plain = TracingDeviceLink::Open(device, "/dev/full", nullptr);
    ASSERT_TRUE(plain);
    const DeviceHandle second = plain->OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    ::testing::internal::CaptureStderr();
    plain->WriteReport(second, header.data(), kReportSize, nullptr);
    // Sent twice so that the exact comparison below would catch a repeated message.
    plain->WriteReport(second, header.data(), kReportSize, nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    plain->ReleaseDevice(second);
    EXPECT_EQ(said, "cannot write the trace file /dev/full: No space left on device; tracing stops, "
                    "the foot switch goes on\n");
}

// The reader of a trace pipe has gone: no SIGPIPE ends the program (run in a child, which a
// SIGPIPE would kill), the write that lost its line is reported, and the device goes on.
TEST_F(Tracing, APipeWhoseReaderHasGoneDoesNotEndTheProgram)
{
    const std::string fifo = dir.File("trace.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The order in the child matters. A non-blocking reader is opened first, so that the trace
    // finds one and can open; it is closed before the first write, which then has nobody to read
    // it. SIG_DFL makes sure a SIGPIPE would kill the child. The sigpending check catches a signal
    // that was merely blocked and left waiting. Exit codes 3 and 4 mean the setup failed, 5 that a
    // condition did not hold.
    EXPECT_EXIT(
        {
            ::signal(SIGPIPE, SIG_DFL);
            const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            if (reader < 0) std::_Exit(3);
            int complaints = 0;
            auto trace = TracingDeviceLink::Open(device, fifo, nullptr,
                                                 [&](const std::string&) { ++complaints; });
            if (!trace) std::_Exit(4);
            ::close(reader);
            const DeviceHandle handle = trace->OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
            const OutputReport begin = Report(kBegin);
            const bool first = trace->WriteReport(handle, begin.data(), kReportSize, nullptr);
            const bool second = trace->WriteReport(handle, begin.data(), kReportSize, nullptr);
            sigset_t pending;
            sigpending(&pending);
            std::_Exit(first && second && complaints == 1 && !sigismember(&pending, SIGPIPE) ? 0 : 5);
        },
        ::testing::ExitedWithCode(0), "");
}

// Opening a FIFO for writing waits for a reader; the start must not wait for ever.
TEST_F(Tracing, AFifoThatNobodyReadsIsRefusedAtOnce)
{
    const std::string fifo = dir.File("trace.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The alarm's signal would end the child without an exit code, so a hang cannot pass as code
    // 0. Code 1 means that a trace was returned although nobody reads the FIFO.
    EXPECT_EXIT(
        {
            ::alarm(10);  // a start that hangs fails the test instead of stopping the suite
            std::string error;
            auto trace = TracingDeviceLink::Open(device, fifo, &error);
            std::fprintf(stderr, "%s\n", error.c_str());
            std::_Exit(trace ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "trace\\.fifo: it is a FIFO that no program is reading");
}

TEST_F(Tracing, ADashIsStandardOutput)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    // If "-" were taken as a file name, the file would land in this empty folder, where the check
    // on Names() would find it.
    std::filesystem::current_path(dir.Path());
    ::testing::internal::CaptureStdout();
    {
        auto trace = TracingDeviceLink::Open(device, "-", nullptr);
        ASSERT_TRUE(trace);
        const DeviceHandle handle = trace->OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        const OutputReport begin = Report(kBegin);
        trace->WriteReport(handle, begin.data(), kReportSize, nullptr);
        trace->ReleaseDevice(handle);
    }
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Restored before the checks and before TempDir deletes the folder, so later tests do not run
    // in one that is gone.
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::regex_match(printed, std::regex("\\d+ out 00 01 80 08 01 00 00 00 00\n"))) << printed;
    EXPECT_TRUE(dir.Names().empty()) << "no file named '-'";
    EXPECT_NE(::fcntl(STDOUT_FILENO, F_GETFD), -1) << "standard output stays open";
}

}  // namespace
}  // namespace kelvora::test
