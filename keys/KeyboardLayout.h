#pragma once
// The keyboard layout of the computer a pedal types into.
//
// The foot switch stores key positions (HID usage ids); the computer it is plugged into turns
// them into characters with its own layout. A string is stored as one code byte per character:
// the usage id of the key that types it (below 0x80), plus kShiftFlag when it needs Shift, which
// is the only modifier the foot switch holds while typing. Which key that is, and what a key is
// called, depend on the layout.
//
// "us" is the foot switch's own table (keys/CharTable, keys/KeyCodeTable) and compiles nothing;
// every other layout comes from a backend (keys/LayoutBackend.h): on the desktop it is compiled
// by libxkbcommon from the system's XKB data and pressed key by key through xkbcommon's own
// keyboard state; a build without them knows "us" alone.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keys/KeyCodeTable.h"

namespace kelvora {

// A string code's flag for "with Shift"; the low seven bits are the key's usage id.
inline constexpr std::uint8_t kShiftFlag = 0x80;

// An XKB layout and optional variant, written "de" or "de(nodeadkeys)".
struct LayoutName {
    std::string layout;
    std::string variant;

    std::string Text() const { return variant.empty() ? layout : layout + "(" + variant + ")"; }
    bool operator==(const LayoutName&) const = default;
};

// Reads "de", "de(nodeadkeys)" or "de nodeadkeys"; nothing for any other form. Names are made
// of ASCII letters, digits, '_' and '-' (so no name reaches outside the XKB data's folders).
std::optional<LayoutName> ParseLayoutName(std::string_view text);

inline constexpr std::string_view kUsLayout = "us";

class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;

    const LayoutName& Name() const { return m_name; }

    // The code byte that types `character` with one key, alone or with Shift; 0 when no key does.
    virtual std::uint8_t CodeOf(char32_t character) const = 0;
    // The character a code byte types, or nothing when it types none (an empty position, a
    // key that types no printable character, a dead key).
    virtual std::optional<char32_t> CharacterOf(std::uint8_t code) const = 0;
    // Why `character` has no code, for messages ("which the de layout types only with AltGr");
    // empty when it has one.
    virtual std::string WhyNotTypeable(char32_t character) const = 0;

    // The name and virtual-key code of a usage id in a style, as keys/KeyCodeTable's UsageToKey,
    // with the keys that type characters named by what they type on this layout.
    virtual std::optional<UsageKey> KeyOfUsage(std::uint8_t usage, KeyNameStyle style) const = 0;
    // What the key of a usage is called on this layout when it is named by what it types ("<" for
    // the key left of Z on de, "\\" for the JIS Ro key), the keys the foot switch cannot store
    // included; nothing for a key named by the table alone.
    virtual std::optional<std::string> LabelOfUsage(std::uint8_t usage) const = 0;
    // The name the command line and configuration files give a usage: the combo-style name.
    std::optional<UsageKey> WordKeyOfUsage(std::uint8_t usage) const;
    // The virtual-key code of a key named as the read-back names it on this layout, in either
    // style and in any case, every script's ("F5", "f5", "num 1", "Page Up", "Ü", "Ф"). Only names whose code
    // writes that same key back count.
    std::optional<std::uint8_t> VirtualKeyOfName(std::string_view name) const;
    // Every name VirtualKeyOfName takes, in the combo style, in usage order.
    std::vector<std::string> KeyNames() const;

protected:
    explicit KeyboardLayout(LayoutName name) : m_name(std::move(name)) {}

private:
    LayoutName m_name;
};

// The foot switch's own table: the US layout, compiling nothing.
const KeyboardLayout& UsLayout();

struct LoadedLayout {
    std::shared_ptr<const KeyboardLayout> layout;  // null on failure
    std::string error;  // what was wrong: a name that is not one, an unknown layout (with the
                        // nearest known ones), a keymap that does not compile
};

// The layout of that name: UsLayout() for "us", otherwise compiled once per process and kept
// (or refused by a backend that knows no such layout).
LoadedLayout LoadKeyboardLayout(std::string_view name);
// Compiles the layout through the backend even for "us" (libxkbcommon: to hold the table
// against xkbcommon).
LoadedLayout CompileKeyboardLayout(const LayoutName& name);

struct LayoutEntry {
    LayoutName name;
    std::string description;  // "German (no dead keys)"
};
// Every layout and variant of the system's XKB registry, in its order; empty when there is none.
// A build without XKB data knows "us" alone.
std::vector<LayoutEntry> KnownLayouts();

// The entry of `entries` a user's text names, as a search of the layout list finds it, case
// folded: by its name ("de(nodeadkeys)") or its description ("German"); else the first whose
// name or a word of whose description starts with the text ("fren", "Dvo"); else the first whose
// description holds it. Nothing when none does.
std::optional<std::size_t> FindLayoutEntry(const std::vector<LayoutEntry>& entries, std::string_view text);

}  // namespace kelvora
