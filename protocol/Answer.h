#pragma once
// Decoding a pedal's stored record, as the foot switch answers a read request. Pure: report
// bytes in, the pedal's control state out. Takes any bytes without harm.
#include <cstdint>
#include <span>
#include <string>

#include "device/DeviceLink.h"
#include "keys/KeyboardLayout.h"

namespace kelvora {

enum class PedalMode { Unchanged, KeyMouse, String };

struct PedalState {
    PedalMode mode = PedalMode::Unchanged;
    std::string keyText;         // the key field
    std::string virtualKeyText;  // the hidden key label; empty when not set
    bool alt = false, ctrl = false, shift = false, windows = false;
    bool mouseLeft = false, mouseRight = false;
    bool singlePress = false, longPress = false;
    std::string stringText;

    bool operator==(const PedalState&) const = default;
};

// How many input reports follow the first one of an answer (0..4).
int FurtherReportCount(const OutputReport& first);

// The state an answer shows, its keys named and its string's codes read as `layout` types them.
// `reports` holds the first report and the further ones (FurtherReportCount of them; fewer are
// tolerated and decode as if the text ended there). A code that types no character on the
// layout shows as U+FFFD, so that nothing stored is left out of what is shown.
PedalState DecodeAnswer(std::span<const OutputReport> reports, const KeyboardLayout& layout);

// The character a string's code stands for where it types none.
inline constexpr char32_t kNoCharacter = U'\uFFFD';

}  // namespace kelvora
