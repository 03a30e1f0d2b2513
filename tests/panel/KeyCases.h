#pragma once
// Keys that reach a focused control of the panel, and what the panel must show after each: one
// table for the offscreen tests (key events made by Qt Test) and for the test on a real X
// server (key events made by the X server from XTest input).
#include <array>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include "panel/PedalSlot.h"
#include "tests/panel/PanelHarness.h"

namespace kelvora::test {

enum class KeyCase { AltSpace, AltEnter, AltEscape, Menu };

struct KeyCaseName {
    KeyCase key;
    const char* name;      // also the key as xdotool names it
};

inline constexpr KeyCaseName kKeyCaseNames[] = {
    {KeyCase::AltSpace, "alt+space"},
    {KeyCase::AltEnter, "alt+Return"},
    {KeyCase::AltEscape, "alt+Escape"},
    {KeyCase::Menu, "Menu"},
};

inline const char* NameOf(KeyCase key)
{
    for (const KeyCaseName& row : kKeyCaseNames) {
        if (row.key == key) return row.name;
    }
    return "?";
}

// One row: LEFT is in keyboard/mouse mode with nothing captured, `focus` has the keyboard focus
// and `key` is pressed. A control of LEFT's key group captures the key for LEFT (the Alt press
// ticks LEFT's Alt box on its way); any other control captures nothing. Either way no box other
// than Alt changes, no mode changes, nothing is written to the device and no menu opens.
struct FocusedKeyRow {
    ControlId focus;
    KeyCase key;
    const char* keyField;  // LEFT's key field afterwards
    const char* vk;        // LEFT's key-code label afterwards
    bool altTicked;
};

inline const std::vector<FocusedKeyRow>& FocusedKeyRows()
{
    static const std::vector<FocusedKeyRow> rows = [] {
        std::vector<FocusedKeyRow> table;
        // The key group: the mode box, the key field, a modifier box and a mouse box.
        for (ControlId focus : {IDC_KEYMOUSE_L, IDC_KEY_L, IDC_CTRL_L, IDC_MOUSELEFT_L}) {
            table.push_back({focus, KeyCase::AltSpace, "Alt+space", "32", true});
            table.push_back({focus, KeyCase::AltEnter, "Alt+enter", "13", true});
            table.push_back({focus, KeyCase::AltEscape, "Alt+esc", "27", true});
            table.push_back({focus, KeyCase::Menu, "application", "93", false});
        }
        // Outside the key groups (where the Menu key may open the panel's own menu): a press
        // box and the OK button.
        for (ControlId focus : {IDC_SINGLE_L, IDC_OK}) {
            for (KeyCase key : {KeyCase::AltSpace, KeyCase::AltEnter, KeyCase::AltEscape}) {
                table.push_back({focus, key, "", "", false});
            }
        }
        return table;
    }();
    return rows;
}

// Notes every menu that opens while it exists and closes it at once, so that no test waits in it.
class MenuCloser {
public:
    MenuCloser()
    {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                opened_ = true;
                popup->close();
            }
        });
        poll_.start(10);
    }
    bool Opened() const { return opened_; }

private:
    QTimer poll_;
    bool opened_ = false;
};

// LEFT's boxes and both mode boxes, checked or not.
inline std::vector<bool> BoxStates(const CPedalPanelDlg& panel)
{
    const PedalSlot& left = SlotOf(Pedal::Left);
    std::vector<bool> states;
    for (ControlId box : left.ActionBoxes()) states.push_back(panel.IsChecked(box));
    states.push_back(panel.IsChecked(left.keyMouse));
    states.push_back(panel.IsChecked(left.stringMode));
    return states;
}

// The panel with LEFT in keyboard/mouse mode and `focus` focused; returns LEFT's boxes as they
// are before the key.
inline std::vector<bool> PrepareFocusedKeyRow(PanelHarness& h, const FocusedKeyRow& row)
{
    h.Click(IDC_KEYMOUSE_L);
    h.panel->SetFocus(row.focus);
    h.device.ClearWrittenReports();
    h.messages.Clear();
    return BoxStates(*h.panel);
}

// Checks the panel after the row's key; `before` from PrepareFocusedKeyRow.
inline void VerifyFocusedKeyRow(PanelHarness& h, const FocusedKeyRow& row, const std::vector<bool>& before)
{
    const PedalSlot& left = SlotOf(Pedal::Left);
    std::vector<bool> expected = before;
    expected[0] = row.altTicked;  // ActionBoxes() starts with Alt
    QCOMPARE(QString::fromStdString(h.Text(left.key)), QString::fromUtf8(row.keyField));
    QCOMPARE(QString::fromStdString(h.Text(left.vk)), QString::fromUtf8(row.vk));
    QCOMPARE(BoxStates(*h.panel), expected);
    QVERIFY(h.panel->IsChecked(left.keyMouse));
    QCOMPARE(h.Focus(), row.focus);
    QVERIFY2(h.device.WrittenReports().empty(), "nothing may be written");
    QVERIFY(h.messages.Shown().empty());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(h.panel->isVisible());
}

}  // namespace kelvora::test
