#pragma once
// The panel used with the keyboard alone, as one scenario for every display server: the keys to
// press, in order, and what the foot switch must hold afterwards. The keys are named as X11 and
// xkbcommon name keysyms, "+" joining a chord ("ctrl+a", "shift+Tab"), so that xdotool, a Wayland
// virtual keyboard and Qt Test can all send them. Every chord ends with a key that is no modifier.
//
// The panel opens on the emulated foot switch (nothing stored; the scripted file dialogs answer
// the export and the import with one file) with the focus on LEFT's KeyBoard/Mouse box.
#include <array>
#include <cstdint>
#include <vector>

#include "footswitch/Commands.h"

namespace kelvora::test {

struct KeyboardStep {
    const char* keys;  // blank-separated chords
    const char* does;  // for failure messages
};

// Tab and Shift+Tab through the whole panel once, with LEFT and RIGHT in keyboard/mouse mode and
// MIDDLE in string mode: 33 controls take the focus.
#define KELVORA_TABS_ROUND "Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab " \
                           "Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab"
#define KELVORA_BACKTABS_ROUND "shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab " \
    "shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab "       \
    "shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab "       \
    "shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab"

inline constexpr KeyboardStep kKeyboardOnlySteps[] = {
    {"shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab", "back from LEFT's mode box to the pedal quantity list"},
    {"space Up Return", "open the list and choose one pedal"},
    {"space Down Return", "open the list and choose three pedals again"},
    {"alt+l space", "LEFT's frame by its access key; tick KeyBoard/Mouse (the focus goes to the key field)"},
    {"Return ctrl+a", "start capture on LEFT's key field; Ctrl and a: Ctrl+a"},
    {"alt+m Tab Tab space", "MIDDLE's frame; on to its String box and tick it (the focus goes to the string field)"},
    {"a b c", "type abc"},
    {"alt+r space", "RIGHT's frame; tick KeyBoard/Mouse"},
    {"Tab space", "tick RIGHT's Alt"},
    {"Tab Tab Tab Tab space", "tick RIGHT's MouseLeft"},
    {KELVORA_TABS_ROUND, "Tab once round the whole panel"},
    {KELVORA_BACKTABS_ROUND, "and Shift+Tab back"},
    {"alt+o", "OK writes the three pedals"},
    {"Menu Down Return", "the context menu from OK; Export…"},
    {"alt+a", "ReSetAll empties the panel"},
    {"alt+e", "Return reads back what the foot switch holds"},
    {"alt+m Tab space", "ReSet MIDDLE"},
    {"shift+F10 Down Down Return", "the context menu by Shift+F10; Import… the exported file"},
    {"alt+h Escape", "Help opens the help box; Escape ends it"},
    {"alt+o", "OK writes the three pedals again"},
    {"ctrl+q", "close the panel"},
};

#undef KELVORA_TABS_ROUND
#undef KELVORA_BACKTABS_ROUND

// What the foot switch holds after the scenario, and also after its first OK: LEFT Ctrl+a, MIDDLE
// the string "abc", RIGHT Alt with a left click.
inline const StoredRecords& KeyboardOnlyRecords()
{
    static const StoredRecords records = {{
        {0x08, 0x03, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00},  // combo: Ctrl, usage 0x04
        {0x05, 0x04, 0x04, 0x05, 0x06},                    // string of 3: a b c
        {0x08, 0x03, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00},  // combo: Alt, no key, left button
    }};
    return records;
}

// How many times the scenario presses OK.
inline constexpr int kKeyboardOnlyCommits = 2;

}  // namespace kelvora::test
