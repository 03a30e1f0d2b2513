// Fuzz target: the HID report-descriptor parser, and what the hidapi backend makes of its result
// (the report lengths, the choice of interface, the placing of an input report).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "device/HidapiDeviceLink.h"
#include "device/ReportDescriptor.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kelvora;
    using namespace kelvora::fuzz;

    const std::span<const std::uint8_t> bytes(data, size);
    const DescriptorSummary summary = ParseReportDescriptor(bytes);

    // Report sizes are capped at 2^32 bits.
    constexpr std::size_t kMaxReportBytes = (std::size_t{1} << 32) / 8;
    for (std::size_t i = 0; i < summary.reports.size(); ++i) {
        const ReportSizes& r = summary.reports[i];
        if (i > 0) FUZZ_CHECK(summary.reports[i - 1].reportId < r.reportId, "reports are ordered by id, once each");
        if (!summary.numberedReports) FUZZ_CHECK(r.reportId == 0, "without Report ID items only report 0");
        FUZZ_CHECK(r.inputBytes <= kMaxReportBytes && r.outputBytes <= kMaxReportBytes &&
                       r.featureBytes <= kMaxReportBytes,
                   "report sizes stay capped");
        FUZZ_CHECK(summary.Find(r.reportId) == &r, "Find gives the report of its id");
    }
    if (size == 0) FUZZ_CHECK(summary.reports.empty() && summary.complete, "no bytes, no reports");

    // The lengths the backend reports never let a transfer exceed the program's report.
    const ReportLengths lengths = LengthsFromDescriptor(summary);
    FUZZ_CHECK(lengths.input >= 1 && lengths.input <= kReportSize, "input length within a report");
    FUZZ_CHECK(lengths.output >= 1 && lengths.output <= kReportSize, "output length within a report");

    std::vector<HidCandidate> candidates(2);
    candidates[1].descriptor = summary;
    const std::optional<std::size_t> chosen = ChooseInterface(candidates);
    FUZZ_CHECK(chosen && *chosen < candidates.size(), "one of the interfaces is chosen");

    // The same bytes as an input report from hidraw, into a buffer of exactly the input length.
    std::vector<std::uint8_t> out(lengths.input);
    const std::size_t placed = PlaceInputReport(bytes, summary.numberedReports, out.data(), out.size());
    FUZZ_CHECK(placed == out.size(), "the whole buffer is filled");
    if (!summary.numberedReports) FUZZ_CHECK(out[0] == 0, "an unnumbered report gets id 0");
    const std::size_t offset = summary.numberedReports ? 0 : 1;
    for (std::size_t i = offset; i < placed; ++i) {
        const std::uint8_t expected = i - offset < size ? data[i - offset] : 0;
        FUZZ_CHECK(out[i] == expected, "the report's bytes land in order, missing ones 0");
    }
    return 0;
}
