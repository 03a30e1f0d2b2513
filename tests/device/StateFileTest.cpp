// The emulated foot switch's state file: format, refusal of bad files, saving after a record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "ReportBytes.h"
#include "TempDir.h"
#include "device/EmulatedFootSwitch.h"

namespace kelvora::test {
namespace {

using namespace std::chrono_literals;

// Slot 0 of StoredRecords is pedal 1. records[1] is never set, yet its pedal still gets a line, a
// bare "2:" with no space after the colon.
TEST(StateFile, FormatsOneLinePerPedal)
{
    StoredRecords records;
    records[0] = {0x08, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
    // The first byte of a record is its whole length, itself included: 0x05 here for five bytes,
    // 0x08 above for eight.
    records[2] = {0x05, 0x04, 0x04, 0x05, 0x0A};
    EXPECT_EQ(FormatStateFile(records), "1: 08 01 00 04 00 00 00 00\n2:\n3: 05 04 04 05 0A\n");
}

TEST(StateFile, RoundTripKeepsEveryRecord)
{
    // The cases run from a device with nothing stored to one with all three pedals filled.
    // StringRecord(n) is n + 2 bytes long, so StringRecord(38) makes 40 bytes, the longest record
    // the parser takes.
    const std::vector<StoredRecords> cases = {
        {},
        {std::vector<std::uint8_t>{0x08, 0x81, 0x00, 0x4A, 0, 0, 0, 0}, {}, {}},
        {StringRecord(38), StringRecord(1), std::vector<std::uint8_t>{0x08, 0x03, 0x0F, 0xE7, 0x02, 0, 0, 0}},
    };
    for (const StoredRecords& records : cases) {
        const StateFileResult parsed = ParseStateFile(FormatStateFile(records));
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.records, records) << FormatStateFile(records);
    }
}

TEST(StateFile, AcceptsBlankLinesAnyCaseCrLfAndMissingPedals)
{
    // One text packs the permitted variations together: blank lines, pedal 3 before pedal 1, extra
    // spaces around the number and the bytes, mixed-case hex digits and a CR before the newline.
    // Pedal 2 has no line at all and must come out empty.
    const StateFileResult parsed =
        ParseStateFile("\n   \n3:   05 04 0a 0B 0c\r\n\n  1 :08 01 00 04 00 00 00 00  \n");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.records[0], (std::vector<std::uint8_t>{0x08, 0x01, 0x00, 0x04, 0, 0, 0, 0}));
    EXPECT_TRUE(parsed.records[1].empty());
    EXPECT_EQ(parsed.records[2], (std::vector<std::uint8_t>{0x05, 0x04, 0x0A, 0x0B, 0x0C}));
}

struct MalformedCase {
    // Also becomes the last part of the test's name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    // A std::string, not a char pointer, because some cases hold NUL bytes. Those are built with
    // an explicit size: "1: 08" and three more bytes make the 8 given for BinaryGarbage.
    std::string text;
    std::string line;      // how the message must name the line
    std::string mentions;  // and what it must say
};

// GoogleTest finds this overload by the argument's type. Without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

class StateFileRefuses : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(StateFileRefuses, NamingTheLine)
{
    const MalformedCase& c = GetParam();
    const StateFileResult parsed = ParseStateFile(c.text);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error.rfind(c.line, 0), 0u) << parsed.error;
    EXPECT_NE(parsed.error.find(c.mentions), std::string::npos) << parsed.error;
}

std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

const std::string kKeyLine = "1: 08 01 00 04 00 00 00 00\n";

INSTANTIATE_TEST_SUITE_P(
    Files, StateFileRefuses,
    ::testing::Values(
        MalformedCase{"NoColon", kKeyLine + "2 08 01 00 04 00 00 00 00\n", "line 2: ", "colon"},
        MalformedCase{"PedalZero", "0: 08 01 00 04 00 00 00 00\n", "line 1: ", "\"0\""},
        MalformedCase{"PedalFour", kKeyLine + "\n4:\n", "line 3: ", "\"4\""},
        MalformedCase{"PedalNotANumber", "left: 08\n", "line 1: ", "\"left\""},
        MalformedCase{"PedalTwoDigits", "01: 08 01 00 04 00 00 00 00\n", "line 1: ", "\"01\""},
        MalformedCase{"DuplicatePedal", kKeyLine + "2:\n" + kKeyLine, "line 3: ", "line 1"},
        MalformedCase{"BadHexDigit", kKeyLine + "2: 08 0G 00 04 00 00 00 00\n", "line 2: ", "\"0G\""},
        MalformedCase{"OneDigit", "3: 8 01 00 04 00 00 00 00\n", "line 1: ", "\"8\""},
        MalformedCase{"ThreeDigits", "3: 008 01\n", "line 1: ", "\"008\""},
        MalformedCase{"CommaSeparated", "2: 08,01\n", "line 1: ", "\"08,01\""},
        MalformedCase{"LongerThan40", "2: 29" + Repeat(" 04", 40) + "\n", "line 1: ", "40"},
        MalformedCase{"FirstByteNotTheLength", kKeyLine + "\n3: 08 04 04 05 06\n", "line 3: ", "length"},
        MalformedCase{"BinaryGarbage", std::string("1: 08\0\x01\xff", 8), "line 1: ", "hex"},
        MalformedCase{"OneByteOfEight", "1: 08\n", "line 1: ", "has 1 byte but"},
        MalformedCase{"ByteOrderMark", "\xEF\xBB\xBF" + kKeyLine, "line 1: ", "starts with a byte-order mark"},
        MalformedCase{"Utf16WithMark", std::string("\xFF\xFE" "1\0:\0", 6), "line 1: ", "looks like UTF-16"},
        MalformedCase{"Utf16BigEndian", std::string("\0" "1\0:", 4), "line 1: ", "looks like UTF-16"}),
    [](const auto& info) { return std::string(info.param.name); });

class StateFileOnDisk : public ::testing::Test {
protected:
    // A fatal failure here skips the test body. With no folder made, dir.File() would give bare
    // file names and the tests would write into the current folder.
    void SetUp() override { ASSERT_TRUE(dir.Ok()); }

    // Stores one record the way a program would: open, a header report with length and pedal, the
    // record's pieces in order, release. Pedals count from 1 here, while Records() is indexed from
    // 0. It returns void because the ASSERT macros need that; a failed one leaves only this
    // helper.
    static void WriteRecord(EmulatedDeviceLink& link, int pedal, const std::vector<std::uint8_t>& record)
    {
        const DeviceHandle handle = link.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        ASSERT_NE(handle, kNoDevice);
        std::vector<Payload> payloads{Header(record.size(), pedal)};
        for (const Payload& piece : Pieces(record)) payloads.push_back(piece);
        for (const Payload& payload : payloads) {
            const OutputReport report = Report(payload);
            ASSERT_TRUE(link.WriteReport(handle, report.data(), kReportSize, nullptr));
        }
        link.ReleaseDevice(handle);
    }

    TempDir dir;
};

TEST_F(StateFileOnDisk, MissingFileIsAnEmptyDeviceAndEachRecordIsSaved)
{
    const std::string path = dir.File("pedals.txt");
    EmulatedDeviceLink link;
    std::string error;
    ASSERT_TRUE(link.UseStateFile(path, &error)) << error;
    // A missing file is accepted when its folder exists, and stands for three empty pedals.
    EXPECT_EQ(link.Records(), StoredRecords{});

    const std::vector<std::uint8_t> key = {0x08, 0x01, 0x00, 0x04, 0, 0, 0, 0};
    WriteRecord(link, 1, key);
    // Saving one pedal writes the lines of all three, so the file is a full picture of the device
    // after each record.
    EXPECT_EQ(ReadWholeFile(path), "1: 08 01 00 04 00 00 00 00\n2:\n3:\n");
    WriteRecord(link, 3, StringRecord(12));
    EXPECT_EQ(link.LastSaveError(), "");
    // Lists the whole folder, so a leftover under any name would show up.
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"pedals.txt"}) << "no temporary file is left";

    // The next run of the device starts with what the last one stored.
    EmulatedDeviceLink next;
    ASSERT_TRUE(next.UseStateFile(path, &error)) << error;
    EXPECT_EQ(next.Records(), (StoredRecords{key, {}, StringRecord(12)}));
}

TEST_F(StateFileOnDisk, UnfinishedRecordIsNotSaved)
{
    const std::string path = dir.File("pedals.txt");
    WriteWholeFile(path, kKeyLine);
    EmulatedDeviceLink link;
    ASSERT_TRUE(link.UseStateFile(path, nullptr));
    const DeviceHandle handle = link.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    // Announces 16 bytes for pedal 2, but no data report follows, so the record never becomes
    // complete.
    const OutputReport header = Report(Header(16, 2));
    ASSERT_TRUE(link.WriteReport(handle, header.data(), kReportSize, nullptr));
    EXPECT_EQ(ReadWholeFile(path), kKeyLine);
}

TEST_F(StateFileOnDisk, MalformedFileIsRefusedAndNeverOverwritten)
{
    const std::string path = dir.File("pedals.txt");
    const std::string content = kKeyLine + "2: 08 02 00 00 0X 00 00 00\n";
    WriteWholeFile(path, content);

    EmulatedDeviceLink link;
    std::string error;
    EXPECT_FALSE(link.UseStateFile(path, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("line 2: "), std::string::npos) << error;
    EXPECT_EQ(link.Records(), StoredRecords{}) << "nothing of a refused file is taken";

    // After the refusal the link still takes records, but it must not save them to the refused
    // path: the user's file stays byte for byte as it was.
    WriteRecord(link, 1, {0x08, 0x02, 0x00, 0x00, 0x01, 0, 0, 0});
    EXPECT_EQ(ReadWholeFile(path), content);
}

TEST_F(StateFileOnDisk, PathsThatCannotHoldAStateFileAreRefused)
{
    // Holds nothing but blank lines, which the parser accepts, so only the size can be the ground
    // for refusal.
    WriteWholeFile(dir.File("big.txt"), std::string(100 * 1024, '\n'));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {dir.Path().string(), "not a plain file"},
        {dir.File("no-such-folder/pedals.txt"), "does not exist"},
        {dir.File("big.txt"), "too large"},
    };
    for (const auto& [path, mentions] : cases) {
        // A new link for each path, so that no case starts from what an earlier one left behind.
        EmulatedDeviceLink link;
        std::string error;
        EXPECT_FALSE(link.UseStateFile(path, &error)) << path;
        EXPECT_NE(error.find(mentions), std::string::npos) << error;
    }
}

TEST_F(StateFileOnDisk, ARecordThatCannotBeSavedIsNotStoredAndItsLastReportFails)
{
    // A folder of its own inside dir, so that it can vanish and come back while the link is in
    // use.
    const std::filesystem::path folder = dir.Path() / "gone";
    std::filesystem::create_directory(folder);
    const std::string path = (folder / "pedals.txt").string();
    EmulatedDeviceLink link;
    ASSERT_TRUE(link.UseStateFile(path, nullptr));
    std::vector<std::string> complaints;
    link.SetSaveComplaint([&](const std::string& message) { complaints.push_back(message); });
    const std::vector<std::uint8_t> before = {0x08, 0x01, 0x00, 0x04, 0, 0, 0, 0};
    link.SetRecord(2, before);
    // remove() deletes a folder only when it is empty and throws otherwise, so this line also
    // relies on SetRecord having written no file.
    std::filesystem::remove(folder);

    const DeviceHandle handle = link.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    const std::vector<Payload> pieces = Pieces(StringRecord(10));
    // StringRecord(10) is 12 bytes, sent as 8 and then 4. The header and the first piece succeed
    // even without the folder, because saving is tried only when the last piece completes the
    // record.
    for (const Payload& payload : {Header(12, 2), pieces[0]}) {
        const OutputReport report = Report(payload);
        EXPECT_TRUE(link.WriteReport(handle, report.data(), kReportSize, nullptr));
    }
    const OutputReport last = Report(pieces[1]);
    // Starts at a value other than zero, so that the check below proves the failed write set it.
    std::uint32_t count = 99;
    EXPECT_FALSE(link.WriteReport(handle, last.data(), kReportSize, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_NE(link.LastSaveError().find(path), std::string::npos) << link.LastSaveError();
    EXPECT_EQ(link.Records()[1], before) << "the pedal keeps what it held";
    // A second record failing for the same reason is not told again.
    for (const Payload& payload : {Header(12, 3), pieces[0], pieces[1]}) {
        const OutputReport report = Report(payload);
        link.WriteReport(handle, report.data(), kReportSize, nullptr);
    }
    link.ReleaseDevice(handle);
    ASSERT_EQ(complaints.size(), 1u);
    // The complaint from pedal 2 still equals the error left by pedal 3, so the message depends on
    // the cause and not on the pedal.
    EXPECT_EQ(complaints.front(), link.LastSaveError());

    // Once the folder is back, the same record is stored and saved.
    std::filesystem::create_directory(folder);
    WriteRecord(link, 2, StringRecord(10));
    // An empty string means the latest save worked; success clears the earlier error.
    EXPECT_EQ(link.LastSaveError(), "");
    EXPECT_EQ(link.Records()[1], StringRecord(10));
    EXPECT_EQ(ParseStateFile(ReadWholeFile(path)).records[1], StringRecord(10));
}

TEST_F(StateFileOnDisk, ATemporaryFileLeftByAKilledSaveIsNeverReadAsState)
{
    const std::string path = dir.File("pedals.txt");
    WriteWholeFile(path, kKeyLine);
    for (const char* leftover : {".pedals.txt.0123456789abcdef.tmp", "pedals.txt.tmp.4242"}) {
        // The leftover is well-formed and fills pedal 2. If it were read, the records would differ
        // from those of kKeyLine, which fills pedal 1 only.
        WriteWholeFile(dir.File(leftover), "2: 08 01 00 05 00 00 00 00\n");
    }
    EmulatedDeviceLink link;
    std::string error;
    ASSERT_TRUE(link.UseStateFile(path, &error)) << error;
    EXPECT_EQ(link.Records(), ParseStateFile(kKeyLine).records);
}

// Run in a child process as an ordinary user (root writes anywhere): a state file that could
// never be saved is refused at start, with the reason, whether it exists yet or not.
TEST_F(StateFileOnDisk, AFolderThatCannotBeWrittenIsRefusedAtStart)
{
    const std::filesystem::path folder = dir.Path() / "locked";
    std::filesystem::create_directory(folder);
    WriteWholeFile((folder / "existing.txt").string(), kKeyLine);
    // mkdtemp makes the folder accessible to its owner alone. The child may run as another user,
    // who must be able to pass through it to reach "locked".
    std::filesystem::permissions(dir.Path(), std::filesystem::perms(0755));
    std::filesystem::permissions(folder / "existing.txt", std::filesystem::perms(0644));
    // Can be listed and entered, but no file can be created in it, which is what makes saving
    // impossible.
    std::filesystem::permissions(folder, std::filesystem::perms(0555));

    for (const char* name : {"missing.txt", "existing.txt"}) {
        const std::string path = (folder / name).string();
        // The child's exit code tells the outcomes apart: 3 when root rights could not be dropped,
        // 1 when the path was wrongly accepted, 0 when it was refused. The group is changed before
        // the user, since after setuid the right to change it is gone. std::_Exit runs no
        // destructors, so the child does not delete the folder the parent still uses.
        EXPECT_EXIT(
            {
                if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
                EmulatedDeviceLink link;
                std::string error;
                if (link.UseStateFile(path, &error)) std::_Exit(1);
                std::fprintf(stderr, "%s\n", error.c_str());
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "could not be saved in the folder .*locked: Permission denied")
            << name;
        // A program that only reads needs neither the folder nor the file to be writable.
        EXPECT_EXIT(
            {
                if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
                EmulatedDeviceLink link;
                std::string error;
                if (!link.UseStateFile(path, &error, StateFileUse::ReadOnly)) {
                    // The reason goes to standard error, which GoogleTest shows when the child's
                    // exit code or output is not the expected one.
                    std::fprintf(stderr, "%s\n", error.c_str());
                    std::_Exit(1);
                }
                std::fprintf(stderr, "left holds %zu bytes\n", link.Records()[0].size());
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), std::string(name) == "missing.txt" ? "left holds 0 bytes" : "left holds 8 bytes")
            << name;
    }
    // Gives the owner write access again. Without it an ordinary user's TempDir could not delete
    // existing.txt, and its destructor ignores the error.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

}  // namespace
}  // namespace kelvora::test
