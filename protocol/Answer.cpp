#include "protocol/Answer.h"

#include <array>
#include <string_view>

#include "keys/CharTable.h"
#include "keys/KeyCodeTable.h"
#include "protocol/Records.h"

namespace kelvora {

namespace {

// The key field's words for a combo's modifier bits 1..15, in the order the read-back shows them.
constexpr std::array<std::string_view, 16> kModifierWords = {
    "",                 "Ctrl",          "Shift",              "Ctrl+Shift",
    "Alt",              "Ctrl+Alt",      "Alt+Shift",          "Ctrl+Alt+Shift",
    "Windows",          "Ctrl+Windows",  "Shift+Windows",      "Ctrl+Windows+Shift",
    "Windows+Alt",      "Ctrl+Alt+Windows", "Windows+Alt+Shift", "Ctrl+Alt+Windows+Shift",
};

constexpr std::uint8_t kMaxDecodedStringRecord = 40;

// Report byte k holds record byte k - 1.
constexpr std::size_t kLengthByte = 1;
constexpr std::size_t kTypeByte = 2;
constexpr std::size_t kModifierByte = 3;
constexpr std::size_t kUsageByte = 4;
constexpr std::size_t kMouseByte = 5;

void DecodeKey(const OutputReport& report, PedalState& state)
{
    const bool single = report[kTypeByte] == ACTION_KEY_SINGLE;
    if (auto key = UsageToKey(report[kUsageByte], KeyNameStyle::KeyRecord)) {
        state.keyText = key->name;
        state.virtualKeyText = std::to_string(key->virtualKey);
        (single ? state.singlePress : state.longPress) = true;
    }
    state.mode = PedalMode::KeyMouse;
}

void DecodeMouse(const OutputReport& report, PedalState& state)
{
    if (report[kMouseByte] == MOUSE_LEFT) {
        state.mouseLeft = true;
        state.keyText = "MouseLeft";
    } else if (report[kMouseByte] == MOUSE_RIGHT) {
        state.mouseRight = true;
        state.keyText = "MouseRight";
    }
    state.mode = PedalMode::KeyMouse;
}

void DecodeCombo(const OutputReport& report, PedalState& state)
{
    const std::uint8_t modifiers = report[kModifierByte];
    const std::uint8_t usage = report[kUsageByte];
    const std::uint8_t mouse = report[kMouseByte];

    std::string words;
    if (modifiers >= 1 && modifiers <= 15) {
        state.ctrl = (modifiers & MODIFIER_CTRL) != 0;
        state.shift = (modifiers & MODIFIER_SHIFT) != 0;
        state.alt = (modifiers & MODIFIER_ALT) != 0;
        state.windows = (modifiers & MODIFIER_WINDOWS) != 0;
        words = kModifierWords[modifiers];
        if (usage != 0 || mouse != 0) words += '+';
    }

    std::string keyText;
    if (usage != 0) {
        if (auto key = UsageToKey(usage, KeyNameStyle::Combo)) {
            state.virtualKeyText = std::to_string(key->virtualKey);
            keyText = key->name;
        }
    }

    std::string mouseText;
    if (mouse == MOUSE_LEFT || mouse == MOUSE_RIGHT) {
        (mouse == MOUSE_LEFT ? state.mouseLeft : state.mouseRight) = true;
        mouseText = mouse == MOUSE_LEFT ? "MouseLeft" : "MouseRight";
        if (usage != 0) mouseText += '+';
    }

    state.keyText = words + mouseText + keyText;
    state.mode = PedalMode::KeyMouse;
}

void DecodeString(std::span<const OutputReport> reports, PedalState& state)
{
    if (reports[0][kLengthByte] <= kMaxDecodedStringRecord) {
        state.stringText = DecodeStringChunk(reports[0], 3);
        for (const OutputReport& piece : reports.subspan(1)) state.stringText += DecodeStringChunk(piece, 1);
    }
    state.mode = PedalMode::String;
}

}  // namespace

int FurtherReportCount(const OutputReport& first)
{
    if (first[kTypeByte] != ACTION_STRING) return 0;
    const int length = first[kLengthByte];
    if (length > kMaxDecodedStringRecord) return 0;
    return length <= 8 ? 0 : (length - 1) / 8;
}

PedalState DecodeAnswer(std::span<const OutputReport> reports)
{
    PedalState state;
    if (reports.empty()) return state;
    const OutputReport& first = reports[0];
    switch (first[kTypeByte]) {
    case ACTION_KEY:
    case ACTION_KEY_SINGLE: DecodeKey(first, state); break;
    case ACTION_MOUSE: DecodeMouse(first, state); break;
    case ACTION_COMBO: DecodeCombo(first, state); break;
    case ACTION_STRING: DecodeString(reports, state); break;
    default: break;  // ACTION_NONE and unknown types show nothing
    }
    return state;
}

}  // namespace kelvora
