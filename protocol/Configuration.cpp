#include "protocol/Configuration.h"

#include <algorithm>

#include "keys/CharTable.h"
#include "keys/Utf8.h"
#include "protocol/Texts.h"

namespace kelvora {

Refusal CheckSetting(const PedalSetting& setting)
{
    if (setting.IsString()) {
        const std::u32string characters = DecodeUtf8(setting.text);
        if (characters.size() > kMaxStringLength) return Refusal::StringTooLong;
        const bool typeable = std::all_of(characters.begin(), characters.end(),
                                          [](char32_t c) { return CharToUsage(c) != 0; });
        return typeable ? Refusal::None : Refusal::CharacterNotTypeable;
    }
    const KeyMouseChoice& choice = setting.keyMouse;
    const bool modifier = choice.alt || choice.ctrl || choice.shift || choice.windows;
    const bool mouse = choice.mouseLeft || choice.mouseRight;
    if (mouse && !modifier && !choice.virtualKeyText.empty()) return Refusal::KeyAndMouseNeedModifier;
    return Refusal::None;
}

std::string RefusalText(Refusal refusal, Pedal pedal, const PedalSetting& setting)
{
    const std::string word(PedalWord(pedal));
    switch (refusal) {
    case Refusal::None: return {};
    case Refusal::StringTooLong: return std::string(TextsOf(pedal).stringTooLong);
    case Refusal::CharacterNotTypeable: {
        std::string untypeable;
        for (char32_t c : DecodeUtf8(setting.text)) {
            if (CharToUsage(c) == 0) {
                untypeable = EncodeUtf8(std::u32string(1, c));
                break;
            }
        }
        return "The " + word + " pedal's string holds a character the foot switch cannot type: \"" +
               untypeable + "\".";
    }
    case Refusal::KeyAndMouseNeedModifier:
        return "The " + word +
               " pedal has a key and a mouse button: together they need Alt, Ctrl, Shift or Windows.";
    }
    return {};
}

std::vector<std::uint8_t> RecordOf(const PedalSetting& setting)
{
    if (setting.IsString()) return StringRecord(DecodeUtf8(setting.text));
    const KeyMouseRecordBytes record = KeyMouseRecord(setting.keyMouse);
    return {record.begin(), record.end()};
}

PedalState StateOfRecord(const std::vector<std::uint8_t>& record)
{
    return DecodeAnswer(DataReports(record));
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
    choice.virtualKeyText = state.virtualKeyText;
    return setting;
}

}  // namespace kelvora
