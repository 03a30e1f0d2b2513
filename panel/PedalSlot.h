#pragma once
// The three pedals and the controls each one owns on the panel.
#include <array>
#include <cstdint>
#include <string_view>

#include "panel/ControlIds.h"
#include "protocol/Pedal.h"

namespace kelvora {

struct PedalSlot {
    Pedal pedal;
    std::string_view word;  // "left", "middle", "right": used in status texts
    std::uint8_t number;    // the device's pedal number: 1, 2, 3
    ControlId keyMouse, key, vk;
    ControlId alt, ctrl, shift, win;
    ControlId mouseLeft, mouseRight;
    ControlId singlePress, longPress;
    ControlId reset, stringMode, string;

    // A pedal's controls by what they are for. Each handler that clears, enables or disables a
    // pedal's controls works on these groups, so a control added to a pedal is added here once.

    // The modifier and mouse boxes: with the captured key, a key/mouse action.
    constexpr std::array<ControlId, 6> ComboBoxes() const { return {alt, ctrl, shift, win, mouseLeft, mouseRight}; }
    // The eight action boxes in the order the handlers visit them: the combination, then the press.
    constexpr std::array<ControlId, 8> ActionBoxes() const
    {
        return {alt, ctrl, shift, win, mouseLeft, mouseRight, singlePress, longPress};
    }
    // The key group: while one of these has the focus, a key pressed is this pedal's key.
    constexpr std::array<ControlId, 8> KeyGroup() const
    {
        return {key, keyMouse, alt, ctrl, shift, win, mouseLeft, mouseRight};
    }
    // The string group: a key pressed while one of these has the focus is string entry, and
    // empties the pedal's key settings.
    constexpr std::array<ControlId, 2> StringGroup() const { return {stringMode, string}; }
    // The texts that hold the pedal's setting: the key field, the hidden key label and the string.
    constexpr std::array<ControlId, 3> SettingTexts() const { return {key, vk, string}; }
    // The controls the user sets a pedal with, the mode boxes included; not ReSet, which always
    // works, nor the hidden key label.
    constexpr std::array<ControlId, 12> SettingControls() const
    {
        return {keyMouse,   key,         alt,       ctrl,       shift,      win,
                mouseLeft,  mouseRight,  singlePress, longPress, stringMode, string};
    }
};

inline constexpr std::array<PedalSlot, kPedalCount> kPedalSlots = {{
    {Pedal::Left, PedalWord(Pedal::Left), PedalNumber(Pedal::Left), IDC_KEYMOUSE_L, IDC_KEY_L,
     IDC_VK_L, IDC_ALT_L, IDC_CTRL_L, IDC_SHIFT_L, IDC_WIN_L, IDC_MOUSELEFT_L, IDC_MOUSERIGHT_L,
     IDC_SINGLE_L, IDC_LONG_L, IDC_RESET_L, IDC_STRINGMODE_L, IDC_STRING_L},
    {Pedal::Middle, PedalWord(Pedal::Middle), PedalNumber(Pedal::Middle), IDC_KEYMOUSE_M, IDC_KEY_M,
     IDC_VK_M, IDC_ALT_M, IDC_CTRL_M, IDC_SHIFT_M, IDC_WIN_M, IDC_MOUSELEFT_M, IDC_MOUSERIGHT_M,
     IDC_SINGLE_M, IDC_LONG_M, IDC_RESET_M, IDC_STRINGMODE_M, IDC_STRING_M},
    {Pedal::Right, PedalWord(Pedal::Right), PedalNumber(Pedal::Right), IDC_KEYMOUSE_R, IDC_KEY_R,
     IDC_VK_R, IDC_ALT_R, IDC_CTRL_R, IDC_SHIFT_R, IDC_WIN_R, IDC_MOUSELEFT_R, IDC_MOUSERIGHT_R,
     IDC_SINGLE_R, IDC_LONG_R, IDC_RESET_R, IDC_STRINGMODE_R, IDC_STRING_R},
}};

constexpr const PedalSlot& SlotOf(Pedal pedal) { return kPedalSlots[static_cast<int>(pedal)]; }

}  // namespace kelvora
