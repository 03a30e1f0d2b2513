// The key field's text rules: what ticking boxes and capturing keys make of the text.
#include <gtest/gtest.h>

#include "panel/PanelLogic.h"

namespace kelvora {
namespace {

// One row: a key field's text and whether it names a key besides the modifier and mouse words.
struct HasKeyNameCase {
    const char* text;
    bool expected;
};

// HasKeyName asks whether anything but combination words is in the text. "Ctrl+Alt" leaves
// nothing, "Ctrl+a" leaves "a". A lone "+" is no name, though "num +" with its own plus is one.
TEST(KeyFieldRules, HasKeyNameTellsKeyNamesFromCombinationWords)
{
    const HasKeyNameCase cases[] = {
        {"", false},        {"Ctrl", false},   {"Ctrl+Alt", false}, {"MouseLeft", false},
        {"Ctrl+a", true},   {"a", true},       {"Shift+MouseRight+f5", true},
        {"Windows+Shift+Alt+Ctrl+MouseRight", false},
        {"ctrl", true},  // words are compared case-sensitively
        {"num +", true}, {"+", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HasKeyName(c.text), c.expected) << '"' << c.text << '"';
}

// The field's text, the name of the key now pressed, and the text that must result.
struct KeyCase {
    const char* before;
    const char* key;
    const char* after;
};

// Names may hold a "+" themselves, so cutting at the last plus would not do: "Ctrl+num +" with "b"
// would become "Ctrl+num +b" instead of "Ctrl+b".
TEST(KeyFieldRules, ACapturedKeyReplacesTheOldKeyAndKeepsTheWords)
{
    const KeyCase cases[] = {
        {"", "a", "a"},
        {"a", "b", "b"},
        {"Ctrl", "a", "Ctrl+a"},
        {"Ctrl+Alt", "a", "Ctrl+Alt+a"},
        {"Ctrl+a", "f5", "Ctrl+f5"},
        {"Ctrl+f5", "b", "Ctrl+b"},
        {"MouseLeft", "a", "MouseLeft+a"},
        {"Shift+MouseLeft+f5", "b", "Shift+MouseLeft+b"},
        {"home", "enter", "enter"},
        {"Alt+page up", "esc", "Alt+esc"},
        {"Ctrl", "num +", "Ctrl+num +"},
        {"num +", "b", "b"},
        {"Ctrl+num +", "b", "Ctrl+b"},
        {"Alt+MouseLeft+num +", "num +", "Alt+MouseLeft+num +"},
        {"Ctrl+b", "num +", "Ctrl+num +"},
        {"Ctrl+", "b", "Ctrl++b"},  // a read-back's "Ctrl+" holds no key name
        {"Ctrl++b", "c", "Ctrl++c"},
    };
    for (const auto& c : cases) EXPECT_EQ(KeyFieldWithKey(c.before, c.key), c.after) << c.before << " + " << c.key;
}

enum class Box { Alt, Ctrl, Shift, Windows, MouseLeft, MouseRight };

// ticked is the state the box has after the click, not before it.
struct BoxCase {
    const char* before;
    Box box;
    bool ticked;
    const char* after;
};

// A mouse box passes the opposite word as well, because ticking one button has to take the other's
// word out. A modifier needs just its own word.
std::string Apply(const BoxCase& c)
{
    switch (c.box) {
    case Box::Alt: return KeyFieldWithModifier(c.before, "Alt", c.ticked);
    case Box::Ctrl: return KeyFieldWithModifier(c.before, "Ctrl", c.ticked);
    case Box::Shift: return KeyFieldWithModifier(c.before, "Shift", c.ticked);
    case Box::Windows: return KeyFieldWithModifier(c.before, "Windows", c.ticked);
    case Box::MouseLeft: return KeyFieldWithMouse(c.before, "MouseLeft", "MouseRight", c.ticked);
    case Box::MouseRight: return KeyFieldWithMouse(c.before, "MouseRight", "MouseLeft", c.ticked);
    }
    // Each Box value returns inside the switch; this gives the function a result on the path after
    // it.
    return {};
}

// A new word goes behind other words but in front of a key: "Ctrl" becomes "Ctrl+Alt", while "a"
// becomes "Shift+a" and then "Windows+Shift+a". Ticking a word that is already there changes
// nothing, and a mouse word is swapped where it stands.
TEST(KeyFieldRules, TickingAndUntickingBoxesRewritesTheWords)
{
    const BoxCase cases[] = {
        {"", Box::Ctrl, true, "Ctrl"},
        {"Ctrl", Box::Alt, true, "Ctrl+Alt"},
        {"Ctrl+Alt", Box::Ctrl, false, "Alt"},
        {"a", Box::Shift, true, "Shift+a"},
        {"Shift+a", Box::Windows, true, "Windows+Shift+a"},
        {"Windows+Shift+a", Box::Shift, false, "Windows+a"},
        {"Windows+a", Box::Windows, false, "a"},
        {"Ctrl+a", Box::Ctrl, true, "Ctrl+a"},
        {"", Box::MouseLeft, true, "MouseLeft"},
        {"MouseLeft", Box::MouseRight, true, "MouseRight"},
        {"Ctrl+MouseLeft", Box::MouseRight, true, "Ctrl+MouseRight"},
        {"MouseLeft+Ctrl", Box::MouseRight, true, "MouseRight+Ctrl"},
        {"Ctrl", Box::MouseLeft, true, "Ctrl+MouseLeft"},
        {"a", Box::MouseRight, true, "MouseRight+a"},
        {"MouseRight+a", Box::MouseRight, false, "a"},
        {"Alt+Ctrl+Shift", Box::Ctrl, false, "Alt+Shift"},
    };
    for (const auto& c : cases) EXPECT_EQ(Apply(c), c.after) << c.before << (c.ticked ? " tick" : " untick");
}

}  // namespace
}  // namespace kelvora
