/*
 * Converts a pedal's setting to the bytes of its record and back, and decides which settings a
 * record can hold. Going out, CheckSetting comes first and RecordOf then builds the bytes. Coming
 * back, a record is decoded into a PedalState, which SettingOfState turns into a setting.
 * SettingOfRecord and ShownState join both directions: they encode the decoded setting again and
 * compare bytes, so a loss in decoding shows up as a difference. A record that differs in
 * ShownState travels as hex text in the key field, from which KeepRecordShown recovers it.
 */
#include "protocol/Configuration.h"

#include <algorithm>

#include "keys/KeyCodeTable.h"
#include "keys/TextCase.h"
#include "keys/Utf8.h"
#include "protocol/ActionWords.h"
#include "protocol/Texts.h"

namespace kelvora {

Refusal CheckSetting(const PedalSetting& setting, const KeyboardLayout& layout)
{
    // The cases follow the precedence of RecordOf: text first, then a kept record, then the
    // controls. A kept record is checked for its shape only, since its action type may be one the
    // controls do not know.
    if (!setting.IsString() && !setting.keptRecord.empty())
        return IsWholeRecord(setting.keptRecord) ? Refusal::None : Refusal::RecordNotWhole;
    if (setting.IsString()) {
        // RecordOf decodes and composes the text the same way, so the length checked is the length
        // written: an e followed by a combining acute accent (U+0301) counts as one character.
        const std::u32string characters = CanonicallyComposed(DecodeUtf8(setting.text));
        if (characters.size() > kMaxStringLength) return Refusal::StringTooLong;
        const bool typeable = std::all_of(characters.begin(), characters.end(),
                                          [&](char32_t c) { return layout.CodeOf(c) != 0; });
        return typeable ? Refusal::None : Refusal::CharacterNotTypeable;
    }
    const KeyMouseChoice& choice = setting.keyMouse;
    const bool modifier = choice.alt || choice.ctrl || choice.shift || choice.windows;
    const bool mouse = choice.mouseLeft || choice.mouseRight;
    if (mouse && !modifier && !choice.virtualKeyText.empty()) return Refusal::KeyAndMouseNeedModifier;
    const bool plainKey = !modifier && !mouse && !choice.virtualKeyText.empty();
    // Either press pattern needs a key standing alone: Long Press with Ctrl and a key is refused,
    // and so is Single Press with no key at all.
    if ((choice.singlePress || choice.longPress) && !plainKey) return Refusal::PressPatternNeedsPlainKey;
    const unsigned virtualKey = ParseVirtualKey(choice.virtualKeyText);
    if (virtualKey != 0 && VirtualKeyToUsage(virtualKey) == 0) return Refusal::KeyNotStorable;
    return Refusal::None;
}

std::string RefusalText(Refusal refusal, Pedal pedal, const PedalSetting& setting, const KeyboardLayout& layout,
                        std::string_view keyName)
{
    const std::string word(PedalWord(pedal));
    switch (refusal) {
    case Refusal::None: return {};
    case Refusal::StringTooLong: return std::string(TextsOf(pedal).stringTooLong);
    case Refusal::CharacterNotTypeable: {
        return "The " + word + " pedal's string holds " + UntypeableText(setting.text, layout) + ".";
    }
    case Refusal::KeyAndMouseNeedModifier:
        return "The " + word +
               " pedal has a key and a mouse button: together they need Alt, Ctrl, Shift or Windows.";
    case Refusal::PressPatternNeedsPlainKey:
        return "The " + word + " pedal's " + (setting.keyMouse.singlePress ? "Single Press" : "Long Press") +
               " goes with a plain key only (no Alt, Ctrl, Shift, Windows or mouse button): the foot switch "
               "stores no press pattern otherwise. Untick it, or choose a key without them.";
    case Refusal::RecordNotWhole:
        return "The " + word + " pedal holds " + KeptRecordText(setting.keptRecord) +
               ", which is no whole record and cannot be written back. Set the pedal anew or ReSet it.";
    case Refusal::KeyNotStorable: {
        const std::string key = keyName.empty()
                                    ? "with virtual-key code " + std::to_string(ParseVirtualKey(setting.keyMouse.virtualKeyText))
                                    : "\"" + std::string(keyName) + "\"";
        return "The " + word + " pedal's key " + key + ": the foot switch cannot store it. Choose another key.";
    }
    }
    return {};
}

std::vector<std::uint8_t> RecordOf(const PedalSetting& setting, const KeyboardLayout& layout)
{
    if (setting.IsString()) return StringRecord(CanonicallyComposed(DecodeUtf8(setting.text)), layout);
    if (!setting.keptRecord.empty()) return setting.keptRecord;
    const KeyMouseRecordBytes record = KeyMouseRecord(setting.keyMouse);
    return {record.begin(), record.end()};
}

StoredRecords RecordsOf(const Configuration& configuration, const KeyboardLayout& layout)
{
    StoredRecords records;
    for (Pedal pedal : kPedals) {
        const PedalSetting& setting = configuration[IndexOf(pedal)];
        if (CheckSetting(setting, layout) == Refusal::None) records[IndexOf(pedal)] = RecordOf(setting, layout);
    }
    return records;
}

PedalState StateOfRecord(const std::vector<std::uint8_t>& record, const KeyboardLayout& layout)
{
    return DecodeAnswer(DataReports(record), layout);
}

std::vector<std::uint8_t> RecordOfAnswer(std::span<const OutputReport> reports)
{
    std::vector<std::uint8_t> record;
    // The first byte of each report is not payload and is left out. If 16 payload bytes arrive and
    // the first of them is 10, the record keeps 10 bytes; a first byte of 0 leaves it empty.
    for (const OutputReport& report : reports) record.insert(record.end(), report.begin() + 1, report.end());
    if (!record.empty() && record[0] < record.size()) record.resize(record[0]);
    return record;
}

PedalState NamedStateOfRecord(const std::vector<std::uint8_t>& record, const KeyboardLayout& layout)
{
    PedalState state = StateOfRecord(record, layout);
    // The length is tested first because record[1] and record[3] are read below.
    const bool keyRecord = record.size() == kKeyMouseRecordLength &&
                           (record[1] == ACTION_KEY || record[1] == ACTION_KEY_SINGLE || record[1] == ACTION_COMBO);
    if (!keyRecord || !state.virtualKeyText.empty()) return state;
    const std::optional<UsageKey> key = layout.WordKeyOfUsage(record[3]);
    if (!key) return state;
    // Named as a read-back names the keys it knows: after the combination words, with the
    // press pattern of a plain key.
    const bool joined = state.keyText.empty() || state.keyText.back() == '+';
    // Words that already end in "+" take the name directly; others get a "+" in between, so "Ctrl"
    // would become "Ctrl+" and then the name.
    state.keyText += (joined ? "" : "+") + key->name;
    state.virtualKeyText = std::to_string(key->virtualKey);
    // A combination matches neither action type, so both flags end up false, as CheckSetting
    // demands of a key with modifiers.
    state.singlePress = record[1] == ACTION_KEY_SINGLE;
    state.longPress = record[1] == ACTION_KEY;
    return state;
}

std::optional<PedalSetting> SettingOfRecord(const std::vector<std::uint8_t>& record, const KeyboardLayout& layout)
{
    const PedalSetting setting = SettingOfState(NamedStateOfRecord(record, layout));
    if (CheckSetting(setting, layout) != Refusal::None || RecordOf(setting, layout) != record) return std::nullopt;
    return setting;
}

bool IsWholeRecord(std::span<const std::uint8_t> record)
{
    // Two bytes precede the characters, so the longest string record is 38 + 2 = 40 bytes. The
    // size test below also keeps record[0] from being read in an empty span.
    constexpr std::size_t kLongestRecord = kMaxStringLength + 2;
    return record.size() >= 2 && record.size() <= kLongestRecord && record[0] == record.size();
}

namespace {
constexpr std::string_view kKeptRecordWord = "record ";
}  // namespace

std::string KeptRecordText(std::span<const std::uint8_t> record)
{
    return std::string(kKeptRecordWord) + HexBytes(record);
}

std::optional<std::vector<std::uint8_t>> KeptRecordOfText(std::string_view keyText)
{
    if (!keyText.starts_with(kKeptRecordWord)) return std::nullopt;
    return BytesOfHexBytes(keyText.substr(kKeptRecordWord.size()));
}

void KeepRecordShown(PedalSetting& setting, std::string_view keyText)
{
    const KeyMouseChoice& c = setting.keyMouse;
    // One ticked box or a chosen key means the pedal has been set anew, so the bytes in the key
    // field no longer count.
    const bool nothingElse = !setting.IsString() && c.virtualKeyText.empty() &&
                             !(c.alt || c.ctrl || c.shift || c.windows || c.mouseLeft || c.mouseRight ||
                               c.singlePress || c.longPress);
    if (!nothingElse) return;
    if (auto record = KeptRecordOfText(keyText)) setting.keptRecord = std::move(*record);
}

PedalState ShownState(const PedalState& decoded, const std::vector<std::uint8_t>& record, const KeyboardLayout& layout)
{
    const PedalSetting setting = SettingOfState(decoded);
    if (CheckSetting(setting, layout) != Refusal::None || RecordOf(setting, layout) == record) return decoded;
    // Starts from a fresh state rather than from `decoded`: a key or box left over would make
    // KeepRecordShown ignore the text, and string mode would make SettingOfState return before
    // calling it.
    PedalState kept;
    kept.mode = PedalMode::KeyMouse;
    kept.keyText = KeptRecordText(record);
    return kept;
}

PedalSetting SettingOfState(const PedalState& state)
{
    PedalSetting setting;
    if (state.mode == PedalMode::String) {
        setting.text = state.stringText;
        return setting;
    }
    KeyMouseChoice& choice = setting.keyMouse;
    choice.alt = state.alt;
    choice.ctrl = state.ctrl;
    choice.shift = state.shift;
    choice.windows = state.windows;
    choice.mouseLeft = state.mouseLeft;
    choice.mouseRight = state.mouseRight;
    choice.singlePress = state.singlePress;
    choice.longPress = state.longPress;
    choice.virtualKeyText = state.virtualKeyText;
    // Must stay last: it looks at the boxes and the key copied above to decide whether the text
    // stands for a kept record.
    KeepRecordShown(setting, state.keyText);
    return setting;
}

}  // namespace kelvora
