#pragma once
// The codes the foot switch speaks: command reports and action types. Header only, shared by
// the host's protocol code and by the programs that play the device.
#include <cstddef>
#include <cstdint>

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

}  // namespace kelvora
