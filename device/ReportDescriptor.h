#pragma once
// A small parser for HID report descriptors: enough to learn how long each report is and which
// usage page the device puts itself under. Pure: bytes in, sizes out. It accepts any bytes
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

struct DescriptorSummary {
    std::vector<ReportSizes> reports;  // ordered by report id
    bool numberedReports = false;      // a Report ID item occurred
    std::uint32_t topUsagePage = 0;    // usage page of the first top-level collection; 0 if none
    bool complete = true;              // false when the bytes ended inside an item

    // The sizes of `reportId`, or null when the descriptor has no such report.
    const ReportSizes* Find(std::uint8_t reportId) const;
};

DescriptorSummary ParseReportDescriptor(std::span<const std::uint8_t> bytes);

// Usage pages from 0xFF00 up are the vendor's own.
inline constexpr std::uint32_t kVendorUsagePageFirst = 0xFF00;

}  // namespace kelvora
