#pragma once
// The panel: one dialog with the LEFT, MIDDLE and RIGHT pedal groups and the shared controls.
// It is the real PanelControls that the handlers work on, runs its opening the first time it is
// shown, captures keystrokes through an application-wide event filter while it is the active
// window, and stops the presence watcher when it closes.
#include <chrono>
#include <map>
#include <memory>

#include <QDialog>
#include <QFont>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>

#include "device/DeviceLink.h"
#include "panel/AccessNotice.h"
#include "panel/FileDialogs.h"
#include "panel/MessageBoxes.h"
#include "panel/PanelControls.h"
#include "panel/PanelServices.h"
#include "protocol/Pause.h"

class QComboBox;

namespace kelvora {

class PresenceWatcher;

// Arial with a cell (ascent + descent) of 15 pixels at 96 dpi (Liberation Sans where Arial is
// missing): the key and string fields and the status and device lines. Built when a panel opens.
extern QFont g_panelFont;

inline constexpr const char* kReturnToolTip = "return to the lastest setting.";
inline constexpr const char* kAboutEntryText = "关于 Kelvora V4.0(&A)...";
inline constexpr const char* kExportEntryText = "Export…";
inline constexpr const char* kImportEntryText = "Import…";

// A pedal's string field: wraps, bordered, and takes from the user only characters that the
// foot switch can type (the string character table's), at most Limit() of them (code points),
// whether typed, pasted, dropped or committed by an input method. Other characters of an
// insertion are left out and the rest goes in; the part that does not fit is cut off. Text set
// through SetProgramText is never cut and does not count as the user's edit.
class StringField final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit StringField(QWidget* parent = nullptr);

    void SetLimit(int limit) { limit_ = limit; }
    int Limit() const { return limit_; }
    void SetProgramText(const QString& text);

signals:
    // The user changed the text (typing, deleting, pasting, cutting).
    void userEdited();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // What of `insertion` goes in: its characters of the string character table, as many from the
    // front as fit beside the text that stays when the selection (and `alsoReplaced` more
    // characters) is replaced.
    QString FittingPart(const QString& insertion, int alsoReplaced = 0) const;
    void OnTextChanged();

    int limit_ = -1;  // -1: no limit
    bool programSetting_ = false;
    QString lastText_;
};

// The device line: its text colour is decided from g_devicePresent each time it is painted,
// blue while the device is present and red while it is not.
class DeviceLine final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    static QColor CurrentColour();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The panel's controls by id.
using PanelControlMap = std::map<ControlId, QWidget*>;

// Builds the panel's template into `dialog` with nothing behind it: caption, font, size, frames
// and controls with their captions. The panel builds itself with it, and so does the start-up
// benchmark's baseline, the same dialog without handlers or device.
PanelControlMap BuildPanelTemplate(QDialog& dialog);

// Gives the template's controls the looks they open with: the per-pedal controls but the mode
// boxes and ReSet disabled, the fields', lines' and title's fonts, the status colour, and the
// pedal quantity list's items with "3" selected (no handler runs).
void ShowOpeningLooks(QDialog& dialog, const PanelControlMap& controls);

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
    PanelServices& Services() { return services_; }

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
    bool CaptureKeyPress(QKeyEvent* event);
    void ShowAboutBox();
    void ShowHelpBox();
    // The context menu's Import… and Export…: a configuration file into the controls, and what
    // OK would write into a file.
    void ImportFile();
    void ExportFile();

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
    AccessNotice accessNotice_;
    bool opened_ = false;
    bool shutDown_ = false;
};

}  // namespace kelvora
