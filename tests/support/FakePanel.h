#pragma once
// An in-memory panel: every control's check, enabled state and text, and the focus.
#include <map>
#include <string>

#include "panel/PanelControls.h"

namespace kelvora::test {

class FakePanel final : public PanelControls {
public:
    struct Control {
        bool checked = false;
        bool enabled = true;
        std::string text;
    };

    bool IsChecked(ControlId id) const override { return Get(id).checked; }
    void SetChecked(ControlId id, bool checked) override { controls_[id].checked = checked; }
    bool IsEnabled(ControlId id) const override { return Get(id).enabled; }
    void Enable(ControlId id, bool enabled) override { controls_[id].enabled = enabled; }
    std::string GetText(ControlId id) const override { return Get(id).text; }
    void SetText(ControlId id, std::string_view text) override { controls_[id].text = text; }
    void SetFocus(ControlId id) override { focus_ = id; }
    ControlId FocusedControl() const override { return focus_; }
    int SelectedIndex(ControlId) const override { return selectedIndex_; }
    void ShowPicture(Picture picture) override { picture_ = picture; }

    // Test-side setters and readers.
    void Select(int index) { selectedIndex_ = index; }
    Picture ShownPicture() const { return picture_; }
    // The panel's opening state: every per-pedal control but the mode boxes and ReSet disabled.
    static FakePanel Opened();

private:
    const Control& Get(ControlId id) const;

    std::map<ControlId, Control> controls_;
    ControlId focus_ = IDC_NONE;
    int selectedIndex_ = 1;
    Picture picture_ = Picture::ThreePedals;
};

}  // namespace kelvora::test
