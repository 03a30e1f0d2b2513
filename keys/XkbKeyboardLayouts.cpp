// The layouts other than "us", compiled by libxkbcommon from the system's XKB data.
#include <xkbcommon/xkbcommon.h>
#include <xkbcommon/xkbregistry.h>

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "keys/EditDistance.h"
#include "keys/EvdevCodes.h"
#include "keys/KeyboardLayout.h"
#include "keys/LayoutBackend.h"
#include "keys/TextCase.h"
#include "keys/Utf8.h"

namespace kelvora {

namespace {

std::string CharacterText(char32_t c) { return EncodeUtf8(std::u32string(1, c)); }

// Keys whose names come from the table for every layout, and those that type characters and
// are named by what they type: the letters, the digits and the punctuation of the main block.
bool NamedByLayout(std::uint8_t usage)
{
    return (usage >= 0x04 && usage <= 0x27) || (usage >= 0x2D && usage <= 0x38 && usage != 0x32);
}

// The positions a string may be typed with, in the order a character's code is looked for: the
// keys of the main block that type characters, the space bar, and the key left of Z on ISO
// keyboards. The keypad is left out: what it types depends on Num Lock.
constexpr std::uint8_t kTypingUsages[] = {
    0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
    0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20, 0x21,
    0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x33, 0x34, 0x35,
    0x36, 0x37, 0x38, 0x64,
};

// A layout compiled by libxkbcommon. What each code types is read once, when it is compiled, by
// pressing each key alone and with Shift (and with AltGr, to say why a character has no code)
// through xkbcommon's keyboard state.
class XkbLayout final : public KeyboardLayout {
public:
    XkbLayout(LayoutName name, xkb_keymap* keymap) : KeyboardLayout(std::move(name)) { Read(keymap); }

    std::uint8_t CodeOf(char32_t character) const override
    {
        const auto found = m_codeOf.find(character);
        return found == m_codeOf.end() ? 0 : found->second;
    }

    std::optional<char32_t> CharacterOf(std::uint8_t code) const override
    {
        const char32_t character = m_characterOf[code];
        if (character == 0) return std::nullopt;
        return character;
    }

    std::string WhyNotTypeable(char32_t character) const override
    {
        if (CodeOf(character) != 0) return {};
        if (!IsPrintableCharacter(character)) return ControlCharacterReason();
        const std::string layout = Name().Text();
        if (m_withAltGr.contains(character))
            return "which the " + layout + " layout types only with AltGr, and the foot switch holds no key but Shift";
        return "which the " + layout +
               " layout has on no key, alone or with Shift (a dead key or a compose sequence cannot be stored)";
    }

    std::optional<UsageKey> KeyOfUsage(std::uint8_t usage, KeyNameStyle style) const override
    {
        std::optional<UsageKey> key = UsageToKey(usage, style);
        if (key && !m_labels[usage].empty()) key->name = m_labels[usage];
        return key;
    }

private:
    // The keyboard with some keys held down, through xkbcommon's own state.
    class Hand {
    public:
        Hand(xkb_keymap* keymap, std::initializer_list<std::uint32_t> held) : m_state(xkb_state_new(keymap))
        {
            for (std::uint32_t evdev : held) {
                if (m_state) xkb_state_update_key(m_state.get(), evdev + kXkbKeycodeOffset, XKB_KEY_DOWN);
            }
        }
        // The printable character the key at `evdev` types, or 0.
        char32_t Typed(std::uint32_t evdev) const
        {
            if (!m_state) return 0;
            const char32_t character = xkb_state_key_get_utf32(m_state.get(), evdev + kXkbKeycodeOffset);
            return IsPrintableCharacter(character) ? character : 0;
        }
        xkb_keysym_t Symbol(std::uint32_t evdev) const
        {
            return m_state ? xkb_state_key_get_one_sym(m_state.get(), evdev + kXkbKeycodeOffset) : XKB_KEY_NoSymbol;
        }

    private:
        struct StateDeleter {
            void operator()(xkb_state* state) const { xkb_state_unref(state); }
        };
        std::unique_ptr<xkb_state, StateDeleter> m_state;
    };

    void Read(xkb_keymap* keymap)
    {
        const Hand plain(keymap, {});
        const Hand shift(keymap, {kEvdevLeftShift});
        const Hand altGr(keymap, {kEvdevRightAlt});
        const Hand altGrShift(keymap, {kEvdevRightAlt, kEvdevLeftShift});
        for (std::uint8_t usage : kTypingUsages) {
            const std::uint32_t evdev = EvdevCodeOfUsage(usage);
            for (const auto& [character, code] :
                 {std::pair{plain.Typed(evdev), usage},
                  std::pair{shift.Typed(evdev), static_cast<std::uint8_t>(usage | kShiftFlag)}}) {
                if (character == 0) continue;
                m_characterOf[code] = character;
                m_codeOf.emplace(character, code);  // the first key that types it keeps it
            }
            for (const Hand* hand : {&altGr, &altGrShift}) {
                if (const char32_t character = hand->Typed(evdev); character != 0) m_withAltGr.insert(character);
            }
        }
        ReadLabels(plain);
    }

    // A key is called what it types alone ("z", "ü"); a dead key by its key symbol's name
    // ("dead_circumflex"). A name another key has already taken, or a key that types nothing,
    // keeps the table's name.
    void ReadLabels(const Hand& plain)
    {
        std::unordered_set<std::string> taken;
        for (unsigned usage = 1; usage < 0x100; ++usage) {
            if (NamedByLayout(static_cast<std::uint8_t>(usage))) continue;
            if (auto key = UsageToKey(static_cast<std::uint8_t>(usage), KeyNameStyle::Combo)) taken.insert(key->name);
        }
        for (unsigned usage = 1; usage < 0x80; ++usage) {
            if (!NamedByLayout(static_cast<std::uint8_t>(usage))) continue;
            const std::uint32_t evdev = EvdevCodeOfUsage(static_cast<std::uint8_t>(usage));
            std::string label;
            if (const char32_t character = m_characterOf[usage]; character != 0 && character != U' ') {
                label = CharacterText(character);
            } else if (const xkb_keysym_t symbol = plain.Symbol(evdev); symbol != XKB_KEY_NoSymbol) {
                std::array<char, 64> name{};
                if (xkb_keysym_get_name(symbol, name.data(), name.size()) > 0) label = name.data();
            }
            if (label.empty() || taken.contains(AsciiLower(label))) continue;
            taken.insert(AsciiLower(label));
            m_labels[usage] = label;
        }
    }

    std::array<char32_t, 256> m_characterOf{};
    std::unordered_map<char32_t, std::uint8_t> m_codeOf;
    std::unordered_set<char32_t> m_withAltGr;
    std::array<std::string, 256> m_labels;
};

struct XkbContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct XkbKeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct RegistryDeleter {
    void operator()(rxkb_context* context) const { rxkb_context_unref(context); }
};

// The known layouts nearest to an unknown name, for the message that refuses it.
std::string NearestLayouts(const LayoutName& wanted)
{
    const std::vector<LayoutEntry> known = KnownLayouts();
    std::vector<std::pair<std::size_t, std::string>> nearest;
    const bool layoutKnown = std::any_of(known.begin(), known.end(),
                                         [&](const LayoutEntry& e) { return e.name.layout == wanted.layout; });
    for (const LayoutEntry& entry : known) {
        // An unknown variant of a known layout: that layout's variants; otherwise the layouts.
        if (layoutKnown ? entry.name.layout != wanted.layout : !entry.name.variant.empty()) continue;
        const std::string text = entry.name.Text();
        nearest.emplace_back(EditDistance(AsciiLower(wanted.Text()), AsciiLower(text)), text);
    }
    std::stable_sort(nearest.begin(), nearest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (nearest.size() > 4) nearest.resize(4);
    std::string text;
    for (std::size_t i = 0; i < nearest.size(); ++i)
        text += (i == 0 ? " (nearest: " : ", ") + nearest[i].second;
    return text.empty() ? text : text + ")";
}

}  // namespace

LoadedLayout CompileKeyboardLayout(const LayoutName& name)
{
    std::unique_ptr<xkb_context, XkbContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context) return {nullptr, "the keyboard layouts cannot be read (libxkbcommon failed to start)"};
    xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
    const xkb_rule_names names = {"evdev", "pc105", name.layout.c_str(), name.variant.c_str(), ""};
    std::unique_ptr<xkb_keymap, XkbKeymapDeleter> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        return {nullptr, "unknown keyboard layout \"" + name.Text() + "\", or its keymap does not compile" +
                             NearestLayouts(name)};
    }
    return {std::make_shared<XkbLayout>(name, keymap.get()), {}};
}

std::vector<LayoutEntry> KnownLayouts()
{
    std::unique_ptr<rxkb_context, RegistryDeleter> registry(rxkb_context_new(RXKB_CONTEXT_NO_FLAGS));
    if (!registry) return {};
    rxkb_context_set_log_level(registry.get(), RXKB_LOG_LEVEL_CRITICAL);
    if (!rxkb_context_parse_default_ruleset(registry.get())) return {};
    std::vector<LayoutEntry> layouts;
    for (rxkb_layout* layout = rxkb_layout_first(registry.get()); layout; layout = rxkb_layout_next(layout)) {
        const char* variant = rxkb_layout_get_variant(layout);
        const char* description = rxkb_layout_get_description(layout);
        layouts.push_back({LayoutName{rxkb_layout_get_name(layout), variant ? variant : ""},
                           description ? description : ""});
    }
    return layouts;
}

}  // namespace kelvora
