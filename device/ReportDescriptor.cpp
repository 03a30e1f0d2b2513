#include "device/ReportDescriptor.h"

#include <algorithm>
#include <map>

namespace kelvora {
namespace {

// Item types and tags of the short item format: prefix byte = tag << 4 | type << 2 | size code.
enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag : std::uint8_t { kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB,
                              kEndCollection = 0xC };
enum GlobalTag : std::uint8_t { kUsagePage = 0x0, kReportSize = 0x7, kReportId = 0x8,
                                kReportCount = 0x9, kPush = 0xA, kPop = 0xB };
enum LocalTag : std::uint8_t { kUsage = 0x0 };
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// Bounds that keep hostile descriptors harmless.
constexpr std::size_t kMaxPushDepth = 32;
constexpr std::uint64_t kMaxReportBits = std::uint64_t{1} << 32;

struct GlobalState {
    std::uint32_t usagePage = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

struct ReportBits {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t feature = 0;
};

void AddBits(std::uint64_t& total, const GlobalState& global)
{
    // Both factors are below 2^32, so the product fits; the sum is kept below the cap.
    const std::uint64_t bits = std::uint64_t{global.reportSize} * global.reportCount;
    total = std::min(kMaxReportBits, total + std::min(bits, kMaxReportBits));
}

std::size_t BitsToBytes(std::uint64_t bits)
{
    return static_cast<std::size_t>((bits + 7) / 8);
}

std::uint32_t LittleEndian(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{data[i]} << (8 * i);
    return value;
}

}  // namespace

const ReportSizes* DescriptorSummary::Find(std::uint8_t reportId) const
{
    const auto it = std::find_if(reports.begin(), reports.end(),
                                 [&](const ReportSizes& r) { return r.reportId == reportId; });
    return it == reports.end() ? nullptr : &*it;
}

DescriptorSummary ParseReportDescriptor(std::span<const std::uint8_t> bytes)
{
    DescriptorSummary summary;
    std::map<std::uint8_t, ReportBits> bitsById;
    GlobalState global;
    std::vector<GlobalState> pushed;
    std::optional<std::uint32_t> extendedUsagePage;  // from a 4-byte Usage since the last main item
    std::size_t depth = 0;
    bool topCollectionSeen = false;

    std::size_t pos = 0;
    const std::size_t end = bytes.size();
    while (pos < end) {
        const std::uint8_t prefix = bytes[pos++];
        if (prefix == kLongItemPrefix) {
            // Long item: data size, tag, data. Nothing we need lives there.
            if (end - pos < 2) { summary.complete = false; break; }
            const std::size_t dataSize = bytes[pos];
            pos += 2;
            if (end - pos < dataSize) { summary.complete = false; break; }
            pos += dataSize;
            continue;
        }
        const std::size_t sizeCode = prefix & 0x3;
        const std::size_t size = sizeCode == 3 ? 4 : sizeCode;
        const std::uint8_t type = (prefix >> 2) & 0x3;
        const std::uint8_t tag = prefix >> 4;
        if (end - pos < size) { summary.complete = false; break; }
        const std::uint32_t value = LittleEndian(bytes.data() + pos, size);
        pos += size;

        switch (type) {
        case kMain:
            switch (tag) {
            case kInput: AddBits(bitsById[global.reportId].input, global); break;
            case kOutput: AddBits(bitsById[global.reportId].output, global); break;
            case kFeature: AddBits(bitsById[global.reportId].feature, global); break;
            case kCollection:
                if (depth == 0 && !topCollectionSeen) {
                    summary.topUsagePage = extendedUsagePage.value_or(global.usagePage);
                    topCollectionSeen = true;
                }
                ++depth;
                break;
            case kEndCollection:
                if (depth > 0) --depth;
                break;
            default: break;
            }
            extendedUsagePage.reset();  // local items end with every main item
            break;
        case kGlobal:
            switch (tag) {
            case kUsagePage: global.usagePage = value; break;
            case kReportSize: global.reportSize = value; break;
            case kReportCount: global.reportCount = value; break;
            case kReportId:
                global.reportId = static_cast<std::uint8_t>(value);
                summary.numberedReports = true;
                break;
            case kPush:
                if (pushed.size() < kMaxPushDepth) pushed.push_back(global);
                break;
            case kPop:
                if (!pushed.empty()) {
                    global = pushed.back();
                    pushed.pop_back();
                }
                break;
            default: break;
            }
            break;
        case kLocal:
            if (tag == kUsage && size == 4) extendedUsagePage = value >> 16;
            break;
        default: break;  // reserved item type
        }
    }

    for (const auto& [id, bits] : bitsById) {
        summary.reports.push_back(ReportSizes{id, BitsToBytes(bits.input), BitsToBytes(bits.output),
                                              BitsToBytes(bits.feature)});
    }
    return summary;
}

}  // namespace kelvora
