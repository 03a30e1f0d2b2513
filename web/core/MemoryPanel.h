#pragma once
// The panel's controls in memory, for running the panel's own handlers (panel/PanelLogic.h) on
// a pedal setting the page holds: the page's controls are loaded in, a handler runs, and what
// it left is read out again.
#include <map>
#include <string>

#include "panel/PanelControls.h"

namespace kelvora::web {

class MemoryPanel final : public PanelControls {
public:
    bool IsChecked(ControlId id) const override { return Get(id).checked; }
    void SetChecked(ControlId id, bool checked) override { controls_[id].checked = checked; }
    bool IsEnabled(ControlId id) const override { return Get(id).enabled; }
    void Enable(ControlId id, bool enabled) override { controls_[id].enabled = enabled; }
    std::string GetText(ControlId id) const override { return Get(id).text; }
    void SetText(ControlId id, std::string_view text) override { controls_[id].text = std::string(text); }
    void SetFocus(ControlId id) override { focus_ = id; }
    ControlId FocusedControl() const override { return focus_; }
    int SelectedIndex(ControlId) const override { return -1; }
    void ShowPicture(Picture) override {}

private:
    struct Control {
        bool checked = false;
        bool enabled = true;
        std::string text;
    };
    Control Get(ControlId id) const
    {
        const auto found = controls_.find(id);
        return found == controls_.end() ? Control{} : found->second;
    }

    std::map<ControlId, Control> controls_;
    ControlId focus_ = IDC_NONE;
};

}  // namespace kelvora::web
