#pragma once
// A whole configuration of the foot switch as a value: what each pedal is set to, in the terms
// the panel's controls hold it. The panel's OK, the command line and configuration files all turn
// their settings into records through this one type, so they cannot disagree on a byte.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/Answer.h"
#include "protocol/Pedal.h"
#include "protocol/Records.h"

namespace kelvora {

// One pedal's setting. A non-empty `text` (UTF-8) makes it a string action and `keyMouse` is not
// looked at; otherwise a non-empty `keptRecord` is written as it is, or else `keyMouse` decides,
// and an empty choice is no action at all.
struct PedalSetting {
    KeyMouseChoice keyMouse;
    std::string text;
    // A record read back that the controls cannot reproduce (an unknown action type, a string's
    // length byte past 40, a key without a name...), kept so that OK writes it back byte for byte
    // as long as the pedal shows it unchanged (KeptRecordText).
    std::vector<std::uint8_t> keptRecord;

    bool IsString() const { return !text.empty(); }
    bool operator==(const PedalSetting&) const = default;
};

// LEFT, MIDDLE, RIGHT; index with IndexOf(pedal).
using Configuration = std::array<PedalSetting, kPedalCount>;

// Why a record cannot hold a setting as it is.
enum class Refusal {
    None,
    StringTooLong,            // more than 38 characters
    CharacterNotTypeable,     // a character the layout types with no key alone or with Shift
    KeyAndMouseNeedModifier,  // a key with a mouse button but no modifier: the record would drop the key
    KeyNotStorable,           // a key with no usage id (Print Screen, F13..F24, keypad 5 without
                              // Num Lock): the pedal would do nothing
    PressPatternNeedsPlainKey,  // single or long press with a modifier, a mouse button or no key:
                                // the record has no press pattern then
    RecordNotWhole,           // a kept record that is not a whole record: it cannot be written back
};

// A record read back that can be written again as it is: whole, its first byte its length, and
// no longer than a string record.
bool IsWholeRecord(std::span<const std::uint8_t> record);

// What a pedal shows for a record its controls cannot reproduce: its bytes, as kelvoractl names
// such a record ("record 08 05 00 04 00 00 00 00").
std::string KeptRecordText(std::span<const std::uint8_t> record);
// The record such a text shows; nothing for any other text.
std::optional<std::vector<std::uint8_t>> KeptRecordOfText(std::string_view keyText);
// Gives `setting` the record its key field shows when the pedal holds nothing else (no box, no
// key, no string): the read-back's kept record, which the user has not changed.
void KeepRecordShown(PedalSetting& setting, std::string_view keyText);

// Strings are checked for the layout the pedal will type them on.
Refusal CheckSetting(const PedalSetting& setting, const KeyboardLayout& layout);

// The message for a refusal of a pedal's setting. The over-long string keeps the panel's texts.
// `keyName` names the key of a KeyNotStorable refusal as the user sees it (the panel's key
// field); without it the key is named by its virtual-key code.
std::string RefusalText(Refusal refusal, Pedal pedal, const PedalSetting& setting, const KeyboardLayout& layout,
                        std::string_view keyName = {});

// The record that stores a setting: a key/mouse record, or a string record when the text is not
// empty. Assumes CheckSetting passed.
std::vector<std::uint8_t> RecordOf(const PedalSetting& setting, const KeyboardLayout& layout);

// The records that store a configuration typed on `layout`, as the pedals hold them after writing
// it; a pedal whose setting a record cannot hold stores nothing.
StoredRecords RecordsOf(const Configuration& configuration, const KeyboardLayout& layout);

// What the panel shows for a stored record: the record cut into the pieces the device answers
// a read request with, decoded as the read-back decodes them.
PedalState StateOfRecord(const std::vector<std::uint8_t>& record, const KeyboardLayout& layout);

// The record an answer carries: the payloads of its reports one after the other, cut to the
// length its first byte gives (all of them when it gives more than came).
std::vector<std::uint8_t> RecordOfAnswer(std::span<const OutputReport> reports);

// What the panel shows for a stored record, as StateOfRecord, but with the keys that the panel
// writes and its read-back leaves nameless (the Application key) named, labelled and pressed as
// the read-back does for the keys it knows. Import… and kelvoractl's words use it.
PedalState NamedStateOfRecord(const std::vector<std::uint8_t>& record, const KeyboardLayout& layout);

// The setting that writes exactly `record` again, naming also keys the read-back leaves nameless
// (the Application key); nothing when no setting does (an unknown action type, a code without a
// character, a combo of a key and a mouse button without a modifier...).
std::optional<PedalSetting> SettingOfRecord(const std::vector<std::uint8_t>& record, const KeyboardLayout& layout);

// The setting that a decoded answer puts into the panel's controls, so that writing it stores
// what was read (within what the read-back can show), a kept record included.
PedalSetting SettingOfState(const PedalState& state);

// What the read-back shows for `record`: the decoded answer `decoded` when the setting it puts
// into the controls writes the record again byte for byte (or is refused, and OK says why), else
// the record's bytes in the key field (KeptRecordText), in key/mouse mode, so that nothing the
// controls cannot reproduce is overwritten in silence.
PedalState ShownState(const PedalState& decoded, const std::vector<std::uint8_t>& record, const KeyboardLayout& layout);

}  // namespace kelvora
