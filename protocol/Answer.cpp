/*
 * Turns the raw reports of a pedal's stored record into a PedalState. The caller passes the first
 * report to FurtherReportCount to learn how many more to read, then gives all of them to
 * DecodeAnswer. That picks a decoder by the type byte, and the decoder fills the state it is
 * handed by reference. A decoder sets the mode even when it can name nothing, so such a record
 * stays distinct from an empty pedal.
 */
#include "protocol/Answer.h"

#include <array>
#include <string_view>

#include "keys/Utf8.h"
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

// Five reports of eight record bytes. After length and type in the first, that leaves 6 + 4 * 8 =
// 38 characters.
constexpr std::uint8_t kMaxDecodedStringRecord = 40;

// Report byte k holds record byte k - 1.
constexpr std::size_t kLengthByte = 1;
constexpr std::size_t kTypeByte = 2;
constexpr std::size_t kModifierByte = 3;
constexpr std::size_t kUsageByte = 4;
constexpr std::size_t kMouseByte = 5;
// A string's characters start after its length and type in the first report, at the first
// payload byte in the others.
constexpr std::size_t kFirstStringByte = 3;
constexpr std::size_t kFirstPieceByte = 1;

// Both key types land here; what is not single counts as long. A usage without a name on the
// layout sets neither press flag and leaves keyText empty, which DescribeState words as a key
// without a name.
void DecodeKey(const OutputReport& report, const KeyboardLayout& layout, PedalState& state)
{
    const bool single = report[kTypeByte] == ACTION_KEY_SINGLE;
    if (auto key = layout.KeyOfUsage(report[kUsageByte], KeyNameStyle::KeyRecord)) {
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

void DecodeCombo(const OutputReport& report, const KeyboardLayout& layout, PedalState& state)
{
    const std::uint8_t modifiers = report[kModifierByte];
    const std::uint8_t usage = report[kUsageByte];
    const std::uint8_t mouse = report[kMouseByte];

    std::string words;
    // The range check also keeps the index inside kModifierWords; a byte above 15 sets no flag and
    // adds no word.
    if (modifiers >= 1 && modifiers <= 15) {
        state.ctrl = (modifiers & MODIFIER_CTRL) != 0;
        state.shift = (modifiers & MODIFIER_SHIFT) != 0;
        state.alt = (modifiers & MODIFIER_ALT) != 0;
        state.windows = (modifiers & MODIFIER_WINDOWS) != 0;
        words = kModifierWords[modifiers];
        // The plus signs follow the raw bytes, not the names found: modifiers 3 with the left
        // button and the key a give "Ctrl+Shift+", "MouseLeft+" and "a".
        if (usage != 0 || mouse != 0) words += '+';
    }

    std::string keyText;
    if (usage != 0) {
        if (auto key = layout.KeyOfUsage(usage, KeyNameStyle::Combo)) {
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

// The characters of report bytes start..8, up to the first 0x00.
std::u32string DecodeChunk(const OutputReport& report, std::size_t start, const KeyboardLayout& layout)
{
    std::u32string characters;
    for (std::size_t position = start; position < report.size() && report[position] != 0x00; ++position)
        characters += layout.CharacterOf(report[position]).value_or(kNoCharacter);
    return characters;
}

// Needs at least one report, which DecodeAnswer has checked. A zero ends only the piece of its own
// report; later reports are still read. A record longer than the limit keeps an empty text but
// still counts as a string.
void DecodeString(std::span<const OutputReport> reports, const KeyboardLayout& layout, PedalState& state)
{
    if (reports[0][kLengthByte] <= kMaxDecodedStringRecord) {
        std::u32string characters = DecodeChunk(reports[0], kFirstStringByte, layout);
        for (const OutputReport& piece : reports.subspan(1)) characters += DecodeChunk(piece, kFirstPieceByte, layout);
        state.stringText = EncodeUtf8(characters);
    }
    state.mode = PedalMode::String;
}

}  // namespace

int FurtherReportCount(const OutputReport& first)
{
    if (first[kTypeByte] != ACTION_STRING) return 0;
    const int length = first[kLengthByte];
    if (length > kMaxDecodedStringRecord) return 0;
    // The first report already brought eight record bytes, so this rounds the rest up to whole
    // reports: length 9 gives 8 / 8 = 1, length 40 gives 39 / 8 = 4.
    return length <= 8 ? 0 : (length - 1) / 8;
}

PedalState DecodeAnswer(std::span<const OutputReport> reports, const KeyboardLayout& layout)
{
    PedalState state;
    if (reports.empty()) return state;
    const OutputReport& first = reports[0];
    switch (first[kTypeByte]) {
    case ACTION_KEY:
    case ACTION_KEY_SINGLE: DecodeKey(first, layout, state); break;
    case ACTION_MOUSE: DecodeMouse(first, state); break;
    case ACTION_COMBO: DecodeCombo(first, layout, state); break;
    case ACTION_STRING: DecodeString(reports, layout, state); break;
    default: break;  // ACTION_NONE and unknown types show nothing
    }
    return state;
}

}  // namespace kelvora
