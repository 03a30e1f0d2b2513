// The mode, press-pattern, string, modifier, mouse, capture, quantity and reset handlers,
// run against an in-memory panel.
#include <gtest/gtest.h>

#include "keys/TextCase.h"
#include "panel/PanelLogic.h"
#include "panel/Reset.h"
#include "tests/support/FakePanel.h"

namespace kelvora {
namespace {

using test::FakePanel;

// A slot holds the ids of one pedal's controls, not their state, so all tests can share these
// three while each panel keeps its own texts and ticks.
const PedalSlot& kLeft = SlotOf(Pedal::Left);
const PedalSlot& kMiddle = SlotOf(Pedal::Middle);
const PedalSlot& kRight = SlotOf(Pedal::Right);

// A user's click: the box flips first, then its handler runs.
void Click(FakePanel& panel, ControlId box, void (*handler)(PanelControls&, const PedalSlot&),
           const PedalSlot& slot)
{
    panel.SetChecked(box, !panel.IsChecked(box));
    handler(panel, slot);
}

// OnModifierBox must also be told which box was clicked, so it does not fit the handler type that
// Click takes.
void ClickModifier(FakePanel& panel, const PedalSlot& slot, ControlId box)
{
    panel.SetChecked(box, !panel.IsChecked(box));
    OnModifierBox(panel, slot, box);
}

// Covers the key field and the slot's action boxes. The string field and the mode boxes have to be
// checked separately by the caller.
void ExpectKeyControlsEnabled(const FakePanel& panel, const PedalSlot& slot, bool enabled)
{
    EXPECT_EQ(panel.IsEnabled(slot.key), enabled);
    for (ControlId box : slot.ActionBoxes()) EXPECT_EQ(panel.IsEnabled(box), enabled) << ControlIdName(box);
}

// GoogleTest builds a new fixture for every test, so panel starts freshly opened each time. Tests
// that loop over independent rows open a panel per row instead, to keep one row's state out of the
// next.
class PanelHandlers : public ::testing::Test {
protected:
    FakePanel panel = FakePanel::Opened();

    // Captures a key as the panel's keystroke filter does: a key-down with the focus on `focus`.
    bool Press(ControlId focus, int virtualKey, const char* name = "",
               KeyMessage kind = KeyMessage::KeyDown)
    {
        // The focus has to be set first, since CaptureKey picks the pedal, and whether to capture
        // at all, from the focused control. The result is true when the message is consumed and
        // false when it passes on.
        panel.SetFocus(focus);
        return CaptureKey(panel, kind, virtualKey, name);
    }
};

// ---------------------------------------------------------------- modes

TEST_F(PanelHandlers, KeyMouseModeFromTheStartEnablesTheKeyGroup)
{
    Click(panel, kLeft.keyMouse, OnKeyMouseMode, kLeft);
    ExpectKeyControlsEnabled(panel, kLeft, true);
    // Enabling the group must not tick anything in it.
    for (ControlId box : kLeft.ActionBoxes()) EXPECT_FALSE(panel.IsChecked(box));
    EXPECT_FALSE(panel.IsEnabled(kLeft.string));
    EXPECT_FALSE(panel.IsChecked(kLeft.stringMode));
    EXPECT_EQ(panel.FocusedControl(), kLeft.key);
    EXPECT_EQ(panel.GetText(IDC_STATUS), "Press your PC keyboard to set left key.");
    // The other pedals stay as they were; the middle one is checked as a sample.
    ExpectKeyControlsEnabled(panel, kMiddle, false);
}

// The mirror image of key mode: the string field is enabled and focused, while the key group stays
// disabled.
TEST_F(PanelHandlers, StringModeFromTheStartEnablesTheStringField)
{
    Click(panel, kMiddle.stringMode, OnStringMode, kMiddle);
    EXPECT_TRUE(panel.IsChecked(kMiddle.stringMode));
    EXPECT_FALSE(panel.IsChecked(kMiddle.keyMouse));
    EXPECT_TRUE(panel.IsEnabled(kMiddle.string));
    EXPECT_EQ(panel.FocusedControl(), kMiddle.string);
    ExpectKeyControlsEnabled(panel, kMiddle, false);
    EXPECT_EQ(panel.GetText(IDC_STATUS), "Please input letters to set middle key (NO SPACE).");
}

TEST_F(PanelHandlers, UntickingKeyMouseSwitchesToStringModeAndClearsTheKey)
{
    Click(panel, kRight.keyMouse, OnKeyMouseMode, kRight);
    // These steps give the pedal a key, its code, a modifier and a press pattern, so that each has
    // something to lose when the mode changes.
    Press(kRight.key, 65, "a");
    ClickModifier(panel, kRight, kRight.ctrl);
    Click(panel, kRight.singlePress, OnSinglePress, kRight);

    // This second click unticks the box, so the same handler now takes its other path: it ticks
    // String, clears the key settings and moves the focus to the string field.
    Click(panel, kRight.keyMouse, OnKeyMouseMode, kRight);

    EXPECT_TRUE(panel.IsChecked(kRight.stringMode));
    EXPECT_FALSE(panel.IsChecked(kRight.keyMouse));
    EXPECT_EQ(panel.GetText(kRight.key), "");
    EXPECT_EQ(panel.GetText(kRight.vk), "");
    EXPECT_FALSE(panel.IsChecked(kRight.ctrl));
    EXPECT_FALSE(panel.IsChecked(kRight.singlePress));
    ExpectKeyControlsEnabled(panel, kRight, false);
    EXPECT_TRUE(panel.IsEnabled(kRight.string));
    EXPECT_EQ(panel.FocusedControl(), kRight.string);
    EXPECT_EQ(panel.GetText(IDC_STATUS), "Please input letters to set right key (NO SPACE).");
}

// String mode can be left by ticking the other mode or by unticking String itself. Both must end
// in key mode with an empty, disabled string field; they differ in what happens to the key field.
TEST_F(PanelHandlers, LeavingStringModeEmptiesTheStringEitherWay)
{
    struct Way {
        const char* name;
        bool untickString;
    };
    for (const Way way : {Way{"tick KeyBoard/Mouse", false}, Way{"untick String", true}}) {
        FakePanel p = FakePanel::Opened();
        p.SetChecked(kLeft.stringMode, true);
        OnStringMode(p, kLeft);
        p.SetText(kLeft.string, "abc");
        // Written after string mode was entered, so entering it cannot have cleared the text, and
        // what remains at the end depends on the way out alone.
        p.SetText(kLeft.key, "leftover");

        if (way.untickString) {
            Click(p, kLeft.stringMode, OnStringMode, kLeft);
        } else {
            Click(p, kLeft.keyMouse, OnKeyMouseMode, kLeft);
        }

        SCOPED_TRACE(way.name);
        EXPECT_TRUE(p.IsChecked(kLeft.keyMouse));
        EXPECT_FALSE(p.IsChecked(kLeft.stringMode));
        EXPECT_EQ(p.GetText(kLeft.string), "");
        EXPECT_FALSE(p.IsEnabled(kLeft.string));
        EXPECT_TRUE(p.IsEnabled(kLeft.key));
        for (ControlId box : kLeft.ActionBoxes()) EXPECT_TRUE(p.IsEnabled(box));
        // Only unticking String empties the key field; ticking KeyBoard/Mouse keeps it.
        EXPECT_EQ(p.GetText(kLeft.key), way.untickString ? "" : "leftover");
        EXPECT_EQ(p.FocusedControl(), kLeft.key);
        EXPECT_EQ(p.GetText(IDC_STATUS), "Press your PC keyboard to set left key.");
    }
}

// A read-back fills the controls, ticks the mode box and then calls the handler. With the box
// ticked the handler may enable controls but must not clear the pedal's own settings, or "enter"
// and its code 13 would be lost as soon as they were shown.
TEST_F(PanelHandlers, ModeHandlersKeepWhatTheReadBackSetBeforeCallingThem)
{
    panel.SetText(kLeft.key, "enter");
    panel.SetText(kLeft.vk, "13");
    panel.SetChecked(kLeft.longPress, true);
    panel.SetChecked(kLeft.keyMouse, true);
    OnKeyMouseMode(panel, kLeft);
    EXPECT_EQ(panel.GetText(kLeft.key), "enter");
    EXPECT_EQ(panel.GetText(kLeft.vk), "13");
    EXPECT_TRUE(panel.IsChecked(kLeft.longPress));

    panel.SetText(kMiddle.string, "abc");
    panel.SetChecked(kMiddle.stringMode, true);
    OnStringMode(panel, kMiddle);
    EXPECT_EQ(panel.GetText(kMiddle.string), "abc");
    EXPECT_TRUE(panel.IsEnabled(kMiddle.string));
}

// Ticking one pattern clears the other, but a second click on the ticked one leaves both clear:
// having neither is a valid state, so the pair does not act like radio buttons.
TEST_F(PanelHandlers, PressPatternBoxesExcludeEachOther)
{
    Click(panel, kLeft.singlePress, OnSinglePress, kLeft);
    Click(panel, kLeft.longPress, OnLongPress, kLeft);
    EXPECT_TRUE(panel.IsChecked(kLeft.longPress));
    EXPECT_FALSE(panel.IsChecked(kLeft.singlePress));
    Click(panel, kLeft.longPress, OnLongPress, kLeft);
    EXPECT_FALSE(panel.IsChecked(kLeft.longPress));
    EXPECT_FALSE(panel.IsChecked(kLeft.singlePress));
    Click(panel, kLeft.singlePress, OnSinglePress, kLeft);
    EXPECT_TRUE(panel.IsChecked(kLeft.singlePress));
}

// The status shows 38 minus the number of characters. The long row has 26 + 12 = 38 letters and
// leaves 0. The last row is five bytes but three characters, so it leaves 35, where counting bytes
// would give 33.
TEST_F(PanelHandlers, LettersLeftCountsCharactersNotBytes)
{
    struct Case {
        const char* text;
        const char* status;
    };
    const Case cases[] = {
        {"a", "You can input 37 letters"},
        {"ab", "You can input 36 letters"},
        {"abc", "You can input 35 letters"},
        {"", "You can input 38 letters"},
        {"abcdefghijklmnopqrstuvwxyzabcdefghijkl", "You can input 0 letters"},
        {"\xC3\xA9t\xC3\xA9", "You can input 35 letters"},  // é t é: three characters
    };
    for (const Case& c : cases) {
        panel.SetText(kLeft.string, c.text);
        OnStringChange(panel, kLeft);
        EXPECT_EQ(panel.GetText(IDC_STATUS), c.status) << c.text;
    }
}

// ---------------------------------------------------------------- boxes

TEST_F(PanelHandlers, MouseBoxesExcludeEachOtherAndSwapTheWordInPlace)
{
    // Ctrl goes in first, so the swap below has a word in front of the mouse word that must
    // survive it.
    ClickModifier(panel, kMiddle, kMiddle.ctrl);
    panel.SetChecked(kMiddle.mouseLeft, true);
    OnMouseBox(panel, kMiddle, kMiddle.mouseLeft);
    EXPECT_EQ(panel.GetText(kMiddle.key), "Ctrl+MouseLeft");

    // At this moment both mouse boxes are ticked, just as after a real click. The handler has to
    // untick the left one and replace its word.
    panel.SetChecked(kMiddle.mouseRight, true);
    OnMouseBox(panel, kMiddle, kMiddle.mouseRight);
    EXPECT_EQ(panel.GetText(kMiddle.key), "Ctrl+MouseRight");
    EXPECT_FALSE(panel.IsChecked(kMiddle.mouseLeft));
    EXPECT_EQ(panel.GetText(kLeft.key), "");
}

// Unticking removes the box's own word and nothing else. The code sits in a control of its own, so
// it stays 65 while the text goes from "Ctrl+a" back to "a".
TEST_F(PanelHandlers, UntickingEveryBoxLeavesTheCapturedKey)
{
    Press(kLeft.key, 65, "a");
    ClickModifier(panel, kLeft, kLeft.ctrl);
    ASSERT_EQ(panel.GetText(kLeft.key), "Ctrl+a");
    ClickModifier(panel, kLeft, kLeft.ctrl);
    EXPECT_EQ(panel.GetText(kLeft.key), "a");
    EXPECT_EQ(panel.GetText(kLeft.vk), "65");
}

// ---------------------------------------------------------------- keystroke capture

TEST_F(PanelHandlers, CtrlThenAIsCapturedAsCtrlPlusA)
{
    Click(panel, kLeft.keyMouse, OnKeyMouseMode, kLeft);
    // Ctrl and letters are captured and still passed on, hence false for both. Using the focused
    // control relies on the mode handler having moved the focus to the key field.
    EXPECT_FALSE(Press(panel.FocusedControl(), 17, "ctrl"));
    EXPECT_FALSE(Press(panel.FocusedControl(), 65, "A"));
    EXPECT_TRUE(panel.IsChecked(kLeft.ctrl));
    EXPECT_EQ(panel.GetText(kLeft.key), "Ctrl+a");
    EXPECT_EQ(panel.GetText(kLeft.vk), "65");
}

// A key name with a "+" of its own is replaced whole by the next key, so the field keeps showing
// what OK writes.
TEST_F(PanelHandlers, KeypadPlusIsReplacedWholeByTheNextKey)
{
    Click(panel, kLeft.keyMouse, OnKeyMouseMode, kLeft);
    Press(panel.FocusedControl(), 17, "ctrl");
    Press(panel.FocusedControl(), 107, "num +");
    ASSERT_EQ(panel.GetText(kLeft.key), "Ctrl+num +");
    // The whole name "num +" has to go. If only the part after its plus were replaced, the field
    // would show a mix of two keys while the code already said 66.
    Press(panel.FocusedControl(), 66, "b");
    EXPECT_EQ(panel.GetText(kLeft.key), "Ctrl+b");
    // Capturing the Ctrl key ticked the box, so this click unticks it and takes the word away.
    ClickModifier(panel, kLeft, kLeft.ctrl);
    EXPECT_EQ(panel.GetText(kLeft.key), "b");
    EXPECT_EQ(panel.GetText(kLeft.vk), "66");
}

// A modifier key changes a box and a word but never becomes the pedal's key: LEFT's code stays 65
// and does not turn into 17. Where the focus is outside a key group, it changes neither text nor
// code.
TEST_F(PanelHandlers, ModifierKeysNeverWipeACapturedKey)
{
    Press(kLeft.key, 65, "a");
    Press(kMiddle.key, 66, "b");
    Press(kRight.key, 67, "c");

    Press(kLeft.key, 17, "ctrl");        // Ctrl on LEFT
    // The focus may be on a box of the key group instead of the key field; the key still goes to
    // that pedal.
    Press(kMiddle.alt, 18, "alt");       // Alt on MIDDLE
    // Unlike a letter typed here, Shift must not empty the pedal's key settings.
    Press(kRight.string, 16, "shift");   // Shift in a string field (a capital letter coming)
    Press(IDC_OK, 91, "left windows");   // Windows with no pedal focused

    EXPECT_EQ(panel.GetText(kLeft.key), "Ctrl+a");
    EXPECT_EQ(panel.GetText(kLeft.vk), "65");
    EXPECT_EQ(panel.GetText(kMiddle.key), "Alt+b");
    EXPECT_EQ(panel.GetText(kMiddle.vk), "66");
    EXPECT_EQ(panel.GetText(kRight.key), "c");
    EXPECT_EQ(panel.GetText(kRight.vk), "67");
}

// Each Shift key-down flips the box instead of setting it, so the same two keys give "Shift+a" the
// first time and plain "a" the second.
TEST_F(PanelHandlers, ShiftAndAFlipsShiftEachTime)
{
    Press(kLeft.key, 16, "shift");
    Press(kLeft.key, 65, "a");
    EXPECT_TRUE(panel.IsChecked(kLeft.shift));
    EXPECT_EQ(panel.GetText(kLeft.key), "Shift+a");
    Press(kLeft.key, 16, "shift");
    Press(kLeft.key, 65, "a");
    EXPECT_FALSE(panel.IsChecked(kLeft.shift));
    EXPECT_EQ(panel.GetText(kLeft.key), "a");
    EXPECT_EQ(panel.GetText(kLeft.vk), "65");
}

// Being consumed is separate from being captured. Enter on OK is consumed though no pedal takes
// it, and Ctrl in a key group is captured yet passes on. System key-downs pass on in these rows
// even where the plain key would be consumed, as with Enter in a key field.
TEST_F(PanelHandlers, WhatIsConsumedAndWhatPassesOn)
{
    struct Case {
        const char* what;
        ControlId focus;
        int key;
        KeyMessage kind;
        bool consumed;
    };
    const Case cases[] = {
        {"Enter in a key group", IDC_KEY_L, 13, KeyMessage::KeyDown, true},
        {"Enter on OK", IDC_OK, 13, KeyMessage::KeyDown, true},
        {"Escape in a string field", IDC_STRING_M, 27, KeyMessage::KeyDown, true},
        {"Escape nowhere", IDC_NONE, 27, KeyMessage::KeyDown, true},
        {"Space in a string field (typed there)", IDC_STRING_R, 32, KeyMessage::KeyDown, false},
        {"Space in a key group", IDC_ALT_M, 32, KeyMessage::KeyDown, true},
        {"Alt+Enter (system key)", IDC_KEY_L, 13, KeyMessage::SystemKeyDown, false},
        {"Alt+Space (system key)", IDC_STRING_L, 32, KeyMessage::SystemKeyDown, false},
        {"Alt in a key group", IDC_KEY_R, 18, KeyMessage::KeyDown, true},
        {"Alt elsewhere", IDC_RETURN, 18, KeyMessage::KeyDown, false},
        {"a letter in a string field", IDC_STRING_L, 65, KeyMessage::KeyDown, false},
        {"Ctrl in a key group", IDC_KEY_L, 17, KeyMessage::KeyDown, false},
    };
    for (const Case& c : cases) {
        FakePanel p = FakePanel::Opened();
        p.SetFocus(c.focus);
        // The name is the same for all rows, so just the focus, the key and the kind of message
        // vary.
        EXPECT_EQ(CaptureKey(p, c.kind, c.key, "k"), c.consumed) << c.what;
    }
}

// Another layout chosen: each key field calls the same key what it types there.
TEST_F(PanelHandlers, KeysAreRenamedForANewLayoutAndKeepTheirPlace)
{
    struct Case {
        const char* vk;
        const char* before;
        const char* after;  // on de
    };
    // The code decides the new name and the words before it keep their place: 89 types "y" on us
    // and "z" on de, so "Ctrl+y" becomes "Ctrl+z". Without a code there is no key to rename, and
    // the text stays.
    const Case cases[] = {
        {"89", "Ctrl+y", "Ctrl+z"},       // captured: lower case
        {"89", "y", "z"},
        {"186", "Alt+Shift+;", "Alt+Shift+ö"},
        {"116", "Ctrl+f5", "Ctrl+f5"},     // no character: the same name
        {"", "MouseLeft", "MouseLeft"},
    };
    const LoadedLayout de = LoadKeyboardLayout("de");
    // An assertion rather than an expectation, because the loop below dereferences the layout.
    ASSERT_TRUE(de.layout) << de.error;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        FakePanel p = FakePanel::Opened();
        p.SetText(IDC_VK_L, c.vk);
        p.SetText(IDC_KEY_L, c.before);
        // A typed string is text, not keys, so it must stay "yz" although these two letters trade
        // places between the layouts.
        p.SetText(IDC_STRING_M, "yz");
        RenameKeysForLayout(p, UsLayout(), *de.layout);
        EXPECT_EQ(p.GetText(IDC_KEY_L), c.after);
        EXPECT_EQ(p.GetText(IDC_VK_L), c.vk);
        EXPECT_EQ(p.GetText(IDC_STRING_M), "yz");
        // Going back must restore the first text exactly, so a user can try a layout without
        // losing what the field showed.
        RenameKeysForLayout(p, *de.layout, UsLayout());
        EXPECT_EQ(p.GetText(IDC_KEY_L), c.before);
    }
}

// The key group is narrower than the pedal: its mode box, modifiers and mouse boxes take keys, but
// the press-pattern, reset and string controls do not.
TEST_F(PanelHandlers, KeysAreCapturedOnlyInTheKeyGroup)
{
    struct Case {
        ControlId focus;
        bool captured;
    };
    const Case cases[] = {
        {IDC_KEY_L, true},       {IDC_KEYMOUSE_L, true},  {IDC_ALT_L, true},
        {IDC_MOUSERIGHT_L, true}, {IDC_SINGLE_L, false},  {IDC_LONG_L, false},
        {IDC_RESET_L, false},     {IDC_STRINGMODE_L, false}, {IDC_STRING_L, false},
        {IDC_OK, false},          {IDC_NONE, false},
    };
    for (const Case& c : cases) {
        FakePanel p = FakePanel::Opened();
        p.SetFocus(c.focus);
        CaptureKey(p, KeyMessage::KeyDown, 13, "Enter");
        EXPECT_EQ(p.GetText(kLeft.key), c.captured ? "enter" : "") << ControlIdName(c.focus);
        EXPECT_EQ(p.GetText(kLeft.vk), c.captured ? "13" : "") << ControlIdName(c.focus);
    }
}

// Typing into a pedal's string field means its key is no longer wanted, so key text, code,
// modifiers and mouse boxes are emptied for that pedal.
TEST_F(PanelHandlers, ALetterInAStringFieldEmptiesThatPedalsKeySettingsOnly)
{
    for (const PedalSlot& slot : kPedalSlots) {
        Press(slot.key, 65, "a");
        ClickModifier(panel, slot, slot.alt);
        // Ticked directly, without its handler, so the mouse word never enters the text and the
        // other pedals are expected to read "Alt+a".
        panel.SetChecked(slot.mouseLeft, true);
        panel.SetChecked(slot.singlePress, true);
    }
    Press(kRight.string, 66, "b");

    EXPECT_EQ(panel.GetText(kRight.key), "");
    EXPECT_EQ(panel.GetText(kRight.vk), "");
    EXPECT_FALSE(panel.IsChecked(kRight.alt));
    EXPECT_FALSE(panel.IsChecked(kRight.mouseLeft));
    EXPECT_TRUE(panel.IsChecked(kRight.singlePress));  // press boxes are left alone
    for (const PedalSlot* other : {&kLeft, &kMiddle}) {
        EXPECT_EQ(panel.GetText(other->key), "Alt+a");
        EXPECT_EQ(panel.GetText(other->vk), "65");
        EXPECT_TRUE(panel.IsChecked(other->alt));
    }

    // Escape and Enter in the string field leave the key settings alone.
    Press(kLeft.key, 65, "a");
    // Neither key types a letter, so they must not clear the settings as the "b" above did.
    Press(kLeft.string, 27, "esc");
    Press(kLeft.string, 13, "enter");
    EXPECT_EQ(panel.GetText(kLeft.vk), "65");
}

// The cut is made by count, not at a word's end: the expected text is exactly 31 characters long,
// including the space left at its end.
TEST_F(PanelHandlers, KeyNamesAreLowerCasedAndCutTo31Characters)
{
    Press(kMiddle.key, 36, "Home");
    EXPECT_EQ(panel.GetText(kMiddle.key), "home");
    Press(kMiddle.key, 112, "F1");
    EXPECT_EQ(panel.GetText(kMiddle.key), "f1");
    Press(kMiddle.key, 226, "A Very Long Key Name That Goes On And On");
    EXPECT_EQ(panel.GetText(kMiddle.key), "a very long key name that goes ");
}

// A key the foot switch cannot store is refused as it is pressed, by its name: the pedal keeps its
// key, and OK would write what the field shows.
TEST_F(PanelHandlers, KeysTheFootSwitchCannotStoreAreRefusedAtCapture)
{
    struct Case {
        int virtualKey;
        const char* name;
    };
    // Code 255 comes with two different names, so the message has to use the name passed in; the
    // code alone could not tell them apart.
    const Case cases[] = {{255, "\\"}, {255, "Yen"}, {124, "F13"}, {12, "num 5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives every row the same key to keep, so a refused key that did overwrite it would show.
        Press(kMiddle.key, 65, "a");
        // A refused key is consumed, unlike a letter that is accepted in the same field.
        EXPECT_TRUE(Press(kMiddle.key, c.virtualKey, c.name));
        EXPECT_EQ(panel.GetText(kMiddle.key), "a");
        EXPECT_EQ(panel.GetText(kMiddle.vk), "65");
        EXPECT_EQ(panel.GetText(IDC_STATUS), "The middle pedal's key \"" + AsciiLower(c.name) +
                                                  "\": the foot switch cannot store it. Choose another key.");
    }
}

// ---------------------------------------------------------------- quantity and reset

void FillPedal(FakePanel& panel, const PedalSlot& slot)
{
    // Ticks everything at once, even pairs the handlers keep apart, and runs no handler. Any
    // control that a later clearing step forgets is therefore still ticked and shows up.
    for (ControlId id : {slot.keyMouse, slot.alt, slot.ctrl, slot.shift, slot.win, slot.mouseLeft,
                         slot.mouseRight, slot.singlePress, slot.longPress, slot.stringMode}) {
        panel.SetChecked(id, true);
        panel.Enable(id, true);
    }
    panel.SetText(slot.key, "Ctrl+a");
    panel.SetText(slot.vk, "65");
    panel.SetText(slot.string, "abc");
    panel.Enable(slot.key, true);
    panel.Enable(slot.string, true);
}

// Index 0 is a single pedal, which uses the middle slot, and index 1 is all three. Either way all
// pedals are emptied, including those that stay in use.
TEST_F(PanelHandlers, PedalQuantityEmptiesEveryPedalAndEnablesThoseInUse)
{
    struct Case {
        int index;
        std::vector<ControlId> enabledModeBoxes;
        Picture picture;
    };
    const Case cases[] = {
        {0, {IDC_KEYMOUSE_M, IDC_STRINGMODE_M}, Picture::OnePedal},
        {1, {IDC_KEYMOUSE_L, IDC_STRINGMODE_L, IDC_KEYMOUSE_M, IDC_STRINGMODE_M, IDC_KEYMOUSE_R,
             IDC_STRINGMODE_R},
         Picture::ThreePedals},
    };
    for (const Case& c : cases) {
        FakePanel p = FakePanel::Opened();
        for (const PedalSlot& slot : kPedalSlots) FillPedal(p, slot);
        p.SetText(IDC_STATUS, "status before");
        // Starts from the opposite picture, so the check below can pass only if the handler
        // changed it.
        p.ShowPicture(c.index == 0 ? Picture::ThreePedals : Picture::OnePedal);
        p.Select(c.index);

        OnPedalCountChange(p);

        for (const PedalSlot& slot : kPedalSlots) {
            // After the change nothing but the mode boxes of pedals in use may be enabled. Key and
            // string fields wait until a mode is picked, and the reset buttons, checked below,
            // stay enabled throughout.
            for (ControlId id : {slot.keyMouse, slot.key, slot.alt, slot.ctrl, slot.shift, slot.win,
                                 slot.mouseLeft, slot.mouseRight, slot.singlePress, slot.longPress,
                                 slot.stringMode, slot.string}) {
                EXPECT_FALSE(p.IsChecked(id)) << ControlIdName(id);
                const bool inUse = std::find(c.enabledModeBoxes.begin(), c.enabledModeBoxes.end(), id) !=
                                   c.enabledModeBoxes.end();
                EXPECT_EQ(p.IsEnabled(id), inUse) << ControlIdName(id) << " index " << c.index;
            }
            EXPECT_EQ(p.GetText(slot.key), "");
            EXPECT_EQ(p.GetText(slot.vk), "");
            EXPECT_EQ(p.GetText(slot.string), "");
            EXPECT_TRUE(p.IsEnabled(slot.reset));
        }
        EXPECT_EQ(p.ShownPicture(), c.picture);
        EXPECT_EQ(p.GetText(IDC_STATUS), "status before");
    }
}

TEST_F(PanelHandlers, NoSelectionChangesNothing)
{
    FillPedal(panel, kLeft);
    // An index of -1 stands for no selection. The handler must leave before it clears anything, so
    // the filled pedal keeps its ticks and its string.
    panel.Select(-1);
    OnPedalCountChange(panel);
    EXPECT_TRUE(panel.IsChecked(kLeft.keyMouse));
    EXPECT_EQ(panel.GetText(kLeft.string), "abc");
}

// Reset is milder than a change of quantity: it empties the settings but disables nothing and
// leaves KeyBoard/Mouse ticked.
TEST_F(PanelHandlers, ResetClearsOnePedalAndKeepsModeAndEnabledStates)
{
    for (const PedalSlot& slot : kPedalSlots) FillPedal(panel, slot);
    panel.SetText(IDC_STATUS, "status");
    panel.SetFocus(kMiddle.key);

    OnResetPedal(panel, kMiddle);

    // keyMouse is left out of this list on purpose, since it is the one box that stays ticked;
    // String is cleared with the rest.
    for (ControlId id : {kMiddle.alt, kMiddle.ctrl, kMiddle.shift, kMiddle.win, kMiddle.mouseLeft,
                         kMiddle.mouseRight, kMiddle.singlePress, kMiddle.longPress, kMiddle.stringMode})
        EXPECT_FALSE(panel.IsChecked(id)) << ControlIdName(id);
    EXPECT_TRUE(panel.IsChecked(kMiddle.keyMouse));
    EXPECT_EQ(panel.GetText(kMiddle.key), "");
    EXPECT_EQ(panel.GetText(kMiddle.vk), "");
    EXPECT_EQ(panel.GetText(kMiddle.string), "");
    EXPECT_TRUE(panel.IsEnabled(kMiddle.key));
    EXPECT_TRUE(panel.IsEnabled(kMiddle.string));
    EXPECT_EQ(panel.FocusedControl(), kMiddle.key);
    EXPECT_EQ(panel.GetText(IDC_STATUS), "status");
    // LEFT and RIGHT were filled alike and must be untouched by the reset of MIDDLE.
    EXPECT_EQ(panel.GetText(kLeft.key), "Ctrl+a");
    EXPECT_EQ(panel.GetText(kRight.string), "abc");

    // MIDDLE is reset for the second time here, so this also checks that resetting an already
    // empty pedal keeps its mode box ticked.
    OnResetAll(panel);
    for (const PedalSlot& slot : kPedalSlots) {
        EXPECT_EQ(panel.GetText(slot.key), "");
        EXPECT_EQ(panel.GetText(slot.string), "");
        EXPECT_FALSE(panel.IsChecked(slot.stringMode));
        EXPECT_TRUE(panel.IsChecked(slot.keyMouse));
    }
}

}  // namespace
}  // namespace kelvora
