// Fuzz target: the emulated foot switch's state file.
//
// Any text either parses into records the device could hold, and then writes out and parses
// again into the same records, or is refused with a printable message naming the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "footswitch/StateFile.h"
#include "fuzz/FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kelvora;
    using namespace kelvora::fuzz;

    const std::string text(reinterpret_cast<const char*>(data), size);
    const StateFileResult parsed = ParseStateFile(text);
    if (!parsed.ok) {
        FUZZ_CHECK(parsed.error.rfind("line ", 0) == 0, "a refusal names the line");
        FUZZ_CHECK(IsPrintableAscii(parsed.error), "a refusal is printable");
        FUZZ_CHECK(parsed.error.size() <= 200, "a refusal is short");
        return 0;
    }
    FUZZ_CHECK(parsed.error.empty(), "an accepted file has no error");
    for (const std::vector<std::uint8_t>& record : parsed.records) {
        FUZZ_CHECK(record.size() <= kMaxRecordBytes, "a record fits a pedal");
        FUZZ_CHECK(record.empty() || record.front() == record.size(), "a record starts with its length");
    }

    const std::string written = FormatStateFile(parsed.records);
    const StateFileResult again = ParseStateFile(written);
    FUZZ_CHECK(again.ok, "a written state file parses");
    FUZZ_CHECK(again.records == parsed.records, "a written state file gives the same records");
    FUZZ_CHECK(FormatStateFile(again.records) == written, "writing is stable");
    return 0;
}
