// The device's side of the protocol: records stored from header + pieces, answered on request.
#include <gtest/gtest.h>

#include <random>

#include "ReportBytes.h"
#include "device/EmulatedFootSwitch.h"

namespace kelvora::test {
namespace {

// Header and pieces, as the writers frame a record. Returns every answer seen on the way.
std::vector<Payload> SendRecord(FootSwitchDevice& device, int pedal,
                                const std::vector<std::uint8_t>& record)
{
    // The header announces the record's length in bytes and its pedal; the pieces that follow
    // carry neither, so the order matters.
    std::vector<Payload> answers = device.HandleOutput(Header(record.size(), pedal));
    for (const Payload& piece : Pieces(record)) {
        for (const Payload& a : device.HandleOutput(piece)) answers.push_back(a);
    }
    return answers;
}

TEST(FootSwitchDevice, NeverWrittenPedalsAnswerActionNone)
{
    FootSwitchDevice device;
    for (int pedal = 1; pedal <= 3; ++pedal) {
        EXPECT_EQ(device.HandleOutput(ReadRequest(pedal)), Pieces(kNoneRecord)) << "pedal " << pedal;
    }
}

// Pedals count from 1 as in the protocol, hence the `pedal - 1` wherever Records() is indexed.
struct StoredCase {
    const char* name;
    int pedal;
    std::vector<std::uint8_t> record;
};

void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class FootSwitchStoresRecords : public ::testing::TestWithParam<StoredCase> {};

TEST_P(FootSwitchStoresRecords, StoresOnLastPieceAndAnswersInTheSamePieces)
{
    const StoredCase& c = GetParam();
    FootSwitchDevice device;
    int stored = 0;
    // The callback is handed the records of all pedals with the new one already in place, and its
    // result decides whether the device stores them.
    device.keepRecords = [&](const StoredRecords& records) {
        ++stored;
        EXPECT_EQ(records[static_cast<std::size_t>(c.pedal - 1)], c.record) << "offered the new record";
        return true;
    };

    EXPECT_TRUE(device.HandleOutput(kBegin).empty());
    const std::vector<Payload> pieces = Pieces(c.record);
    EXPECT_TRUE(device.HandleOutput(Header(c.record.size(), c.pedal)).empty());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Checked before every piece, the last included: a 40-byte record comes in five pieces,
        // and the pedal must still be empty when four have arrived.
        EXPECT_TRUE(device.Records()[static_cast<std::size_t>(c.pedal - 1)].empty())
            << "stored before piece " << i + 1 << " of " << pieces.size();
        EXPECT_TRUE(device.HandleOutput(pieces[i]).empty());
    }
    // Once for the whole record, not once for each piece.
    EXPECT_EQ(stored, 1);
    EXPECT_FALSE(device.LastRecordLost());
    // The other two pedals must still be empty.
    for (int pedal = 1; pedal <= 3; ++pedal) {
        const auto& record = device.Records()[static_cast<std::size_t>(pedal - 1)];
        EXPECT_EQ(record, pedal == c.pedal ? c.record : std::vector<std::uint8_t>{}) << pedal;
    }
    // The answer is framed just like the writing was, so the same pieces come back.
    EXPECT_EQ(device.HandleOutput(ReadRequest(c.pedal)), pieces);
}

// Characters take one byte each after two leading bytes. Seven make 9 bytes, so a second piece is
// needed for the last one; thirty-eight make 40, the longest length a header may announce, in five
// full pieces.
INSTANTIATE_TEST_SUITE_P(
    Records, FootSwitchStoresRecords,
    ::testing::Values(
        StoredCase{"CtrlShiftAOnLeft", 1, {0x08, 0x03, 0x03, 0x04, 0x00, 0x00, 0x00, 0x00}},
        StoredCase{"MouseRightOnMiddle", 2, {0x08, 0x02, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
        StoredCase{"ThreeCharactersPadded", 3, StringRecord(3)},
        StoredCase{"SevenCharactersTwoPieces", 1, StringRecord(7)},
        StoredCase{"ThirtyEightCharacters", 2, StringRecord(38)}),
    [](const auto& info) { return std::string(info.param.name); });

// A record that cannot be kept (its state file cannot be saved) is not stored: the pedal keeps
// what it held, and only the payload that completed the record says so.
TEST(FootSwitchDevice, ARecordThatCannotBeKeptLeavesThePedalAsItWas)
{
    FootSwitchDevice device;
    const std::vector<std::uint8_t> before = {0x08, 0x01, 0x00, 0x04, 0, 0, 0, 0};
    // Set while nothing refuses yet, so the pedal has something to lose.
    device.SetRecord(2, before);
    device.keepRecords = [](const StoredRecords&) { return false; };

    const std::vector<Payload> pieces = Pieces(StringRecord(10));
    // Ten characters and two leading bytes are 12, so the record takes two pieces of 8 and 4
    // bytes.
    device.HandleOutput(Header(12, 2));
    EXPECT_FALSE(device.LastRecordLost());
    device.HandleOutput(pieces[0]);
    EXPECT_FALSE(device.LastRecordLost()) << "only the last piece completes the record";
    device.HandleOutput(pieces[1]);
    EXPECT_TRUE(device.LastRecordLost());
    EXPECT_EQ(device.Records()[1], before);
    // This request does two jobs: it shows that the old record is still answered, and as the next
    // payload it clears the flag checked below.
    EXPECT_EQ(device.HandleOutput(ReadRequest(2)), Pieces(before));
    EXPECT_FALSE(device.LastRecordLost()) << "the next payload starts afresh";
}

TEST(FootSwitchDevice, NewRecordReplacesTheOldOne)
{
    FootSwitchDevice device;
    // The long record comes first, three pieces for 22 bytes, so anything left of it after the
    // 8-byte one would show up as extra pieces in the answer.
    SendRecord(device, 3, StringRecord(20));
    SendRecord(device, 3, {0x08, 0x81, 0x00, 0x28, 0, 0, 0, 0});
    EXPECT_EQ(device.HandleOutput(ReadRequest(3)), Pieces({0x08, 0x81, 0x00, 0x28, 0, 0, 0, 0}));
}

// A record still waiting for pieces is forgotten by any command; the pedal keeps what it had
// and later data does not complete the forgotten record.
struct InterruptCase {
    const char* name;
    Payload command;
    std::vector<Payload> answer;
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class FootSwitchDropsUnfinishedRecord : public ::testing::TestWithParam<InterruptCase> {};

TEST_P(FootSwitchDropsUnfinishedRecord, PedalKeepsItsOldRecord)
{
    const InterruptCase& c = GetParam();
    FootSwitchDevice device;
    const std::vector<std::uint8_t> old = {0x08, 0x01, 0x00, 0x04, 0, 0, 0, 0};
    SendRecord(device, 1, old);
    const std::vector<Payload> unfinished = Pieces(StringRecord(20));  // three pieces

    // 22 bytes are announced and 8 sent, so 14 are still due when the command arrives.
    device.HandleOutput(Header(22, 1));
    device.HandleOutput(unfinished[0]);
    EXPECT_EQ(device.HandleOutput(c.command), c.answer);
    // These would complete the record if it were still waiting. After "NewHeader" they count as
    // data for pedal 2 instead, which is why the check below looks at pedal 1 alone.
    device.HandleOutput(unfinished[1]);
    device.HandleOutput(unfinished[2]);

    EXPECT_EQ(device.Records()[0], old);
}

// The read request must be answered in the middle of a transfer too, and with the old record, not
// with the part received so far.
INSTANTIATE_TEST_SUITE_P(
    Commands, FootSwitchDropsUnfinishedRecord,
    ::testing::Values(InterruptCase{"NewHeader", Header(8, 2), {}},
                      InterruptCase{"Begin", kBegin, {}},
                      InterruptCase{"ReadRequest", ReadRequest(1),
                                    Pieces({0x08, 0x01, 0x00, 0x04, 0, 0, 0, 0})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FootSwitchDevice, NewHeaderStartsItsOwnRecordAfterAnUnfinishedOne)
{
    FootSwitchDevice device;
    // Announces 16 bytes, of which the next line sends 8. Were those kept, the 8 bytes of the
    // mouse record would fill up the 16 and end on pedal 1.
    device.HandleOutput(Header(16, 1));
    device.HandleOutput(Pieces(StringRecord(14))[0]);
    const std::vector<std::uint8_t> mouse = {0x08, 0x02, 0x00, 0x00, 0x01, 0, 0, 0};
    SendRecord(device, 2, mouse);
    EXPECT_TRUE(device.Records()[0].empty());
    EXPECT_EQ(device.Records()[1], mouse);
}

TEST(FootSwitchDevice, RecordWhoseFirstByteIsNotItsLengthIsNotStored)
{
    // The length is given twice, in the header and in the record's first byte. Here they say 8 and
    // 5, and the pedal stays empty.
    FootSwitchDevice device;
    SendRecord(device, 1, {0x05, 0x04, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09});  // header says 8
    EXPECT_TRUE(device.Records()[0].empty());
}

struct GarbageCase {
    const char* name;
    Payload payload;
};

void PrintTo(const GarbageCase& c, std::ostream* os) { *os << c.name; }

class FootSwitchIgnoresGarbage : public ::testing::TestWithParam<GarbageCase> {};

TEST_P(FootSwitchIgnoresGarbage, NoAnswerNoChangeAndTheProtocolStillWorks)
{
    FootSwitchDevice device;
    const std::vector<std::uint8_t> key = {0x08, 0x01, 0x00, 0x04, 0, 0, 0, 0};
    // A stored record gives the garbage something to damage, and a known answer to ask for at the
    // end.
    SendRecord(device, 2, key);
    const StoredRecords before = device.Records();

    EXPECT_TRUE(device.HandleOutput(GetParam().payload).empty());
    // A piece that would complete a record, had the garbage been taken for a header.
    EXPECT_TRUE(device.HandleOutput(Pay({0x08, 0x03, 0x01, 0x04})).empty());

    EXPECT_EQ(device.Records(), before);
    // Asking again shows that the garbage has not left the device stuck.
    EXPECT_EQ(device.HandleOutput(ReadRequest(2)), Pieces(key));
}

// Pedals 0 and 4 lie just outside 1 to 3, and length 41 is one above the longest. The read request
// without a length has 0x00 as its third byte where a proper one has 0x08. The data payload would
// be a fine record, but no header announced it.
INSTANTIATE_TEST_SUITE_P(
    Payloads, FootSwitchIgnoresGarbage,
    ::testing::Values(GarbageCase{"HeaderPedal0", Header(8, 0)},
                      GarbageCase{"HeaderPedal4", Header(8, 4)},
                      GarbageCase{"HeaderPedalFF", Header(8, 0xFF)},
                      GarbageCase{"HeaderLength0", Header(0, 1)},
                      GarbageCase{"HeaderLength41", Header(41, 1)},
                      GarbageCase{"HeaderLengthFF", Header(0xFF, 3)},
                      GarbageCase{"ReadRequestPedal0", ReadRequest(0)},
                      GarbageCase{"ReadRequestPedal4", ReadRequest(4)},
                      GarbageCase{"ReadRequestWithoutLength", Pay({0x01, 0x82, 0x00, 0x02})},
                      GarbageCase{"UnknownCommand", Pay({0x01, 0x83, 0x08, 0x01})},
                      GarbageCase{"DataWithoutHeader", Pay({0x08, 0x03, 0x01, 0x04})},
                      GarbageCase{"AllOnes", Pay({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
                      GarbageCase{"AllZero", Pay({})}),
    [](const auto& info) { return std::string(info.param.name); });

// Random payloads, half of them shaped like commands: whatever arrives, every stored record is
// one the device could hold, and answers come only to well-formed read requests.
TEST(FootSwitchDevice, RandomPayloadsKeepEveryRecordWellFormed)
{
    FootSwitchDevice device;
    // A fixed seed gives the same payloads on every run, so the payload number in a failure
    // message can be found again.
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 50000; ++i) {
        Payload payload{};
        for (auto& b : payload) b = static_cast<std::uint8_t>(byte(random));
        // Even rounds get a command's first byte, then a second byte of 0x80 to 0x83, a length of
        // 0 to 47 and a pedal of 0 to 4, so valid values and near misses both turn up. The last
        // four bytes stay random.
        if (i % 2 == 0) {
            payload[0] = 0x01;
            payload[1] = static_cast<std::uint8_t>(0x80 + byte(random) % 4);
            payload[2] = static_cast<std::uint8_t>(byte(random) % 48);
            payload[3] = static_cast<std::uint8_t>(byte(random) % 5);
        }
        const std::vector<Payload> answer = device.HandleOutput(payload);
        // States the rule apart from the device: 0x01, 0x82, 0x08 and a pedal of 1 to 3 make a
        // read request, whatever the last four bytes hold.
        const bool readRequest = payload[0] == 0x01 && payload[1] == 0x82 && payload[2] == 0x08 &&
                                 payload[3] >= 1 && payload[3] <= 3;
        // ASSERT and not EXPECT, so one fault ends the test at its first payload instead of
        // repeating for thousands.
        ASSERT_EQ(!answer.empty(), readRequest) << "payload " << i;
        for (const auto& record : device.Records()) {
            // Empty means that the pedal has no record yet, so there is no first byte to look at.
            if (record.empty()) continue;
            ASSERT_LE(record.size(), kMaxRecordBytes);
            ASSERT_EQ(record.front(), record.size());
        }
        if (readRequest) {
            // The pedal is known to be 1 to 3 here, so the index stays within the three records.
            const auto& record = device.Records()[payload[3] - 1u];
            ASSERT_EQ(answer, Pieces(record.empty() ? kNoneRecord : record));
        }
    }
}

}  // namespace
}  // namespace kelvora::test
