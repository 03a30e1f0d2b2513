#include "protocol/ActionWords.h"

#include <algorithm>
#include <array>

#include "protocol/Records.h"
#include "support/Printable.h"
#include "keys/EditDistance.h"
#include "keys/KeyCodeTable.h"
#include "keys/TextCase.h"
#include "keys/Utf8.h"

namespace kelvora {

namespace {

enum class Keyword { Alt, Ctrl, Shift, Windows, MouseLeft, MouseRight, Single, Long };

struct KeywordName {
    std::string_view name;
    Keyword keyword;
    bool suggestedOnly = false;  // a name other programs use: not taken, but answered with the first name
};

// The first name of each keyword is the one suggested for it.
constexpr KeywordName kKeywords[] = {
    {"alt", Keyword::Alt},           {"ctrl", Keyword::Ctrl},
    {"shift", Keyword::Shift},       {"windows", Keyword::Windows},
    {"mouse-left", Keyword::MouseLeft}, {"mouseleft", Keyword::MouseLeft},
    {"mouse-right", Keyword::MouseRight}, {"mouseright", Keyword::MouseRight},
    {"single", Keyword::Single},     {"long", Keyword::Long},
    {"control", Keyword::Ctrl, true}, {"ctl", Keyword::Ctrl, true},
    {"win", Keyword::Windows, true}, {"super", Keyword::Windows, true},
    {"meta", Keyword::Windows, true}, {"option", Keyword::Alt, true},
};

std::optional<Keyword> KeywordOf(std::string_view word)
{
    const std::string lower = AsciiLower(word);
    for (const KeywordName& entry : kKeywords) {
        if (entry.name == lower && !entry.suggestedOnly) return entry.keyword;
    }
    return std::nullopt;
}

// The keyword name to suggest for a name that is not taken ("control" -> "ctrl"), or nothing.
std::optional<std::string_view> SuggestedKeyword(std::string_view word)
{
    const std::string lower = AsciiLower(word);
    for (const KeywordName& entry : kKeywords) {
        if (entry.name != lower || !entry.suggestedOnly) continue;
        for (const KeywordName& first : kKeywords) {
            if (first.keyword == entry.keyword) return first.name;
        }
    }
    return std::nullopt;
}

// A word cut into parts: keywords joined by "+", then whatever is left (a key name).
std::vector<std::string> SplitWord(const std::string& word)
{
    std::vector<std::string> parts;
    std::string rest = word;
    for (std::size_t plus = rest.find('+'); plus != std::string::npos && plus + 1 < rest.size();
         plus = rest.find('+')) {
        if (!KeywordOf(std::string_view(rest).substr(0, plus))) break;
        parts.push_back(rest.substr(0, plus));
        rest.erase(0, plus + 1);
    }
    parts.push_back(rest);
    return parts;
}

ParsedAction Fail(std::string error) { return {std::nullopt, std::move(error)}; }

// Names of keys that the key table names otherwise, with what to write instead.
struct KeyNamedOtherwise {
    std::string_view name;
    std::string_view why;
};
constexpr KeyNamedOtherwise kKeysNamedOtherwise[] = {
    {"keypad enter", "the keypad's Enter is written as num enter"},
    {"printscreen", "Print Screen is written as print screen"},
    {"prtsc", "Print Screen is written as print screen"},
    {"sysrq", "Print Screen is written as print screen"},
};

// Keys of a PC keyboard that the foot switch has no code for.
constexpr std::string_view kKeysNotStored[] = {
    "break", "f13", "f14", "f15", "f16",
    "f17", "f18", "f19", "f20", "f21", "f22", "f23", "f24", "volume up", "volume down", "mute",
};

// Why a word names no key, with the key names nearest to it. `next` is the word after it, which
// may make a key name of two words with it.
std::string UnknownKeyText(const std::string& word, const std::string& next, const KeyboardLayout& layout)
{
    const std::string lower = AsciiLower(word);
    for (std::string_view name : kKeysNotStored) {
        if (name == lower) return "the foot switch cannot store the key " + Quoted(word);
        if (!next.empty() && name == lower + " " + AsciiLower(next))
            return "the foot switch cannot store the key " + Quoted(word + " " + next);
    }
    for (const KeyNamedOtherwise& entry : kKeysNamedOtherwise) {
        if (entry.name == lower) return "unknown key name " + Quoted(word) + " (" + std::string(entry.why) + ")";
        if (!next.empty() && entry.name == lower + " " + AsciiLower(next))
            return "unknown key name " + Quoted(word + " " + next) + " (" + std::string(entry.why) + ")";
    }
    // A modifier by another program's name, alone or joined to what follows ("control+a").
    const std::string::size_type plus = lower.find('+');
    if (const auto keyword = SuggestedKeyword(lower.substr(0, plus))) {
        const std::string rest = plus == std::string::npos ? "" : word.substr(plus);
        return "unknown key name " + Quoted(word) + " (did you mean " + std::string(*keyword) + rest + "?)";
    }
    // The names within an edit or two of the word (or of the word and the next one), or that
    // begin with it or it with them, nearest first; counted in characters, with case folded. A
    // name is near only when the word keeps more of it than it changes: a word of one character
    // is near no other.
    std::vector<std::pair<std::size_t, std::string>> nearest;
    constexpr std::size_t kLongestName = 16;  // no key name is longer; nothing is near a longer word
    for (const std::string& typedText : {word, next.empty() ? std::string() : word + " " + next}) {
        const std::u32string typed = FoldedCase(typedText);
        if (typed.empty() || typed.size() > kLongestName) continue;
        for (const std::string& name : layout.KeyNames()) {
            const std::u32string folded = FoldedCase(name);
            const bool prefix = std::min(folded.size(), typed.size()) >= 3 &&
                                (folded.starts_with(typed) || typed.starts_with(folded));
            const std::size_t distance = prefix ? 0 : EditDistance<char32_t>(typed, folded);
            const bool close = distance <= (typed.size() <= 3 ? 1u : 2u) && distance < std::min(typed.size(), folded.size());
            const bool known = std::any_of(nearest.begin(), nearest.end(), [&](const auto& n) { return n.second == name; });
            if (!known && close) nearest.emplace_back(distance, name);
        }
    }
    std::stable_sort(nearest.begin(), nearest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text = "unknown key name " + Quoted(word);
    if (nearest.empty()) return text;
    if (nearest.size() > 3) nearest.resize(3);
    for (std::size_t i = 0; i < nearest.size(); ++i)
        text += (i == 0 ? " (did you mean " : i + 1 == nearest.size() ? " or " : ", ") + nearest[i].second;
    return text + "?)";
}

ParsedAction ParseKeyMouse(const std::vector<std::string>& words, const KeyboardLayout& layout)
{
    KeyMouseChoice choice;
    std::optional<Keyword> press;
    std::optional<std::string> keyWord;
    std::array<bool, 8> seen{};
    std::vector<std::string> parts;
    for (const std::string& word : words) {
        for (std::string& part : SplitWord(word)) parts.push_back(std::move(part));
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const std::optional<Keyword> keyword = KeywordOf(part);
        if (!keyword) {
            std::string name = part;
            std::optional<std::uint8_t> virtualKey = layout.VirtualKeyOfName(name);
            // A key name of two words given as two, as a shell splits "page up" unquoted.
            if (!virtualKey && i + 1 < parts.size()) {
                virtualKey = layout.VirtualKeyOfName(part + " " + parts[i + 1]);
                if (virtualKey) name = part + " " + parts[++i];
            }
            if (!virtualKey) return Fail(UnknownKeyText(part, i + 1 < parts.size() ? parts[i + 1] : "", layout));
            if (keyWord) return Fail("one key at most: " + Quoted(*keyWord) + " and " + Quoted(name));
            keyWord = name;
            choice.virtualKeyText = std::to_string(*virtualKey);
            continue;
        }
        auto& once = seen[static_cast<std::size_t>(*keyword)];
        if (once) return Fail(Quoted(AsciiLower(part)) + " is given twice");
        once = true;
        switch (*keyword) {
        case Keyword::Alt: choice.alt = true; break;
        case Keyword::Ctrl: choice.ctrl = true; break;
        case Keyword::Shift: choice.shift = true; break;
        case Keyword::Windows: choice.windows = true; break;
        case Keyword::MouseLeft: choice.mouseLeft = true; break;
        case Keyword::MouseRight: choice.mouseRight = true; break;
        case Keyword::Single:
        case Keyword::Long:
            if (press) return Fail("single and long exclude each other");
            press = keyword;
            break;
        }
    }
    const bool modifier = choice.alt || choice.ctrl || choice.shift || choice.windows;
    const bool mouse = choice.mouseLeft || choice.mouseRight;
    if (choice.mouseLeft && choice.mouseRight)
        return Fail("one mouse button at most: the foot switch stores mouse-left or mouse-right");
    if (press && (modifier || mouse))
        return Fail("single and long go with a plain key only (no modifier, no mouse button): the "
                    "foot switch stores no press pattern otherwise");
    if (press && !keyWord)
        return Fail("a key is missing: single and long go with a plain key (single f5)");
    if (!modifier && !mouse && !keyWord) return Fail("no action given (use none to clear a pedal)");
    if (mouse && !modifier && keyWord)
        return Fail("a key and a mouse button need alt, ctrl, shift or windows together: the foot "
                    "switch stores a mouse button alone otherwise");
    choice.singlePress = press == Keyword::Single;
    choice.longPress = press == Keyword::Long;
    return {PedalSetting{choice, {}}, {}};
}

}  // namespace

ParsedAction ParseActionWords(const std::vector<std::string>& words, const KeyboardLayout& layout)
{
    if (words.empty()) return Fail("no action given (use none to clear a pedal)");
    const std::string first = AsciiLower(words.front());
    if (first == "none") {
        if (words.size() > 1) return Fail("none takes nothing after it, found " + Quoted(words[1]));
        return {PedalSetting{}, {}};
    }
    if (first == "string") {
        if (words.size() != 2)
            return Fail("string takes exactly one text after it (quote a text with spaces)");
        PedalSetting setting{{}, words[1]};
        if (setting.text.empty()) return Fail("the string is empty (use none to clear a pedal)");
        switch (CheckSetting(setting, layout)) {
        case Refusal::StringTooLong:
            return Fail("the string is longer than " + std::to_string(kMaxStringLength) + " characters");
        case Refusal::CharacterNotTypeable:
            return Fail("the string " + Quoted(setting.text) + " holds " + UntypeableText(setting.text, layout));
        default: break;
        }
        return {setting, {}};
    }
    return ParseKeyMouse(words, layout);
}

std::vector<std::string> ActionWordsOf(const PedalSetting& setting, const KeyboardLayout& layout)
{
    if (setting.IsString()) return {"string", setting.text};
    const KeyMouseChoice& choice = setting.keyMouse;
    std::vector<std::string> words;
    const std::pair<bool, const char*> flags[] = {
        {choice.alt, "alt"}, {choice.ctrl, "ctrl"}, {choice.shift, "shift"}, {choice.windows, "windows"},
        {choice.mouseLeft, "mouse-left"}, {choice.mouseRight && !choice.mouseLeft, "mouse-right"},
    };
    for (const auto& [on, word] : flags) {
        if (on) words.emplace_back(word);
    }
    const std::uint8_t usage = choice.virtualKeyText.empty()
                                   ? 0
                                   : VirtualKeyToUsage(ParseVirtualKey(choice.virtualKeyText));
    // A plain key is named as a read-back shows it ("left"), a key in a combination as the
    // combination shows it ("num left"): show and export name every key the same way.
    std::optional<UsageKey> key = layout.WordKeyOfUsage(usage);
    if (const std::optional<UsageKey> alone = layout.KeyOfUsage(usage, KeyNameStyle::KeyRecord);
        key && alone && words.empty() && !EqualIgnoringAsciiCase(alone->name, key->name))
        key = alone;
    if (key && words.empty()) words.emplace_back(choice.singlePress ? "single" : "long");
    if (key) words.push_back(key->name);
    if (words.empty()) words.emplace_back("none");
    return words;
}

std::string DescribeState(const PedalState& state)
{
    switch (state.mode) {
    case PedalMode::String: return "string " + Quoted(state.stringText);
    case PedalMode::KeyMouse: {
        if (state.keyText.empty()) return "(a key without a name)";
        const bool plainKey = !state.alt && !state.ctrl && !state.shift && !state.windows &&
                              !state.mouseLeft && !state.mouseRight;
        if (plainKey && state.singlePress) return state.keyText + " (single press)";
        if (plainKey && state.longPress) return state.keyText + " (long press)";
        return state.keyText;
    }
    case PedalMode::Unchanged: break;
    }
    return "none";
}

std::string DescribeRecord(const std::vector<std::uint8_t>& record, const KeyboardLayout& layout)
{
    // Words name a record only when the setting they stand for writes it again byte for byte:
    // otherwise they would name something else (an unknown action type as "none", a string with
    // a code that types nothing as the characters around it), and the record is its bytes.
    if (!record.empty() && !SettingOfRecord(record, layout)) return KeptRecordText(record);
    return DescribeState(NamedStateOfRecord(record, layout));
}

std::string UntypeableText(std::string_view text, const KeyboardLayout& layout)
{
    for (char32_t c : CanonicallyComposed(DecodeUtf8(text))) {
        if (layout.CodeOf(c) != 0) continue;
        if (c == kNoCharacter) return "a code that types no character on the " + layout.Name().Text() + " layout";
        return "a character the foot switch cannot type: " + Quoted(EncodeUtf8(std::u32string(1, c))) + ", " +
               layout.WhyNotTypeable(c);
    }
    return {};
}

static_assert(kMaxQuotedCharacters > kMaxStringLength);

std::string Quoted(std::string_view text)
{
    const std::string_view shown = FirstCharacters(text, kMaxQuotedCharacters);
    std::string quoted = "\"";
    for (char c : Printable(shown)) {
        if (c == '"') quoted += '\\';
        quoted += c;
    }
    quoted += "\"";
    if (shown.size() < text.size()) quoted += "... (cut: " + std::to_string(text.size()) + " bytes)";
    return quoted;
}

}  // namespace kelvora
