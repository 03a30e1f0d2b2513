#pragma once
// A small parser for HID report descriptors: enough to learn how long each report is, which usage
// page the device puts itself under, and where an input report carries its buttons and keys.
// Pure: bytes in, sizes and fields out. It accepts any bytes
// (truncated items, absurd sizes, unbalanced collections) and never reads past the input.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelvora {

// The data sizes of one report id, in bytes, without the report id byte. Report id 0 stands for
// a descriptor that does not number its reports.
struct ReportSizes {
    std::uint8_t reportId = 0;
    std::size_t inputBytes = 0;
    std::size_t outputBytes = 0;
    std::size_t featureBytes = 0;

    bool operator==(const ReportSizes&) const = default;
};

// The values of one Input item: where they sit in the report and which usages they stand for.
struct InputField {
    std::uint8_t reportId = 0;
    std::uint64_t bitOffset = 0;       // in the report's data, after the report id byte
    std::uint32_t bitSize = 0;         // of one value
    std::uint32_t count = 0;           // values
    std::uint32_t usagePage = 0;
    std::uint32_t usageMinimum = 0;    // with `usages` empty: the values stand for this range
    std::uint32_t usageMaximum = 0;
    std::vector<std::uint32_t> usages; // listed one by one (Usage items), when they were
    std::int32_t logicalMinimum = 0;
    bool isArray = false;  // each value names a usage that is on; else each value is one usage's state

    bool operator==(const InputField&) const = default;
};

// A usage with its page: page << 16 | id.
inline constexpr std::uint32_t FullUsage(std::uint32_t page, std::uint32_t id)
{
    return page << 16 | (id & 0xFFFF);
}

struct DescriptorSummary {
    std::vector<ReportSizes> reports;  // ordered by report id
    std::vector<InputField> inputFields;  // in descriptor order, constant ones left out
    bool numberedReports = false;      // a Report ID item occurred
    std::uint32_t topUsagePage = 0;    // usage page of the first top-level collection; 0 if none
    bool complete = true;              // false when the bytes ended inside an item

    // The sizes of `reportId`, or null when the descriptor has no such report.
    const ReportSizes* Find(std::uint8_t reportId) const;
};

DescriptorSummary ParseReportDescriptor(std::span<const std::uint8_t> bytes);

// The usages of page `page` that an input report shows as on (a key down, a button pressed), in
// field order, each once. `report` is as hidraw delivers it: with the report id byte first when
// the descriptor numbers its reports, else the data alone. Bytes missing at the end read as 0.
std::vector<std::uint32_t> UsagesOn(const DescriptorSummary& descriptor, std::span<const std::uint8_t> report,
                                    std::uint32_t page);

inline constexpr std::uint32_t kKeyboardUsagePage = 0x07;
inline constexpr std::uint32_t kButtonUsagePage = 0x09;

// Usage pages from 0xFF00 up are the vendor's own.
inline constexpr std::uint32_t kVendorUsagePageFirst = 0xFF00;

}  // namespace kelvora
