// kelvoractl in the same process, against the emulated foot switch: what each command sends,
// byte for byte, what it prints, and its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <tuple>

#include <nlohmann/json.hpp>

#include "KelvoractlFixture.h"
#include "cli/Kelvoractl.h"
#include "device/EmulatedFaults.h"
#include "device/EmulatedFootSwitch.h"
#include "keys/KeyCodeTable.h"
#include "protocol/ActionWords.h"
#include "protocol/Records.h"
#include "tests/device/TempDir.h"
#include "tests/support/Hex.h"
#include "tests/support/RecordingSeams.h"

namespace kelvora::test {
namespace {

TEST_F(Kelvoractl, CommandsSendTheirReportsAndPrintThePanelsWords)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::vector<std::string> sent;
    };
    const std::vector<std::string> leftA = {Header(8, 1), "08 01 00 04 00 00 00 00"};
    const std::vector<std::string> keepLeft = {Header(8, 1), "08 03 01 04 00 00 00 00"};
    const std::vector<std::string> keepMiddle = {Header(8, 2), "08 02 00 00 01 00 00 00"};
    const std::vector<std::string> keepRight = {Header(5, 3), "05 04 04 05 06 00 00 00"};
    const Case cases[] = {
        {{"show"}, "left: Ctrl+a\nmiddle: MouseLeft\nright: string \"abc\"\n", kReadAll},
        // A write reads first, writes the whole configuration, reads every pedal back.
        {{"set", "left", "a"}, "changed\n", Join({kReadAll, {kBegin}, leftA, keepMiddle, keepRight, kReadAll})},
        {{"set", "middle", "ctrl+num +"},
         "changed\n",
         Join({kReadAll, {kBegin}, keepLeft, {Header(8, 2), "08 03 01 57 00 00 00 00"}, keepRight, kReadAll})},
        {{"set", "RIGHT", "shift", "mouse-right"},
         "changed\n",
         Join({kReadAll, {kBegin}, keepLeft, keepMiddle, {Header(8, 3), "08 03 02 00 02 00 00 00"}, kReadAll})},
        {{"set", "left", "string", "Hi there"},
         "changed\n",
         Join({kReadAll, {kBegin, Header(10, 1), "0A 04 8B 0C 2C 17 0B 08", "15 08 00 00 00 00 00 00"}, keepMiddle,
               keepRight, kReadAll})},
        {{"set", "left", "--", "string", "-x"},
         "changed\n",
         Join({kReadAll, {kBegin, Header(4, 1), "04 04 2D 1B 00 00 00 00"}, keepMiddle, keepRight, kReadAll})},
        // What follows string is the text, however much it looks like an option.
        {{"set", "left", "string", "--help"},
         "changed\n",
         Join({kReadAll, {kBegin, Header(8, 1), "08 04 2D 2D 0B 08 0F 13"}, keepMiddle, keepRight, kReadAll})},
        {{"set", "left", "string", "-h"},
         "changed\n",
         Join({kReadAll, {kBegin, Header(4, 1), "04 04 2D 0B 00 00 00 00"}, keepMiddle, keepRight, kReadAll})},
        {{"set", "left", "String", "--version"},
         "changed\n",
         Join({kReadAll, {kBegin, Header(11, 1), "0B 04 2D 2D 19 08 15 16", "0C 12 11 00 00 00 00 00"}, keepMiddle,
               keepRight, kReadAll})},
        {{"set", "left", "string", "--", "-x"},
         "changed\n",
         Join({kReadAll, {kBegin, Header(4, 1), "04 04 2D 1B 00 00 00 00"}, keepMiddle, keepRight, kReadAll})},
        // A two-word key name unquoted.
        {{"set", "left", "page", "up"},
         "changed\n",
         Join({kReadAll, {kBegin, Header(8, 1), "08 01 00 4B 00 00 00 00"}, keepMiddle, keepRight, kReadAll})},
        {{"clear", "middle"}, "changed\n",
         Join({kReadAll, {kBegin}, keepLeft, {Header(8, 2), kNoneRecord}, keepRight, kReadAll})},
        {{"clear", "all"},
         "changed\n",
         Join({kReadAll, {kBegin, Header(8, 1), kNoneRecord, Header(8, 2), kNoneRecord, Header(8, 3), kNoneRecord},
               kReadAll})},
        {{"clear", "ALL"},
         "changed\n",
         Join({kReadAll, {kBegin, Header(8, 1), kNoneRecord, Header(8, 2), kNoneRecord, Header(8, 3), kNoneRecord},
               kReadAll})},
        // What the foot switch already holds, byte for byte, is not written again.
        {{"set", "left", "ctrl+a"}, "unchanged\n", kReadAll},
        {{"set", "--json", "right", "string", "abc"}, "{\"changed\":false}\n", kReadAll},
        {{"set", "--json", "left", "a"}, "{\"changed\":true}\n",
         Join({kReadAll, {kBegin}, leftA, keepMiddle, keepRight, kReadAll})},
        {{"set", "--no-verify", "left", "a"}, "changed\n", Join({kReadAll, {kBegin}, leftA, keepMiddle, keepRight})},
        {{"export"},
         "{\n  \"format\": \"kelvora-configuration\",\n  \"version\": 1,\n  \"layout\": \"us\",\n  \"pedals\": {\n"
         "    \"left\":   {\"action\": [\"ctrl\", \"a\"]},\n    \"middle\": {\"action\": [\"mouse-left\"]},\n"
         "    \"right\":  {\"action\": [\"string\", \"abc\"]}\n  }\n}\n",
         kReadAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        device.SetRecord(1, Bytes("08 03 01 04 00 00 00 00"));
        device.SetRecord(2, Bytes("08 02 00 00 01 00 00 00"));
        device.SetRecord(3, Bytes("05 04 04 05 06"));
        const CtlRun run = Ctl(c.arguments);
        EXPECT_EQ(run.status, kExitOk) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.sent, c.sent);
    }
}

TEST_F(Kelvoractl, AWriteIsTheWholeCommitWithItsPauses)
{
    const CtlRun run = Ctl({"clear", "all"});
    EXPECT_EQ(run.pauses, (std::vector<int>{35, 10, 10, 10, 10, 10, 10}));
    const CtlRun strings = Ctl({"set", "left", "string", std::string(38, 'z')});
    ASSERT_EQ(strings.status, kExitOk) << strings.err;
    EXPECT_EQ(strings.pauses, (std::vector<int>{35, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}));
    EXPECT_EQ(device.Records()[0], StringRecord(std::u32string(38, U'z'), UsLayout()));
}

// Nothing malformed ever reaches the device: one line on stderr, exit 2, no report.
TEST_F(Kelvoractl, UsageErrorsAreOneLineAndSendNothing)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* errorPart;
    };
    const Case cases[] = {
        {{}, "no command given (keys, layout, list, show, set, clear, export, import, diff or watch)"},
        {{"frob"}, "unknown command \"frob\" (keys, layout, list, show, set, clear, export, import, diff or watch)"},
        {{"show", "--frob"}, "unexpected argument \"--frob\""},
        // A command's option before the command: where it goes, not the parser's own words.
        {{"--all", "--json", "import", "f.json"}, "--json is an option of import: give it after the command"},
        // Quoted as given, blanks and all.
        {{"set", "left", "page  up"}, "unknown key name \"page  up\" (did you mean page up?)"},
        // Modifiers by other programs' names are answered with ours; keypad Enter is enter.
        {{"set", "left", "control+a"}, "unknown key name \"control+a\" (did you mean ctrl+a?)"},
        {{"set", "left", "win+a"}, "unknown key name \"win+a\" (did you mean windows+a?)"},
        {{"set", "left", "ctrl", "keypad", "enter"}, "\"keypad enter\" (the keypad's Enter is written as num enter)"},
        // An empty name is no name: a script's unset variable must not lose the changes.
        {{"--emulate=", "set", "left", "a"}, "--emulate= needs a FILE after the ="},
        {{"--device", "", "show"}, "--device needs a NODE or USB path"},
        {{"--emulate=s.txt", "--emulate=./s.txt", "show"}, "two emulated foot switches would share the state file"},
        {{"set", "left"}, "ACTION is required"},
        {{"set", "foot", "a"}, "unknown pedal \"foot\" (left, middle or right)"},
        {{"clear", "both"}, "unknown pedal \"both\" (left, middle, right or all)"},
        {{"set", "left", "mouse-left", "a"}, "a key and a mouse button need alt, ctrl, shift or windows"},
        {{"set", "left", "single", "ctrl", "a"}, "single and long go with a plain key only"},
        {{"set", "left", "string", std::string(39, 'x')}, "longer than 38 characters"},
        {{"set", "left", "string", "\xC3\xA9t\xC3\xA9"}, "cannot type"},
        {{"set", "left", "page-up"}, "unknown key name \"page-up\""},
        {{"set", "left", "single"}, "a key is missing"},
        {{"set", "left", "escape"}, "unknown key name \"escape\" (did you mean esc?)"},
        {{"set", "left", "f13"}, "the foot switch cannot store the key \"f13\""},
        {{"set", "left", std::string(900000, 'k')}, "unknown key name \"kkkk"},
        {{"set", "left", std::string(900000, 'k')}, "\"... (cut: 900000 bytes)"},
        {{"--all", "list"}, "--all goes with show, set, clear, export, import and diff only"},
        {{"--all", "export", "out.json"}, "export --all writes standard output"},
        {{"show", "left", "--json"}, "show --json prints the whole configuration"},
        {{"show", "foot"}, "unknown pedal \"foot\" (left, middle or right)"},
        {{"clear", "left", "all"}, "clear all goes alone"},
        {{"clear", "left", "both"}, "unknown pedal \"both\""},
        {{"diff"}, "no FILE given, and standard input is a terminal"},
        {{"--trace", "-", "import", "f.json"}, "--trace - would mix the trace into what import prints"},
        {{"--all", "--device", "/dev/hidraw0", "clear", "all"}, "--all and --device exclude each other"},
        {{"import"}, "no FILE given, and standard input is a terminal"},
        {{"--trace", "-", "show"}, "--trace - would mix the trace into what show prints"},
        {{"--trace", "-", "export"}, "--trace - would mix the trace into what export prints"},
        {{"--trace", "t.txt", "import", "t.txt"}, "t.txt is also the trace or a state file"},
        {{"--emulate=s.txt", "export", "./s.txt"}, "./s.txt is also the trace or a state file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CtlRun run = Ctl(c.arguments);
        EXPECT_EQ(run.status, kExitUsage);
        EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_LT(run.err.size(), 300u) << "a line's worth at most";
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.sent.empty());
    }
}

// A mistake in a command's own words points to that command's help, where they are explained; one
// in the options before the command to the program's.
TEST_F(Kelvoractl, UsageErrorsPointToTheHelpThatExplainsThem)
{
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"set", "left", "foo"}, "(see kelvoractl set --help)\n"},
        {{"set", "left"}, "(see kelvoractl set --help)\n"},
        {{"show", "foot"}, "(see kelvoractl show --help)\n"},
        {{"frob"}, "(see kelvoractl --help)\n"},
        {{"--all", "list"}, "(see kelvoractl --help)\n"},
    };
    for (const auto& [arguments, help] : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const CtlRun run = Ctl(arguments);
        EXPECT_EQ(run.status, kExitUsage);
        EXPECT_TRUE(run.err.ends_with(help)) << run.err;
    }
}

// A device that is absent or fails: one line naming the pedal and the failure, exit 1, and a
// write that never starts when the reading before it failed.
TEST_F(Kelvoractl, DeviceFailuresNameThePedalAndExitOne)
{
    struct Case {
        const char* what;
        std::function<void(EmulatedDeviceLink&)> fault;
        std::vector<std::string> arguments;
        std::string error;
        std::vector<std::string> sent;
    };
    // Once an answer is lost, a late one could land on the next request: every pedal after it is
    // asked twice, and believed only when both answers agree.
    const std::vector<std::string> readAllAfterLeftFails = {Request(1), Request(2), Request(2), Request(3), Request(3)};
    const Case cases[] = {
        {"absent", [](EmulatedDeviceLink& d) { d.Detach(); }, {"show"},
         "kelvoractl: no foot switch found (Couldn't find device.)\n", {}},
        {"absent", [](EmulatedDeviceLink& d) { d.Detach(); }, {"clear", "all"},
         "kelvoractl: no foot switch found (Couldn't find device.)\n", {}},
        {"a device name with escapes", [](EmulatedDeviceLink&) {}, {"--device", "\x1b[31mX\a", "show"},
         "kelvoractl: no foot switch at \\x1b[31mX\\x07 (kelvoractl list shows the attached ones)\n", {}},
        {"the answer for LEFT is lost", [](EmulatedDeviceLink& d) { d.Faults().FailNthRead(1); }, {"set", "middle", "a"},
         "kelvoractl: left: Read Fail.\n", readAllAfterLeftFails},
        // After the three read requests: the begin report, LEFT's header and record, MIDDLE's header.
        {"MIDDLE's header fails", [](EmulatedDeviceLink& d) { d.Faults().FailNthWrite(7); }, {"clear", "all"},
         "kelvoractl: middle: Write USB Device Failure.\n",
         Join({kReadAll, {kBegin, Header(8, 1), kNoneRecord, Header(8, 3), kNoneRecord}})},
        // Three requests and their answers, then the begin report and LEFT.
        {"unplugged after LEFT", [](EmulatedDeviceLink& d) { d.Faults().DetachAfterReports(9); }, {"clear", "all"},
         "kelvoractl: middle: Open USB Device Failure.\n", Join({kReadAll, {kBegin, Header(8, 1), kNoneRecord}})},
        // Its length byte says more than the record holds: there is no whole record to keep.
        {"RIGHT holds no whole record",
         [](EmulatedDeviceLink& d) { d.SetRecord(3, Bytes("30 04 04 05 06 07 08 09")); }, {"clear", "middle"},
         "kelvoractl: right: holds 30 04 04 05 06 07 08 09, which is no whole record and cannot be written back; "
         "set every pedal with kelvoractl import instead (nothing was written)\n",
         kReadAll},
        {"the read-back differs", [](EmulatedDeviceLink& d) { d.Faults().FailNthRead(4); }, {"set", "left", "a"},
         "kelvoractl: reading back after writing: left: Read Fail.\n",
         Join({kReadAll, {kBegin, Header(8, 1), "08 01 00 04 00 00 00 00", Header(8, 2), "08 02 00 00 01 00 00 00",
                          Header(5, 3), "05 04 04 05 06 00 00 00"}, readAllAfterLeftFails})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device.Attach();
        device.SetRecord(1, Bytes("08 03 01 04 00 00 00 00"));
        device.SetRecord(2, Bytes("08 02 00 00 01 00 00 00"));
        device.SetRecord(3, Bytes("05 04 04 05 06"));
        c.fault(device);
        const CtlRun run = Ctl(c.arguments);
        EXPECT_EQ(run.status, kExitFailure);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.sent, c.sent);
    }
}

// The foot switch that answers the read-back after a write with another key for LEFT than it
// was sent: the first answer after the n-th read has its usage byte changed.
class ChangesLeftOnReadBack final : public DeviceLink {
public:
    ChangesLeftOnReadBack(EmulatedDeviceLink& inner, int readsBefore) : inner_(inner), readsBefore_(readsBefore) {}
    DeviceHandle OpenDevice(std::uint32_t v, std::uint32_t p) override { return inner_.OpenDevice(v, p); }
    std::uint16_t GetInputReportLength(DeviceHandle h) override { return inner_.GetInputReportLength(h); }
    std::uint16_t GetOutputReportLength(DeviceHandle h) override { return inner_.GetOutputReportLength(h); }
    bool WriteReport(DeviceHandle h, const std::uint8_t* b, std::uint16_t l, std::uint32_t* c) override
    {
        return inner_.WriteReport(h, b, l, c);
    }
    bool ReadReport(DeviceHandle h, std::uint8_t* b, std::uint16_t l, std::uint32_t* c) override
    {
        const bool ok = inner_.ReadReport(h, b, l, c);
        if (ok && ++reads_ == readsBefore_ + 1) b[4] = 0x05;  // LEFT's a becomes b
        return ok;
    }
    bool DiscardInput(DeviceHandle h) override { return inner_.DiscardInput(h); }
    void ReleaseDevice(DeviceHandle h) override { inner_.ReleaseDevice(h); }

private:
    EmulatedDeviceLink& inner_;
    int readsBefore_;
    int reads_ = 0;
};

TEST_F(Kelvoractl, AReadBackThatDiffersFromWhatWasWrittenIsAnErrorNamingThePedal)
{
    ChangesLeftOnReadBack changing(device, 3);  // the three answers before the write are true
    std::ostringstream out, err;
    std::istringstream in;
    test::RecordingPauser pauses;
    CtlEnvironment environment{out, err, in, pauses,
                               [&](const DeviceOptions&, std::string*) { return static_cast<DeviceLink*>(&changing); }};
    EXPECT_EQ(RunKelvoractl({"set", "left", "a"}, environment), kExitFailure);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "kelvoractl: left: the foot switch holds 08 01 00 05 00 00 00 00 (b (long press)) after "
                         "08 01 00 04 00 00 00 00 (a (long press)) was written\n");

    // --no-verify does not read back, and so reports the write as done.
    ChangesLeftOnReadBack unchecked(device, 3);
    std::ostringstream out2, err2;
    CtlEnvironment noVerify{out2, err2, in, pauses,
                            [&](const DeviceOptions&, std::string*) { return static_cast<DeviceLink*>(&unchecked); }};
    device.SetRecord(1, Bytes("08 03 01 04 00 00 00 00"));
    EXPECT_EQ(RunKelvoractl({"set", "--no-verify", "left", "a"}, noVerify), kExitOk) << err2.str();
    EXPECT_EQ(out2.str(), "changed\n");
}

// The pedal being replaced may hold anything, also what no setting writes back; the others are
// written back byte for byte.
TEST_F(Kelvoractl, ThePedalBeingReplacedMayHoldAnything)
{
    for (const char* held : {"08 05 00 04 00 00 00 00", "05 04 04 00 06", "08 01 00 65 00 00 00 00"}) {
        SCOPED_TRACE(held);
        device.SetRecord(1, Bytes(held));
        const CtlRun run = Ctl({"set", "left", "a"});
        EXPECT_EQ(run.status, kExitOk) << run.err;
        EXPECT_EQ(run.out, "changed\n");
        EXPECT_EQ(test::Hex(device.Records()[0]), "08 01 00 04 00 00 00 00");
        EXPECT_EQ(test::Hex(device.Records()[1]), "08 02 00 00 01 00 00 00");
        EXPECT_EQ(test::Hex(device.Records()[2]), "05 04 04 05 06");
    }
    // The pedals not named keep their bytes, whatever program or layout wrote them: the
    // Application key, a string with a code no character stands for, an action type the panel
    // never writes.
    device.SetRecord(2, Bytes("08 03 01 65 00 00 00 00"));
    const CtlRun kept = Ctl({"clear", "left"});
    EXPECT_EQ(kept.status, kExitOk) << kept.err;
    EXPECT_EQ(test::Hex(device.Records()[1]), "08 03 01 65 00 00 00 00");
    for (const char* other : {"05 04 04 00 06", "08 05 00 04 00 00 00 00", "0A 04 1D 1C 34 33 2D 2C AF 05"}) {
        SCOPED_TRACE(other);
        device.SetRecord(3, Bytes(other));
        const CtlRun set = Ctl({"set", "left", "b"});
        EXPECT_EQ(set.status, kExitOk) << set.err;
        EXPECT_EQ(test::Hex(device.Records()[0]), "08 01 00 05 00 00 00 00");
        EXPECT_EQ(test::Hex(device.Records()[2]), other);
    }
    device.SetRecord(3, Bytes("05 04 04 05 06"));
    EXPECT_EQ(Ctl({"show"}).out, "left: b (long press)\nmiddle: Ctrl+application\nright: string \"abc\"\n");
}

// A foot switch that needs its pauses: with the program's real pauser every record arrives; with
// none, the second report is refused and the command fails.
TEST_F(Kelvoractl, AStrictFootSwitchGetsEveryRecordWithTheRealPauses)
{
    device.Faults().SetStrictPacing(true);
    SleepingPauser realPauses;
    const CtlRun run = Ctl({"set", "middle", "string", "Hi there"}, "", &realPauses);
    EXPECT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(device.Faults().ReportsRefusedAsTooSoon(), 0);
    EXPECT_EQ(test::Hex(device.Records()[1]), "0A 04 8B 0C 2C 17 0B 08 15 08");

    const CtlRun unpaused = Ctl({"clear", "all"});
    EXPECT_EQ(unpaused.status, kExitFailure);
    EXPECT_GT(device.Faults().ReportsRefusedAsTooSoon(), 0);
    EXPECT_EQ(test::Hex(device.Records()[1]), "0A 04 8B 0C 2C 17 0B 08 15 08") << "nothing was cleared";
}

// A foot switch unplugged as the last report went out may not have kept the last record: after
// writing, the command reads every pedal back, or with --no-verify checks that the foot switch is
// still there, and fails when it is gone.
TEST_F(Kelvoractl, UnpluggedAfterTheLastReportWrittenIsAFailure)
{
    const std::string file =
        "{\"format\": \"kelvora-configuration\", \"version\": 1, \"pedals\": {\"left\": {\"action\": [\"a\"]},"
        " \"middle\": {\"action\": [\"none\"]}, \"right\": {\"action\": [\"none\"]}}}";
    struct UnplugCase {
        std::vector<std::string> arguments;
        std::string input;
    };
    const UnplugCase cases[] = {
        {{"set", "left", "b"}, ""},
        {{"clear", "all"}, ""},
        {{"clear", "middle"}, ""},
        {{"import", "-"}, file},
    };
    const StoredRecords initial = device.Records();
    const auto startAfresh = [&] {
        device.Attach();
        for (int pedal = 1; pedal <= kPedalCount; ++pedal) device.SetRecord(pedal, initial[pedal - 1]);
    };
    for (const UnplugCase& c : cases) {
        for (const bool verify : {true, false}) {
            std::vector<std::string> arguments = c.arguments;
            if (!verify) arguments.push_back("--no-verify");
            SCOPED_TRACE(::testing::PrintToString(arguments));
            startAfresh();
            const CtlRun whole = Ctl(arguments, c.input);
            ASSERT_EQ(whole.status, kExitOk) << whole.err;
            // The reports that move up to the last one written: each read request's answer is
            // one report, as every record here fits in one.
            const auto isRequest = [](const std::string& sent) { return sent.starts_with("01 82"); };
            const auto lastWritten = std::find_if_not(whole.sent.rbegin(), whole.sent.rend(), isRequest).base();
            const int moved = static_cast<int>(std::distance(whole.sent.begin(), lastWritten) +
                                               std::count_if(whole.sent.begin(), lastWritten, isRequest));

            startAfresh();
            device.Faults().DetachAfterReports(moved);
            const CtlRun run = Ctl(arguments, c.input);
            EXPECT_EQ(run.sent, std::vector<std::string>(whole.sent.begin(), lastWritten)) << "every report was written";
            EXPECT_EQ(run.status, kExitFailure);
            EXPECT_EQ(run.err, verify ? "kelvoractl: reading back after writing: left: Open USB Device Failure.\n"
                                      : "kelvoractl: no foot switch found after writing (Couldn't find device.)\n");
        }
    }
}

TEST_F(Kelvoractl, GlobalOptionsReachTheDeviceLink)
{
    Ctl({"--emulate=a.txt", "--trace", "t.txt", "--device", "1-2", "show"});
    EXPECT_EQ(lastOptions, (DeviceOptions{true, {"a.txt"}, "t.txt", "1-2", true}));
    Ctl({"show", "--emulate"});
    EXPECT_EQ(lastOptions, (DeviceOptions{true, {}, "", "", true}));
    // The file of --emulate is joined with "=" only: "--emulate show" is not a file named show.
    const CtlRun run = Ctl({"--emulate", "show"});
    EXPECT_EQ(run.status, kExitOk);
    EXPECT_EQ(lastOptions, (DeviceOptions{true, {}, "", "", true}));
    // Only a command that may write the foot switch needs to save a state file.
    for (const auto& [arguments, readOnly] : {std::pair<std::vector<std::string>, bool>{{"set", "left", "a"}, false},
                                              {{"clear", "all"}, false},
                                              {{"export"}, true},
                                              {{"diff", "-"}, true},
                                              {{"import", "--check", "-"}, true},
                                              {{"import", "-"}, false}}) {
        std::vector<std::string> withFile = {"--emulate=a.txt"};
        withFile.insert(withFile.end(), arguments.begin(), arguments.end());
        Ctl(withFile, Ctl({"export"}).out);
        EXPECT_EQ(lastOptions.readOnly, readOnly) << ::testing::PrintToString(arguments);
    }
}

// Two foot switches behind one link: list shows both, --device picks one by node or USB path,
// --all writes each in turn with a line apiece and fails when one fails.
TEST(KelvoractlSeveral, ListDeviceAndAll)
{
    EmulatedFootSwitches switches;
    EmulatedDeviceLink& first = switches.Add();
    EmulatedDeviceLink& second = switches.Add();
    for (EmulatedDeviceLink* d : {&first, &second}) d->SetReadTimeout(std::chrono::milliseconds(20));
    const auto ctl = [&](const std::vector<std::string>& arguments) {
        std::ostringstream out, err;
        std::istringstream in;
        test::RecordingPauser pauses;
        CtlEnvironment environment{out, err, in, pauses,
                                   [&](const DeviceOptions& options, std::string*) {
                                       switches.ChooseFootSwitch(options.device);
                                       return static_cast<DeviceLink*>(&switches);
                                   }};
        const int status = RunKelvoractl(arguments, environment);
        return std::tuple{status, out.str(), err.str()};
    };

    EXPECT_EQ(ctl({"list"}), std::tuple(kExitOk, std::string("emulated-1  emulated-1  allowed\nemulated-2  emulated-2  allowed\n"),
                                        std::string()));
    const auto [listStatus, json, listErr] = ctl({"list", "--json"});
    EXPECT_NE(json.find("\"usb_path\": \"emulated-2\""), std::string::npos) << json;

    // Without --device the first is used, and kelvoractl says so.
    const auto [showStatus, shown, note] = ctl({"show"});
    EXPECT_EQ(showStatus, kExitOk);
    EXPECT_EQ(note, "kelvoractl: 2 foot switches are attached; using emulated-1 (emulated-1) (choose one with "
                    "--device, or all with --all)\n");

    EXPECT_EQ(std::get<0>(ctl({"--device", "emulated-2", "set", "left", "f5"})), kExitOk);
    EXPECT_EQ(first.Records()[0], std::vector<std::uint8_t>{});
    EXPECT_EQ(second.Records()[0], (std::vector<std::uint8_t>{8, 0x01, 0, 0x3E, 0, 0, 0, 0}));

    second.Faults().FailNthWrite(7);  // after three read requests: the begin report, LEFT, then MIDDLE's header
    EXPECT_EQ(ctl({"--all", "set", "middle", "mouse-right"}),
              std::tuple(kExitFailure,
                         std::string("emulated-1 (emulated-1): changed\n"
                                     "emulated-2 (emulated-2): middle: Write USB Device Failure.\n"),
                         std::string()));
    EXPECT_EQ(first.Records()[1], (std::vector<std::uint8_t>{8, 0x02, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(second.Records()[0], (std::vector<std::uint8_t>{8, 0x01, 0, 0x3E, 0, 0, 0, 0})) << "LEFT kept";

    // With --json, one object per foot switch: what changed, or the error in its place.
    second.Faults().FailNthWrite(7);  // MIDDLE's header, after the three read requests, the begin report and LEFT
    const auto [jsonStatus, results, jsonErr] = ctl({"--all", "set", "middle", "alt", "--json"});
    EXPECT_EQ(jsonStatus, kExitFailure);
    const nlohmann::json parsed = nlohmann::json::parse(results);
    ASSERT_EQ(parsed.size(), 2u) << results;
    EXPECT_EQ(parsed[0], (nlohmann::json{{"node", "emulated-1"}, {"usb_path", "emulated-1"}, {"changed", true}}));
    EXPECT_EQ(parsed[1]["node"], "emulated-2");
    EXPECT_EQ(parsed[1]["error"], "middle: Write USB Device Failure.");
    EXPECT_FALSE(parsed[1].contains("changed"));
    // The same again: the first holds it already.
    const auto [againStatus, again, againErr] = ctl({"--all", "set", "middle", "alt"});
    EXPECT_EQ(againStatus, kExitOk) << againErr;
    EXPECT_EQ(again, "emulated-1 (emulated-1): unchanged\nemulated-2 (emulated-2): changed\n");

    // show and export reach every foot switch too: show's lines after each one's name, export a
    // JSON array of configurations, each with the foot switch it came from.
    const auto [allShowStatus, allShown, allShowErr] = ctl({"--all", "show", "left"});
    EXPECT_EQ(allShowStatus, kExitOk) << allShowErr;
    EXPECT_EQ(allShown, "emulated-1 (emulated-1): left: none\nemulated-2 (emulated-2): left: F5 (long press)\n");
    const auto [allExportStatus, allExported, allExportErr] = ctl({"--all", "export"});
    EXPECT_EQ(allExportStatus, kExitOk) << allExportErr;
    const nlohmann::json configurations = nlohmann::json::parse(allExported);
    ASSERT_EQ(configurations.size(), 2u) << allExported;
    EXPECT_EQ(configurations[1]["node"], "emulated-2");
    EXPECT_EQ(configurations[1]["pedals"]["left"]["action"], nlohmann::json({"long", "f5"})) << allExported;
    EXPECT_EQ(configurations[0]["pedals"]["middle"]["action"], nlohmann::json({"alt"})) << allExported;
}

// Foot switches at device nodes that the kernel numbers anew (as when they are plugged in again):
// EmulatedFootSwitches seen through nodes /dev/hidraw<first>, /dev/hidraw<first + 1>, ...
class RenumberedNodes final : public DeviceLink {
public:
    explicit RenumberedNodes(EmulatedFootSwitches& inner) : inner_(inner) {}
    int first = 0;

    DeviceHandle OpenDevice(std::uint32_t v, std::uint32_t p) override { return inner_.OpenDevice(v, p); }
    std::uint16_t GetInputReportLength(DeviceHandle h) override { return inner_.GetInputReportLength(h); }
    std::uint16_t GetOutputReportLength(DeviceHandle h) override { return inner_.GetOutputReportLength(h); }
    bool WriteReport(DeviceHandle h, const std::uint8_t* b, std::uint16_t l, std::uint32_t* c) override
    {
        return inner_.WriteReport(h, b, l, c);
    }
    bool ReadReport(DeviceHandle h, std::uint8_t* b, std::uint16_t l, std::uint32_t* c) override
    {
        return inner_.ReadReport(h, b, l, c);
    }
    bool DiscardInput(DeviceHandle h) override { return inner_.DiscardInput(h); }
    void ReleaseDevice(DeviceHandle h) override { inner_.ReleaseDevice(h); }
    OpenOutcome TryOpenDevice(std::uint32_t v, std::uint32_t p) override { return inner_.TryOpenDevice(v, p); }
    std::vector<AttachedFootSwitch> ListFootSwitches() override
    {
        std::vector<AttachedFootSwitch> attached = inner_.ListFootSwitches();
        for (std::size_t i = 0; i < attached.size(); ++i) attached[i].node = "/dev/hidraw" + std::to_string(first + i);
        return attached;
    }
    void ChooseFootSwitch(std::string_view node) override
    {
        const std::string prefix = "/dev/hidraw";
        const int index = node.starts_with(prefix) ? std::stoi(std::string(node.substr(prefix.size()))) - first : -1;
        inner_.ChooseFootSwitch(index >= 0 ? "emulated-" + std::to_string(index + 1) : std::string(node));
    }

private:
    EmulatedFootSwitches& inner_;
};

// export --all and import --all: each foot switch gets back its own configuration, found by the
// node and USB path the file names (or, for a device node numbered anew, by its USB path alone);
// a configuration whose foot switch is not attached is an error after the others were applied.
TEST(KelvoractlSeveral, ImportAllGivesEachFootSwitchItsOwnConfiguration)
{
    EmulatedFootSwitches switches;
    std::vector<EmulatedDeviceLink*> each = {&switches.Add(), &switches.Add(), &switches.Add()};
    for (EmulatedDeviceLink* d : each) d->SetReadTimeout(std::chrono::milliseconds(20));
    RenumberedNodes renumbered(switches);
    DeviceLink* link = &switches;
    const auto ctl = [&](const std::vector<std::string>& arguments, const std::string& input = "") {
        std::ostringstream out, err;
        std::istringstream in(input);
        test::RecordingPauser pauses;
        CtlEnvironment environment{out, err, in, pauses, [&](const DeviceOptions& options, std::string*) {
                                       link->ChooseFootSwitch(options.device);
                                       return link;
                                   }};
        const int status = RunKelvoractl(arguments, environment);
        return std::tuple{status, out.str(), err.str()};
    };
    const auto records = [&] {
        std::vector<std::vector<std::uint8_t>> held;
        for (EmulatedDeviceLink* d : each) held.push_back(d->Records()[0]);
        return held;
    };
    const std::vector<std::uint8_t> f5 = {8, 0x01, 0, 0x3E, 0, 0, 0, 0}, ctrlA = {8, 0x03, 0x01, 0x04, 0, 0, 0, 0},
                                    none = {8, 0, 0, 0, 0, 0, 0, 0};
    each[0]->SetRecord(1, f5);
    each[1]->SetRecord(1, ctrlA);
    each[2]->SetRecord(1, none);
    const auto [exportStatus, fleet, exportErr] = ctl({"--all", "export"});
    ASSERT_EQ(exportStatus, kExitOk) << exportErr;
    ASSERT_EQ(std::get<0>(ctl({"--all", "clear", "all"})), kExitOk);

    // Something would change on the first two: diff says which, and import writes each its own.
    const auto [diffStatus, diffed, diffErr] = ctl({"--all", "diff", "-"}, fleet);
    EXPECT_EQ(diffStatus, kExitFailure) << diffErr;
    EXPECT_EQ(diffed, "emulated-1 (emulated-1): left: none -> F5 (long press)\n"
                      "emulated-2 (emulated-2): left: none -> Ctrl+a\n");
    const auto [status, printed, err] = ctl({"--all", "import", "-"}, fleet);
    EXPECT_EQ(status, kExitOk) << err;
    EXPECT_EQ(printed, "emulated-1 (emulated-1): changed\nemulated-2 (emulated-2): changed\n"
                       "emulated-3 (emulated-3): unchanged\n");
    EXPECT_EQ(records(), (std::vector<std::vector<std::uint8_t>>{f5, ctrlA, none}));

    // Without --all the file is refused, before anything is sent.
    const auto [oneStatus, oneOut, oneErr] = ctl({"import", "-"}, fleet);
    EXPECT_EQ(oneStatus, kExitFailure);
    EXPECT_EQ(oneErr, "kelvoractl: <stdin>: holds the configurations of several foot switches (from export --all): "
                      "import it with --all\n");

    // The second foot switch is gone: the others get theirs, the second's is an error, exit 1;
    // diff calls it trouble.
    ASSERT_EQ(std::get<0>(ctl({"--all", "clear", "all"})), kExitOk);
    each[1]->Detach();
    const auto [goneStatus, goneOut, goneErr] = ctl({"--all", "import", "--json", "-"}, fleet);
    EXPECT_EQ(goneStatus, kExitFailure) << goneErr;
    const nlohmann::json results = nlohmann::json::parse(goneOut);
    ASSERT_EQ(results.size(), 3u) << goneOut;
    EXPECT_EQ(results[2], (nlohmann::json{{"node", "emulated-2"}, {"usb_path", "emulated-2"},
                                          {"error", "no such foot switch is attached (nothing was written to it)"}}));
    EXPECT_EQ(records()[0], f5);
    EXPECT_EQ(std::get<0>(ctl({"--all", "diff", "-"}, fleet)), kExitUsage);
    each[1]->Attach();

    // Device nodes numbered anew: the same ports get the same configurations.
    link = &renumbered;
    ASSERT_EQ(std::get<0>(ctl({"--all", "clear", "all"})), kExitOk);
    each[0]->SetRecord(1, f5);
    const std::string devices = std::get<1>(ctl({"--all", "export"}));
    ASSERT_EQ(std::get<0>(ctl({"--all", "clear", "all"})), kExitOk);
    renumbered.first = 7;
    const auto [portStatus, portOut, portErr] = ctl({"--all", "import", "-"}, devices);
    EXPECT_EQ(portStatus, kExitOk) << portErr << portOut;
    EXPECT_EQ(portOut, "/dev/hidraw7 (emulated-1): changed\n/dev/hidraw8 (emulated-2): unchanged\n"
                       "/dev/hidraw9 (emulated-3): unchanged\n");
    EXPECT_EQ(records()[0], f5);
}

// A file of several configurations is checked whole, as strictly as one configuration, before
// the first report: each failure names the configuration (and its foot switch) and the field.
TEST(KelvoractlSeveral, ImportAllRefusesABadFileOfSeveralConfigurations)
{
    EmulatedFootSwitches switches;
    switches.Add().SetReadTimeout(std::chrono::milliseconds(20));
    const std::string pedals = R"("pedals": {"left": {"action": ["a"]}, "middle": {"action": ["none"]},
                                  "right": {"action": ["none"]}})";
    const auto entry = [&](const std::string& node, const std::string& extra = "", const std::string& usbPath = "1-2") {
        return R"({"format": "kelvora-configuration", "version": 1, "node": ")" + node + R"(", "usb_path": ")" +
               usbPath + R"(", )" + extra + pedals + "}";
    };
    const std::pair<std::string, std::string> cases[] = {
        {"[]", "f.json: an empty array: no configuration to import"},
        {"[" + entry("/dev/hidraw1") + ",\n" + entry("/dev/hidraw2") + "]",
         "f.json: configuration 2 (/dev/hidraw2 (1-2)): its foot switch has a configuration earlier in the file already"},
        {"[" + entry("/dev/hidraw1") + ",\n" + entry("/dev/hidraw1", "", "1-3") + "]",
         "f.json: configuration 2 (/dev/hidraw1 (1-3)): its foot switch has a configuration earlier in the file already"},
        {R"([{"format": "kelvora-configuration", "version": 1, )" + pedals + "}]",
         "f.json: configuration 1: expected an object with \"node\" and \"usb_path\" (as export --all writes)"},
        {"[" + entry("/dev/hidraw1", R"("colour": "red", )") + "]",
         "f.json: configuration 1 (/dev/hidraw1 (1-2)): colour: unknown field \"colour\""},
        {"[" + entry("/dev/hidraw1", R"("version": 1, )") + "]", "f.json: the field \"version\" is given twice"},
        {"[" + entry("/dev/hidraw1").replace(entry("/dev/hidraw1").find("[\"a\"]"), 5, "[\"tabb\"]") + "]",
         "f.json: configuration 1 (/dev/hidraw1 (1-2)): pedals.left.action: unknown key name \"tabb\""},
        {"[\n  {\"node\": }]", "f.json:2:12: not valid JSON: syntax error"},
        {"[[[[[[[[[[[[]]]]]]]]]]]]", "f.json: nested deeper than an array of configurations"},
    };
    test::TempDir dir;
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        test::WriteWholeFile(dir.File("f.json"), text);
        std::ostringstream out, err;
        std::istringstream in;
        test::RecordingPauser pauses;
        switches.At(0).ClearWrittenReports();
        CtlEnvironment environment{out, err, in, pauses,
                                   [&](const DeviceOptions&, std::string*) { return static_cast<DeviceLink*>(&switches); }};
        const std::string path = dir.File("f.json");
        EXPECT_EQ(RunKelvoractl({"--all", "import", path}, environment), kExitFailure);
        EXPECT_EQ(err.str().rfind("kelvoractl: " + dir.Path().string() + "/" + error, 0), 0u) << err.str();
        EXPECT_TRUE(switches.At(0).WrittenReports().empty());
    }
}

// keys needs no device; every line it prints is a key name that set takes, and a key show names
// otherwise alone than in a combination is there both ways.
TEST_F(Kelvoractl, HelpAndVersion)
{
    const CtlRun help = Ctl({"--help"});
    EXPECT_EQ(help.status, kExitOk);
    for (const char* part : {"list", "show", "set", "clear", "export", "import", "diff", "keys", "--device", "--all",
                             "--emulate", "--trace"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    // Each command's help shows its own arguments; the actions only where one is taken; never the
    // parser's own words.
    EXPECT_EQ(help.out.find("mouse-left"), std::string::npos) << help.out;
    const CtlRun setHelp = Ctl({"set", "--help"});
    EXPECT_EQ(setHelp.status, kExitOk);
    for (const char* part : {"PEDAL", "ACTION", "mouse-left", "num +"})
        EXPECT_NE(setHelp.out.find(part), std::string::npos) << part;
    const CtlRun clearHelp = Ctl({"clear", "--help"});
    EXPECT_NE(clearHelp.out.find("PEDAL"), std::string::npos);
    EXPECT_EQ(clearHelp.out.find("mouse-left"), std::string::npos) << clearHelp.out;
    for (const CtlRun* run : {&help, &setHelp, &clearHelp}) {
        for (const char* parserWord : {"REQUIRED", "PEDAL TEXT", "FILE TEXT", "{FILE}"})
            EXPECT_EQ(run->out.find(parserWord), std::string::npos) << parserWord << " in\n" << run->out;
    }
    const CtlRun version = Ctl({"--version"});
    EXPECT_EQ(version.status, kExitOk);
    EXPECT_EQ(version.out, "kelvoractl 4.0.0\n");
}

}  // namespace
}  // namespace kelvora::test
