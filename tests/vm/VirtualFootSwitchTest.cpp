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
#include "tests/vm/FakeUhidKernel.h"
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
    // The last field has a default so that a row may stop at unplugAfter; such a row then also
    // checks that strict pacing stays off unless it is asked for.
    struct Case {
        std::vector<std::string> arguments;
        Options::Action action;
        std::string statePath;
        bool silent;
        int unplugAfter;
        bool strictPacing = false;
    };
    // Both spellings of a value are covered, "--state pedals.txt" and "--state=/tmp/a b", and the
    // second shows that a space inside a value is kept. 1000000 is the largest count accepted; the
    // refusals below try 1000001. The last row shows that --help keeps what was parsed before it:
    // the path is still "s".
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
        // The rows share the same expectations, so a failure needs the arguments beside it to tell
        // which row it was.
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const Options options = ParseOptions(c.arguments);
        // The parser's own message is printed when the action differs, since a row refused by
        // mistake explains itself there.
        EXPECT_EQ(options.action, c.action) << options.error;
        EXPECT_EQ(options.settings.statePath, c.statePath);
        EXPECT_EQ(options.settings.silent, c.silent);
        EXPECT_EQ(options.settings.unplugAfter, c.unplugAfter);
        EXPECT_EQ(options.settings.strictPacing, c.strictPacing);
    }
}

TEST(VirtualFootSwitchOptions, RefusedCommandLinesSayWhy)
{
    // errorPart is looked for inside the message, so a row pins the words that name the cause and
    // leaves the rest of the text free to change.
    struct Case {
        std::vector<std::string> arguments;
        std::string errorPart;
    };
    // A word that begins with "--" is not taken as a value: "--state --silent" lacks a file name.
    // "-1" does count as a value and is refused as a number. The number must be the whole text, so
    // "3x" and " 3" fail, and the twenty nines are more than 64 bits hold, so an overflow must be
    // noticed and not wrapped. "--stateful" shows that options are not matched by their beginning.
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
        // A missing part gives npos; the full message is then printed for comparison.
        EXPECT_NE(options.error.find(c.errorPart), std::string::npos) << options.error;
    }
}

// exitCode stays -1 when the program could not be started or was ended by a signal. A real exit
// status lies between 0 and 255, so the two cannot be mixed up.
struct ProgramResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs the built program with `arguments`; stdout and stderr go to files in `dir`.
ProgramResult RunProgram(const TempDir& dir, const std::vector<std::string>& arguments)
{
    const std::string outPath = dir.File("out.txt");
    const std::string errPath = dir.File("err.txt");
    // After the fork the child does no more than redirect its output and replace itself with the
    // program; the redirection therefore leaves the test's own stdout alone.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // O_TRUNC matters because the runs of one test share these two names: without it the tail
        // of a longer earlier output would be read as part of this one.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // 126 and 127 follow the shell's habit for a program that could not be run. The program's
        // expected statuses are 0, 1 and 2, so a failed start cannot pass for a result. _exit
        // leaves without flushing the stdio buffers copied from the test process, which would
        // print their text twice.
        if (out < 0 || err < 0) ::_exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // execv wants pointers to non-const char but does not change the strings, hence the casts.
        // The pointers refer into `arguments`, which must stay unchanged until the call.
        std::vector<char*> argv{const_cast<char*>(KELVORA_VIRTUAL_FOOTSWITCH)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ProgramResult result;
    int status = 0;
    // The wait comes before the files are read, so the program has finished writing them. A failed
    // fork skips the wait, because waitpid with -1 would wait for any child.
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
    // The folder is never made, so the path fails because of its parent and not because the file
    // is new; a state file that does not exist yet is accepted, as the commit test below shows.
    const std::string missingFolder = dir.File("no-such-folder/pedals.state");

    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string outPart;  // empty: stdout stays empty
        std::string errPart;  // empty: stderr stays empty
    };
    // The exit status tells the kinds of ending apart: 0 for help, 2 for a bad command line, 1 for
    // a state file that cannot be used.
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
        // An empty part needs its own branch: find("") succeeds at position 0 in any text, so the
        // search below would pass whatever was printed.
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
    // Builds what enumeration would give for one interface without any device: the descriptor the
    // virtual foot switch hands to the kernel goes through the backend's own parser, so the two
    // are tested against each other.
    const auto candidate = [](Interface which, const char* path) {
        return HidCandidate{HidInterfaceInfo{path, -1, 0}, ParseReportDescriptor(ReportDescriptorOf(which))};
    };
    // The keyboard stands first on purpose. A choice that just took the first candidate would give
    // index 0, not the 1 expected below.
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
    // Nine is the eight data bytes plus the report id in front. The id byte is there, as 0, even
    // though the descriptor numbers no reports.
    EXPECT_EQ(LengthsFromDescriptor(config), (ReportLengths{9, 9}));
}

TEST(VirtualFootSwitchDevice, CreateEventsCarryTheFootSwitchIdentityAndDescriptor)
{
    // The mouse is included here although the choice above is made between two interfaces: the
    // three must carry the same bus, vendor and product to pass as one foot switch.
    for (Interface which : {Interface::Keyboard, Interface::Configuration, Interface::Mouse}) {
        const uhid_event event = CreateEvent(which, "kelvora-virtual-footswitch-42");
        const std::span<const std::uint8_t> descriptor = ReportDescriptorOf(which);
        EXPECT_EQ(event.type, static_cast<std::uint32_t>(UHID_CREATE2));
        EXPECT_EQ(event.u.create2.bus, BUS_USB);
        EXPECT_EQ(event.u.create2.vendor, 0x0C45u);
        EXPECT_EQ(event.u.create2.product, 0x7403u);
        // The sizes have to agree before the bytes are compared, because std::equal takes its
        // length from the first range alone and would not notice extra bytes at the end of the
        // event's copy.
        ASSERT_EQ(event.u.create2.rd_size, descriptor.size());
        EXPECT_TRUE(std::equal(descriptor.begin(), descriptor.end(), event.u.create2.rd_data));
        EXPECT_NE(event.u.create2.name[0], 0);
    }
}

// The backend groups interfaces off USB by the part of the physical path before "/input": the three
// interfaces of one virtual foot switch share it, and two foot switches (two processes) differ.
TEST(VirtualFootSwitchDevice, PhysicalPathsGroupTheInterfacesOfOneFootSwitch)
{
    // Goes through PhysicalDeviceOf and CreateEvent together, so the path is checked as it stands
    // in the event's fixed-size field and not as it was before being copied there.
    const auto physOf = [](Interface which, int processId) {
        const uhid_event event = CreateEvent(which, PhysicalDeviceOf(processId));
        // The field is an array of unsigned bytes; the string made from it ends at the first zero
        // byte, so the copy in the event must be terminated.
        return std::string(reinterpret_cast<const char*>(event.u.create2.phys));
    };
    EXPECT_EQ(physOf(Interface::Keyboard, 812), "kelvora-virtual-footswitch-812/input0");
    EXPECT_EQ(physOf(Interface::Configuration, 812), "kelvora-virtual-footswitch-812/input1");
    EXPECT_EQ(physOf(Interface::Mouse, 812), "kelvora-virtual-footswitch-812/input2");
    // Cutting "/input0", "/input1" and "/input2" off leaves "kelvora-virtual-footswitch-812" for
    // the three interfaces, which is what makes them one device.
    for (Interface which : {Interface::Configuration, Interface::Mouse}) {
        EXPECT_EQ(DeviceOfPhysicalPath(physOf(Interface::Keyboard, 812)), DeviceOfPhysicalPath(physOf(which, 812)));
    }
    // 812 is the beginning of 8120, so a comparison by prefix would take these two foot switches
    // for one.
    EXPECT_NE(DeviceOfPhysicalPath(physOf(Interface::Configuration, 812)),
              DeviceOfPhysicalPath(physOf(Interface::Configuration, 8120)));
    // Seven digits make this path 41 characters long: 27 for the name with its last hyphen, 7 for
    // the number and 7 for "/input1". With the closing zero that is 42 bytes in a field of 64.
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
    // Both conditions are tried apart: "report id 1" has the right nine bytes but the wrong first
    // one, while the rows with 8, 10, 1 and 0 bytes have the wrong length. The payload is what is
    // left after the id, so nine bytes written give eight. Eight zero bytes are still a report;
    // content does not decide.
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
        // This must be an ASSERT: the comparison below dereferences both optionals after testing
        // just one, which is sound only when they agree.
        ASSERT_EQ(payload.has_value(), c.payload.has_value());
        if (payload) {
            EXPECT_EQ(Hex(*payload), *c.payload);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The event loop, with the test as the kernel

TEST(VirtualFootSwitchLoop, TheKeyboardComesFirstAndTheOtherInterfacesOnlyOnceItRuns)
{
    FakeKernel kernel;
    // Start is used instead of StartAndAttach because this test plays the attaching steps itself
    // and looks between them.
    kernel.Start(Settings{});
    const uhid_event keyboard = kernel.ExpectEvent(kernel.keyboard(), UHID_CREATE2);
    EXPECT_EQ(keyboard.u.create2.rd_size, ReportDescriptorOf(Interface::Keyboard).size());
    // Until the kernel starts the keyboard, nothing comes for the other interfaces.
    EXPECT_FALSE(kernel.Next(kernel.config(), 200).has_value());
    // No further wait is needed here: the 200 ms spent on the configuration interface have passed
    // for the mouse as well.
    EXPECT_FALSE(kernel.Next(kernel.mouse(), 0).has_value());
    // This event is what the loop waits for. The mouse is then expected although no start is sent
    // for the configuration interface, so its creation must not depend on one.
    kernel.Send(kernel.keyboard(), kernel.Started());
    const uhid_event config = kernel.ExpectEvent(kernel.config(), UHID_CREATE2);
    EXPECT_EQ(config.u.create2.rd_size, ReportDescriptorOf(Interface::Configuration).size());
    const uhid_event mouse = kernel.ExpectEvent(kernel.mouse(), UHID_CREATE2);
    const std::span<const std::uint8_t> mouseDescriptor = ReportDescriptorOf(Interface::Mouse);
    ASSERT_EQ(mouse.u.create2.rd_size, mouseDescriptor.size());
    EXPECT_TRUE(std::equal(mouseDescriptor.begin(), mouseDescriptor.end(), mouse.u.create2.rd_data));
    // The loop runs inside the test process, so the process id in its physical paths is the test's
    // own.
    const std::string device = PhysicalDeviceOf(::getpid());
    EXPECT_EQ(reinterpret_cast<const char*>(keyboard.u.create2.phys), device + "/input0");
    EXPECT_EQ(reinterpret_cast<const char*>(config.u.create2.phys), device + "/input1");
    EXPECT_EQ(reinterpret_cast<const char*>(mouse.u.create2.phys), device + "/input2");
    EXPECT_TRUE(kernel.StopAndCollect().empty());
    // Creating and starting the devices moves no reports; the count, which --unplug-after relies
    // on, begins with the first real one.
    EXPECT_EQ(kernel.footSwitch().ReportsMoved(), 0);
}

TEST(VirtualFootSwitchLoop, AReadRequestIsAnsweredWithTheStoredRecordInPieces)
{
    FakeKernel kernel;
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string state = dir.File("pedals.state");
    // The first byte of a record is its length in hex: 08, 05 and 12, which is 18. They were
    // picked for a record that fills one report, one that is shorter than a report and one that
    // needs several.
    WriteWholeFile(state,
                   "1: 08 03 05 04 01 00 00 00\n"
                   "2: 05 04 04 05 06\n"
                   "3: 12 04 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13\n");
    kernel.StartAndAttach(Settings{state});

    struct Case {
        int pedal;
        std::vector<std::string> answer;
    };
    // Answers go out in pieces of eight bytes, the last one filled up with zeros. Pedal 2's five
    // bytes gain three zeros; pedal 3's eighteen bytes become 8 + 8 + 2, and the third piece gains
    // six.
    const Case cases[] = {
        {1, {"08 03 05 04 01 00 00 00"}},
        {2, {"05 04 04 05 06 00 00 00"}},
        {3, {"12 04 04 05 06 07 08 09", "0A 0B 0C 0D 0E 0F 10 11", "12 13 00 00 00 00 00 00"}},
    };
    int reports = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("pedal " + std::to_string(c.pedal));
        // The pedal number is the fourth byte after the id. The "0" written before it holds for
        // one-digit numbers only.
        kernel.SendOutput("00 01 82 08 0" + std::to_string(c.pedal) + " 00 00 00 00");
        for (const std::string& piece : c.answer) EXPECT_EQ(kernel.ExpectInput(), piece);
        // A request counts as one report and each piece of its answer as another: 2 for pedal 1, 2
        // for pedal 2 and 4 for pedal 3, so 8 at the end.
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

    // A commit opens with the 80 report. The 81 report after it announces a record: here 09 is its
    // length and 02 the pedal it is for.
    kernel.SendOutput("00 01 80 08 01 00 00 00 00");
    kernel.SendOutput("00 01 81 09 02 00 00 00 00");
    // Nine bytes do not fit into one report, so the record takes two. The announced length decides
    // where it ends: of the second report just 0A belongs to it, and the seven zeros are filling
    // that must not reach the file.
    kernel.SendOutput("00 09 04 04 05 06 07 08 09");
    kernel.SendOutput("00 0A 00 00 00 00 00 00 00");
    kernel.SendOutput("00 01 82 08 02 00 00 00 00");
    EXPECT_EQ(kernel.ExpectInput(), "09 04 04 05 06 07 08 09");
    EXPECT_EQ(kernel.ExpectInput(), "0A 00 00 00 00 00 00 00");
    // A pedal without a record still answers, with a length of 8 and zeros after it, so the reader
    // is not left waiting. In the saved file the same pedal is an empty "1:".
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
    // The refused writes go first, so that a wrongly accepted one would put pedal 3's answer ahead
    // of the one expected below.
    for (const char* written : notReports) kernel.SendOutput(written);
    kernel.SendOutput("00 01 81 08 01 00 00 00 00");
    kernel.SendOutput("00 08 01 00 04 00 00 00 00");
    kernel.SendOutput("00 01 82 08 01 00 00 00 00");
    // The first answer is pedal 1's: none of the refused writes reached the device.
    EXPECT_EQ(kernel.ExpectInput(), "08 01 00 04 00 00 00 00");
    EXPECT_TRUE(kernel.StopAndCollect().empty());

    // The two counters do not overlap. The three refused writes are faults and are not counted as
    // moved; the four moved are the three good reports sent after them and the one answer.
    EXPECT_EQ(kernel.footSwitch().Faults(), 3);
    EXPECT_EQ(kernel.footSwitch().ReportsMoved(), 4);
    const std::vector<std::string> log = kernel.Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("output report of 8 bytes (01 82 08 03 00 00 00 00)"), std::string::npos) << log[0];
    // This one has the right length and fails by its id alone, so the log must show the bytes for
    // the cause to be seen.
    EXPECT_NE(log[1].find("of 9 bytes (02 01 82"), std::string::npos) << log[1];
    EXPECT_NE(log[2].find("of 10 bytes"), std::string::npos) << log[2];
}

// Strict, the foot switch drops a report that comes too soon after the last one it took. The
// loop reads the time of each report from the test's clock, which moves only when the test moves
// it: the unpaced commit comes all at one instant, the paced one with exactly the pauses the
// protocol asks, each report handled (Sync) before the clock moves on.
TEST(VirtualFootSwitchLoop, AStrictFootSwitchDropsReportsThatComeTooSoon)
{
    FakeKernel kernel;
    TempDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string state = dir.File("pedals.state");
    Settings settings{state};
    settings.strictPacing = true;
    // The test moves this clock while the loop's thread reads it, hence the atomic.
    std::atomic<std::int64_t> nowMs{1000};
    // The clock holds a reference to nowMs, so the loop must have stopped before this test's
    // variables go; StopAndCollect below sees to it.
    settings.clock = [&nowMs] { return ReportPacing::Clock::time_point(std::chrono::milliseconds(nowMs.load())); };
    kernel.StartAndAttach(settings);
    // One commit of two pedals: the opening report, then an announcement and a record for pedal 1
    // and the same for pedal 2.
    const char* commit[] = {"00 01 80 08 01 00 00 00 00", "00 01 81 08 01 00 00 00 00", "00 08 01 00 04 00 00 00 00",
                            "00 01 81 08 02 00 00 00 00", "00 08 02 00 00 01 00 00 00"};
    // The opening report needs 35 ms after it, the others 10. In the paced run below the reports
    // therefore arrive at 1100, 1135, 1145, 1155 and 1165.
    const auto pauseAfter = [](std::size_t index) { return index == 0 ? 35 : 10; };

    // The begin report is taken; every one after it at the same instant is too soon.
    for (const char* report : commit) kernel.SendOutput(report);
    // The fault count is meaningful only once the loop has handled what was sent; without this
    // wait it might be read too early.
    kernel.Sync();
    const int dropped = kernel.footSwitch().Faults();
    // Five reports at time 1000: the first is taken and the other four are dropped.
    EXPECT_EQ(dropped, static_cast<int>(std::size(commit)) - 1);

    // 100 ms is more than the longest pause, so the commit can start afresh and its opening report
    // is not dropped too.
    nowMs += 100;
    for (std::size_t i = 0; i < std::size(commit); ++i) {
        kernel.SendOutput(commit[i]);
        kernel.Sync();
        nowMs += pauseAfter(i);
    }
    kernel.SendOutput("00 01 82 08 02 00 00 00 00");  // a read request needs no pause
    EXPECT_EQ(kernel.ExpectInput(), "08 02 00 00 01 00 00 00");
    EXPECT_TRUE(kernel.StopAndCollect().empty());
    // The count runs on over both commits, so a lossless second one leaves it at the 4 of the
    // first.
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
    // A silent device gives no answer to wait for. Sync takes that place, so that the stop does
    // not overtake the three reports.
    kernel.Sync();
    const std::vector<uhid_event> seen = kernel.StopAndCollect();
    // Input reports are what is ruled out here; other events among those collected do not matter
    // to this test.
    EXPECT_TRUE(std::none_of(seen.begin(), seen.end(),
                             [](const uhid_event& e) { return e.type == UHID_INPUT2; }));
    // Being silent changes the answers and nothing else: the record for pedal 3 was still taken
    // and saved.
    EXPECT_EQ(ReadWholeFile(state), "1:\n2:\n3: 08 02 00 00 02 00 00 00\n");
}

TEST(VirtualFootSwitchLoop, UnplugsAfterTheGivenNumberOfReportsInOrOut)
{
    struct Case {
        int unplugAfter;
        std::vector<std::string> answered;  // before the device goes
    };
    // The request is report number one, so a limit of N lets N - 1 pieces through. The record
    // needs three pieces; with a limit of 3 the last one, "12 13" and zeros, is never sent.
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
        // Each interface has a socket of its own, so these lines check that the three are removed
        // but not in which order.
        kernel.ExpectEvent(kernel.config(), UHID_DESTROY);
        kernel.ExpectEvent(kernel.keyboard(), UHID_DESTROY);
        kernel.ExpectEvent(kernel.mouse(), UHID_DESTROY);
        // Join is used without asking for a stop: the loop has to end by itself, and its result
        // must tell an unplug from a requested stop.
        EXPECT_EQ(kernel.Join(), RunEnd::Unplugged);
        EXPECT_EQ(kernel.footSwitch().ReportsMoved(), c.unplugAfter);
        const std::vector<std::string> log = kernel.Log();
        EXPECT_EQ(log, std::vector<std::string>{"unplugged after " + std::to_string(c.unplugAfter) + " reports"});
    }
}

TEST(VirtualFootSwitchLoop, ReportRequestsAreRefusedOnEveryInterface)
{
    FakeKernel kernel;
    kernel.StartAndAttach(Settings{});
    // The refusal is checked on the three interfaces in turn, since a request may come to any of
    // them and not just to the one that carries the records.
    for (int fd : {kernel.keyboard(), kernel.config(), kernel.mouse()}) {
        uhid_event get{};
        get.type = UHID_GET_REPORT;
        get.u.get_report.id = 41;
        get.u.get_report.rtype = UHID_FEATURE_REPORT;
        kernel.Send(fd, get);
        const uhid_event getReply = kernel.ExpectEvent(fd, UHID_GET_REPORT_REPLY);
        EXPECT_EQ(getReply.u.get_report_reply.id, 41u);
        // A refusal has to be sent, not just left out: the kernel keeps the caller waiting for a
        // reply with the same id until one comes or its time runs out.
        EXPECT_EQ(getReply.u.get_report_reply.err, EIO);

        uhid_event set{};
        set.type = UHID_SET_REPORT;
        // A different id from the first request, so a second copy of the earlier reply could not
        // be taken for this one.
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
    // The loop is still waiting for the keyboard's start at this point, so the stop has to reach
    // it inside that wait and not just between reports.
    kernel.RequestStop();
    kernel.ExpectEvent(kernel.keyboard(), UHID_DESTROY);
    EXPECT_EQ(kernel.Join(), RunEnd::Stopped);
    // The loop has ended by now and can send nothing later, so looking once without waiting is
    // enough.
    EXPECT_FALSE(kernel.Next(kernel.config(), 0).has_value());
    EXPECT_FALSE(kernel.Next(kernel.mouse(), 0).has_value());
}

TEST(VirtualFootSwitchLoop, AKeyboardThatNeverStartsDelaysTheConfigurationInterfaceOnly)
{
    FakeKernel kernel;
    Settings settings;
    // The wait is cut to 50 ms so that the test really runs into its end without taking long.
    settings.keyboardStartWaitMs = 50;
    kernel.Start(settings);
    kernel.ExpectEvent(kernel.keyboard(), UHID_CREATE2);
    // No start was sent for the keyboard. The wait running out must lead on to the remaining
    // interfaces and not end the run.
    kernel.ExpectEvent(kernel.config(), UHID_CREATE2);
    kernel.Send(kernel.config(), kernel.Started());
    kernel.ExpectEvent(kernel.mouse(), UHID_CREATE2);
    kernel.SendOutput("00 01 82 08 02 00 00 00 00");
    EXPECT_EQ(kernel.ExpectInput(), "08 00 00 00 00 00 00 00");
    EXPECT_TRUE(kernel.StopAndCollect().empty());
    const std::vector<std::string> log = kernel.Log();
    // Going on without the keyboard leaves one line in the log and does nothing else unusual; the
    // request for pedal 2 above was answered as on any empty foot switch.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("hid-generic"), std::string::npos) << log[0];
}

TEST(VirtualFootSwitchLoop, TheKernelSideGoingAwayEndsTheRunWithAFailure)
{
    FakeKernel kernel;
    kernel.StartAndAttach(Settings{});
    // Closing the test's end of the pair stands for the kernel dropping the device while the loop
    // is running.
    kernel.CloseConfig();
    EXPECT_EQ(kernel.Join(), RunEnd::Failed);
    const std::vector<std::string> log = kernel.Log();
    // Without this check an empty log would make log[0] below read past the end.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find("the kernel closed the configuration interface"), std::string::npos) << log[0];
    kernel.ExpectEvent(kernel.keyboard(), UHID_DESTROY);  // the other devices are still removed
    kernel.ExpectEvent(kernel.mouse(), UHID_DESTROY);
}

}  // namespace
}  // namespace kelvora::vfs
