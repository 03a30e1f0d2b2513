/*
 * Builds the panel's widgets from the template, connects them to free handler functions through
 * two click tables, and carries out the control reads and writes those handlers ask for. The first
 * show event runs the opening: starting looks, a read-back if a device answers, then the presence
 * watcher. What the watcher finds is posted to the panel's own thread. A close request and the
 * destructor both end in Shutdown, which stops the watcher before it releases the device. The
 * keyboard layout in services_ is shared by the string fields, import, export and the test box, so
 * it is changed through UseLayout, which keeps them and the window title in step.
 */
#include "panel/CPedalPanelDlg.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QShortcut>

#include "device/PresenceWatcher.h"
#include "support/SafeFile.h"
#include "keys/DesktopLayout.h"
#include "panel/CAboutDlg.h"
#include "panel/CHelpDlg.h"
#include "panel/Commit.h"
#include "panel/ConfigurationExchange.h"
#include "panel/DialogLayout.h"
#include "panel/KeyMapping.h"
#include "panel/PanelLogic.h"
#include "panel/PedalSlot.h"
#include "panel/PedalTestBox.h"
#include "panel/QtFileDialogs.h"
#include "panel/ReadBack.h"
#include "panel/Reset.h"
#include "protocol/ConfigurationFile.h"
#include "protocol/Texts.h"

namespace kelvora {

namespace {

// ---- The event table ------------------------------------------------------------------------

// A click on one of a pedal's controls; `box` is the control clicked.
using PedalClick = void (*)(PanelServices& services, const PedalSlot& slot, ControlId box);

// The control is named by a pointer to a PedalSlot member rather than by an id, so one row serves
// each pedal: ConnectHandlers applies it to every slot to get that pedal's own control.
struct PedalClickRow {
    ControlId PedalSlot::*role;
    PedalClick handler;
};

// Handlers shared by several boxes (four modifiers, two mouse buttons) are passed the box that was
// clicked; the others need only the pedal. The lambdas must capture nothing, or they would not
// convert to the plain function pointers of the table.
constexpr PedalClickRow kPedalClicks[] = {
    {&PedalSlot::reset, [](PanelServices& s, const PedalSlot& p, ControlId) { OnResetPedal(s.controls, p); }},
    {&PedalSlot::keyMouse, [](PanelServices& s, const PedalSlot& p, ControlId) { OnKeyMouseMode(s.controls, p); }},
    {&PedalSlot::stringMode, [](PanelServices& s, const PedalSlot& p, ControlId) { OnStringMode(s.controls, p); }},
    {&PedalSlot::win, [](PanelServices& s, const PedalSlot& p, ControlId b) { OnModifierBox(s.controls, p, b); }},
    {&PedalSlot::ctrl, [](PanelServices& s, const PedalSlot& p, ControlId b) { OnModifierBox(s.controls, p, b); }},
    {&PedalSlot::alt, [](PanelServices& s, const PedalSlot& p, ControlId b) { OnModifierBox(s.controls, p, b); }},
    {&PedalSlot::shift, [](PanelServices& s, const PedalSlot& p, ControlId b) { OnModifierBox(s.controls, p, b); }},
    {&PedalSlot::mouseLeft, [](PanelServices& s, const PedalSlot& p, ControlId b) { OnMouseBox(s.controls, p, b); }},
    {&PedalSlot::mouseRight, [](PanelServices& s, const PedalSlot& p, ControlId b) { OnMouseBox(s.controls, p, b); }},
    {&PedalSlot::singlePress, [](PanelServices& s, const PedalSlot& p, ControlId) { OnSinglePress(s.controls, p); }},
    {&PedalSlot::longPress, [](PanelServices& s, const PedalSlot& p, ControlId) { OnLongPress(s.controls, p); }},
};

using SharedClick = void (*)(PanelServices& services);

struct SharedClickRow {
    ControlId id;
    SharedClick handler;
};

// These handlers need nothing but the services. The help button is connected separately in
// ConnectHandlers, because it runs a member of the dialog.
constexpr SharedClickRow kSharedClicks[] = {
    {IDC_OK, [](PanelServices& s) { OnCommit(s); }},
    {IDC_RETURN, [](PanelServices& s) { OnReturn(s); }},
    {IDC_RESETALL, [](PanelServices& s) { OnResetAll(s.controls); }},
};

// ---- Helpers --------------------------------------------------------------------------------

QString FromUtf8(std::string_view text)
{
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A caption as it reads: "&OK" is "OK", "&&" a single "&".
QString WithoutAccessKey(QString caption)
{
    // After a removal, position `at` holds the character that followed the ampersand, and the
    // search resumes one past it. That spares the second half of a pair: in "A&&B" the "&" at 1
    // goes, the search continues at 2 and finds none, leaving "A&B".
    for (qsizetype at = caption.indexOf(QLatin1Char('&')); at >= 0; at = caption.indexOf(QLatin1Char('&'), at + 1)) {
        caption.remove(at, 1);
    }
    return caption;
}

}  // namespace

// ---- CPedalPanelDlg -------------------------------------------------------------------------

CPedalPanelDlg::CPedalPanelDlg(DeviceLink& device, MessageBoxes& messages, FileDialogs& files,
                               Pauser& pauses, std::chrono::milliseconds watcherInterval, QWidget* parent)
    : CPedalPanelDlg(device, messages, &files, pauses, watcherInterval, parent)
{
}

CPedalPanelDlg::CPedalPanelDlg(DeviceLink& device, MessageBoxes& messages, Pauser& pauses,
                               std::chrono::milliseconds watcherInterval, QWidget* parent)
    : CPedalPanelDlg(device, messages, nullptr, pauses, watcherInterval, parent)
{
}

// Members are initialised in the order the class declares them, so ownFiles_ has to stay declared
// before files_, which may be bound to the object it holds. When the caller passes dialogs in,
// ownFiles_ stays null and the caller's object must outlive the panel.
CPedalPanelDlg::CPedalPanelDlg(DeviceLink& device, MessageBoxes& messages, FileDialogs* files,
                               Pauser& pauses, std::chrono::milliseconds watcherInterval, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      device_(device),
      services_{*this, device, messages, pauses},
      ownFiles_(files != nullptr ? nullptr : std::make_unique<QtFileDialogs>()),
      files_(files != nullptr ? *files : *ownFiles_),
      watcherInterval_(watcherInterval)
{
    // The controls come first: ConnectHandlers and UseLayout look widgets up in controls_, and
    // IdOf needs the reverse map filled from it.
    controls_ = BuildPanelTemplate(*this);
    for (const auto& [id, widget] : controls_) ids_.insert(widget, id);
    ConnectHandlers();
    // Installed on the application, the filter sees the events of all its widgets and not just the
    // panel's, so the destructor has to take it out again.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &CPedalPanelDlg::OnFocusChanged);
    // The desktop's keys for closing a window and quitting, Ctrl+W and Ctrl+Q, close the panel as
    // a close request does; a capturing pedal takes them as its key instead.
    for (QKeyCombination closing : {Qt::CTRL | Qt::Key_W, Qt::CTRL | Qt::Key_Q}) {
        auto* shortcut = new QShortcut(closing, this);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    // If the desktop's layout cannot be loaded, the panel starts with the US layout and shows no
    // message; the user can choose another from the context menu.
    const LoadedLayout desktop = LoadKeyboardLayout(FindDesktopLayout().name);
    UseLayout(desktop.layout ? *desktop.layout : UsLayout());
}

// Switches the whole panel to another layout. The renaming needs both the old and the new layout,
// so it comes before services_.layout is replaced.
void CPedalPanelDlg::UseLayout(const KeyboardLayout& layout)
{
    RenameKeysForLayout(*this, *services_.layout, layout);
    services_.layout = &layout;
    for (const PedalSlot& slot : kPedalSlots) As<StringField>(slot.string)->SetLayout(layout);
    // The bare title is saved on the first call only. Later calls build on that copy, so a second
    // layout replaces the first one's suffix instead of being added after it.
    if (caption_.isEmpty()) caption_ = windowTitle();
    setWindowTitle(caption_ + QStringLiteral(" (keyboard layout: ") +
                   QString::fromStdString(layout.Name().Text()) + QStringLiteral(")"));
}

namespace {

// The layout list's field. What is typed, or the entry as the list shows it, is searched by name
// and description (FindLayoutEntry), and the list opens at the entry the text finds.
class LayoutSearchField final : public QComboBox {
public:
    // The entries are held by reference, so the vector must outlive the field. ChooseLayout
    // declares it before the dialog that owns the field, and so it is destroyed after it.
    LayoutSearchField(const std::vector<LayoutEntry>& known, QWidget* parent) : QComboBox(parent), known_(known)
    {
        setEditable(true);
        // Typed text must not become an entry of its own: the rows have to match the indexes of
        // known_, since showPopup uses a found index as a row.
        setInsertPolicy(QComboBox::NoInsert);
    }

    // The text without the description the list shows after the name.
    std::string SearchText() const
    {
        // Without a separator, find gives npos and substr keeps the whole text, so typed names
        // pass unchanged. A listed entry such as "us — English" is cut to "us".
        const std::string text = currentText().toStdString();
        return text.substr(0, text.find(kLayoutNameSeparator));
    }
    std::optional<std::size_t> Found() const { return FindLayoutEntry(known_, SearchText()); }

    // The search runs before the list opens, and the view is moved after the base class has opened
    // it, so that the found entry is the one left highlighted. Only the view moves; the field
    // keeps its text until the user picks an entry. If nothing is found, the list opens as usual.
    void showPopup() override
    {
        const std::optional<std::size_t> found = Found();
        QComboBox::showPopup();
        if (!found) return;
        const QModelIndex entry = model()->index(static_cast<int>(*found), 0);
        view()->setCurrentIndex(entry);
        view()->scrollTo(entry);
    }

private:
    const std::vector<LayoutEntry>& known_;
};

}  // namespace

// Asks for a layout and switches to it. Cancelling, or a layout that fails to load, leaves the
// present one in use.
void CPedalPanelDlg::ChooseLayout()
{
    const std::vector<LayoutEntry> known = KnownLayouts();
    QStringList items;
    int current = 0;
    for (const LayoutEntry& entry : known) {
        // The size of `items` before the append is the row this entry is about to take. If no
        // entry has the current layout's name, row 0 is preselected.
        if (entry.name == services_.layout->Name()) current = static_cast<int>(items.size());
        items << QString::fromStdString(entry.name.Text() + kLayoutNameSeparator + entry.description);
    }
    QDialog dialog(this);
    dialog.setWindowTitle(QString::fromUtf8(kLayoutDialogCaption));
    auto* label = new QLabel(QString::fromUtf8(kLayoutDialogLabel), &dialog);
    auto* field = new LayoutSearchField(known, &dialog);
    field->addItems(items);
    field->setCurrentIndex(current);
    label->setBuddy(field);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* column = new QVBoxLayout(&dialog);
    column->addWidget(label);
    column->addWidget(field);
    column->addWidget(buttons);
    field->setFocus();
    if (dialog.exec() != QDialog::Accepted) return;
    // The dialog is a local object, so its field can still be read after exec returns. Text that
    // matches no known entry is tried as a layout name itself, and the loader's error is shown if
    // that fails too.
    const std::optional<std::size_t> found = field->Found();
    const LoadedLayout loaded = LoadKeyboardLayout(found ? known[*found].name.Text() : field->SearchText());
    if (!loaded.layout) {
        services_.messages.Show(PlainMessage(loaded.error));
        return;
    }
    UseLayout(*loaded.layout);
}

CPedalPanelDlg::~CPedalPanelDlg()
{
    // The focus moves while the base class hides the window; by then this is no panel any more.
    disconnect(qApp, &QApplication::focusChanged, this, &CPedalPanelDlg::OnFocusChanged);
    // The filter goes before the members it works on are destroyed. Shutdown does nothing if the
    // panel was already closed, and covers a panel destroyed without a close.
    qApp->removeEventFilter(this);
    Shutdown();
}


// Connects each control to its handler once, from the constructor. The lambdas may keep `slot` by
// reference because it refers to an element of kPedalSlots, not to a copy in the loop; `box` and
// `handler` are locals of one pass and are captured by value. Each id in the tables must belong to
// a widget of the type asked for, since the pointers go to connect unchecked.
void CPedalPanelDlg::ConnectHandlers()
{
    for (const PedalSlot& slot : kPedalSlots) {
        for (const PedalClickRow& row : kPedalClicks) {
            const ControlId box = slot.*row.role;
            const PedalClick handler = row.handler;
            connect(As<QAbstractButton>(box), &QAbstractButton::clicked, this,
                    [this, &slot, box, handler] { handler(services_, slot, box); });
        }
        connect(As<StringField>(slot.string), &StringField::userEdited, this,
                [this, &slot] { OnStringChange(*this, slot); });
        connect(As<StringField>(slot.string), &StringField::characterRefused, this,
                [this, &slot](const QString& character, const QString& why) {
                    SetText(IDC_STATUS, "The " + std::string(slot.word) + " pedal's string cannot take \"" +
                                            character.toStdString() + "\", " + why.toStdString() + ".");
                });
    }
    for (const SharedClickRow& row : kSharedClicks) {
        const SharedClick handler = row.handler;
        connect(As<QAbstractButton>(row.id), &QAbstractButton::clicked, this,
                [this, handler] { handler(services_); });
    }
    connect(As<QAbstractButton>(IDC_HELPBTN), &QAbstractButton::clicked, this,
            &CPedalPanelDlg::ShowHelpBox);
    // `activated` comes from the user's choice only; a selection made by the program runs nothing.
    connect(As<QComboBox>(IDC_PEDALCOUNT), &QComboBox::activated, this,
            [this] { OnPedalCountChange(*this); });
}

template <typename Widget>
Widget* CPedalPanelDlg::As(ControlId id) const
{
    // Null has two causes: the panel has no control with this id, or the control is of another
    // widget type.
    return qobject_cast<Widget*>(Control(id));
}

QWidget* CPedalPanelDlg::Control(ControlId id) const
{
    auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

// A null pointer, or a widget that is not one of the template's controls, gives IDC_NONE.
ControlId CPedalPanelDlg::IdOf(const QWidget* widget) const { return ids_.value(widget, IDC_NONE); }

// ---- Opening and closing --------------------------------------------------------------------

void CPedalPanelDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window gets a show event each time it is shown again, but the opening must run once. The
    // flag is set before Open, so a show event arriving during it cannot start it a second time.
    if (!opened_) {
        opened_ = true;
        Open();
    }
}

// The order matters. The string limits are in place before OnReturn fills the fields, the opening
// status is set after OnReturn so that it is the text that remains, and the watcher starts last,
// so none of its probes falls into this first read-back. Without a device the controls keep their
// opening looks.
void CPedalPanelDlg::Open()
{
    ShowOpeningLooks(*this, controls_);
    for (const PedalSlot& slot : kPedalSlots) As<StringField>(slot.string)->SetLimit(kStringLimit);

    // The device: read back what it holds when it answers.
    if (OpenPanelDevice(device_) != kNoDevice) {
        OnReturn(services_);
        SetText(IDC_STATUS, kOpeningStatus);
    }

    StartWatcher();

    SetFocus(IDC_KEYMOUSE_L);
}

// Both callbacks copy what they are given into the posted call, because the references may be gone
// by the time it runs. With the panel as the call's context object, Qt drops calls still queued
// when the panel is destroyed.
void CPedalPanelDlg::StartWatcher()
{
    auto sink = [this](const std::string& text) {
        // Posted, never waited for: the panel's thread may be waiting for the watcher to stop.
        QMetaObject::invokeMethod(
            this, [this, line = QString::fromStdString(text)] { ShowDeviceText(line); },
            Qt::QueuedConnection);
    };
    watcher_ = std::make_unique<PresenceWatcher>(device_, sink, watcherInterval_);
    // Set before Start, so that the first probe is reported too.
    watcher_->SetProbeSink([this](OpenFailure failure, const std::string& devicePath) {
        // Posted like the text: the box is shown on the panel's thread.
        QMetaObject::invokeMethod(
            this, [this, failure, devicePath] { OnProbeResult(failure, devicePath); },
            Qt::QueuedConnection);
    });
    // A watcher that cannot start is dropped and the panel works on without one, which is why
    // Shutdown checks for null.
    if (!watcher_->Start()) watcher_.reset();
}

void CPedalPanelDlg::ShowDeviceText(const QString& text)
{
    // A text posted before the watcher stopped can still arrive after Shutdown and is then
    // ignored.
    if (!shutDown_) As<DeviceLine>(IDC_DEVICE)->SetText(text);
}

void CPedalPanelDlg::OnProbeResult(OpenFailure failure, const std::string& devicePath)
{
    // The device line keeps its two texts; why the device cannot be used is told once, in a box.
    if (shutDown_ || !accessNotice_.Observe(failure)) return;
    services_.messages.Show(AccessProblemMessage(devicePath, FindInstalledUdevRule()));
}

// Runs once, whether done or the destructor gets here first. The flag is set first so that calls
// still queued are ignored, and the watcher is stopped before the release because it uses the same
// device from its own thread.
void CPedalPanelDlg::Shutdown()
{
    if (shutDown_) return;
    shutDown_ = true;
    if (watcher_) watcher_->Stop();
    ReleasePanelDevice(device_);
}

void CPedalPanelDlg::closeEvent(QCloseEvent* event)
{
    // The base class is not called: QDialog would answer a close through reject, which is empty
    // here, and the window would stay open. done is called directly instead.
    event->accept();
    done(QDialog::Rejected);
}

void CPedalPanelDlg::done(int result)
{
    // The device is released before the base class hides the window and lets a waiting exec
    // return.
    Shutdown();
    QDialog::done(result);
}

void CPedalPanelDlg::reject() {}

// ---- The context menu: files, about and help ------------------------------------------------

void CPedalPanelDlg::contextMenuEvent(QContextMenuEvent* event) { ShowContextMenu(event->globalPos()); }

void CPedalPanelDlg::ShowContextMenu(const QPoint& globalPos)
{
    struct Entry {
        const char* text;
        void (CPedalPanelDlg::*run)();
        bool separatorBefore;
    };
    static constexpr Entry kEntries[] = {
        {kExportEntryText, &CPedalPanelDlg::ExportFile, false},
        {kImportEntryText, &CPedalPanelDlg::ImportFile, false},
        {kTestPedalsEntryText, &CPedalPanelDlg::ShowPedalTestBox, false},
        {kLayoutEntryText, &CPedalPanelDlg::ChooseLayout, false},
        {kAboutEntryText, &CPedalPanelDlg::ShowAboutBox, true},
    };
    QMenu menu(this);
    for (const Entry& entry : kEntries) {
        if (entry.separatorBefore) menu.addSeparator();
        QAction* action = menu.addAction(QString::fromUtf8(entry.text));
        // Queued: the dialog each entry opens comes up once the menu has gone.
        connect(action, &QAction::triggered, this, entry.run, Qt::QueuedConnection);
    }
    menu.exec(globalPos);
}

namespace {

const std::vector<std::string> kConfigurationFilters = {"Kelvora configuration (*.json)", "All files (*)"};

}  // namespace

// Reads a chosen file and puts its configuration into the controls, interpreted in the current
// layout. A cancelled file dialog ends it silently, and a file that cannot be read, or exceeds the
// size limit, changes no control.
void CPedalPanelDlg::ImportFile()
{
    const std::optional<std::string> path =
        files_.Ask({FilePurpose::Open, "Import a configuration", kConfigurationFilters, {}});
    if (!path) return;
    std::string text, error;
    if (!ReadSmallFile(*path, kMaxConfigurationFileBytes, &text, &error)) {
        const std::string lead = *path + ": ";  // the box names the file itself
        // The path is removed only where it starts the message, so that the box does not name it
        // twice: for "/tmp/a.json", "/tmp/a.json: too big" becomes "too big". Other messages pass
        // whole.
        services_.messages.Show(ImportFailure(*path, error.rfind(lead, 0) == 0 ? error.substr(lead.size()) : error));
        return;
    }
    if (auto failure = ImportConfiguration(*this, text, *path, *services_.layout)) services_.messages.Show(*failure);
}

void CPedalPanelDlg::ExportFile()
{
    // Refused before a name is asked for: no file is made for a configuration OK would not write.
    const ExportedConfiguration exported = ExportConfiguration(*this, *services_.layout);
    if (exported.refusal) {
        services_.messages.Show(*exported.refusal);
        return;
    }
    const std::optional<std::string> path =
        files_.Ask({FilePurpose::Save, "Export the configuration", kConfigurationFilters, "json"});
    if (!path) return;
    // Saved as every file of ours is: a temporary file, flushed, renamed over the target.
    if (std::string problem; !WriteFileAtomically(*path, exported.text, &problem)) {
        services_.messages.Show(ExportFailure(*path, problem));
        return;
    }
    ShowExported(*this, *path);
}

// Allocated on the heap because open returns at once while the box stays up. It takes the device
// lock through TakePanelLock, so a wait for another program shows in the panel's status line. The
// layout is set before Start.
void CPedalPanelDlg::ShowPedalTestBox()
{
    // Modal over the panel: OK cannot change the pedals' records while the lines are named after
    // them. Deleted when it closes, which ends its watch.
    auto* box = new PedalTestBox(
        device_, [this](std::string* error) { return TakePanelLock(services_, error); }, emulatedPedals_, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->SetLayout(*services_.layout);
    box->Start();
    box->open();
}

// ---- About and help -------------------------------------------------------------------------

void CPedalPanelDlg::ShowAboutBox()
{
    // Owned by the panel, so that it stays above it; the panel takes the keyboard back after.
    CAboutDlg about(this);
    about.exec();
    activateWindow();  // without a window manager nothing else gives the panel back the keyboard
}

void CPedalPanelDlg::ShowHelpBox()
{
    CHelpDlg help(this);  // owned by the panel, like the about box
    help.exec();
    activateWindow();
}

// ---- Control operations ---------------------------------------------------------------------

bool CPedalPanelDlg::IsChecked(ControlId id) const
{
    auto* button = As<QAbstractButton>(id);
    // A plain push button counts as unchecked, as does an id without a button.
    return button != nullptr && button->isCheckable() && button->isChecked();
}

void CPedalPanelDlg::SetChecked(ControlId id, bool checked)
{
    auto* button = As<QAbstractButton>(id);
    if (button != nullptr && button->isCheckable()) button->setChecked(checked);
}

bool CPedalPanelDlg::IsEnabled(ControlId id) const
{
    QWidget* widget = Control(id);
    // Qt also reports a widget as disabled when one of its parents is.
    return widget != nullptr && widget->isEnabled();
}

void CPedalPanelDlg::Enable(ControlId id, bool enabled)
{
    if (QWidget* widget = Control(id)) widget->setEnabled(enabled);
}

// Gives the text the user sees: button captions lose their access-key marks and a list gives its
// selected entry. An unknown id, or a widget of none of these types, gives an empty string.
std::string CPedalPanelDlg::GetText(ControlId id) const
{
    QWidget* widget = Control(id);
    QString text;
    if (auto* field = qobject_cast<StringField*>(widget)) {
        text = field->toPlainText();
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        text = line->text();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        text = WithoutAccessKey(button->text());
    } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
        text = list->currentText();
    }
    return text.toStdString();
}

// ColouredLine is tried before QLabel, so a widget that is both gets its own SetText. A list has
// no branch, so the call leaves it as it was. Button text is set as given, and an "&" in it marks
// an access key, which GetText leaves out.
void CPedalPanelDlg::SetText(ControlId id, std::string_view utf8)
{
    QWidget* widget = Control(id);
    const QString text = FromUtf8(utf8);
    if (auto* field = qobject_cast<StringField*>(widget)) {
        field->SetProgramText(text);
    } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        line->setText(text);
        // Shows the start of a text too long for the field instead of its end.
        line->setCursorPosition(0);
    } else if (auto* line = qobject_cast<ColouredLine*>(widget)) {
        line->SetText(text);
        // Painted at once: a handler that waits (for another program's lock) says so meanwhile.
        if (id == IDC_STATUS && line->isVisible()) line->repaint();
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    }
}

void CPedalPanelDlg::SetFocus(ControlId id)
{
    if (QWidget* widget = Control(id)) widget->setFocus(Qt::OtherFocusReason);
}

ControlId CPedalPanelDlg::FocusedControl() const { return IdOf(QApplication::focusWidget()); }

int CPedalPanelDlg::SelectedIndex(ControlId id) const
{
    auto* list = As<QComboBox>(id);
    // -1 means either that the id is no list or that nothing is selected in it.
    return list != nullptr ? list->currentIndex() : -1;
}

void CPedalPanelDlg::ShowPicture(Picture picture)
{
    ShowNamedPedalPicture(*As<QLabel>(IDC_PICTURE), picture);
}

}  // namespace kelvora
