#pragma once
// The foot switch's records and the reports that carry them. Pure: no device, no panel.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceLink.h"
#include "footswitch/Commands.h"
#include "keys/KeyboardLayout.h"

namespace kelvora {

inline constexpr std::uint8_t MODIFIER_CTRL = 0x01;
inline constexpr std::uint8_t MODIFIER_SHIFT = 0x02;
inline constexpr std::uint8_t MODIFIER_ALT = 0x04;
inline constexpr std::uint8_t MODIFIER_WINDOWS = 0x08;

inline constexpr std::uint8_t MOUSE_NONE = 0;
inline constexpr std::uint8_t MOUSE_LEFT = 1;
inline constexpr std::uint8_t MOUSE_RIGHT = 2;

inline constexpr std::size_t kMaxStringLength = 38;
inline constexpr std::size_t kPieceSize = 8;  // record bytes per data report

// A report length as a backend gives it, bounded by the 9-byte report the program builds: a
// device that claims longer reports never makes a transfer overrun it.
constexpr std::uint16_t BoundedReportLength(std::uint16_t length)
{
    return std::min<std::uint16_t>(length, static_cast<std::uint16_t>(kReportSize));
}

OutputReport BeginReport();
OutputReport RecordHeaderReport(std::uint8_t recordLength, std::uint8_t pedalNumber);
OutputReport ReadRequestReport(std::uint8_t pedalNumber);
// The record cut into 8-byte pieces, each in payload bytes 1..8 of one report, the last padded.
std::vector<OutputReport> DataReports(std::span<const std::uint8_t> record);

// What a key/mouse record is made of, as the panel's boxes and hidden key label hold it.
struct KeyMouseChoice {
    bool alt = false, ctrl = false, shift = false, windows = false;
    bool mouseLeft = false, mouseRight = false;
    bool singlePress = false;
    std::string virtualKeyText;  // decimal text, empty for no key
    // Long Press chosen. A plain key without single press is held as long as the pedal is either
    // way, so the record does not depend on it; it is there so that a long press asked for where
    // the record has no press pattern (with a modifier or a mouse button) is refused, not dropped.
    bool longPress = false;
};

using KeyMouseRecordBytes = std::array<std::uint8_t, kKeyMouseRecordLength>;
KeyMouseRecordBytes KeyMouseRecord(const KeyMouseChoice& choice);

// Bytes as hex pairs: "08 01 00 65 00 00 00 00".
std::string HexBytes(std::span<const std::uint8_t> bytes);
// The bytes a text in exactly HexBytes' form stands for (upper-case pairs, one space between
// them, at least one pair); nothing for any other text.
std::optional<std::vector<std::uint8_t>> BytesOfHexBytes(std::string_view text);

// The leading decimal digits of a label's text, 0 when there are none.
unsigned ParseVirtualKey(std::string_view text);

// The record of a string of 1..38 characters: length n + 2, ACTION_STRING, one code per
// character as `layout` types it (0x00 for characters without a code).
std::vector<std::uint8_t> StringRecord(std::u32string_view characters, const KeyboardLayout& layout);

}  // namespace kelvora
