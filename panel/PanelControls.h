#pragma once
// The control operations: the only way the handlers read and change the panel. No Qt types, so
// the handlers run against the real dialog and against an in-memory panel alike.
//
// Changes made through these operations run no handler: a check set here fires no click, a text
// set here fires no text-change, a selection made here fires no selection change.
#include <string>
#include <string_view>

#include "panel/ControlIds.h"

namespace kelvora {

enum class Picture { OnePedal, ThreePedals };

class PanelControls {
public:
    virtual ~PanelControls() = default;

    virtual bool IsChecked(ControlId id) const = 0;
    virtual void SetChecked(ControlId id, bool checked) = 0;
    virtual bool IsEnabled(ControlId id) const = 0;
    virtual void Enable(ControlId id, bool enabled) = 0;
    // Texts are UTF-8.
    virtual std::string GetText(ControlId id) const = 0;
    virtual void SetText(ControlId id, std::string_view text) = 0;
    virtual void SetFocus(ControlId id) = 0;
    // The control that holds the keyboard focus, or IDC_NONE.
    virtual ControlId FocusedControl() const = 0;
    // The selected index of a list, -1 for none.
    virtual int SelectedIndex(ControlId id) const = 0;
    virtual void ShowPicture(Picture picture) = 0;
};

}  // namespace kelvora
