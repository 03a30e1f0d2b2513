#pragma once
// Reports written as the device's documentation writes them: "01 80 08 01 00 00 00 00".
#include <array>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceLink.h"

namespace kelvora::test {

inline std::vector<std::uint8_t> Bytes(std::string_view hex)
{
    std::vector<std::uint8_t> bytes;
    std::istringstream in{std::string(hex)};
    std::string item;
    while (in >> item) bytes.push_back(static_cast<std::uint8_t>(std::stoul(item, nullptr, 16)));
    return bytes;
}

// A 9-byte report: report id 0, then the payload (padded with 0).
inline OutputReport Report(std::string_view payloadHex)
{
    OutputReport report{};
    const std::vector<std::uint8_t> payload = Bytes(payloadHex);
    for (std::size_t i = 0; i < payload.size() && i + 1 < report.size(); ++i) report[i + 1] = payload[i];
    return report;
}

template <typename Container>
std::string Hex(const Container& bytes)
{
    std::string out;
    char buffer[4];
    for (auto byte : bytes) {
        std::snprintf(buffer, sizeof buffer, "%s%02X", out.empty() ? "" : " ", static_cast<unsigned>(byte));
        out += buffer;
    }
    return out;
}

// The payload (bytes 1..8) of each report, as hex lines.
inline std::vector<std::string> Payloads(const std::vector<OutputReport>& reports)
{
    std::vector<std::string> lines;
    for (const OutputReport& report : reports)
        lines.push_back(Hex(std::vector<std::uint8_t>(report.begin() + 1, report.end())));
    return lines;
}

}  // namespace kelvora::test
