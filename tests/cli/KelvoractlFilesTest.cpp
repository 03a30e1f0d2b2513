// kelvoractl's configuration files: export, import and diff, from files and pipes, and the
// files it refuses before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "KelvoractlFixture.h"
#include "protocol/ConfigurationFile.h"
#include "tests/device/TempDir.h"
#include "tests/support/Hex.h"

namespace kelvora::test {
namespace {

// diff and import --check: what would change, in show's words; nothing is written; diff(1)'s
// exit statuses.
TEST_F(Kelvoractl, DiffSaysWhatImportWouldChangeAndWritesNothing)
{
    const std::string same = "{\"format\": \"kelvora-configuration\", \"version\": 1, \"pedals\": {\n"
                             "  \"left\": {\"action\": [\"ctrl\", \"a\"]},\n  \"middle\": {\"action\": [\"mouse-left\"]},\n"
                             "  \"right\": {\"action\": [\"string\", \"abc\"]}}}\n";
    const std::string other = "{\"format\": \"kelvora-configuration\", \"version\": 1, \"pedals\": {\n"
                              "  \"left\": {\"action\": [\"string\", \"abc\"]},\n  \"middle\": {\"action\": [\"mouse-left\"]},\n"
                              "  \"right\": {\"action\": [\"application\"]}}}\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {{"diff", "-"}, same, kExitOk, ""},
        {{"import", "--check", "-"}, same, kExitOk, ""},
        {{"diff", "-"}, other, kExitFailure,
         "left: Ctrl+a -> string \"abc\"\nright: string \"abc\" -> application (long press)\n"},
        {{"import", "--check", "-"}, other, kExitFailure,
         "left: Ctrl+a -> string \"abc\"\nright: string \"abc\" -> application (long press)\n"},
        {{"diff", "--json", "-"}, other, kExitFailure,
         "{\n  \"after\": {\n    \"left\": \"string \\\"abc\\\"\",\n    \"middle\": \"MouseLeft\",\n"
         "    \"right\": \"application (long press)\"\n  },\n  \"before\": {\n    \"left\": \"Ctrl+a\",\n"
         "    \"middle\": \"MouseLeft\",\n    \"right\": \"string \\\"abc\\\"\"\n  },\n  \"changed\": true\n}\n"},
        {{"diff", "-"}, "{", kExitUsage, ""},  // a bad file is trouble
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CtlRun run = Ctl(c.arguments, c.input);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.sent, c.status == kExitUsage ? std::vector<std::string>{} : kReadAll);
    }
    device.Detach();
    EXPECT_EQ(Ctl({"diff", "-"}, same).status, kExitUsage);  // no foot switch is trouble too
}

// A record that no setting writes again is shown as its bytes by show and diff: never as "none"
// or as a key it only looks like, and a diff from it to "none" is a change one can see.
TEST_F(Kelvoractl, ShowAndDiffGiveTheBytesOfARecordTheyCannotName)
{
    const std::string allNone = "{\"format\": \"kelvora-configuration\", \"version\": 1, \"pedals\": {\n"
                                "  \"left\": {\"action\": [\"none\"]},\n  \"middle\": {\"action\": [\"none\"]},\n"
                                "  \"right\": {\"action\": [\"none\"]}}}\n";
    device.SetRecord(1, Bytes("08 05 00 04 00 00 00 00"));
    device.SetRecord(2, Bytes("08 01 F0 04 00 00 00 00"));
    device.SetRecord(3, Bytes("08 00 00 00 00 00 00 00"));  // what an empty pedal holds
    EXPECT_EQ(Ctl({"show"}).out,
              "left: record 08 05 00 04 00 00 00 00\nmiddle: record 08 01 F0 04 00 00 00 00\nright: none\n");
    const CtlRun diffed = Ctl({"diff", "-"}, allNone);
    EXPECT_EQ(diffed.status, kExitFailure) << diffed.err;
    EXPECT_EQ(diffed.out, "left: record 08 05 00 04 00 00 00 00 -> none\nmiddle: record 08 01 F0 04 00 00 00 00 -> none\n");
}

TEST_F(Kelvoractl, ImportChecksTheWholeFileBeforeTheFirstReport)
{
    const std::string good =
        "{\"format\": \"kelvora-configuration\", \"version\": 1, \"pedals\": {\n"
        "  \"left\": {\"action\": [\"f5\"]},\n  \"middle\": {\"action\": [\"none\"]},\n"
        "  \"right\": {\"action\": [\"alt\", \"tab\"]}}}\n";
    const CtlRun imported = Ctl({"import", "-"}, good);
    EXPECT_EQ(imported.status, kExitOk) << imported.err;
    EXPECT_EQ(imported.out, "changed\n");
    EXPECT_EQ(imported.sent, Join({kReadAll,
                                   {kBegin, Header(8, 1), "08 01 00 3E 00 00 00 00", Header(8, 2), kNoneRecord,
                                    Header(8, 3), "08 03 04 2B 00 00 00 00"},
                                   kReadAll}));

    // The bad pedal is the last one: nothing of the first two may go out either.
    std::string bad = good;
    bad.replace(bad.find("[\"alt\", \"tab\"]"), 14, "[\"alt\", \"tabb\"]");
    const CtlRun refused = Ctl({"import", "-"}, bad);
    EXPECT_EQ(refused.status, kExitFailure);
    EXPECT_EQ(refused.err, "kelvoractl: <stdin>:4:23: pedals.right.action: unknown key name \"tabb\" (did you mean tab?)\n");
    EXPECT_TRUE(refused.sent.empty());

    struct Unreadable {
        std::string file;
        std::string error;
    };
    const Unreadable unreadable[] = {
        {"/nonexistent/pedals.json", "kelvoractl: /nonexistent/pedals.json: No such file or directory\n"},
        {"/", "kelvoractl: /: not a plain file\n"},
        {"/dev/zero", "kelvoractl: /dev/zero: not a plain file\n"},
        {"/nonexistent/\x1b[2Jx.json", "kelvoractl: /nonexistent/\\x1b[2Jx.json: No such file or directory\n"},
    };
    for (const Unreadable& u : unreadable) {
        const CtlRun run = Ctl({"import", u.file});
        EXPECT_EQ(run.status, kExitFailure);
        EXPECT_EQ(run.err, u.error);
        EXPECT_TRUE(run.sent.empty());
    }
}

// A file above 1 MiB is refused for its size before anything parses it, from a file or from
// standard input; one just below the bound is parsed (and found to be no configuration).
TEST_F(Kelvoractl, ImportRefusesAFileAboveOneMebibyteForItsSize)
{
    test::TempDir dir;
    const std::string big = std::string(kMaxConfigurationFileBytes + 1, ' ') + "{}";  // 2 bytes over
    const std::string small = std::string(kMaxConfigurationFileBytes - 2, ' ') + "{}";
    test::WriteWholeFile(dir.File("big.json"), big);
    test::WriteWholeFile(dir.File("small.json"), small);
    struct SizeCase {
        std::vector<std::string> arguments;
        std::string input;
        std::string error;  // the start of the message
    };
    const SizeCase cases[] = {
        {{"import", dir.File("big.json")}, "", "kelvoractl: " + dir.File("big.json") + ": larger than 1048576 bytes\n"},
        {{"import", "-"}, big, "kelvoractl: <stdin>: larger than 1048576 bytes\n"},
        {{"import", dir.File("small.json")}, "", "kelvoractl: " + dir.File("small.json") + ":"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CtlRun run = Ctl(c.arguments, c.input);
        EXPECT_EQ(run.status, kExitFailure);
        EXPECT_EQ(run.err.substr(0, c.error.size()), c.error);
        EXPECT_TRUE(run.sent.empty());
    }
}

TEST_F(Kelvoractl, ExportThenImportStoresTheSameRecords)
{
    device.SetRecord(1, Bytes("08 81 00 3A 00 00 00 00"));
    device.SetRecord(2, Bytes("08 03 0F 52 02 00 00 00"));
    device.SetRecord(3, Bytes("28 04 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D "
                              "84 85 86 87 88 89 8A 8B 8C 8D 2C B8"));
    const StoredRecords before = device.Records();
    const CtlRun exported = Ctl({"export"});
    ASSERT_EQ(exported.status, kExitOk) << exported.err;
    for (int pedal = 1; pedal <= 3; ++pedal) device.SetRecord(pedal, Bytes(kNoneRecord));
    const CtlRun imported = Ctl({"import", "-"}, exported.out);
    ASSERT_EQ(imported.status, kExitOk) << imported.err;
    EXPECT_EQ(device.Records(), before);
}

TEST_F(Kelvoractl, ExportWritesTheFileSafelyOrSaysWhyNot)
{
    test::TempDir dir;
    const std::string path = dir.File("pedals.json");
    test::WriteWholeFile(path, "old");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    const CtlRun exported = Ctl({"export", path});
    ASSERT_EQ(exported.status, kExitOk) << exported.err;
    EXPECT_EQ(exported.out, "");
    EXPECT_EQ(test::ReadWholeFile(path), Ctl({"export"}).out);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    const CtlRun refused = Ctl({"export", dir.File("no-such-folder/pedals.json")});
    EXPECT_EQ(refused.status, kExitFailure);
    EXPECT_EQ(refused.err.rfind("kelvoractl: cannot save " + dir.File("no-such-folder/pedals.json"), 0), 0u)
        << refused.err;

    // A path holding a terminal's escape sequences is shown with them escaped.
    const CtlRun escaped = Ctl({"export", dir.File("\x1b]0;owned\a/pedals.json")});
    EXPECT_EQ(escaped.status, kExitFailure);
    EXPECT_NE(escaped.err.find(dir.File("\\x1b]0;owned\\x07/pedals.json")), std::string::npos) << escaped.err;
    EXPECT_EQ(escaped.err.find('\x1b'), std::string::npos);
}

// A record that the file's words cannot give back byte for byte is refused, naming the pedal:
// no file is written (an old one keeps its content), nothing goes to standard output, and --all
// gives that foot switch's error in its place.
TEST_F(Kelvoractl, ExportRefusesARecordAFileCannotHold)
{
    test::TempDir dir;
    const std::string path = dir.File("pedals.json");
    const std::string old = Ctl({"export"}).out;
    test::WriteWholeFile(path, old);
    const std::string refusal = "kelvoractl: middle: holds record 05 04 04 00 06, which a configuration file "
                                "cannot hold as it is (nothing was written)\n";
    device.SetRecord(2, Bytes("05 04 04 00 06"));  // "a" and a code without a character
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const Case cases[] = {
        {{"export", path}, refusal},
        {{"export", dir.File("new.json")}, refusal},
        {{"export"}, refusal},
        {{"show", "--json"}, refusal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CtlRun run = Ctl(c.arguments);
        EXPECT_EQ(run.status, kExitFailure);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.sent, kReadAll);
    }
    EXPECT_EQ(test::ReadWholeFile(path), old);
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.json")));
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"pedals.json"}) << "no temporary file left";

    const CtlRun all = Ctl({"--all", "export"});
    EXPECT_EQ(all.status, kExitFailure);
    const nlohmann::json results = nlohmann::json::parse(all.out);
    ASSERT_EQ(results.size(), 1u) << all.out;
    EXPECT_EQ(results[0]["error"], refusal.substr(12, refusal.size() - 13)) << all.out;
    EXPECT_FALSE(results[0].contains("pedals")) << all.out;
}

// A command line's files need not be plain: a pipe (diff <(...), /dev/stdin) is read to its end,
// within the same bound, and a character device or FIFO is written straight into.
TEST_F(Kelvoractl, PipesAndDevicesAreReadAndWrittenAsAShellDoes)
{
    const std::string file = Ctl({"export"}).out;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::write(fds[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
    ::close(fds[1]);
    const CtlRun diffed = Ctl({"diff", "/dev/fd/" + std::to_string(fds[0])});
    ::close(fds[0]);
    EXPECT_EQ(diffed.status, kExitOk) << diffed.err;

    test::TempDir dir;
    const std::string fifo = dir.File("pedals.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const CtlRun unwritten = Ctl({"import", fifo});  // nobody writes: nothing to wait for
    EXPECT_EQ(unwritten.status, kExitFailure);
    EXPECT_EQ(unwritten.err, "kelvoractl: " + fifo + ": nothing came through the pipe (no program wrote to it)\n");
    EXPECT_TRUE(unwritten.sent.empty());
    const CtlRun unread = Ctl({"export", fifo});  // nobody reads: refused, not waited on
    EXPECT_EQ(unread.status, kExitFailure);
    EXPECT_EQ(unread.err, "kelvoractl: cannot save " + fifo + ": a FIFO that no program is reading\n");

    const CtlRun discarded = Ctl({"export", "/dev/null"});
    EXPECT_EQ(discarded.status, kExitOk) << discarded.err;
    const CtlRun full = Ctl({"export", "/dev/full"});
    EXPECT_EQ(full.status, kExitFailure);
    EXPECT_EQ(full.err, "kelvoractl: cannot save /dev/full (write): No space left on device\n");
}

// The habits of shell users: show and clear take several pedals, and import and diff read a pipe
// when no FILE is given.
TEST_F(Kelvoractl, ShowAndClearTakeSeveralPedalsImportReadsAPipe)
{
    const CtlRun shown = Ctl({"show", "right", "left"});
    ASSERT_EQ(shown.status, kExitOk) << shown.err;
    EXPECT_EQ(shown.out, "left: Ctrl+a\nright: string \"abc\"\n") << "in the pedals' order";

    const CtlRun cleared = Ctl({"clear", "left", "right"});
    ASSERT_EQ(cleared.status, kExitOk) << cleared.err;
    EXPECT_EQ(cleared.out, "changed\n");
    EXPECT_EQ(device.Records()[0], Bytes(kNoneRecord));
    EXPECT_EQ(device.Records()[1], Bytes("08 02 00 00 01 00 00 00")) << "MIDDLE kept";
    EXPECT_EQ(device.Records()[2], Bytes(kNoneRecord));

    const std::string file = Ctl({"export"}).out;
    device.SetRecord(2, Bytes(kNoneRecord));
    inputIsTerminal = false;
    const CtlRun diffed = Ctl({"diff"}, file);
    EXPECT_EQ(diffed.status, kExitFailure) << "something would change: " << diffed.err;
    EXPECT_EQ(diffed.out, "middle: none -> MouseLeft\n");
    const CtlRun imported = Ctl({"import"}, file);
    ASSERT_EQ(imported.status, kExitOk) << imported.err;
    EXPECT_EQ(device.Records()[1], Bytes("08 02 00 00 01 00 00 00"));
}

}  // namespace
}  // namespace kelvora::test
