#pragma once
// Short ways to write payloads and reports in tests.
#include <algorithm>
#include <initializer_list>
#include <vector>

#include "device/EmulatedFootSwitch.h"

namespace kelvora::test {

// Payload bytes 1..8; the bytes not given are 0.
inline Payload Pay(std::initializer_list<std::uint8_t> bytes)
{
    Payload payload{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), payload.size()), payload.begin());
    return payload;
}

// The 9-byte report carrying `payload`: report id 0, then the payload.
inline OutputReport Report(const Payload& payload)
{
    OutputReport report{};
    std::copy(payload.begin(), payload.end(), report.begin() + 1);
    return report;
}

// A record cut into 8-byte pieces, the last padded with 0.
inline std::vector<Payload> Pieces(const std::vector<std::uint8_t>& record)
{
    std::vector<Payload> pieces;
    for (std::size_t at = 0; at < record.size(); at += 8) {
        Payload piece{};
        std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(at),
                    std::min<std::size_t>(8, record.size() - at), piece.begin());
        pieces.push_back(piece);
    }
    return pieces;
}

inline Payload Header(std::size_t length, int pedal)
{
    return Pay({0x01, 0x81, static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(pedal)});
}
inline Payload ReadRequest(int pedal)
{
    return Pay({0x01, 0x82, 0x08, static_cast<std::uint8_t>(pedal)});
}
inline const Payload kBegin = Pay({0x01, 0x80, 0x08, 0x01});

// A string record of n characters as the string writer builds it (codes are letters a, b, c...).
inline std::vector<std::uint8_t> StringRecord(std::size_t n)
{
    std::vector<std::uint8_t> record{static_cast<std::uint8_t>(n + 2), 0x04};
    for (std::size_t i = 0; i < n; ++i) record.push_back(static_cast<std::uint8_t>(0x04 + i % 26));
    return record;
}

inline const std::vector<std::uint8_t> kNoneRecord = {0x08, 0, 0, 0, 0, 0, 0, 0};

}  // namespace kelvora::test
