/*
 * Answers for the us layout straight from the key and character tables, and holds what other
 * layouts share: reading a layout's name, judging which characters are printable, finding a key by
 * name and searching a list of layouts. The base class's name lookups go through the virtual
 * KeyOfUsage, so a layout's own key names take part without overriding the lookups.
 * VirtualKeyOfName and KeyNames both walk the usages through ForEachNamedKey, which passes on just
 * the keys whose code maps back to them. The us layout is one shared object, built on first use.
 */
#include "keys/KeyboardLayout.h"

#include <algorithm>
#include <utility>
#include <functional>

#include "keys/CharTable.h"
#include "keys/LayoutBackend.h"
#include "keys/TextCase.h"

namespace kelvora {

namespace {

// Compares ASCII ranges directly, so the locale has no say and the bytes of a multi-byte UTF-8
// character are refused.
bool IsNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool IsName(std::string_view text)
{
    return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), IsNameCharacter);
}


// The foot switch's own table.
class UsTableLayout final : public KeyboardLayout {
public:
    UsTableLayout() : KeyboardLayout(LayoutName{std::string(kUsLayout), {}}) {}

    std::uint8_t CodeOf(char32_t character) const override { return CharToUsage(character); }

    std::optional<char32_t> CharacterOf(std::uint8_t code) const override
    {
        const char character = CharOfCode(code);
        if (character == 0) return std::nullopt;
        // Going through unsigned char keeps a negative char from widening into a huge code point.
        return static_cast<char32_t>(static_cast<unsigned char>(character));
    }

    std::string WhyNotTypeable(char32_t character) const override
    {
        if (CodeOf(character) != 0) return {};
        if (!IsPrintableCharacter(character)) return ControlCharacterReason();
        return "which the us layout has on no key, alone or with Shift";
    }

    std::optional<UsageKey> KeyOfUsage(std::uint8_t usage, KeyNameStyle style) const override
    {
        return UsageToKey(usage, style);
    }

    std::optional<std::string> LabelOfUsage(std::uint8_t) const override { return std::nullopt; }
};

// Calls `visit(key)` for every usage whose name writes the same usage again.
template <typename LookUp, typename Visit>
void ForEachNamedKey(LookUp lookUp, Visit visit)
{
    // The counter is wider than a byte: a uint8_t would wrap from 0xFF to 0 and the loop would
    // never end.
    for (unsigned usage = 1; usage <= 0xFF; ++usage) {
        const std::optional<UsageKey> key = lookUp(static_cast<std::uint8_t>(usage));
        // Where two usages share a virtual-key code, only the one VirtualKeyToUsage gives back is
        // visited.
        if (key && VirtualKeyToUsage(key->virtualKey) == usage) visit(key.value());
    }
}

}  // namespace

bool IsPrintableCharacter(char32_t c) { return c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0) && c <= 0x10FFFF; }

std::string ControlCharacterReason() { return "a control character, which no key types"; }

std::optional<LayoutName> ParseLayoutName(std::string_view text)
{
    LayoutName name;
    if (const std::size_t open = text.find('('); open != std::string_view::npos) {
        if (text.back() != ')') return std::nullopt;
        name.layout = text.substr(0, open);
        // In "de(nodeadkeys)", 14 characters with the bracket at 2, the variant is the 14 - 2 - 2
        // = 10 characters from index 3. The closing bracket checked above keeps the subtraction
        // from going below zero.
        name.variant = text.substr(open + 1, text.size() - open - 2);
        if (!IsName(name.variant)) return std::nullopt;
    } else if (const std::size_t space = text.find(' '); space != std::string_view::npos) {
        name.layout = text.substr(0, space);
        // A second space stays in the variant, where IsName refuses it.
        name.variant = text.substr(space + 1);
        if (!IsName(name.variant)) return std::nullopt;
    } else {
        name.layout = text;
    }
    if (!IsName(name.layout)) return std::nullopt;
    return name;
}

std::optional<UsageKey> KeyboardLayout::WordKeyOfUsage(std::uint8_t usage) const
{
    return KeyOfUsage(usage, KeyNameStyle::Combo);
}

std::optional<std::uint8_t> KeyboardLayout::VirtualKeyOfName(std::string_view name) const
{
    std::optional<std::uint8_t> found;
    const std::u32string folded = FoldedCase(name);
    const auto match = [&](const UsageKey& key) {
        // The first match is kept, so a combo-style name beats a KeyRecord one and a lower usage
        // beats a higher.
        if (!found && FoldedCase(key.name) == folded) found = key.virtualKey;
    };
    ForEachNamedKey([this](std::uint8_t usage) { return WordKeyOfUsage(usage); }, match);
    ForEachNamedKey([this](std::uint8_t usage) { return KeyOfUsage(usage, KeyNameStyle::KeyRecord); }, match);
    return found;
}

std::vector<std::string> KeyboardLayout::KeyNames() const
{
    std::vector<std::string> names;
    ForEachNamedKey([this](std::uint8_t usage) { return WordKeyOfUsage(usage); },
                    [&](const UsageKey& key) { names.push_back(key.name); });
    return names;
}

std::optional<std::size_t> FindLayoutEntry(const std::vector<LayoutEntry>& entries, std::string_view text)
{
    const std::u32string typed = FoldedCase(text);
    // An empty text is a prefix of every name and would pick the first entry.
    if (typed.empty()) return std::nullopt;
    const auto wordStarts = [&](const std::u32string& description) {
        // Tries the start and the place after each space: 0, 7, 11 and 16 in "German (no dead
        // keys)". A space at the very end gives at == size, which compare still accepts.
        for (std::size_t at = 0;; at = description.find(U' ', at) + 1) {
            if (description.compare(at, typed.size(), typed) == 0) return true;
            if (description.find(U' ', at) == std::u32string::npos) return false;
        }
    };
    // The ways an entry may match, best first: the first entry matching the best way found wins.
    const std::function<bool(const std::u32string&, const std::u32string&)> ways[] = {
        [&](const auto& name, const auto& description) { return name == typed || description == typed; },
        [&](const auto& name, const auto& description) { return name.starts_with(typed) || wordStarts(description); },
        [&](const auto&, const auto& description) { return description.find(typed) != std::u32string::npos; },
    };
    // Each entry folded once, not once for each way.
    std::vector<std::pair<std::u32string, std::u32string>> folded;
    folded.reserve(entries.size());
    for (const LayoutEntry& entry : entries) folded.emplace_back(FoldedCase(entry.name.Text()), FoldedCase(entry.description));
    // The ways are the outer loop, so an exact match late in the list beats a mere prefix match
    // early in it.
    for (const auto& matches : ways) {
        for (std::size_t i = 0; i < folded.size(); ++i) {
            if (matches(folded[i].first, folded[i].second)) return i;
        }
    }
    return std::nullopt;
}

const KeyboardLayout& UsLayout()
{
    static const UsTableLayout layout;
    return layout;
}

}  // namespace kelvora
