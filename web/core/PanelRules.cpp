/*
 * Carries a request from the page through one of the panel's handlers and back. PanelRule checks
 * the request, loads the pedal's controls into a fresh MemoryPanel, lets the branch for `op`
 * change a control and call the handler, and has Result read the panel out again. Nothing is kept
 * between requests, so each one has to bring its own setting. RenameKeys uses the same loading for
 * the whole panel at once.
 */
#include "web/core/PanelRules.h"

#include <optional>

#include "keys/EvdevCodes.h"
#include "keys/KeyPositions.h"
#include "keys/Utf8.h"
#include "panel/PanelLogic.h"
#include "panel/PedalSettings.h"
#include "panel/Reset.h"
#include "protocol/ActionWords.h"
#include "web/core/BrowserKeys.h"
#include "web/core/MemoryPanel.h"
#include "web/core/PageTexts.h"

namespace kelvora::web {

namespace {

constexpr std::string_view kKeyMouseMode = "keyMouse";
constexpr std::string_view kStringMode = "string";

// Both mode buttons are written because MemoryPanel does not link them: ticking one leaves the
// other as it was.
void Load(MemoryPanel& panel, const PedalSlot& slot, const PedalControls& controls, bool stringMode)
{
    const KeyMouseChoice& choice = controls.setting.keyMouse;
    panel.SetChecked(slot.keyMouse, !stringMode);
    panel.SetChecked(slot.stringMode, stringMode);
    panel.SetText(slot.key, controls.keyText);
    panel.SetText(slot.vk, choice.virtualKeyText);
    panel.SetText(slot.string, controls.setting.text);
    const std::pair<ControlId, bool> boxes[] = {
        {slot.alt, choice.alt},           {slot.ctrl, choice.ctrl},
        {slot.shift, choice.shift},       {slot.win, choice.windows},
        {slot.mouseLeft, choice.mouseLeft}, {slot.mouseRight, choice.mouseRight},
        {slot.singlePress, choice.singlePress}, {slot.longPress, choice.longPress},
    };
    for (const auto& [box, checked] : boxes) panel.SetChecked(box, checked);
}

// Reads the setting from the panel, not from the request, so that what a handler changed reaches
// the page. The status is empty when nothing has set it.
Json Result(const MemoryPanel& panel, const PedalSlot& slot)
{
    const PedalControls controls{ReadPedalSetting(panel, slot), panel.GetText(slot.key)};
    return Json{{"ok", true},
                {"setting", JsonOf(controls)},
                {"mode", panel.IsChecked(slot.stringMode) ? kStringMode : kKeyMouseMode},
                {"status", panel.GetText(IDC_STATUS)}};
}

Json Refused(const std::string& message) { return Json{{"ok", false}, {"message", message}}; }

std::optional<ControlId> BoxOf(const PedalSlot& slot, std::string_view box)
{
    const std::pair<std::string_view, ControlId> boxes[] = {
        {"alt", slot.alt},           {"ctrl", slot.ctrl},
        {"shift", slot.shift},       {"windows", slot.win},
        {"mouseLeft", slot.mouseLeft}, {"mouseRight", slot.mouseRight},
        {"singlePress", slot.singlePress}, {"longPress", slot.longPress},
    };
    for (const auto& [name, id] : boxes) {
        if (name == box) return id;
    }
    return std::nullopt;
}

Json SetBox(MemoryPanel& panel, const PedalSlot& slot, const Json& request)
{
    const std::optional<ControlId> box = BoxOf(slot, Field(request, "box", std::string()));
    if (!box) return Refused("no such box: " + Field(request, "box", std::string()));
    // The tick goes in before the handler, which is given no new state and can find it only in the
    // panel. A request without `ticked` unticks the box.
    panel.SetChecked(*box, Field(request, "ticked", false));
    if (*box == slot.mouseLeft || *box == slot.mouseRight)
        OnMouseBox(panel, slot, *box);
    else if (*box == slot.singlePress)
        OnSinglePress(panel, slot);
    else if (*box == slot.longPress)
        OnLongPress(panel, slot);
    else
        OnModifierBox(panel, slot, *box);
    return Result(panel, slot);
}

Json CaptureKeyOf(MemoryPanel& panel, const PedalSlot& slot, const Json& request, const KeyboardLayout& layout)
{
    const std::string code = Field(request, "code", std::string());
    const std::uint8_t usage = UsageOfCode(code);
    // The path goes from browser code to usage, evdev code and position; usage 0 stands for an
    // unknown code and ends it with no position.
    const std::optional<ScanPosition> position =
        usage == 0 ? std::nullopt : ScanPositionOfEvdev(EvdevCodeOfUsage(usage));
    const bool numLockOff = IsKeypadDigitCode(code) && !Field(request, "numLock", true);
    const CapturedKey key = position ? KeyAtPosition(*position, numLockOff, layout) : CapturedKey{};
    // Not a refusal: `ok` stays true and the setting goes back as it was loaded, with a message to
    // explain.
    if (key.virtualKey <= 0) {
        Json answer = Result(panel, slot);
        answer["captured"] = false;
        answer["consumed"] = false;
        answer["message"] = "The foot switch has no code for this key (" + Quoted(code) + ").";
        return answer;
    }
    // CaptureKey is passed no slot; the focused control is how the panel carries which key field
    // the press is for.
    panel.SetFocus(slot.key);
    const bool consumed = CaptureKey(panel, KeyMessage::KeyDown, key.virtualKey, key.name);
    Json answer = Result(panel, slot);
    answer["captured"] = true;
    answer["consumed"] = consumed;
    answer["message"] = "";
    return answer;
}

Json SetString(MemoryPanel& panel, const PedalSlot& slot, const Json& request, const KeyboardLayout& layout)
{
    // Decoded first so that the limit counts code points; cutting the UTF-8 bytes could split a
    // letter.
    const std::u32string letters = DecodeUtf8(Field(request, "text", std::string()));
    const std::size_t limit = kStringLimit;
    const bool cut = letters.size() > limit;
    // A paste may bring more than the field holds: as a field with a limit takes it, the letters
    // that were there stay and only the first of those pasted go in, and the page says so.
    std::u32string kept = letters;
    if (cut) {
        const std::u32string before = DecodeUtf8(Field(request, "before", std::string()));
        // The pasted part is what lies between the beginning and the end that both texts share.
        // With a limit of 5, "abcd" becoming "abXYZcd" gives prefix 2 and suffix 2, and "abXcd" is
        // kept.
        std::size_t prefix = 0;
        while (prefix < before.size() && prefix < letters.size() && before[prefix] == letters[prefix]) ++prefix;
        std::size_t suffix = 0;
        // Letters already in the prefix are not counted again: "aa" becoming "aaa" has prefix 2
        // and suffix 0.
        while (suffix < before.size() - prefix && suffix < letters.size() - prefix &&
               before[before.size() - 1 - suffix] == letters[letters.size() - 1 - suffix])
            ++suffix;
        // More shared letters than the limit means `before` was itself too long; the text is then
        // simply cut at the end, and limit - suffix cannot wrap below zero. Either way exactly
        // `limit` letters stay.
        kept = prefix + suffix <= limit
                   ? letters.substr(0, limit - suffix) + letters.substr(letters.size() - suffix)
                   : letters.substr(0, limit);
    }
    const std::string text = EncodeUtf8(kept);
    panel.SetText(slot.string, text);
    OnStringChange(panel, slot);
    Json answer = Result(panel, slot);
    answer["lettersLeft"] = kStringLimit - CountCharacters(text);
    answer["untypeable"] = UntypeableText(text, layout);
    answer["cut"] = cut ? StringCutText() : std::string();
    return answer;
}

}  // namespace

Json PanelRule(const Json& request, const KeyboardLayout& layout)
{
    if (!request.is_object()) return Refused("a panel request is not an object");
    const std::optional<Pedal> pedal = PedalOf(Field(request, "pedal", Json()));
    if (!pedal) return Refused("a panel request names no pedal (left, middle or right)");
    std::string error;
    // A missing setting counts as an empty object and gives the defaults; an explicit null is
    // refused, since Field hands it on as it is.
    std::optional<PedalControls> controls = PedalControlsOf(Field(request, "setting", Json::object()), &error);
    if (!controls) return Refused(error);
    // Without a mode the setting decides; a mode other than "string" loads as key and mouse.
    const std::string mode = Field(request, "mode", std::string(controls->setting.IsString() ? kStringMode : kKeyMouseMode));

    const PedalSlot& slot = SlotOf(*pedal);
    MemoryPanel panel;
    Load(panel, slot, *controls, mode == kStringMode);

    const std::string op = Field(request, "op", std::string());
    if (op == "setBox") return SetBox(panel, slot, request);
    if (op == "captureKey") return CaptureKeyOf(panel, slot, request, layout);
    if (op == "setString") return SetString(panel, slot, request, layout);
    if (op == "setMode") {
        const bool toString = Field(request, "to", std::string()) == kStringMode;
        // Ticked before the handler runs, as in SetBox. A `to` other than "string" selects key and
        // mouse.
        panel.SetChecked(toString ? slot.stringMode : slot.keyMouse, true);
        if (toString)
            OnStringMode(panel, slot);
        else
            OnKeyMouseMode(panel, slot);
        return Result(panel, slot);
    }
    if (op == "reset") {
        OnResetPedal(panel, slot);
        return Result(panel, slot);
    }
    return Refused("no such panel rule: " + Quoted(op));
}

PanelValues RenameKeys(const PanelValues& values, const KeyboardLayout& before, const KeyboardLayout& now)
{
    MemoryPanel panel;
    for (Pedal pedal : kPedals) Load(panel, SlotOf(pedal), values[IndexOf(pedal)], values[IndexOf(pedal)].setting.IsString());
    RenameKeysForLayout(panel, before, now);
    PanelValues renamed = values;
    // Only the key text is taken back from the panel; the settings return as they came in.
    for (Pedal pedal : kPedals) renamed[IndexOf(pedal)].keyText = panel.GetText(SlotOf(pedal).key);
    return renamed;
}

}  // namespace kelvora::web
