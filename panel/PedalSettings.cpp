/*
 * Empties a pedal's controls, or gathers what they hold into one PedalSetting per pedal. Reading
 * takes the panel as const.
 */
#include "panel/PedalSettings.h"

namespace kelvora {

void ClearPedalSettings(PanelControls& panel, const PedalSlot& slot)
{
    for (ControlId text : slot.SettingTexts()) panel.SetText(text, "");
    for (ControlId box : slot.ActionBoxes()) panel.SetChecked(box, false);
}

PedalSetting ReadPedalSetting(const PanelControls& panel, const PedalSlot& slot)
{
    PedalSetting setting;
    setting.text = panel.GetText(slot.string);
    KeyMouseChoice& choice = setting.keyMouse;
    choice.alt = panel.IsChecked(slot.alt);
    choice.ctrl = panel.IsChecked(slot.ctrl);
    choice.shift = panel.IsChecked(slot.shift);
    choice.windows = panel.IsChecked(slot.win);
    choice.mouseLeft = panel.IsChecked(slot.mouseLeft);
    choice.mouseRight = panel.IsChecked(slot.mouseRight);
    choice.singlePress = panel.IsChecked(slot.singlePress);
    choice.longPress = panel.IsChecked(slot.longPress);
    choice.virtualKeyText = panel.GetText(slot.vk);
    // Comes last: it is handed the setting with the string, boxes and key label already filled in,
    // and the key field's text beside it.
    KeepRecordShown(setting, panel.GetText(slot.key));
    return setting;
}

Configuration ReadPanelConfiguration(const PanelControls& panel)
{
    Configuration configuration;
    // Each setting is placed by its pedal, not by the loop's position, so the order of kPedalSlots
    // does not matter here.
    for (const PedalSlot& slot : kPedalSlots) configuration[IndexOf(slot.pedal)] = ReadPedalSetting(panel, slot);
    return configuration;
}

}  // namespace kelvora
