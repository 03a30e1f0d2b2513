// The layouts other than "us", compiled by libxkbcommon from the system's XKB data.
#include <xkbcommon/xkbcommon.h>
#include <xkbcommon/xkbregistry.h>

#include <algorithm>
#include <array>
#include <unordered_set>

#include "keys/EditDistance.h"
#include "keys/EvdevCodes.h"
#include "keys/KeyboardLayout.h"
#include "keys/LayoutBackend.h"
#include "keys/LayoutTable.h"
#include "keys/TextCase.h"
#include "keys/Utf8.h"

namespace kelvora {

namespace {

std::string CharacterText(char32_t c) { return EncodeUtf8(std::u32string(1, c)); }

// Keys whose names come from the table for every layout, and those that type characters and
// are named by what they type: the letters, the digits and the punctuation of the main block, the
// key left of Z, and the JIS and ABNT2 keys beside the main block (Ro, Yen).
bool NamedByLayout(std::uint8_t usage)
{
    return (usage >= 0x04 && usage <= 0x27) || (usage >= 0x2D && usage <= 0x38 && usage != 0x32) ||
           usage == 0x64 || usage == 0x87 || usage == 0x89;
}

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

// The character a dead key stands for: what it types before a space.
struct DeadKeyCharacter {
    xkb_keysym_t symbol;
    char32_t character;
};
constexpr DeadKeyCharacter kDeadKeyCharacters[] = {
    {XKB_KEY_dead_grave, U'`'},          {XKB_KEY_dead_acute, U'\u00B4'},      {XKB_KEY_dead_circumflex, U'^'},
    {XKB_KEY_dead_tilde, U'~'},          {XKB_KEY_dead_macron, U'\u00AF'},     {XKB_KEY_dead_breve, U'\u02D8'},
    {XKB_KEY_dead_abovedot, U'\u02D9'},  {XKB_KEY_dead_diaeresis, U'\u00A8'},  {XKB_KEY_dead_abovering, U'\u02DA'},
    {XKB_KEY_dead_doubleacute, U'\u02DD'}, {XKB_KEY_dead_caron, U'\u02C7'},  {XKB_KEY_dead_cedilla, U'\u00B8'},
    {XKB_KEY_dead_ogonek, U'\u02DB'},
};

char32_t DeadKeyCharacterOf(xkb_keysym_t symbol)
{
    for (const DeadKeyCharacter& dead : kDeadKeyCharacters) {
        if (dead.symbol == symbol) return dead.character;
    }
    return 0;
}

// A key is called what it types alone ("z", "ü"); a dead key by its key symbol's name
// ("dead_circumflex"). A name another key has already taken, or a key that types nothing,
// keeps the table's name.
void ReadLabels(const Hand& plain, LayoutTable& table)
{
    std::unordered_set<std::string> taken;
    for (unsigned usage = 1; usage < 0x100; ++usage) {
        if (NamedByLayout(static_cast<std::uint8_t>(usage))) continue;
        if (auto key = UsageToKey(static_cast<std::uint8_t>(usage), KeyNameStyle::Combo)) taken.insert(key->name);
    }
    for (unsigned usage = 1; usage < 0x100; ++usage) {
        if (!NamedByLayout(static_cast<std::uint8_t>(usage))) continue;
        const std::uint32_t evdev = EvdevCodeOfUsage(static_cast<std::uint8_t>(usage));
        std::string label;
        if (const char32_t character = plain.Typed(evdev); character != 0 && character != U' ') {
            label = CharacterText(character);
        } else if (const xkb_keysym_t symbol = plain.Symbol(evdev); symbol != XKB_KEY_NoSymbol) {
            std::array<char, 64> name{};
            if (xkb_keysym_get_name(symbol, name.data(), name.size()) > 0) label = name.data();
        }
        if (label.empty() || taken.contains(AsciiLower(label))) continue;
        taken.insert(AsciiLower(label));
        table.labels[usage] = label;
    }
}

// What each code types, read once by pressing each key alone and with Shift (and with AltGr, to
// say why a character has no code) through xkbcommon's keyboard state.
LayoutTable ReadTable(LayoutName name, xkb_keymap* keymap)
{
    LayoutTable table;
    table.name = std::move(name);
    const Hand plain(keymap, {});
    const Hand shift(keymap, {kEvdevLeftShift});
    const Hand altGr(keymap, {kEvdevRightAlt});
    const Hand altGrShift(keymap, {kEvdevRightAlt, kEvdevLeftShift});
    for (std::uint8_t usage : TypingUsages()) {
        const std::uint32_t evdev = EvdevCodeOfUsage(usage);
        table.characterOf[usage] = plain.Typed(evdev);
        table.characterOf[usage | kShiftFlag] = shift.Typed(evdev);
        for (const Hand* hand : {&plain, &shift}) {
            if (const char32_t character = DeadKeyCharacterOf(hand->Symbol(evdev)); character != 0)
                table.deadKeys.push_back(character);
        }
        for (const Hand* hand : {&altGr, &altGrShift}) {
            if (const char32_t character = hand->Typed(evdev); character != 0) table.withAltGr.push_back(character);
        }
    }
    for (std::uint8_t usage : KeypadOperatorUsages()) table.characterOf[usage] = plain.Typed(EvdevCodeOfUsage(usage));
    for (std::uint8_t usage : BeyondStringUsages()) {
        for (const Hand* hand : {&plain, &shift}) {
            if (const char32_t character = hand->Typed(EvdevCodeOfUsage(usage)); character != 0)
                table.beyondStrings.push_back(character);
        }
    }
    ReadLabels(plain, table);
    std::sort(table.withAltGr.begin(), table.withAltGr.end());
    table.withAltGr.erase(std::unique(table.withAltGr.begin(), table.withAltGr.end()), table.withAltGr.end());
    std::sort(table.deadKeys.begin(), table.deadKeys.end());
    table.deadKeys.erase(std::unique(table.deadKeys.begin(), table.deadKeys.end()), table.deadKeys.end());
    std::sort(table.beyondStrings.begin(), table.beyondStrings.end());
    table.beyondStrings.erase(std::unique(table.beyondStrings.begin(), table.beyondStrings.end()),
                              table.beyondStrings.end());
    return table;
}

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

// Whether the registry lists the layout: XKB's symbols folder also holds files that are no
// layout (pc, inet, empty, level3), which compile all the same. Without a registry every name
// that compiles counts.
bool IsRegisteredLayout(const LayoutName& name)
{
    static const std::vector<LayoutEntry> known = KnownLayouts();
    return known.empty() || std::any_of(known.begin(), known.end(), [&](const LayoutEntry& e) { return e.name == name; });
}

}  // namespace

std::optional<LayoutTable> CompileLayoutTable(const LayoutName& name, std::string* error)
{
    if (!IsRegisteredLayout(name)) {
        *error = "unknown keyboard layout \"" + name.Text() + "\": the system's list of layouts has no such layout" +
                 NearestLayouts(name);
        return std::nullopt;
    }
    std::unique_ptr<xkb_context, XkbContextDeleter> context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!context) {
        *error = "the keyboard layouts cannot be read (libxkbcommon failed to start)";
        return std::nullopt;
    }
    xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
    const xkb_rule_names names = {"evdev", "pc105", name.layout.c_str(), name.variant.c_str(), ""};
    std::unique_ptr<xkb_keymap, XkbKeymapDeleter> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        *error = "unknown keyboard layout \"" + name.Text() + "\", or its keymap does not compile" + NearestLayouts(name);
        return std::nullopt;
    }
    return ReadTable(name, keymap.get());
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
