#pragma once
// What tests expect to see, written out once as the device's documentation and the boxes have
// it, rather than taken from the code under test.
#include <cstdio>
#include <string>

namespace kelvora::test {

// The payload of a record header report: 01 81, the record's length, the pedal number (1 to 3).
inline std::string Header(int length, int pedal)
{
    char text[32];
    std::snprintf(text, sizeof text, "01 81 %02X %02X 00 00 00 00", length, pedal);
    return text;
}

// The question after a commit or a read-back that found no foot switch at the end.
inline const std::string kMissingRetry = "Couldn't find device.\nPlease try again.";

}  // namespace kelvora::test
