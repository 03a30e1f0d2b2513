/*
 * Turns a HID report descriptor into a summary of report lengths and input fields, and uses that
 * summary to tell which usages are on in a received report. The parser walks the items once:
 * global items change a state that lasts, local items gather until the next main item, and an
 * Input, Output or Feature item uses both to grow the bit totals of the current report id. Those
 * running totals also give each input field its bit offset, which the decoder later reads from.
 * Malformed input leads to a partial summary and not to an error, and nothing is shared between
 * calls.
 */
#include "device/ReportDescriptor.h"

#include <algorithm>
#include <map>

namespace kelvora {
namespace {

// Item types and tags of the short item format: prefix byte = tag << 4 | type << 2 | size code.
enum ItemType : std::uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag : std::uint8_t { kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB,
                              kEndCollection = 0xC };
enum GlobalTag : std::uint8_t { kUsagePage = 0x0, kLogicalMinimum = 0x1, kReportSize = 0x7, kReportId = 0x8,
                                kReportCount = 0x9, kPush = 0xA, kPop = 0xB };
enum LocalTag : std::uint8_t { kUsage = 0x0, kUsageMinimum = 0x1, kUsageMaximum = 0x2 };
constexpr std::uint32_t kConstantFlag = 0x01;  // of an Input item's data
constexpr std::uint32_t kVariableFlag = 0x02;
constexpr std::uint8_t kLongItemPrefix = 0xFE;

// Bounds that keep hostile descriptors harmless.
constexpr std::size_t kMaxPushDepth = 32;
// A 32-bit report size times a 32-bit count can come close to 2^64, so totals are cut off here to
// leave room for further additions.
constexpr std::uint64_t kMaxReportBits = std::uint64_t{1} << 32;
constexpr std::size_t kMaxInputFields = 256;
constexpr std::size_t kMaxListedUsages = 256;
constexpr std::uint32_t kMaxDecodedValues = 4096;  // values of one field that UsagesOn looks at
constexpr std::uint32_t kMaxValueBits = 32;

// These values outlive main items: several Input items in a row can reuse one report size and
// count. Push and Pop save and restore them as a unit.
struct GlobalState {
    std::uint32_t usagePage = 0;
    std::int32_t logicalMinimum = 0;
    std::uint32_t reportSize = 0;
    std::uint32_t reportCount = 0;
    std::uint8_t reportId = 0;
};

// Kept in bits because a field need not end on a byte border; rounding happens once per report,
// after the last item.
struct ReportBits {
    std::uint64_t input = 0;
    std::uint64_t output = 0;
    std::uint64_t feature = 0;
};

void AddBits(std::uint64_t& total, const GlobalState& global)
{
    // Both factors are below 2^32, so the product fits; the sum is kept below the cap.
    const std::uint64_t bits = std::uint64_t{global.reportSize} * global.reportCount;
    // The new bits are capped before they are added, so the sum is at most 2^33 and cannot wrap
    // around before the outer min cuts it back.
    total = std::min(kMaxReportBits, total + std::min(bits, kMaxReportBits));
}

std::size_t BitsToBytes(std::uint64_t bits)
{
    // Rounds up: 8 bits give 1 byte, 9 bits give 2.
    return static_cast<std::size_t>((bits + 7) / 8);
}

std::uint32_t LittleEndian(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{data[i]} << (8 * i);
    return value;
}

// Widens a value of 1 or 2 bytes whose top bit is its sign. With size 1, 0x81 has sign 0x80: 0x81
// ^ 0x80 is 1, and 1 - 0x80 is -127. A 4-byte value already fills the result, and an item without
// data is 0.
std::int32_t SignExtended(std::uint32_t value, std::size_t size)
{
    if (size == 0 || size >= 4) return static_cast<std::int32_t>(value);
    const std::uint32_t sign = std::uint32_t{1} << (8 * size - 1);
    return static_cast<std::int32_t>((value ^ sign) - sign);
}

// Usages given since the last main item.
struct LocalState {
    // The page of a 4-byte Usage, which names the collection that follows under its own page.
    bool hasExtendedPage = false;
    std::uint32_t extendedPage = 0;
    std::vector<std::uint32_t> usages;
    std::optional<std::uint32_t> minimum, maximum;
};

// A Usage of 4 bytes carries its own page; a shorter one takes the current page.
std::uint32_t UsageWithPage(std::uint32_t value, std::size_t size, std::uint32_t page)
{
    return size == 4 ? value : FullUsage(page, value);
}

// Bits [offset, offset + size) of the report data, little-endian.
std::uint32_t BitsAt(std::span<const std::uint8_t> data, std::uint64_t offset, std::uint32_t size)
{
    std::uint32_t value = 0;
    for (std::uint32_t bit = 0; bit < size; ++bit) {
        const std::uint64_t at = offset + bit;
        const std::size_t byte = static_cast<std::size_t>(at / 8);
        // Bits past the end of a short report stay 0, so a truncated report decodes without
        // reading outside the buffer.
        if (byte >= data.size()) break;
        if ((data[byte] >> (at % 8)) & 1) value |= std::uint32_t{1} << bit;
    }
    return value;
}

}  // namespace

// The pointer goes into this summary's own list, so it must not be used after the summary is
// destroyed or its reports change. Null means that no such report was described.
const ReportSizes* DescriptorSummary::Find(std::uint8_t reportId) const
{
    const auto it = std::find_if(reports.begin(), reports.end(),
                                 [&](const ReportSizes& r) { return r.reportId == reportId; });
    return it == reports.end() ? nullptr : &*it;
}

// On a truncated item the loop stops with complete set to false, but the fields and sizes gathered
// up to there are still returned. Without Report ID items, everything is booked under id 0.
DescriptorSummary ParseReportDescriptor(std::span<const std::uint8_t> bytes)
{
    DescriptorSummary summary;
    std::map<std::uint8_t, ReportBits> bitsById;
    GlobalState global;
    std::vector<GlobalState> pushed;
    LocalState local;  // since the last main item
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
        // Size code 3 stands for 4 bytes; there is no 3-byte item. For example, prefix 0x75 is tag
        // 7, type 1, size 1: a Report Size with one data byte.
        const std::size_t size = sizeCode == 3 ? 4 : sizeCode;
        const std::uint8_t type = (prefix >> 2) & 0x3;
        const std::uint8_t tag = prefix >> 4;
        if (end - pos < size) { summary.complete = false; break; }
        const std::uint32_t value = LittleEndian(bytes.data() + pos, size);
        pos += size;

        switch (type) {
        case kMain:
            switch (tag) {
            case kInput: {
                const bool constant = (value & kConstantFlag) != 0;
                // Constant fields are padding and are not listed, yet AddBits below still counts
                // them, as it does fields beyond the limit. Otherwise later offsets and the report
                // length would be wrong.
                if (!constant && summary.inputFields.size() < kMaxInputFields) {
                    InputField field;
                    field.reportId = global.reportId;
                    // Must be read before AddBits moves the total on. After 3 button bits and 5
                    // padding bits, the next field of the same report starts at bit 8. The report
                    // id byte is not counted.
                    field.bitOffset = bitsById[global.reportId].input;
                    field.bitSize = global.reportSize;
                    field.count = global.reportCount;
                    field.usagePage = global.usagePage;
                    field.logicalMinimum = global.logicalMinimum;
                    field.isArray = (value & kVariableFlag) == 0;
                    field.usages = local.usages;
                    const std::uint32_t first = local.minimum.value_or(0);
                    // A value above 0xFFFF already carries its page in the upper half; a shorter
                    // one gets the page in force at this Input item.
                    field.usageMinimum = first > 0xFFFF ? first : FullUsage(global.usagePage, first);
                    // A minimum without a maximum makes a range of one usage. With neither, both
                    // ends have usage id 0, which UsagesOn leaves out.
                    const std::uint32_t last = local.maximum.value_or(local.minimum.value_or(0));
                    field.usageMaximum = last > 0xFFFF ? last : FullUsage(global.usagePage, last);
                    summary.inputFields.push_back(std::move(field));
                }
                AddBits(bitsById[global.reportId].input, global);
                break;
            }
            case kOutput: AddBits(bitsById[global.reportId].output, global); break;
            case kFeature: AddBits(bitsById[global.reportId].feature, global); break;
            case kCollection:
                if (depth == 0 && !topCollectionSeen) {
                    // Only the first outermost collection sets the page; later ones leave it
                    // alone.
                    summary.topUsagePage = local.hasExtendedPage ? local.extendedPage : global.usagePage;
                    topCollectionSeen = true;
                }
                ++depth;
                break;
            case kEndCollection:
                // An unmatched End Collection is ignored, as the unsigned depth would otherwise
                // wrap.
                if (depth > 0) --depth;
                break;
            default: break;
            }
            local = LocalState{};  // local items end with every main item
            break;
        case kGlobal:
            switch (tag) {
            case kUsagePage: global.usagePage = value; break;
            case kLogicalMinimum: global.logicalMinimum = SignExtended(value, size); break;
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
                    // Brings back the report id too, so following fields count towards the report
                    // that was current at the Push.
                    global = pushed.back();
                    pushed.pop_back();
                }
                break;
            default: break;
            }
            break;
        case kLocal:
            if (tag == kUsage && size == 4) {
                local.hasExtendedPage = true;
                local.extendedPage = value >> 16;
            }
            if (tag == kUsage && local.usages.size() < kMaxListedUsages) {
                local.usages.push_back(UsageWithPage(value, size, global.usagePage));
            }
            if (tag == kUsageMinimum) local.minimum = value;
            if (tag == kUsageMaximum) local.maximum = value;
            break;
        default: break;  // reserved item type
        }
    }

    // The map is ordered, so the reports come out by ascending id. Their byte lengths leave out
    // the id byte.
    for (const auto& [id, bits] : bitsById) {
        summary.reports.push_back(ReportSizes{id, BitsToBytes(bits.input), BitsToBytes(bits.output),
                                              BitsToBytes(bits.feature)});
    }
    return summary;
}

// Gives each usage once, in the order found, and with its page in the upper 16 bits. The report
// must have its id first exactly when the descriptor numbers reports; an empty numbered report
// yields nothing.
std::vector<std::uint32_t> UsagesOn(const DescriptorSummary& descriptor, std::span<const std::uint8_t> report,
                                    std::uint32_t page)
{
    std::uint8_t reportId = 0;
    std::span<const std::uint8_t> data = report;
    if (descriptor.numberedReports) {
        if (report.empty()) return {};
        reportId = report[0];
        data = report.subspan(1);
    }
    std::vector<std::uint32_t> on;
    // Usage id 0 means "nothing", which is what unused slots of a keyboard's key array commonly
    // hold, so it is dropped along with other pages and duplicates.
    const auto add = [&](std::uint32_t usage) {
        if (usage >> 16 == page && (usage & 0xFFFF) != 0 && std::find(on.begin(), on.end(), usage) == on.end()) {
            on.push_back(usage);
        }
    };
    for (const InputField& field : descriptor.inputFields) {
        // BitsAt builds a 32-bit value, and shifting by more than 31 would be undefined, so wider
        // fields are skipped.
        if (field.reportId != reportId || field.bitSize == 0 || field.bitSize > kMaxValueBits) continue;
        const std::uint32_t count = std::min(field.count, kMaxDecodedValues);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t value = BitsAt(data, field.bitOffset + std::uint64_t{i} * field.bitSize, field.bitSize);
            if (field.isArray) {
                // The value is an index into the field's usages, counted from the logical minimum.
                const std::int64_t index = std::int64_t{value} - field.logicalMinimum;
                // Signed 64-bit arithmetic lets a value below the logical minimum show up as
                // negative: with minimum 1, an array value of 0 gives -1 and selects nothing.
                if (index < 0) continue;
                if (!field.usages.empty()) {
                    if (static_cast<std::uint64_t>(index) < field.usages.size()) add(field.usages[index]);
                } else if (field.usageMinimum + static_cast<std::uint64_t>(index) <= field.usageMaximum) {
                    add(field.usageMinimum + static_cast<std::uint32_t>(index));
                }
            } else if (value != 0) {
                // In a variable field the position names the usage and any nonzero value counts as
                // on. With a range from 0x700E0 to 0x700E7 and one bit each, a data byte of 0x02
                // sets i = 1 and yields 0x700E1.
                if (!field.usages.empty()) {
                    // When there are fewer usages than values, the last usage covers the rest:
                    // with 3 usages, value 4 takes index 2.
                    add(field.usages[std::min<std::size_t>(i, field.usages.size() - 1)]);
                } else if (field.usageMinimum + std::uint64_t{i} <= field.usageMaximum) {
                    add(field.usageMinimum + i);
                }
            }
        }
    }
    return on;
}

}  // namespace kelvora
