/*
 * Carries out the panel's rules: switching a pedal between key/mouse and string mode, composing
 * the key field's text, storing captured keys and applying the pedal quantity. It keeps no state
 * of its own; the controls reached through PanelControls are the state, and a pedal's key field
 * (the shown name) and vk text (the code) have to change together. A handler runs after the user's
 * click has changed its box, reads the new state and adjusts the rest. Changes made here fire no
 * handlers, so each function must do its own follow-up work.
 */
#include "panel/PanelLogic.h"

#include <algorithm>
#include <array>

#include "keys/KeyCodeTable.h"
#include "keys/Utf8.h"
#include "protocol/Configuration.h"
#include "protocol/Records.h"

namespace kelvora {

namespace {

// These words are searched for with their capitals. Captured key names are lower-cased before they
// enter the field, so no part of one can be taken for a combination word.
constexpr std::string_view kShift = "Shift";
constexpr std::string_view kAlt = "Alt";
constexpr std::string_view kCtrl = "Ctrl";
constexpr std::string_view kWindows = "Windows";
constexpr std::string_view kMouseLeft = "MouseLeft";
constexpr std::string_view kMouseRight = "MouseRight";

// The order in which the combination words are stripped from a key field text.
constexpr std::array<std::string_view, 7> kStrippedWords = {kShift,     kAlt,        kCtrl, kWindows,
                                                            kMouseLeft, kMouseRight, "+"};

// Replaces every occurrence of `from`, scanning left to right without overlaps.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    // An empty pattern would be found at the same position again and again, and the loop below
    // would never end.
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t pos = 0;
    while (true) {
        std::size_t found = text.find(from, pos);
        if (found == std::string_view::npos) break;
        out.append(text.substr(pos, found - pos));
        out.append(to);
        // Continues behind the match in the original text, so the inserted text is never searched
        // itself.
        pos = found + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::string StripCombinationWords(std::string_view text)
{
    // Words may stand anywhere and in any order: "Shift+Alt+a" becomes "++a", and the last entry,
    // "+", then leaves "a".
    std::string rest(text);
    for (std::string_view word : kStrippedWords) rest = ReplaceAll(rest, word, "");
    return rest;
}

// The key name in a key field text as it was captured: what follows the combination words and
// the "+" after each. A name that holds a "+" itself ("num +") stays whole.
std::string_view KeyNameAsItStands(std::string_view text)
{
    // Looks again from the start of the list after each removal, because the words can come in any
    // order. "Ctrl+Shift+num +" loses "Ctrl", "+", "Shift" and "+", and stops at "num +", which
    // begins with none of them.
    const auto leadingWord = [&text] {
        return std::find_if(kStrippedWords.begin(), kStrippedWords.end(),
                            [&text](std::string_view word) { return text.starts_with(word); });
    };
    for (auto word = leadingWord(); word != kStrippedWords.end(); word = leadingWord())
        text.remove_prefix(word->size());
    // The result is a view into the caller's text and is valid only as long as that text.
    return text;
}

std::string Joined(std::string_view a, std::string_view b)
{
    std::string out(a);
    out += '+';
    out += b;
    return out;
}

// Takes a word out together with one "+" next to it.
std::string WithoutWord(std::string_view text, std::string_view word)
{
    // The order matters: the bare word comes last, since removing it first would leave its "+"
    // behind. Taking Alt out of "Ctrl+Alt+a" uses "+Alt" and gives "Ctrl+a"; out of "Alt+a" it
    // uses "Alt+" and gives "a".
    std::string out = ReplaceAll(text, Joined("", word), "");
    out = ReplaceAll(out, Joined(word, ""), "");
    return ReplaceAll(out, word, "");
}

std::string StringStatus(const PedalSlot& slot)
{
    return "Please input letters to set " + std::string(slot.word) + " key (NO SPACE).";
}

void EnableKeyControls(PanelControls& panel, const PedalSlot& slot)
{
    panel.Enable(slot.key, true);
    for (ControlId box : slot.ActionBoxes()) panel.Enable(box, true);
}

void ClearAndDisableKeyControls(PanelControls& panel, const PedalSlot& slot)
{
    // The name and the code are emptied together, so no code stays behind an empty field.
    panel.SetText(slot.key, "");
    panel.SetText(slot.vk, "");
    panel.Enable(slot.key, false);
    for (ControlId box : slot.ActionBoxes()) {
        panel.SetChecked(box, false);
        panel.Enable(box, false);
    }
}

// The pedal in string mode: the key controls emptied and disabled, the string field enabled.
void EnterStringMode(PanelControls& panel, const PedalSlot& slot)
{
    // Does not tick the String box: OnStringMode arrives with it ticked, and OnKeyMouseMode ticks
    // it beforehand. The string field is enabled before it is given the focus, which a disabled
    // control cannot take.
    ClearAndDisableKeyControls(panel, slot);
    panel.Enable(slot.string, true);
    panel.SetChecked(slot.keyMouse, false);
    panel.SetFocus(slot.string);
    panel.SetText(IDC_STATUS, StringStatus(slot));
}

// The pedal in key/mouse mode: the key controls enabled as they stand, the string field emptied
// and disabled.
void EnterKeyMouseMode(PanelControls& panel, const PedalSlot& slot)
{
    // Needed when the mode is reached by unticking String, where this box is still clear.
    panel.SetChecked(slot.keyMouse, true);
    EnableKeyControls(panel, slot);
    panel.SetText(slot.string, "");
    panel.Enable(slot.string, false);
    panel.SetChecked(slot.stringMode, false);
    panel.SetFocus(slot.key);
    panel.SetText(IDC_STATUS, KeyMouseStatus(slot));
}

// The box is a pointer to member, so one table serves all pedals; the slot is supplied at the
// point of use.
struct ModifierKey {
    int virtualKey;
    ControlId PedalSlot::*box;
};

constexpr int kVkEnter = 13;
constexpr int kVkEscape = 27;
constexpr int kVkSpace = 32;
constexpr int kVkAlt = 18;
// Codes 91 and 92 share one box, so pressing one Windows key ticks it and pressing the other
// clears it again.
constexpr std::array<ModifierKey, 5> kModifierKeys = {{
    {16, &PedalSlot::shift},
    {17, &PedalSlot::ctrl},
    {kVkAlt, &PedalSlot::alt},
    {91, &PedalSlot::win},
    {92, &PedalSlot::win},
}};

constexpr std::size_t kMaxKeyNameLength = 31;

// IDC_NONE, the answer when nothing has the focus, belongs to no group whatever the array holds.
template <std::size_t N>
bool InGroup(const std::array<ControlId, N>& group, ControlId focus)
{
    return focus != IDC_NONE && std::find(group.begin(), group.end(), focus) != group.end();
}

std::string LowerCasedName(std::string_view name)
{
    // A shorter name stays whole, since substr stops at the end. Only the letters A to Z change
    // below; the bytes of other UTF-8 characters are left as they are. RenameKeysForLayout uses
    // the same function to recognise captured names.
    std::string out(name.substr(0, kMaxKeyNameLength));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The word each modifier and mouse box puts into the key field.
struct BoxWord {
    ControlId PedalSlot::*box;
    std::string_view word;
};

// Each word here must also be in kStrippedWords; otherwise HasKeyName would take it for a key
// name.
constexpr std::array<BoxWord, 6> kBoxWords = {{
    {&PedalSlot::alt, kAlt},
    {&PedalSlot::ctrl, kCtrl},
    {&PedalSlot::shift, kShift},
    {&PedalSlot::win, kWindows},
    {&PedalSlot::mouseLeft, kMouseLeft},
    {&PedalSlot::mouseRight, kMouseRight},
}};

std::string_view WordOf(const PedalSlot& slot, ControlId box)
{
    for (const BoxWord& entry : kBoxWords) {
        if (slot.*entry.box == box) return entry.word;
    }
    // Empty for a control that is none of this slot's six boxes, so callers must pass a box of the
    // same pedal.
    return {};
}

}  // namespace

const PedalSlot* FocusedPedal(const PanelControls& panel) { return KeyGroupOf(panel.FocusedControl()); }

// The result points into kPedalSlots, so two results can be compared by address. The panel does so
// to see whether the focus is still in the capturing pedal's group.
const PedalSlot* KeyGroupOf(ControlId control)
{
    for (const PedalSlot& slot : kPedalSlots) {
        if (InGroup(slot.KeyGroup(), control)) return &slot;
    }
    return nullptr;
}

// Uses the table CaptureKey uses, so the panel keeps a one-key capture open for exactly the keys
// that CaptureKey treats as modifiers.
bool IsModifierKey(int virtualKey)
{
    return std::any_of(kModifierKeys.begin(), kModifierKeys.end(),
                       [virtualKey](const ModifierKey& m) { return m.virtualKey == virtualKey; });
}

std::string KeyMouseStatus(const PedalSlot& slot)
{
    return "Press your PC keyboard to set " + std::string(slot.word) + " key.";
}

// Empties the settings but, unlike ClearAndDisableKeyControls, leaves the controls enabled or
// disabled as they are.
void ClearKeySettings(PanelControls& panel, const PedalSlot& slot)
{
    panel.SetText(slot.vk, "");
    panel.SetText(slot.key, "");
    for (ControlId box : slot.ComboBoxes()) panel.SetChecked(box, false);
}

// ---------------------------------------------------------------- key field text rules

bool HasKeyName(std::string_view keyFieldText)
{
    return !StripCombinationWords(keyFieldText).empty();
}

std::string KeyFieldWithModifier(std::string_view text, std::string_view word, bool ticked)
{
    // Ticking keeps the key name last, which KeyFieldWithKey and RenameKeysForLayout rely on. Ctrl
    // on "Alt" gives "Alt+Ctrl", but Ctrl on "a" gives "Ctrl+a". A word that is already there is
    // not added twice.
    if (!ticked) return WithoutWord(text, word);
    if (text.empty()) return std::string(word);
    if (text.find(word) != std::string_view::npos) return std::string(text);
    if (!HasKeyName(text)) return Joined(text, word);
    return Joined(word, text);
}

std::string KeyFieldWithMouse(std::string_view text, std::string_view word,
                              std::string_view partnerWord, bool ticked)
{
    // The field holds one mouse word at a time, so the partner's is replaced where it stands.
    // Ticking MouseRight turns "Ctrl+MouseLeft" into "Ctrl+MouseRight" and "MouseLeft+a" into
    // "MouseRight+a". Without a partner word the rules are those for modifiers.
    if (!ticked) return WithoutWord(text, word);
    if (text.empty() || text == partnerWord) return std::string(word);
    const std::string plusPartner = Joined("", partnerWord);
    if (text.find(plusPartner) != std::string_view::npos)
        return ReplaceAll(text, plusPartner, Joined("", word));
    if (text.find(partnerWord) != std::string_view::npos) return ReplaceAll(text, partnerWord, word);
    if (!HasKeyName(text)) return Joined(text, word);
    return Joined(word, text);
}

std::string KeyFieldWithKey(std::string_view text, std::string_view keyName)
{
    // Replaces the key name and keeps the combination words: "b" turns "Ctrl" into "Ctrl+b", "a"
    // into "b", and "Ctrl+enter" into "Ctrl+b".
    if (text.empty()) return std::string(keyName);
    if (!HasKeyName(text)) return Joined(text, keyName);
    // Must come before the next test, where size() - 2 would wrap round for a text of one
    // character.
    if (text.size() == 1) return std::string(keyName);
    // A "+" in the last place but one means a name of one character, so just that character is
    // exchanged: "Ctrl+a" becomes "Ctrl+b".
    if (text[text.size() - 2] == '+') return std::string(text.substr(0, text.size() - 1)) + std::string(keyName);
    return ReplaceAll(text, KeyNameAsItStands(text), "") + std::string(keyName);
}

// ---------------------------------------------------------------- modes and press pattern

void OnKeyMouseMode(PanelControls& panel, const PedalSlot& slot)
{
    // The box already shows the state after the click. Clearing it selects string mode, so a click
    // leaves one of the two modes ticked rather than neither.
    if (panel.IsChecked(slot.keyMouse)) {
        EnterKeyMouseMode(panel, slot);
        return;
    }
    panel.SetChecked(slot.stringMode, true);
    EnterStringMode(panel, slot);
}

void OnStringMode(PanelControls& panel, const PedalSlot& slot)
{
    if (panel.IsChecked(slot.stringMode)) {
        EnterStringMode(panel, slot);
        return;
    }
    // Unticking String gives key/mouse mode with an empty key field.
    panel.SetText(slot.key, "");
    EnterKeyMouseMode(panel, slot);
}

void OnSinglePress(PanelControls& panel, const PedalSlot& slot)
{
    // The two patterns exclude each other, but clearing one does not tick the other, so both may
    // be clear.
    if (panel.IsChecked(slot.singlePress)) panel.SetChecked(slot.longPress, false);
}

void OnLongPress(PanelControls& panel, const PedalSlot& slot)
{
    if (panel.IsChecked(slot.longPress)) panel.SetChecked(slot.singlePress, false);
}

void OnStringChange(PanelControls& panel, const PedalSlot& slot)
{
    // Counted in characters rather than with size(), because the field's text is UTF-8 and one
    // letter can take several bytes.
    const int lettersLeft = kStringLimit - CountCharacters(panel.GetText(slot.string));
    panel.SetText(IDC_STATUS, "You can input " + std::to_string(lettersLeft) + " letters");
}

// ---------------------------------------------------------------- modifier and mouse boxes

void OnModifierBox(PanelControls& panel, const PedalSlot& slot, ControlId box)
{
    const bool ticked = panel.IsChecked(box);
    panel.SetText(slot.key, KeyFieldWithModifier(panel.GetText(slot.key), WordOf(slot, box), ticked));
}

void OnMouseBox(PanelControls& panel, const PedalSlot& slot, ControlId box)
{
    // Any box other than mouseLeft gets mouseLeft as its partner, so callers must pass one of the
    // two mouse boxes.
    const ControlId partner = box == slot.mouseLeft ? slot.mouseRight : slot.mouseLeft;
    const bool ticked = panel.IsChecked(box);
    // Clearing the partner runs no handler; its word leaves the field through KeyFieldWithMouse
    // below.
    if (ticked) panel.SetChecked(partner, false);
    panel.SetText(slot.key, KeyFieldWithMouse(panel.GetText(slot.key), WordOf(slot, box),
                                              WordOf(slot, partner), ticked));
}

// ---------------------------------------------------------------- keystroke capture

bool CaptureKey(PanelControls& panel, KeyMessage kind, int virtualKey, std::string_view keyName)
{
    // The result tells the panel whether the press is used up (true) or goes on to the focused
    // control. Modifiers are dealt with first, then keys that cannot be stored, then the key is
    // stored, and last comes the decision whether to pass it on.
    const PedalSlot* focused = FocusedPedal(panel);

    const auto modifier = std::find_if(kModifierKeys.begin(), kModifierKeys.end(),
                                       [&](const ModifierKey& m) { return m.virtualKey == virtualKey; });
    if (modifier != kModifierKeys.end()) {
        // A modifier key flips the focused pedal's box and nothing else: it never touches a
        // captured key, so the key field and what OK writes stay in step.
        if (focused == nullptr) return false;
        const ControlId box = focused->*(modifier->box);
        // The flip must come before OnModifierBox, which reads the box's new state to add or
        // remove the word. Pressing the same modifier a second time therefore takes it out again.
        panel.SetChecked(box, !panel.IsChecked(box));
        OnModifierBox(panel, *focused, box);
        return virtualKey == kVkAlt;
    }

    if (focused != nullptr && VirtualKeyToUsage(static_cast<unsigned>(virtualKey)) == 0) {
        // A key the foot switch cannot store never reaches the field: the pedal keeps its key,
        // and the status line says which key was refused.
        PedalSetting refused;
        // A temporary setting carries the refused code into the message, so the pedal's own
        // controls are neither read nor changed.
        refused.keyMouse.virtualKeyText = std::to_string(virtualKey);
        panel.SetText(IDC_STATUS, RefusalText(Refusal::KeyNotStorable, focused->pedal, refused, UsLayout(),
                                              LowerCasedName(keyName)));
        return true;
    }
    if (focused != nullptr) {
        // The code is kept as decimal text and the name next to it in the key field: the letter A
        // stores "65" and shows "a".
        panel.SetText(focused->vk, std::to_string(virtualKey));
        panel.SetText(focused->key, KeyFieldWithKey(panel.GetText(focused->key), LowerCasedName(keyName)));
    }

    // Used up here, whatever has the focus, and before the string groups are looked at. With Alt
    // held the kind is SystemKeyDown, and these keys go on to the steps below.
    if (kind == KeyMessage::KeyDown &&
        (virtualKey == kVkEscape || virtualKey == kVkEnter || virtualKey == kVkKeypadEnter))
        return true;
    const ControlId focus = panel.FocusedControl();
    bool inStringField = false;
    for (const PedalSlot& slot : kPedalSlots) {
        // A key that gets this far with the focus in a pedal's string group empties that pedal's
        // key settings, so they do not linger beside a string.
        if (InGroup(slot.StringGroup(), focus)) ClearKeySettings(panel, slot);
        inStringField = inStringField || focus == slot.string;
    }
    // A space is typed into a string field (the foot switch types it, and the read-back shows it);
    // elsewhere Space goes no further than the key it was.
    return kind == KeyMessage::KeyDown && virtualKey == kVkSpace && !inStringField;
}

// Gives the stored keys the names they have on the new layout; the codes stay. With the US and
// German layouts, the key at the US Y position changes from "Ctrl+y" to "Ctrl+z".
void RenameKeysForLayout(PanelControls& panel, const KeyboardLayout& before, const KeyboardLayout& now)
{
    for (const PedalSlot& slot : kPedalSlots) {
        const unsigned virtualKey = ParseVirtualKey(panel.GetText(slot.vk));
        // No code, no key to rename: the field is empty or holds combination words alone.
        if (virtualKey == 0) continue;
        const std::uint8_t usage = VirtualKeyToUsage(virtualKey);
        const std::string field = panel.GetText(slot.key);
        // A key can be named differently in the two styles, and the field does not say which one
        // it holds, so both are tried.
        for (KeyNameStyle style : {KeyNameStyle::KeyRecord, KeyNameStyle::Combo}) {
            const std::optional<UsageKey> was = before.KeyOfUsage(usage, style);
            const std::optional<UsageKey> is = now.KeyOfUsage(usage, style);
            if (!was || !is || was->name == is->name) continue;
            // Captured keys stand lower-cased in the field, read-back ones as named.
            bool renamed = false;
            for (const auto& [old, renamedTo] : {std::pair{was->name, is->name},
                                                 std::pair{LowerCasedName(was->name), LowerCasedName(is->name)}}) {
                // The old name must be the whole field or follow a "+". For "y" in "Ctrl+y" the
                // character before it is the "+" at index 4; a longer name that merely ends in "y"
                // is left alone.
                const bool last = field.size() >= old.size() && field.ends_with(old) &&
                                  (field.size() == old.size() || field[field.size() - old.size() - 1] == '+');
                if (!last) continue;
                panel.SetText(slot.key, field.substr(0, field.size() - old.size()) + renamedTo);
                renamed = true;
                break;
            }
            // One rename per pedal: `field` still holds the text from before, so a second one
            // would overwrite the first.
            if (renamed) break;
        }
    }
}

// ---------------------------------------------------------------- pedal quantity

void ClearAndDisablePedal(PanelControls& panel, const PedalSlot& slot)
{
    for (ControlId id : slot.SettingControls()) {
        panel.SetChecked(id, false);
        panel.Enable(id, false);
    }
    for (ControlId text : slot.SettingTexts()) panel.SetText(text, "");
}

void OnPedalCountChange(PanelControls& panel)
{
    struct Quantity {
        std::array<Pedal, kPedalCount> pedalsInUse;  // enabled in this order
        // How many entries of pedalsInUse are meant. The array has a place for each pedal, and the
        // places a row leaves out are zero-filled rather than empty.
        std::size_t count;
        Picture picture;
    };
    // A row's place is the index in the quantity list: 0 is one pedal, 1 is three. The two must
    // stay in the same order.
    constexpr std::array<Quantity, 2> kQuantities = {{
        {{Pedal::Middle}, 1, Picture::OnePedal},
        {{Pedal::Middle, Pedal::Right, Pedal::Left}, 3, Picture::ThreePedals},
    }};
    const int index = panel.SelectedIndex(IDC_PEDALCOUNT);
    // Checked before anything is cleared, so no selection (-1) or an index beyond the table leaves
    // the settings alone.
    if (index < 0 || index >= static_cast<int>(kQuantities.size())) return;
    const Quantity& quantity = kQuantities[static_cast<std::size_t>(index)];
    // Pedals that remain in use are emptied as well. Afterwards just their two mode boxes are
    // enabled here; ticking one of these enables the controls of that mode.
    for (const PedalSlot& slot : kPedalSlots) ClearAndDisablePedal(panel, slot);
    for (std::size_t i = 0; i < quantity.count; ++i) {
        const PedalSlot& slot = SlotOf(quantity.pedalsInUse[i]);
        panel.Enable(slot.keyMouse, true);
        panel.Enable(slot.stringMode, true);
    }
    panel.ShowPicture(quantity.picture);
}

}  // namespace kelvora
