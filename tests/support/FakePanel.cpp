/*
 * Looks up the recorded state of a control and builds the panel a test starts from.
 */
#include "tests/support/FakePanel.h"

#include "panel/PedalSlot.h"

namespace kelvora::test {

const FakePanel::Control& FakePanel::Get(ControlId id) const
{
    // Reading an id never set must not insert it in a const method, so it gets this shared
    // default.
    static const Control untouched;
    auto found = controls_.find(id);
    return found == controls_.end() ? untouched : found->second;
}

FakePanel FakePanel::Opened()
{
    FakePanel panel;
    for (const PedalSlot& slot : kPedalSlots) {
        panel.Enable(slot.string, false);
        panel.Enable(slot.key, false);
        for (ControlId box : slot.ActionBoxes()) panel.Enable(box, false);
    }
    panel.SetFocus(IDC_KEYMOUSE_L);
    return panel;
}

}  // namespace kelvora::test
