// The layout model held against libxkbcommon itself: every character the model says a layout
// types is typed back by pressing its code's key (and Shift) through a keyboard state of the
// test's own, compiled from the same XKB data. "us" is the foot switch's table, byte for byte.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>

#include "keys/CharTable.h"
#include "keys/EvdevCodes.h"
#include "keys/KeyboardLayout.h"
#include "keys/KeyPositions.h"
#include "keys/Utf8.h"

namespace kelvora {
namespace {

// A keyboard of the test's own for one layout: presses a position, with Shift when asked.
class XkbKeyboard {
public:
    explicit XkbKeyboard(const LayoutName& name)
        : m_context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), xkb_context_unref),
          m_keymap(nullptr, xkb_keymap_unref)
    {
        const xkb_rule_names names = {"evdev", "pc105", name.layout.c_str(), name.variant.c_str(), ""};
        m_keymap.reset(xkb_keymap_new_from_names(m_context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
    }

    bool Compiled() const { return m_keymap != nullptr; }

    char32_t Type(std::uint8_t code) const
    {
        std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(m_keymap.get()), xkb_state_unref);
        const xkb_keycode_t shift = 42 + 8;  // KEY_LEFTSHIFT
        if (code & 0x80) xkb_state_update_key(state.get(), shift, XKB_KEY_DOWN);
        return xkb_state_key_get_utf32(state.get(), EvdevCodeOfUsage(code & 0x7F) + 8);
    }

private:
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> m_context;
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> m_keymap;
};

std::string Text(char32_t c) { return EncodeUtf8(std::u32string(1, c)); }

const char* const kLayouts[] = {
    "us", "gb", "de", "de(nodeadkeys)", "fr", "be", "ch", "ch(fr)", "es", "it", "pt", "br",
    "se", "no", "dk", "pl", "cz", "tr", "ru", "gr", "us(intl)",
};

TEST(KeyboardLayout, EveryCharacterTheModelTypesComesBackThroughXkbcommonsOwnState)
{
    for (const char* text : kLayouts) {
        SCOPED_TRACE(text);
        const LoadedLayout loaded = CompileKeyboardLayout(*ParseLayoutName(text));
        ASSERT_TRUE(loaded.layout) << loaded.error;
        const XkbKeyboard keyboard(loaded.layout->Name());
        ASSERT_TRUE(keyboard.Compiled());
        int typed = 0;
        for (unsigned code = 1; code < 0x100; ++code) {
            const std::optional<char32_t> character = loaded.layout->CharacterOf(static_cast<std::uint8_t>(code));
            if (!character) continue;
            ++typed;
            EXPECT_EQ(keyboard.Type(static_cast<std::uint8_t>(code)), *character) << "code " << code;
            const std::uint8_t encoded = loaded.layout->CodeOf(*character);
            EXPECT_EQ(keyboard.Type(encoded), *character) << "character " << Text(*character);
            EXPECT_EQ(loaded.layout->WhyNotTypeable(*character), "");
        }
        // Letters, digits and punctuation, alone and with Shift: far more than a handful.
        EXPECT_GE(typed, 80);
    }
}

struct CharacterCase {
    const char* layout;
    char32_t character;
    std::uint8_t code;  // 0: refused
    const char* why = "";  // a part of the refusal's reason
};

TEST(KeyboardLayout, TypesTheLayoutsOwnCharactersAndRefusesWhatNeedsMoreThanShift)
{
    const CharacterCase cases[] = {
        {"de", U'y', 0x1D}, {"de", U'z', 0x1C}, {"de", U'Z', 0x9C}, {"de", U'ä', 0x34},
        {"de", U'ö', 0x33}, {"de", U'ü', 0x2F}, {"de", U'ß', 0x2D}, {"de", U'"', 0x9F},
        {"de", U'<', 0x64}, {"de", U' ', 0x2C},
        {"de", U'@', 0, "only with AltGr"}, {"de", U'€', 0, "only with AltGr"},
        {"de", U'é', 0, "on no key"},
        // Dead keys, alone and with Shift, have a reason of their own.
        {"de", U'^', 0, "a dead key on the de layout"}, {"de", U'´', 0, "a dead key on the de layout"},
        {"de", U'`', 0, "a dead key on the de layout"}, {"fr", U'¨', 0, "a dead key on the fr layout"},
        {"de(nodeadkeys)", U'^', 0x35},
        {"fr", U'a', 0x14}, {"fr", U'q', 0x04}, {"fr", U'2', 0x9F}, {"fr", U'é', 0x1F},
        {"fr", U'è', 0x24}, {"fr", U'à', 0x27}, {"fr", U'ç', 0x26}, {"fr", U'ù', 0x34},
        {"fr", U'@', 0, "only with AltGr"},
        {"es", U'ñ', 0x33}, {"ru", U'ф', 0x04}, {"ru", U'Ф', 0x84},
        {"gb", U'@', 0xB4}, {"gb", U'"', 0x9F},
        {"us", U'\t', 0, "control character"}, {"de", U'\n', 0, "control character"},
        // The keypad's operators where the main block has no key for the character alone or with
        // Shift; the main block's key where it has one.
        {"hu", U'*', 0x55}, {"lt", U'*', 0x55}, {"lt", U'+', 0x57}, {"br", U'/', 0x54},
        {"us", U'*', 0xA5}, {"de", U'/', 0xA4}, {"de", U'+', 0x30},
        // Characters only the JIS and ABNT2 keys beside the main block type.
        {"jp", U'_', 0, "a key whose code a string cannot hold"},
        {"br", U'?', 0, "a key whose code a string cannot hold"},
    };
    for (const CharacterCase& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + Text(c.character));
        const LoadedLayout loaded = LoadKeyboardLayout(c.layout);
        ASSERT_TRUE(loaded.layout) << loaded.error;
        EXPECT_EQ(loaded.layout->CodeOf(c.character), c.code);
        EXPECT_NE(loaded.layout->WhyNotTypeable(c.character).find(c.why), std::string::npos)
            << loaded.layout->WhyNotTypeable(c.character);
    }
}

// A search of the layout list: a whole name or description first, then the start of a name or
// of a description's word, then a part of a description; case folded in any script.
TEST(KeyboardLayout, TheLayoutListIsSearchedByNameAndDescription)
{
    const std::vector<LayoutEntry> entries = {
        {{"at", ""}, "German (Austria)"},
        {{"de", ""}, "German"},
        {{"de", "nodeadkeys"}, "German (no dead keys)"},
        {{"fr", ""}, "French"},
        {{"ru", ""}, "Русский"},
        {{"us", "dvorak"}, "English (Dvorak)"},
    };
    struct Case {
        const char* typed;
        std::optional<std::size_t> found;
    };
    const Case cases[] = {
        {"de", 1},                     // a whole name before a name that starts with it
        {"DE(NODEADKEYS)", 2},
        {"German", 1},                 // a whole description before one that starts with it
        {"fren", 3},
        {"dvo", 5},                    // a word of the description
        {"dead", 2},
        {"РУС", 4},
        {"ustria", 0},                 // a part of a description
        {"xx", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(FindLayoutEntry(entries, c.typed), c.found);
    }
}

TEST(KeyboardLayout, UsThroughXkbcommonIsTheFootSwitchsTable)
{
    const LoadedLayout compiled = CompileKeyboardLayout({"us", ""});
    ASSERT_TRUE(compiled.layout) << compiled.error;
    const KeyboardLayout& table = *LoadKeyboardLayout("us").layout;
    EXPECT_EQ(&table, &UsLayout()) << "us compiles nothing";
    for (char32_t c = 0x20; c <= 0x7E; ++c) {
        EXPECT_EQ(compiled.layout->CodeOf(c), CharToUsage(c)) << Text(c);
        EXPECT_EQ(table.CodeOf(c), CharToUsage(c)) << Text(c);
    }
    for (unsigned usage = 0; usage < 0x100; ++usage) {
        for (KeyNameStyle style : {KeyNameStyle::KeyRecord, KeyNameStyle::Combo}) {
            EXPECT_EQ(compiled.layout->KeyOfUsage(static_cast<std::uint8_t>(usage), style),
                      UsageToKey(static_cast<std::uint8_t>(usage), style))
                << "usage " << usage;
        }
    }
    EXPECT_EQ(compiled.layout->KeyNames(), UsLayout().KeyNames());
}

struct KeyNameCase {
    const char* layout;
    const char* name;
    std::uint8_t virtualKey;  // the US key code of the position: 0 for no key
};

TEST(KeyboardLayout, NamesKeysByWhatTheyTypeAndKeepsTheNamesThatDoNotDependOnIt)
{
    const KeyNameCase cases[] = {
        {"de", "z", 'Y'}, {"de", "Z", 'Y'}, {"de", "y", 'Z'}, {"de", "ü", 219}, {"de", "ö", 186},
        {"de", "ß", 189}, {"de", "dead_circumflex", 192}, {"de", "f5", 116}, {"de", "page up", 33},
        {"de", "num +", 107}, {"de", "enter", 13}, {"de", "application", 93},
        {"fr", "a", 'Q'}, {"fr", "q", 'A'}, {"fr", "m", 186}, {"fr", ",", 'M'},
        {"us", "z", 'Z'}, {"us", ";", 186},
        {"ru", "ф", 'A'}, {"ru", "a", 0},
    };
    for (const KeyNameCase& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.name);
        const LoadedLayout loaded = LoadKeyboardLayout(c.layout);
        ASSERT_TRUE(loaded.layout) << loaded.error;
        EXPECT_EQ(loaded.layout->VirtualKeyOfName(c.name).value_or(0), c.virtualKey);
    }
    const KeyboardLayout& de = *LoadKeyboardLayout("de").layout;
    EXPECT_EQ(de.KeyOfUsage(0x1C, KeyNameStyle::KeyRecord)->name, "z");
    EXPECT_EQ(de.KeyOfUsage(0x3E, KeyNameStyle::KeyRecord)->name, "F5");
    EXPECT_EQ(de.KeyOfUsage(0x3E, KeyNameStyle::Combo)->name, "f5");
}

// The keys a US keyboard lacks, pressed at their position on the layouts that have them: named by
// what they type there, stored as their own usage, and found again by that name (so `show` then
// `set` writes the same byte); the keys beyond the foot switch's keyboard are named and store
// nothing.
TEST(KeyboardLayout, NamesTheKeysBeyondTheUsTableByWhatTheyType)
{
    struct Case {
        const char* layout;
        std::uint32_t evdev;
        const char* name;
        std::uint8_t usage;  // 0: the foot switch cannot store it
    };
    const Case cases[] = {
        {"de", 86, "<", 0x64},  {"fr", 86, "<", 0x64},  {"gb", 86, "\\", 0x64}, {"br", 86, "\\", 0x64},
        {"us", 86, "<", 0x64},  {"de", 127, "application", 0x65}, {"de", 96, "num enter", 0x58},
        {"jp", 89, "\\", 0},   {"jp", 124, "yen", 0},  {"br", 89, "/", 0},  {"br", 121, "num ,", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " evdev " + std::to_string(c.evdev));
        const LoadedLayout loaded = LoadKeyboardLayout(c.layout);
        ASSERT_TRUE(loaded.layout) << loaded.error;
        const std::optional<ScanPosition> position = ScanPositionOfEvdev(c.evdev);
        ASSERT_TRUE(position.has_value());
        const CapturedKey key = KeyAtPosition(*position, false, *loaded.layout);
        EXPECT_EQ(key.name, c.name);
        EXPECT_EQ(VirtualKeyToUsage(static_cast<unsigned>(key.virtualKey)), c.usage);
        if (c.usage == 0) continue;
        EXPECT_EQ(loaded.layout->VirtualKeyOfName(c.name).value_or(0), key.virtualKey);
        const std::optional<UsageKey> readBack = loaded.layout->KeyOfUsage(c.usage, KeyNameStyle::Combo);
        ASSERT_TRUE(readBack.has_value());
        EXPECT_EQ(readBack->name, c.name);
        EXPECT_EQ(readBack->virtualKey, key.virtualKey);
    }
}

struct BadLayoutCase {
    const char* name;
    const char* says;
};

TEST(KeyboardLayout, RefusesUnknownLayoutsNamingTheNearestAndNamesThatAreNotNames)
{
    const BadLayoutCase cases[] = {
        {"dee", "nearest: ee, de"},
        {"de(nodeadkey)", "nearest: de(nodeadkeys)"},
        {"../../etc/passwd", "is not a keyboard layout's name"},
        {"de(", "is not a keyboard layout's name"},
        {"", "is not a keyboard layout's name"},
        // XKB files that compile but are no layout of the registry's list.
        {"pc", "the system's list of layouts has no such layout"},
        {"inet", "the system's list of layouts has no such layout"},
        {"empty", "the system's list of layouts has no such layout"},
        {"level3(ralt_switch)", "the system's list of layouts has no such layout"},
    };
    for (const BadLayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedLayout loaded = LoadKeyboardLayout(c.name);
        EXPECT_FALSE(loaded.layout);
        EXPECT_NE(loaded.error.find(c.says), std::string::npos) << loaded.error;
    }
}

TEST(KeyboardLayout, ReadsNamesWithAndWithoutVariants)
{
    EXPECT_EQ(ParseLayoutName("de"), (LayoutName{"de", ""}));
    EXPECT_EQ(ParseLayoutName("de(nodeadkeys)"), (LayoutName{"de", "nodeadkeys"}));
    EXPECT_EQ(ParseLayoutName("ch fr"), (LayoutName{"ch", "fr"}));
    EXPECT_EQ(ParseLayoutName("ch(fr)")->Text(), "ch(fr)");
    EXPECT_FALSE(ParseLayoutName("de(x)y"));
}

TEST(KeyboardLayout, TheRegistryListsLayoutsWithTheirDescriptions)
{
    const std::vector<LayoutEntry> known = KnownLayouts();
    const auto german = std::find_if(known.begin(), known.end(), [](const LayoutEntry& e) {
        return e.name == LayoutName{"de", "nodeadkeys"};
    });
    ASSERT_NE(german, known.end());
    EXPECT_EQ(german->description, "German (no dead keys)");
}

}  // namespace
}  // namespace kelvora
