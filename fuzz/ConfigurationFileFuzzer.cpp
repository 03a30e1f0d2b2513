// Fuzz target: the configuration file reader, which the panel's Import and kelvoractl import
// share.
//
// Any text either reads into a configuration, which written out reads back to the same records
// and the same text, or is refused with one line that names the file, line and column, holds no
// control character and stays short however large the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "protocol/ConfigurationFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kelvora;
    using namespace kelvora::fuzz;

    const std::string text(reinterpret_cast<const char*>(data), size);
    const ParsedConfiguration parsed = ParseConfigurationFile(text, "f.json");
    if (!parsed.configuration) {
        FUZZ_CHECK(parsed.error.rfind("f.json:", 0) == 0, "a refusal names the file");
        FUZZ_CHECK(parsed.error.find('\n') == std::string::npos, "a refusal is one line");
        for (unsigned char c : parsed.error) FUZZ_CHECK(c >= 0x20 && c != 0x7F, "a refusal holds no control character");
        FUZZ_CHECK(parsed.error.size() <= 400, "a refusal is short");
        return 0;
    }
    FUZZ_CHECK(text.find('\0') == std::string::npos, "a text with a NUL byte is never accepted");
    const std::string written = FormatConfigurationFile(*parsed.configuration, UsLayout());
    const ParsedConfiguration again = ParseConfigurationFile(written, "f.json");
    FUZZ_CHECK(again.configuration.has_value(), "a written configuration reads back");
    for (std::size_t i = 0; i < 3; ++i) {
        FUZZ_CHECK(RecordOf((*again.configuration)[i], UsLayout()) == RecordOf((*parsed.configuration)[i], UsLayout()),
                   "a written configuration stores the same records");
    }
    FUZZ_CHECK(FormatConfigurationFile(*again.configuration, UsLayout()) == written, "writing is stable");
    return 0;
}
