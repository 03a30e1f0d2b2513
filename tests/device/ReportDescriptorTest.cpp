// Report descriptor parsing: report sizes per id and the top usage page, from any bytes.
#include <gtest/gtest.h>

#include <random>

#include "DescriptorSamples.h"
#include "device/ReportDescriptor.h"

namespace kelvora::test {
namespace {

// Feeds ParseReportDescriptor hand-written, damaged and random bytes and checks the summary it
// returns. Two tables drive the parameterized tests: each row reaches its TEST_P body through
// GetParam(), and its name becomes the end of the test's name. Rows of the first table must match
// in full, while rows of the second check the complete flag and a ceiling on the sizes. The last
// two tests stand alone: one adds up sizes that are not whole bytes, the other runs 20000 seeded
// rounds and checks the order of the report ids.
struct DescriptorCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<ReportSizes> reports;
    bool numbered;
    std::uint32_t topUsagePage;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DescriptorCase; without it a parameter is printed as raw object bytes.
void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.name; }

class ReportDescriptorSizes : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(ReportDescriptorSizes, PerReportIdAndTopUsagePage)
{
    const DescriptorCase& c = GetParam();
    const DescriptorSummary summary = ParseReportDescriptor(c.bytes);
    EXPECT_EQ(summary.reports, c.reports);
    EXPECT_EQ(summary.numberedReports, c.numbered);
    EXPECT_EQ(summary.topUsagePage, c.topUsagePage);
    // Holds for the Empty row too: no bytes at all count as a complete descriptor with no reports.
    EXPECT_TRUE(summary.complete);
}

// Each reports entry reads id, input, output, feature bytes: {2, 0, 8, 2} is report 2 with 8
// output and 2 feature bytes. The row names become test names, so they must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Descriptors, ReportDescriptorSizes,
    ::testing::Values(
        DescriptorCase{"BootKeyboard", kBootKeyboard, {{0, 8, 1, 0}}, false, 0x01},
        DescriptorCase{"VendorEightByEight", kVendorEightByEight, {{0, 8, 8, 0}}, false, 0xFF00},
        DescriptorCase{"VendorSixtyFour", kVendorSixtyFour, {{0, 64, 64, 0}}, false, 0xFF00},
        DescriptorCase{"NumberedReports", kNumberedReports,
                       {{1, 4, 0, 0}, {2, 0, 8, 2}}, true, 0x0C},
        DescriptorCase{"ExtendedUsageNamesThePage",
                       {0x05, 0x01, 0x0B, 0x01, 0x00, 0xA0, 0xFF, 0xA1, 0x01, 0x75, 0x08, 0x95,
                        0x02, 0x81, 0x02, 0xC0},
                       {{0, 2, 0, 0}}, false, 0xFFA0},
        DescriptorCase{"PushAndPopRestoreSizes",
                       {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01, 0x75, 0x08, 0x95, 0x04, 0xA4,
                        0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0xB4, 0x91, 0x02, 0xC0},
                       {{0, 1, 4, 0}}, false, 0xFF00},
        DescriptorCase{"LongItemSkipped",
                       {0xFE, 0x02, 0x10, 0xAA, 0xBB, 0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
                        0x75, 0x08, 0x95, 0x08, 0x81, 0x02, 0xC0},
                       {{0, 8, 0, 0}}, false, 0xFF00},
        DescriptorCase{"Empty", {}, {}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Here complete tells whether the bytes end on an item boundary, not whether the items make sense:
// surplus pops or collections left open still expect true.
struct GarbageCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool complete;
};

void PrintTo(const GarbageCase& c, std::ostream* os) { *os << c.name; }

class ReportDescriptorGarbage : public ::testing::TestWithParam<GarbageCase> {};

TEST_P(ReportDescriptorGarbage, ParsedWithoutHarm)
{
    const DescriptorSummary summary = ParseReportDescriptor(GetParam().bytes);
    EXPECT_EQ(summary.complete, GetParam().complete);
    for (const ReportSizes& r : summary.reports) {
        // 2^29 bytes are 2^32 bits, so a total of up to 2^32 - 1 bits, rounded up to bytes, just
        // fits. The row with huge sizes and counts, repeated 50 times, would break this if its
        // totals grew unchecked.
        EXPECT_LE(r.inputBytes, std::size_t{1} << 29);
        EXPECT_LE(r.outputBytes, std::size_t{1} << 29);
        EXPECT_LE(r.featureBytes, std::size_t{1} << 29);
    }
}

std::vector<std::uint8_t> Repeated(std::vector<std::uint8_t> item, int times)
{
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < times; ++i) bytes.insert(bytes.end(), item.begin(), item.end());
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, ReportDescriptorGarbage,
    ::testing::Values(
        GarbageCase{"ItemCutShort", {0x06, 0x00, 0xFF, 0x75}, false},
        GarbageCase{"FourByteItemCutShort", {0x97, 0xFF, 0xFF}, false},
        GarbageCase{"LongItemCutShort", {0xFE, 0x20, 0x01, 0x02}, false},
        GarbageCase{"LongItemWithoutHeader", {0xFE}, false},
        GarbageCase{"HugeSizeTimesHugeCount",
                    Repeated({0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x02}, 50),
                    true},
        GarbageCase{"EndlessPushes", Repeated({0xA4}, 10000), true},
        GarbageCase{"PopsWithoutPushes", Repeated({0xB4}, 100), true},
        GarbageCase{"EndCollectionsWithoutCollections", Repeated({0xC0}, 100), true},
        GarbageCase{"CollectionsNeverEnded", Repeated({0xA1, 0x01}, 10000), true},
        GarbageCase{"EveryReportId", [] {
                        // Size and count are set once and stay in force for the 256 ids that
                        // follow, 0 included; the input is 4 + 256 * 4 = 1028 bytes long.
                        std::vector<std::uint8_t> bytes{0x75, 0x08, 0x95, 0x01};
                        for (int id = 0; id < 256; ++id) {
                            bytes.insert(bytes.end(), {0x85, static_cast<std::uint8_t>(id), 0x81, 0x02});
                        }
                        return bytes;
                    }(), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReportDescriptor, SizesAddUpAcrossItemsOfOneReport)
{
    // 1 + 7 bits of input make one byte; three more bytes follow; 12 output bits take two bytes.
    const std::vector<std::uint8_t> bytes = {0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0x95, 0x07, 0x81,
                                             0x03, 0x75, 0x08, 0x95, 0x03, 0x81, 0x02, 0x75, 0x0C,
                                             0x95, 0x01, 0x91, 0x02};
    // Bits are summed per report before rounding: 1 + 7 + 24 = 32 bits give 4 input bytes, where
    // rounding each item by itself would give 1 + 1 + 3 = 5.
    EXPECT_EQ(ParseReportDescriptor(bytes).reports, (std::vector<ReportSizes>{{0, 4, 2, 0}}));
}

// Random bytes, and the samples with random bytes changed: never a crash, never a read past
// the input (AddressSanitizer builds check that), and the ids come out in order.
TEST(ReportDescriptor, RandomBytesAreHarmless)
{
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 random(7403);
    std::uniform_int_distribution<int> byte(0, 255);
    const std::vector<std::vector<std::uint8_t>> samples = {kBootKeyboard, kVendorEightByEight,
                                                            kNumberedReports};
    for (int round = 0; round < 20000; ++round) {
        std::vector<std::uint8_t> bytes;
        if (round % 2 == 0) {
            // Lengths run from 0 to 255, so empty input is among them.
            bytes.resize(static_cast<std::size_t>(byte(random)));
            for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
        } else {
            // Only odd rounds get here, yet all samples are used: rounds 1, 3 and 5 pick indexes
            // 1, 0 and 2.
            bytes = samples[static_cast<std::size_t>(round) % samples.size()];
            // One to four writes, which may hit the same position twice or store the value already
            // there.
            for (int flips = byte(random) % 4 + 1; flips > 0; --flips) {
                bytes[static_cast<std::size_t>(byte(random)) % bytes.size()] =
                    static_cast<std::uint8_t>(byte(random));
            }
            // Drops 0 to 2 bytes, which can cut the last item short. A sample must hold at least 2
            // bytes, or the unsigned subtraction would wrap.
            bytes.resize(bytes.size() - static_cast<std::size_t>(byte(random)) % 3);
        }
        // Exactly the bytes given, on the heap, so that a read past them is caught.
        const auto copy = std::make_unique<std::uint8_t[]>(bytes.size());
        // The shrunken vector keeps its old capacity, so a small overrun there could go unnoticed;
        // this array has no spare room.
        std::copy(bytes.begin(), bytes.end(), copy.get());
        const DescriptorSummary summary =
            ParseReportDescriptor(std::span<const std::uint8_t>(copy.get(), bytes.size()));
        // Starting at 1 skips summaries with no report or just one, which have no pair to compare.
        for (std::size_t i = 1; i < summary.reports.size(); ++i) {
            // Strictly less, so an id listed twice fails as well as one out of order.
            ASSERT_LT(summary.reports[i - 1].reportId, summary.reports[i].reportId);
        }
    }
}

}  // namespace
}  // namespace kelvora::test
