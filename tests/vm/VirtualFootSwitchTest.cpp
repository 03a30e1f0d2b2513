// kelvora-virtual-footswitch on the host: its command line, its descriptors as the backend reads
// them, and its event loop with the test playing the kernel's side of /dev/uhid over socket
// pairs (one message per event, as uhid has it).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "device/HidapiDeviceLink.h"
#include "device/ReportDescriptor.h"
#include "tests/device/TempDir.h"
#include "tests/support/Hex.h"
#include "tools/virtual-footswitch/Options.h"
#include "tools/virtual-footswitch/VirtualFootSwitch.h"

namespace kelvora::vfs {
namespace {

using test::Bytes;
using test::Hex;
using test::ReadWholeFile;
using test::TempDir;
using test::WriteWholeFile;

// ---------------------------------------------------------------------------------------------
// The command line

TEST(VirtualFootSwitchOptions, AcceptedCommandLines)
{
    struct Case {
        std::vector<std::string> arguments;
        Options::Action action;
        std::string statePath;
        bool silent;
        int unplugAfter;
        bool strictPacing = false;
    };
    const Case cases[] = {
        {{}, Options::Action::Run, "", false, 0},
        {{"--strict-pacing"}, Options::Action::Run, "", false, 0, true},
        {{"--state", "pedals.txt"}, Options::Action::Run, "pedals.txt", false, 0},
        {{"--state=/tmp/a b"}, Options::Action::Run, "/tmp/a b", false, 0},
        {{"--silent"}, Options::Action::Run, "", true, 0},
        {{"--unplug-after", "3"}, Options::Action::Run, "", false, 3},
        {{"--unplug-after=1000000"}, Options::Action::Run, "", false, 1000000},
        {{"--silent", "--state", "s", "--unplug-after", "1"}, Options::Action::Run, "s", true, 1},
        {{"--state", "s", "--help"}, Options::Action::ShowHelp, "s", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const Options options = ParseOptions(c.arguments);
        EXPECT_EQ(options.action, c.action) << options.error;
        EXPECT_EQ(options.settings.statePath, c.statePath);
        EXPECT_EQ(options.settings.silent, c.silent);
        EXPECT_EQ(options.settings.unplugAfter, c.unplugAfter);
        EXPECT_EQ(options.settings.strictPacing, c.strictPacing);
    }
}

TEST(VirtualFootSwitchOptions, RefusedCommandLinesSayWhy)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string errorPart;
    };
    const Case cases[] = {
        {{"--state"}, "--state needs a file name"},
        {{"--state="}, "--state needs a file name"},
        {{"--state", "--silent"}, "--state needs a file name"},
        {{"--state", "a", "--state", "b"}, "--state given more than once"},
        {{"--unplug-after"}, "--unplug-after needs a number"},
        {{"--unplug-after", "0"}, "not '0'"},
        {{"--unplug-after", "-1"}, "not '-1'"},
        {{"--unplug-after", "--silent"}, "--unplug-after needs a number"},
        {{"--unplug-after", "3x"}, "not '3x'"},
        {{"--unplug-after", " 3"}, "not ' 3'"},
        {{"--unplug-after", "1000001"}, "from 1 to 1000000"},
        {{"--unplug-after", "99999999999999999999"}, "not '99999999999999999999'"},
        {{"--unplug-after=2", "--unplug-after=3"}, "given more than once"},
        {{"--silence"}, "unknown option '--silence'"},
        {{"--stateful"}, "unknown option '--stateful'"},
        {{"pedals.txt"}, "unknown option 'pedals.txt'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const Options options = ParseOptions(c.arguments);
        EXPECT_EQ(options.action, Options::Action::Error);
        EXPECT_NE(options.error.find(c.errorPart), std::string::npos) << options.error;
    }
}

struct ProgramResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs the built program with `arguments`; stdout and stderr go to files in `dir`.
ProgramResult RunProgram(const TempDir& dir, const std::vector<std::string>& arguments)
{
    const std::string outPath = dir.File("out.txt");
    const std::string errPath = dir.File("err.txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(KELVORA_VIRTUAL_FOOTSWITCH)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ProgramResult result;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = ReadWholeFile(outPath);
    result.err = ReadWholeFile(errPath);
    return result;
}

// Only cases that end before /dev/uhid is opened: the host may well have one.
TEST(VirtualFootSwitchProgram, HelpBadOptionsAndBadStateFilesEndBeforeTouchingTheKernel)
{
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string broken = dir.File("broken.state");
    WriteWholeFile(broken, "1: 08 01 00 04 00 00 00 00\n2: 05 04 zz\n");
    const std::string missingFolder = dir.File("no-such-folder/pedals.state");

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string outPart;  // empty: stdout stays empty
        std::string errPart;  // empty: stderr stays empty
    };
    const Case cases[] = {
        {{"--help"}, 0, "Usage: kelvora-virtual-footswitch", ""},
        {{"--bogus"}, 2, "", "kelvora-virtual-footswitch: unknown option '--bogus'\nUsage:"},
        {{"--unplug-after", "none"}, 2, "", "not 'none'"},
        {{"--state", broken}, 1, "", "line 2: \"zz\" is not a byte in two hex digits"},
        {{"--state", missingFolder}, 1, "", "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const ProgramResult result = RunProgram(dir, c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        if (c.outPart.empty()) {
            EXPECT_EQ(result.out, "");
        } else {
            EXPECT_NE(result.out.find(c.outPart), std::string::npos) << result.out;
        }
        if (c.errPart.empty()) {
            EXPECT_EQ(result.err, "");
        } else {
            EXPECT_NE(result.err.find(c.errPart), std::string::npos) << result.err;
        }
    }
    // The refused file is left as it was.
    EXPECT_EQ(ReadWholeFile(broken), "1: 08 01 00 04 00 00 00 00\n2: 05 04 zz\n");
}

// ---------------------------------------------------------------------------------------------
// What the kernel is told

TEST(VirtualFootSwitchDevice, TheBackendPicksTheConfigurationInterfaceWithNineByteReports)
{
    const auto candidate = [](Interface which, const char* path) {
        return HidCandidate{HidInterfaceInfo{path, -1, 0}, ParseReportDescriptor(ReportDescriptorOf(which))};
    };
    const std::vector<HidCandidate> composite = {
        candidate(Interface::Keyboard, "/dev/hidraw0"),
        candidate(Interface::Configuration, "/dev/hidraw1"),
    };
    ASSERT_EQ(ChooseInterface(composite), std::optional<std::size_t>(1));

    const DescriptorSummary& keyboard = *composite[0].descriptor;
    const DescriptorSummary& config = *composite[1].descriptor;
    EXPECT_TRUE(keyboard.complete && config.complete);
    EXPECT_EQ(keyboard.topUsagePage, 0x01u);
    EXPECT_EQ(config.topUsagePage, 0xFF00u);
    EXPECT_FALSE(keyboard.numberedReports || config.numberedReports);
    ASSERT_EQ(keyboard.reports.size(), 1u);
    EXPECT_EQ(keyboard.reports[0], (ReportSizes{0, 8, 1, 0}));
    EXPECT_EQ(LengthsFromDescriptor(config), (ReportLengths{9, 9}));
}

TEST(VirtualFootSwitchDevice, CreateEventsCarryTheFootSwitchIdentityAndDescriptor)
{
    for (Interface which : {Interface::Keyboard, Interface::Configuration}) {
        const uhid_event event = CreateEvent(which, "kelvora-virtual-footswitch-42");
        const std::span<const std::uint8_t> descriptor = ReportDescriptorOf(which);
        EXPECT_EQ(event.type, static_cast<std::uint32_t>(UHID_CREATE2));
        EXPECT_EQ(event.u.create2.bus, BUS_USB);
        EXPECT_EQ(event.u.create2.vendor, 0x0C45u);
        EXPECT_EQ(event.u.create2.product, 0x7403u);
        ASSERT_EQ(event.u.create2.rd_size, descriptor.size());
        EXPECT_TRUE(std::equal(descriptor.begin(), descriptor.end(), event.u.create2.rd_data));
        EXPECT_NE(event.u.create2.name[0], 0);
    }
}

// The backend groups interfaces off USB by the part of the physical path before "/input": the two
// interfaces of one virtual foot switch share it, and two foot switches (two processes) differ.
TEST(VirtualFootSwitchDevice, PhysicalPathsGroupTheInterfacesOfOneFootSwitch)
{
    const auto physOf = [](Interface which, int processId) {
        const uhid_event event = CreateEvent(which, PhysicalDeviceOf(processId));
        return std::string(reinterpret_cast<const char*>(event.u.create2.phys));
    };
    EXPECT_EQ(physOf(Interface::Keyboard, 812), "kelvora-virtual-footswitch-812/input0");
    EXPECT_EQ(physOf(Interface::Configuration, 812), "kelvora-virtual-footswitch-812/input1");
    EXPECT_EQ(DeviceOfPhysicalPath(physOf(Interface::Keyboard, 812)),
              DeviceOfPhysicalPath(physOf(Interface::Configuration, 812)));
    EXPECT_NE(DeviceOfPhysicalPath(physOf(Interface::Configuration, 812)),
              DeviceOfPhysicalPath(physOf(Interface::Configuration, 8120)));
    const std::string longest = physOf(Interface::Configuration, 4194304);  // the largest pid_max
    EXPECT_EQ(longest, "kelvora-virtual-footswitch-4194304/input1") << "fits the kernel's field whole";
}

TEST(VirtualFootSwitchDevice, OnlyReportIdZeroWithEightBytesIsAReport)
{
    struct Case {
        const char* what;
        const char* written;
        std::optional<std::string> payload;
    };
    const Case cases[] = {
        {"id 0 and 8 bytes", "00 01 82 08 01 00 00 00 00", "01 82 08 01 00 00 00 00"},
        {"id 0 and 8 zero bytes", "00 00 00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00"},
        {"8 bytes as a USB device gets them", "01 82 08 01 00 00 00 00", std::nullopt},
        {"report id 1", "01 01 82 08 01 00 00 00 00", std::nullopt},
        {"a byte too many", "00 01 82 08 01 00 00 00 00 00", std::nullopt},
        {"id 0 alone", "00", std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> written = Bytes(c.written);
        const std::optional<Payload> payload = PayloadOfOutput(written);
        ASSERT_EQ(payload.has_value(), c.payload.has_value());
        if (payload) {
            EXPECT_EQ(Hex(*payload), *c.payload);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The event loop, with the test as the kernel

constexpr int kEventWaitMs = 10000;  // only bounds a hang; never reached when things work

// The kernel's ends of the two /dev/uhid descriptors, and the program's loop on a thread.
class FakeKernel {
public:
    FakeKernel()
    {
        ::signal(SIGPIPE, SIG_IGN);  // a closed socket pair must fail a write, not end the test
        ok_ = ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, keyboard_) == 0 &&
              ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, config_) == 0 &&
              ::pipe2(stop_, O_CLOEXEC) == 0;
    }

    ~FakeKernel()
    {
        if (thread_.joinable()) {
            RequestStop();
            thread_.join();
        }
        for (int fd : {keyboard_[0], keyboard_[1], config_[0], config_[1], stop_[0], stop_[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }

    void Start(Settings settings)
    {
        ASSERT_TRUE(ok_);
        footSwitch_ = std::make_unique<VirtualFootSwitch>(std::move(settings), [this](const std::string& line) {
            std::lock_guard lock(logMutex_);
            log_.push_back(line);
        });
        std::string error;
        ASSERT_TRUE(footSwitch_->LoadState(&error)) << error;
        thread_ = std::thread([this] {
            end_ = footSwitch_->Run(keyboard_[1], config_[1], stop_[0]);
        });
    }

    // Start, then both interfaces created and started as the kernel would.
    void StartAndAttach(Settings settings)
    {
        Start(std::move(settings));
        ExpectEvent(keyboard_[0], UHID_CREATE2);
        Send(keyboard_[0], Started());
        ExpectEvent(config_[0], UHID_CREATE2);
        Send(config_[0], Started());
    }

    static uhid_event Started()
    {
        uhid_event event{};
        event.type = UHID_START;
        return event;
    }

    void Send(int fd, const uhid_event& event) { ASSERT_TRUE(WriteEvent(fd, event)); }

    // Writes `hex` as the host's write to the hidraw node, as uhid passes it on.
    void SendOutput(const std::string& hex)
    {
        const std::vector<std::uint8_t> bytes = Bytes(hex);
        uhid_event event{};
        event.type = UHID_OUTPUT;
        std::copy(bytes.begin(), bytes.end(), event.u.output.data);
        event.u.output.size = static_cast<std::uint16_t>(bytes.size());
        event.u.output.rtype = UHID_OUTPUT_REPORT;
        Send(config_[0], event);
    }

    std::optional<uhid_event> Next(int fd, int timeoutMs = kEventWaitMs)
    {
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, timeoutMs) != 1) return std::nullopt;
        uhid_event event;
        if (ReadEvent(fd, event) != 1) return std::nullopt;
        return event;
    }

    uhid_event ExpectEvent(int fd, std::uint32_t type)
    {
        const std::optional<uhid_event> event = Next(fd);
        EXPECT_TRUE(event.has_value()) << "no event where type " << type << " was due";
        if (!event) return uhid_event{};
        EXPECT_EQ(event->type, type);
        return *event;
    }

    // The payload of the next input report.
    std::string ExpectInput()
    {
        const uhid_event event = ExpectEvent(config_[0], UHID_INPUT2);
        EXPECT_EQ(event.u.input2.size, 8u);
        return Hex(std::vector<std::uint8_t>(event.u.input2.data, event.u.input2.data + 8));
    }

    // Returns once every event sent on the configuration interface before has been handled:
    // events on one descriptor are handled in order, and a report request is always answered.
    void Sync()
    {
        uhid_event request{};
        request.type = UHID_GET_REPORT;
        request.u.get_report.id = 9999;
        Send(config_[0], request);
        while (std::optional<uhid_event> event = Next(config_[0])) {
            if (event->type == UHID_GET_REPORT_REPLY && event->u.get_report_reply.id == 9999) return;
            unsynced_.push_back(*event);
        }
        ADD_FAILURE() << "no answer to the report request";
    }

    void RequestStop()
    {
        const char byte = 1;
        ASSERT_EQ(::write(stop_[1], &byte, 1), 1);
    }

    RunEnd Join()
    {
        thread_.join();
        return end_;
    }

    // Stops, expects both devices destroyed and returns every config event seen before.
    std::vector<uhid_event> StopAndCollect()
    {
        RequestStop();
        std::vector<uhid_event> seen = std::move(unsynced_);
        while (std::optional<uhid_event> event = Next(config_[0])) {
            if (event->type == UHID_DESTROY) break;
            seen.push_back(*event);
        }
        ExpectEvent(keyboard_[0], UHID_DESTROY);
        EXPECT_EQ(Join(), RunEnd::Stopped);
        return seen;
    }

    std::vector<std::string> Log()
    {
        std::lock_guard lock(logMutex_);
        return log_;
    }

    int keyboard() const { return keyboard_[0]; }
    int config() const { return config_[0]; }
    void CloseConfig()
    {
        ::close(config_[0]);
        config_[0] = -1;
    }
    VirtualFootSwitch& footSwitch() { return *footSwitch_; }

private:
    bool ok_ = false;
    int keyboard_[2] = {-1, -1};  // [0] the kernel's end (the test), [1] the program's
    int config_[2] = {-1, -1};
    int stop_[2] = {-1, -1};
    std::unique_ptr<VirtualFootSwitch> footSwitch_;
    std::thread thread_;
    RunEnd end_ = RunEnd::Failed;
    std::mutex logMutex_;
    std::vector<std::string> log_;
    std::vector<uhid_event> unsynced_;  // what Sync passed over
};

TEST(VirtualFootSwitchLoop, TheKeyboardComesFirstAndTheConfigurationInterfaceOnlyOnceItRuns)
{
    FakeKernel kernel;
    kernel.Start(Settings{});
    const uhid_event keyboard = kernel.ExpectEvent(kernel.keyboard(), UHID_CREATE2);
    EXPECT_EQ(keyboard.u.create2.rd_size, ReportDescriptorOf(Interface::Keyboard).size());
    // Until the kernel starts the keyboard, nothing comes for the configuration interface.
    EXPECT_FALSE(kernel.Next(kernel.config(), 200).has_value());
    kernel.Send(kernel.keyboard(), kernel.Started());
    const uhid_event config = kernel.ExpectEvent(kernel.config(), UHID_CREATE2);
    EXPECT_EQ(config.u.create2.rd_size, ReportDescriptorOf(Interface::Configuration).size());
    const std::string device = PhysicalDeviceOf(::getpid());
    EXPECT_EQ(reinterpret_cast<const char*>(keyboard.u.create2.phys), device + "/input0");
    EXPECT_EQ(reinterpret_cast<const char*>(config.u.create2.phys), device + "/input1");
    EXPECT_TRUE(kernel.StopAndCollect().empty());
    EXPECT_EQ(kernel.footSwitch().ReportsMoved(), 0);
}

TEST(VirtualFootSwitchLoop, AReadRequestIsAnsweredWithTheStoredRecordInPieces)
{
    FakeKernel kernel;
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string state = dir.File("pedals.state");
    WriteWholeFile(state,
                   "1: 08 03 05 04 01 00 00 00\n"
                   "2: 05 04 04 05 06\n"
                   "3: 12 04 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13\n");
    kernel.StartAndAttach(Settings{state});

    struct Case {
        int pedal;
        std::vector<std::string> answer;
    };
    const Case cases[] = {
        {1, {"08 03 05 04 01 00 00 00"}},
        {2, {"05 04 04 05 06 00 00 00"}},
        {3, {"12 04 04 05 06 07 08 09", "0A 0B 0C 0D 0E 0F 10 11", "12 13 00 00 00 00 00 00"}},
    };
    int reports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("pedal " + std::to_string(c.pedal));
        kernel.SendOutput("00 01 82 08 0" + std::to_string(c.pedal) + " 00 00 00 00");
        for (const std::string& piece : c.answer) EXPECT_EQ(kernel.ExpectInput(), piece);
        reports += 1 + static_cast<int>(c.answer.size());
    }
    EXPECT_TRUE(kernel.StopAndCollect().empty());  // nothing beyond the answers
    EXPECT_EQ(kernel.footSwitch().ReportsMoved(), reports);
    EXPECT_EQ(kernel.footSwitch().Faults(), 0);
}

TEST(VirtualFootSwitchLoop, ACommittedRecordIsStoredSavedAndReadBack)
{
    FakeKernel kernel;
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string state = dir.File("pedals.state");  // not there yet: an empty foot switch
    kernel.StartAndAttach(Settings{state});

    kernel.SendOutput("00 01 80 08 01 00 00 00 00");
    kernel.SendOutput("00 01 81 09 02 00 00 00 00");
    kernel.SendOutput("00 09 04 04 05 06 07 08 09");
    kernel.SendOutput("00 0A 00 00 00 00 00 00 00");
    kernel.SendOutput("00 01 82 08 02 00 00 00 00");
    EXPECT_EQ(kernel.ExpectInput(), "09 04 04 05 06 07 08 09");
    EXPECT_EQ(kernel.ExpectInput(), "0A 00 00 00 00 00 00 00");
    kernel.SendOutput("00 01 82 08 01 00 00 00 00");
    EXPECT_EQ(kernel.ExpectInput(), "08 00 00 00 00 00 00 00");  // never written

    EXPECT_TRUE(kernel.StopAndCollect().empty());
    EXPECT_EQ(ReadWholeFile(state), "1:\n2: 09 04 04 05 06 07 08 09 0A\n3:\n");
}

TEST(VirtualFootSwitchLoop, WritesThatAreNotAReportAreLoggedIgnoredAndTheDeviceGoesOn)
{
    FakeKernel kernel;
    kernel.StartAndAttach(Settings{});
    // Each of these would be a read request for pedal 3 if it were taken.
    const char* notReports[] = {
        "01 82 08 03 00 00 00 00",        // 8 bytes: the id left out
        "02 01 82 08 03 00 00 00 00",     // report id 2
        "00 01 82 08 03 00 00 00 00 00",  // 10 bytes
    };
    for (const char* written : notReports) kernel.SendOutput(written);
    kernel.SendOutput("00 01 81 08 01 00 00 00 00");
    kernel.SendOutput("00 08 01 00 04 00 00 00 00");
    kernel.SendOutput("00 01 82 08 01 00 00 00 00");
    // The first answer is pedal 1's: none of the refused writes reached the device.
    EXPECT_EQ(kernel.ExpectInput(), "08 01 00 04 00 00 00 00");
    EXPECT_TRUE(kernel.StopAndCollect().empty());

    EXPECT_EQ(kernel.footSwitch().Faults(), 3);
    EXPECT_EQ(kernel.footSwitch().ReportsMoved(), 4);
    const std::vector<std::string> log = kernel.Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("output report of 8 bytes (01 82 08 03 00 00 00 00)"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find("of 9 bytes (02 01 82"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find("of 10 bytes"), std::string::npos) << log[2];
}

// Strict, the foot switch drops a report that comes too soon after the one before it. The time
// a report is seen here trails the time it was sent by however long this process waits for the
// processor, so the paced commit pauses well beyond what is needed, and of the unpaced one only
// some report, not every one, must be found too soon.
TEST(VirtualFootSwitchLoop, AStrictFootSwitchDropsReportsThatComeTooSoon)
{
    FakeKernel kernel;
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string state = dir.File("pedals.state");
    Settings settings{state};
    settings.strictPacing = true;
    kernel.StartAndAttach(settings);
    const char* commit[] = {"00 01 80 08 01 00 00 00 00", "00 01 81 08 01 00 00 00 00", "00 08 01 00 04 00 00 00 00",
                            "00 01 81 08 02 00 00 00 00", "00 08 02 00 00 01 00 00 00"};
    const auto pauseAfter = [](int index) { return std::chrono::milliseconds(index == 0 ? 35 : 10); };

    for (const char* report : commit) kernel.SendOutput(report);
    kernel.Sync();
    const int dropped = kernel.footSwitch().Faults();
    EXPECT_GT(dropped, 0);

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < static_cast<int>(std::size(commit)); ++i) {
        kernel.SendOutput(commit[i]);
        std::this_thread::sleep_for(pauseAfter(i) + std::chrono::milliseconds(40));
    }
    kernel.SendOutput("00 01 82 08 02 00 00 00 00");  // a read request needs no pause
    EXPECT_EQ(kernel.ExpectInput(), "08 02 00 00 01 00 00 00");
    EXPECT_TRUE(kernel.StopAndCollect().empty());
    EXPECT_EQ(kernel.footSwitch().Faults(), dropped) << "the paced commit lost nothing";
    EXPECT_EQ(ReadWholeFile(state), "1: 08 01 00 04 00 00 00 00\n2: 08 02 00 00 01 00 00 00\n3:\n");
    const std::vector<std::string> log = kernel.Log();
    ASSERT_EQ(log.size(), static_cast<std::size_t>(dropped));
    EXPECT_NE(log[0].find("refused a report that came too soon"), std::string::npos) << log[0];
}

TEST(VirtualFootSwitchLoop, ASilentDeviceStoresWhatItIsSentButAnswersNothing)
{
    FakeKernel kernel;
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string state = dir.File("pedals.state");
    kernel.StartAndAttach(Settings{state, /*silent=*/true});

    kernel.SendOutput("00 01 81 08 03 00 00 00 00");
    kernel.SendOutput("00 08 02 00 00 02 00 00 00");
    kernel.SendOutput("00 01 82 08 03 00 00 00 00");
    kernel.Sync();
    const std::vector<uhid_event> seen = kernel.StopAndCollect();
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(),
                             [](const uhid_event& e) { return e.type == UHID_INPUT2; }));
    EXPECT_EQ(ReadWholeFile(state), "1:\n2:\n3: 08 02 00 00 02 00 00 00\n");
}

TEST(VirtualFootSwitchLoop, UnplugsAfterTheGivenNumberOfReportsInOrOut)
{
    struct Case {
        int unplugAfter;
        std::vector<std::string> answered;  // before the device goes
    };
    const Case cases[] = {
        {1, {}},                                                       // the request itself
        {2, {"12 04 04 05 06 07 08 09"}},                             // the first piece
        {3, {"12 04 04 05 06 07 08 09", "0A 0B 0C 0D 0E 0F 10 11"}},  // mid-answer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("--unplug-after " + std::to_string(c.unplugAfter));
        FakeKernel kernel;  // each case on fresh socket pairs
        TempDir dir;
        ASSERT_TRUE(dir.Ok());
        const std::string state = dir.File("pedals.state");
        WriteWholeFile(state, "3: 12 04 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13\n");
        Settings settings{state};
        settings.unplugAfter = c.unplugAfter;
        kernel.StartAndAttach(settings);

        kernel.SendOutput("00 01 82 08 03 00 00 00 00");
        for (const std::string& piece : c.answered) EXPECT_EQ(kernel.ExpectInput(), piece);
        kernel.ExpectEvent(kernel.config(), UHID_DESTROY);
        kernel.ExpectEvent(kernel.keyboard(), UHID_DESTROY);
        EXPECT_EQ(kernel.Join(), RunEnd::Unplugged);
        EXPECT_EQ(kernel.footSwitch().ReportsMoved(), c.unplugAfter);
        const std::vector<std::string> log = kernel.Log();
        EXPECT_EQ(log, std::vector<std::string>{"unplugged after " + std::to_string(c.unplugAfter) + " reports"});
    }
}

TEST(VirtualFootSwitchLoop, ReportRequestsAreRefusedOnBothInterfaces)
{
    FakeKernel kernel;
    kernel.StartAndAttach(Settings{});
    for (int fd : {kernel.keyboard(), kernel.config()}) {
        uhid_event get{};
        get.type = UHID_GET_REPORT;
        get.u.get_report.id = 41;
        get.u.get_report.rtype = UHID_FEATURE_REPORT;
        kernel.Send(fd, get);
        const uhid_event getReply = kernel.ExpectEvent(fd, UHID_GET_REPORT_REPLY);
        EXPECT_EQ(getReply.u.get_report_reply.id, 41u);
        EXPECT_EQ(getReply.u.get_report_reply.err, EIO);

        uhid_event set{};
        set.type = UHID_SET_REPORT;
        set.u.set_report.id = 42;
        kernel.Send(fd, set);
        const uhid_event setReply = kernel.ExpectEvent(fd, UHID_SET_REPORT_REPLY);
        EXPECT_EQ(setReply.u.set_report_reply.id, 42u);
        EXPECT_EQ(setReply.u.set_report_reply.err, EIO);
    }
    EXPECT_TRUE(kernel.StopAndCollect().empty());
}

TEST(VirtualFootSwitchLoop, AStopWhileWaitingForTheKeyboardRemovesItAndCreatesNothingMore)
{
    FakeKernel kernel;
    kernel.Start(Settings{});
    kernel.ExpectEvent(kernel.keyboard(), UHID_CREATE2);
    kernel.RequestStop();
    kernel.ExpectEvent(kernel.keyboard(), UHID_DESTROY);
    EXPECT_EQ(kernel.Join(), RunEnd::Stopped);
    EXPECT_FALSE(kernel.Next(kernel.config(), 0).has_value());
}

TEST(VirtualFootSwitchLoop, AKeyboardThatNeverStartsDelaysTheConfigurationInterfaceOnly)
{
    FakeKernel kernel;
    Settings settings;
    settings.keyboardStartWaitMs = 50;
    kernel.Start(settings);
    kernel.ExpectEvent(kernel.keyboard(), UHID_CREATE2);
    kernel.ExpectEvent(kernel.config(), UHID_CREATE2);
    kernel.Send(kernel.config(), kernel.Started());
    kernel.SendOutput("00 01 82 08 02 00 00 00 00");
    EXPECT_EQ(kernel.ExpectInput(), "08 00 00 00 00 00 00 00");
    EXPECT_TRUE(kernel.StopAndCollect().empty());
    const std::vector<std::string> log = kernel.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("hid-generic"), std::string::npos) << log[0];
}

TEST(VirtualFootSwitchLoop, TheKernelSideGoingAwayEndsTheRunWithAFailure)
{
    FakeKernel kernel;
    kernel.StartAndAttach(Settings{});
    kernel.CloseConfig();
    EXPECT_EQ(kernel.Join(), RunEnd::Failed);
    const std::vector<std::string> log = kernel.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find("the kernel closed the configuration interface"), std::string::npos) << log[0];
    kernel.ExpectEvent(kernel.keyboard(), UHID_DESTROY);  // the other device is still removed
}

}  // namespace
}  // namespace kelvora::vfs
