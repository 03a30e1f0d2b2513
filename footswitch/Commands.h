#pragma once
// The codes the foot switch speaks (command reports, action types) and the facts of its pedals
// and pacing. Header only, shared by
// the host's protocol code and by the programs that play the device.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvora {

inline constexpr std::uint8_t CMD_PREFIX = 0x01;  // payload byte 1 of every command report
inline constexpr std::uint8_t CMD_BEGIN = 0x80;
inline constexpr std::uint8_t CMD_RECORD_HEADER = 0x81;
inline constexpr std::uint8_t CMD_READ_REQUEST = 0x82;
// Payload byte 3 of the begin report and of a read request.
inline constexpr std::uint8_t CMD_FIXED_LENGTH = 0x08;

inline constexpr std::uint8_t ACTION_NONE = 0x00;
inline constexpr std::uint8_t ACTION_KEY = 0x01;
inline constexpr std::uint8_t ACTION_KEY_SINGLE = 0x81;
inline constexpr std::uint8_t ACTION_MOUSE = 0x02;
inline constexpr std::uint8_t ACTION_COMBO = 0x03;
inline constexpr std::uint8_t ACTION_STRING = 0x04;

inline constexpr std::size_t kKeyMouseRecordLength = 8;

// The pedals: LEFT, MIDDLE and RIGHT, numbered 1 to 3 in reports.
inline constexpr int kPedalCount = 3;
// What each pedal stores, LEFT first.
using StoredRecords = std::array<std::vector<std::uint8_t>, kPedalCount>;

// The time the foot switch needs after a report while it stores what came, in milliseconds: the
// host pauses this long, and a strict foot switch refuses a report that comes sooner.
inline constexpr int kPauseAfterBegin = 35;   // after the begin report
inline constexpr int kPauseAfterReport = 10;  // after a record header or a piece of a record

}  // namespace kelvora
