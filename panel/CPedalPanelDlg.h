#pragma once
// The panel: one dialog with the LEFT, MIDDLE and RIGHT pedal groups and the shared controls.
// It is the real PanelControls that the handlers work on, runs its opening the first time it is
// shown, captures keystrokes through an application-wide event filter while it is the active
// window, and stops the presence watcher when it closes.
#include <chrono>
#include <memory>

#include <QDialog>
#include <QHash>

#include "device/DeviceLink.h"
#include "device/PedalPresser.h"
#include "kelvora/Version.h"
#include "panel/AccessNotice.h"
#include "panel/DeviceLine.h"
#include "panel/FileDialogs.h"
#include "panel/MessageBoxes.h"
#include "panel/PanelControls.h"
#include "panel/PanelServices.h"
#include "panel/PanelTemplate.h"
#include "panel/StringField.h"
#include "protocol/Pause.h"

class QComboBox;

namespace kelvora {

class PresenceWatcher;
struct PedalSlot;

inline constexpr const char* kAboutEntryText = "关于 Kelvora V" KELVORA_VERSION_SHORT "(&A)...";
inline constexpr const char* kExportEntryText = "Export…";
inline constexpr const char* kImportEntryText = "Import…";
inline constexpr const char* kTestPedalsEntryText = "Test pedals…";
inline constexpr const char* kLayoutEntryText = "Keyboard layout…";
inline constexpr const char* kLayoutDialogCaption = "Keyboard layout";
inline constexpr const char* kLayoutDialogLabel = "The keyboard layout of the computer the pedals type into:";
inline constexpr const char* kLayoutNameSeparator = " — ";
inline constexpr const char* kAltGrNotStoredText =
    "AltGr cannot be stored: the foot switch holds only Alt, Ctrl, Shift and Windows.";

class CPedalPanelDlg : public QDialog, public PanelControls {
    Q_OBJECT
public:
    CPedalPanelDlg(DeviceLink& device, MessageBoxes& messages, FileDialogs& files, Pauser& pauses,
                   std::chrono::milliseconds watcherInterval = std::chrono::milliseconds(1000),
                   QWidget* parent = nullptr);
    // Asks for file names with real file dialogs.
    CPedalPanelDlg(DeviceLink& device, MessageBoxes& messages, Pauser& pauses,
                   std::chrono::milliseconds watcherInterval = std::chrono::milliseconds(1000),
                   QWidget* parent = nullptr);
    ~CPedalPanelDlg() override;

    // PanelControls
    bool IsChecked(ControlId id) const override;
    void SetChecked(ControlId id, bool checked) override;
    bool IsEnabled(ControlId id) const override;
    void Enable(ControlId id, bool enabled) override;
    std::string GetText(ControlId id) const override;
    void SetText(ControlId id, std::string_view text) override;
    void SetFocus(ControlId id) override;
    ControlId FocusedControl() const override;
    int SelectedIndex(ControlId id) const override;
    void ShowPicture(Picture picture) override;

    // The widget of a control, or null for an id the panel does not have.
    QWidget* Control(ControlId id) const;
    ControlId IdOf(const QWidget* widget) const;
    bool Opened() const { return opened_; }
    // The emulated foot switch's pedals, which the "Test pedals…" box then offers to press; none
    // (the default) for a foot switch of real hardware.
    void SetEmulatedPedals(PedalPresser* pedals) { emulatedPedals_ = pedals; }
    // The keyboard layout of the computer the pedals type into: string fields take its
    // characters, captured keys are named by it, OK encodes and Return decodes for it, Import…
    // shows a file's bytes in it and Export… names it. The desktop's until the user chooses
    // another from the context menu; the window's title shows it. `layout` must outlive the panel
    // (LoadKeyboardLayout keeps every layout it gives).
    void UseLayout(const KeyboardLayout& layout);
    const KeyboardLayout& Layout() const { return *services_.layout; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    // Enter and Escape never end the panel; only a close request does.
    void reject() override;
    void done(int result) override;

private:
    // `files` null: the panel shows real file dialogs of its own.
    CPedalPanelDlg(DeviceLink& device, MessageBoxes& messages, FileDialogs* files, Pauser& pauses,
                   std::chrono::milliseconds watcherInterval, QWidget* parent);
    void ConnectHandlers();
    void Open();
    void StartWatcher();
    void Shutdown();
    void ShowDeviceText(const QString& text);
    void OnProbeResult(OpenFailure failure, const std::string& devicePath);
    // The keyboard (PanelKeyboard.cpp). A pedal's key group captures keys only once capture has
    // started there: by a click on one of its controls (until the focus leaves the group), or by
    // Enter or Space on its key field (for one key and the modifiers before it).
    bool RouteKeyPress(QKeyEvent* event);
    bool SpentOnClosedPopup(const QKeyEvent& event) const;
    bool CaptureKeyPress(QKeyEvent* event);
    bool ActivateFocusedControl(QWidget* focus, const PedalSlot* group);
    void StartCapture(const PedalSlot& slot, bool oneKey);
    void OnFocusChanged(QWidget* old, QWidget* now);
    void OpenContextMenuByKeyboard(QWidget* focus);
    // The panel's context menu (Export…, Import…, Test pedals…, the layout, the about box) at a
    // point of the screen; it returns when the menu has closed.
    void ShowContextMenu(const QPoint& globalPos);
    void ShowAboutBox();
    void ShowHelpBox();
    // The context menu's Import… and Export…: a configuration file into the controls, and what
    // OK would write into a file.
    void ImportFile();
    void ExportFile();
    // The context menu's "Test pedals…": a box, modal over the panel, that shows what the pedals
    // send while it is open.
    void ShowPedalTestBox();
    void ChooseLayout();

    template <typename Widget>
    Widget* As(ControlId id) const;

    DeviceLink& device_;
    PanelServices services_;
    std::unique_ptr<FileDialogs> ownFiles_;  // the real dialogs, when none were passed in
    FileDialogs& files_;
    std::chrono::milliseconds watcherInterval_;
    PanelControlMap controls_;
    QHash<const QWidget*, ControlId> ids_;
    std::unique_ptr<PresenceWatcher> watcher_;
    PedalPresser* emulatedPedals_ = nullptr;
    QString caption_;  // the template's window title, before the layout is added to it
    AccessNotice accessNotice_;
    const PedalSlot* capturing_ = nullptr;  // the pedal whose key group captures keys, if any
    bool captureOneKey_ = false;            // capture ends after the next key that is no modifier
    // The last key press whose shortcut check went to an open menu or list: if that closed it,
    // the press is spent, wherever it is delivered next.
    struct PopupKey {
        int key = 0;
        quint64 timestamp = 0;
    } popupKey_;
    bool opened_ = false;
    bool shutDown_ = false;
};

}  // namespace kelvora

