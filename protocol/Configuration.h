#pragma once
// A whole configuration of the foot switch as a value: what each pedal is set to, in the terms
// the panel's controls hold it. The panel's OK, the command line and configuration files all turn
// their settings into records through this one type, so they cannot disagree on a byte.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Answer.h"
#include "protocol/Pedal.h"
#include "protocol/Records.h"

namespace kelvora {

// One pedal's setting. A non-empty `text` (UTF-8) makes it a string action and `keyMouse` is not
// looked at; otherwise `keyMouse` decides, and an empty choice is no action at all.
struct PedalSetting {
    KeyMouseChoice keyMouse;
    std::string text;

    bool IsString() const { return !text.empty(); }
    bool operator==(const PedalSetting&) const = default;
};

// LEFT, MIDDLE, RIGHT; index with IndexOf(pedal).
using Configuration = std::array<PedalSetting, 3>;

// Why a record cannot hold a setting as it is.
enum class Refusal {
    None,
    StringTooLong,            // more than 38 characters
    CharacterNotTypeable,     // a character the string table has no code for
    KeyAndMouseNeedModifier,  // a key with a mouse button but no modifier: the record would drop the key
};

Refusal CheckSetting(const PedalSetting& setting);

// The message for a refusal of a pedal's setting. The over-long string keeps the panel's texts.
std::string RefusalText(Refusal refusal, Pedal pedal, const PedalSetting& setting);

// The record that stores a setting: a key/mouse record, or a string record when the text is not
// empty. Assumes CheckSetting passed.
std::vector<std::uint8_t> RecordOf(const PedalSetting& setting);

// What the panel shows for a stored record: the record cut into the pieces the device answers
// a read request with, decoded as the read-back decodes them.
PedalState StateOfRecord(const std::vector<std::uint8_t>& record);

// The setting that a decoded answer puts into the panel's controls, so that writing it stores
// what was read (within what the read-back can show).
PedalSetting SettingOfState(const PedalState& state);

}  // namespace kelvora
