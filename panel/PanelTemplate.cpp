#include "panel/PanelTemplate.h"

#include <array>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "kelvora/Version.h"
#include "panel/DeviceLine.h"
#include "panel/DialogLayout.h"
#include "panel/PanelCheckBox.h"
#include "panel/PedalCountList.h"
#include "panel/PedalSlot.h"
#include "panel/StringField.h"
#include "panel/TextColours.h"

namespace kelvora {

QFont g_panelFont;

namespace {

// ---- The template -------------------------------------------------------------------------

enum class Kind { CheckBox, PushButton, KeyField, HiddenLabel, StringField, Static, StatusLine, DeviceLine,
                  Picture, List };

constexpr const char* kDialogFace = "宋体";
constexpr int kDialogPoints = 9;
constexpr int kDialogWidth = 591;   // dialog units
constexpr int kDialogHeight = 456;
constexpr const char* kPanelFace = "Arial";
constexpr int kPanelFontHeight = 15;  // cell heights (ascent + descent) at 96 dpi
constexpr int kTitleFontHeight = 11;
constexpr const char* kTitleText = "        Footswitch    Control    Panel";

// One pedal's controls as LEFT has them; MIDDLE and RIGHT repeat them shifted to the right.
// `name` is what a screen reader calls the control, after the pedal's name ("LEFT Alt").
struct PedalControlRow {
    ControlId PedalSlot::*role;
    Kind kind;
    const char* caption;
    DluRect rect;
    const char* name;
};

constexpr PedalControlRow kPedalControls[] = {
    {&PedalSlot::keyMouse, Kind::CheckBox, "KeyBoard/Mouse", {30, 51, 72, 10}, "KeyBoard/Mouse"},
    {&PedalSlot::key, Kind::KeyField, "", {28, 83, 152, 25}, "key"},
    {&PedalSlot::vk, Kind::HiddenLabel, "", {28, 109, 46, 11}, "key code"},
    {&PedalSlot::alt, Kind::CheckBox, "Alt", {49, 121, 28, 10}, "Alt"},
    {&PedalSlot::ctrl, Kind::CheckBox, "Ctrl", {101, 121, 28, 10}, "Ctrl"},
    {&PedalSlot::shift, Kind::CheckBox, "Shift", {50, 149, 39, 10}, "Shift"},
    {&PedalSlot::win, Kind::CheckBox, "Windows", {101, 149, 46, 10}, "Windows"},
    {&PedalSlot::mouseLeft, Kind::CheckBox, "MouseLeft", {48, 190, 52, 10}, "MouseLeft"},
    {&PedalSlot::mouseRight, Kind::CheckBox, "MouseRight", {109, 190, 56, 10}, "MouseRight"},
    {&PedalSlot::singlePress, Kind::CheckBox, "Single Press", {44, 221, 61, 10}, "Single Press"},
    {&PedalSlot::longPress, Kind::CheckBox, "Long Press", {109, 221, 53, 10}, "Long Press"},
    {&PedalSlot::reset, Kind::PushButton, "ReSet", {123, 265, 45, 12}, "ReSet"},
    {&PedalSlot::stringMode, Kind::CheckBox, "String", {32, 283, 40, 10}, "String mode"},
    {&PedalSlot::string, Kind::StringField, "", {31, 310, 146, 38}, "string"},
};

// The frames inside one pedal's frame, as LEFT has them.
struct FrameRow {
    const char* caption;
    DluRect rect;
};

constexpr FrameRow kPedalInnerFrames[] = {
    {"KeyBoard", {26, 69, 158, 175}},
    {"", {37, 109, 133, 62}},   // modifier boxes
    {"", {37, 179, 133, 30}},   // mouse boxes
    {"", {37, 211, 133, 30}},   // press boxes
    {"String", {27, 298, 158, 53}},
};

constexpr DluRect kLeftPedalFrame = {14, 32, 174, 330};
// With their access keys: Alt+L, Alt+M and Alt+R take the keyboard into a pedal's frame.
constexpr std::array<const char*, kPedalCount> kPedalFrameCaptions = {"&LEFT", "&MIDDLE", "&RIGHT"};
constexpr std::array<int, kPedalCount> kPedalShift = {0, 188, 385};

// With its access key: Alt+P takes the keyboard to the pedal quantity list.
constexpr FrameRow kQuantityFrame = {"&Pedal quantity", {22, 372, 81, 36}};

// `name`: what a screen reader calls the control where its caption does not say it (null: the
// caption does). The buttons' captions carry their access keys.
struct SharedControlRow {
    ControlId id;
    Kind kind;
    const char* caption;
    DluRect rect;
    const char* name;
};

constexpr SharedControlRow kSharedControls[] = {
    {IDC_TITLE, Kind::Static, kTitleText, {127, 7, 279, 20}, "Footswitch Control Panel"},
    {IDC_PEDALCOUNT, Kind::List, "", {37, 388, 48, 30}, "Pedal quantity"},  // its frame's caption
    {IDC_PICTURE, Kind::Picture, "", {115, 386, 35, 14}, nullptr},  // named after what it shows
    {IDC_OK, Kind::PushButton, "&OK", {177, 393, 90, 22}, nullptr},
    {IDC_RETURN, Kind::PushButton, "R&eturn", {317, 393, 90, 22}, nullptr},
    {IDC_RESETALL, Kind::PushButton, "ReSet&All", {499, 389, 66, 17}, nullptr},
    {IDC_HELPBTN, Kind::PushButton, "&Help", {501, 417, 63, 16}, nullptr},
    {IDC_DEVICE, Kind::DeviceLine, "", {7, 425, 104, 19}, nullptr},
    {IDC_STATUS, Kind::StatusLine, "", {121, 425, 343, 18}, nullptr},
};
// Where the status line may grow to show a long message whole: from below OK and Return to the
// dialog's bottom edge, as wide as it is.
constexpr DluRect kStatusRoom = {121, 416, 343, 40};

constexpr const char* kPedalCountItems[] = {"1", "3"};
constexpr int kThreePedalsIndex = 1;

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void ShowNamedPedalPicture(QLabel& label, Picture picture)
{
    ShowPedalPicture(label, picture);
    label.setAccessibleName(picture == Picture::OnePedal ? QStringLiteral("Picture: a foot switch with one pedal")
                                                         : QStringLiteral("Picture: a foot switch with three pedals"));
}

PanelControlMap BuildPanelTemplate(QDialog& dialog)
{
    const DialogUnits units =
        ShapeDialog(dialog, {kPanelCaption, kDialogFace, kDialogPoints, kDialogWidth, kDialogHeight});
    PanelControlMap controls;
    // Rectangles are the dialog's; a control inside a pedal's frame is that frame's child, so that
    // it belongs to the pedal for screen readers and the frame's access key.
    auto place = [&](QWidget* widget, DluRect rect, int shift) {
        rect.x += shift;
        QRect pixels = units.ToPixels(rect);
        if (widget->parentWidget() != &dialog) pixels.translate(-widget->parentWidget()->pos());
        widget->setGeometry(pixels);
    };
    auto addFrame = [&](QWidget* parent, const char* caption, DluRect rect, int shift) {
        auto* frame = new QGroupBox(QString::fromUtf8(caption), parent);
        frame->setFocusPolicy(Qt::NoFocus);
        place(frame, rect, shift);
        return frame;
    };
    auto addControl = [&](QWidget* parent, ControlId id, Kind kind, const char* caption, DluRect rect,
                          int shift) {
        const QString text = QString::fromUtf8(caption);
        QWidget* widget = nullptr;
        switch (kind) {
        case Kind::CheckBox:
            widget = new PanelCheckBox(text, parent);
            break;
        case Kind::PushButton: {
            auto* button = new QPushButton(text, parent);
            button->setAutoDefault(false);
            button->setDefault(false);
            widget = button;
            break;
        }
        case Kind::KeyField: {
            auto* field = new QLineEdit(parent);
            field->setReadOnly(true);
            field->setAlignment(Qt::AlignCenter);
            field->setFrame(true);
            widget = field;
            break;
        }
        case Kind::HiddenLabel: {
            auto* label = new QLabel(parent);
            label->setTextFormat(Qt::PlainText);
            label->setVisible(false);
            widget = label;
            break;
        }
        case Kind::StringField:
            widget = new StringField(parent);
            break;
        case Kind::Static:
        case Kind::StatusLine:
        case Kind::DeviceLine: {
            QLabel* label = nullptr;
            if (kind == Kind::DeviceLine) {
                label = new DeviceLine(parent);
            } else if (kind == Kind::StatusLine) {
                label = new ColouredLine([] { return kBlue; }, parent);
            } else {
                label = new QLabel(parent);
            }
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignCenter);
            label->setText(text);
            widget = label;
            break;
        }
        case Kind::Picture:  // its picture comes once the label has its size, below
            widget = new QLabel(parent);
            break;
        case Kind::List: {
            auto* list = new PedalCountList(parent);
            list->setEditable(false);
            list->setFocusPolicy(Qt::StrongFocus);  // no focus from the wheel, which it ignores
            widget = list;
            break;
        }
        }
        widget->setObjectName(FromUtf8(ControlIdName(id)));
        place(widget, rect, shift);
        if (kind == Kind::List) {
            // The rectangle's height is the opened list's; the closed field keeps its own height.
            widget->resize(widget->width(), widget->sizeHint().height());
        }
        controls[id] = widget;
        return widget;
    };

    // Each pedal: its frame, the frames inside it (beneath the controls they surround) and its
    // controls, in that order, which is also the order of the keyboard focus.
    for (std::size_t index = 0; index < kPedalSlots.size(); ++index) {
        const int shift = kPedalShift[index];
        QGroupBox* pedalFrame = addFrame(&dialog, kPedalFrameCaptions[index], kLeftPedalFrame, shift);
        for (const FrameRow& frame : kPedalInnerFrames) addFrame(pedalFrame, frame.caption, frame.rect, shift);
        const QString pedalName = pedalFrame->title().remove(QLatin1Char('&'));
        const PedalSlot& slot = kPedalSlots[index];
        for (const PedalControlRow& row : kPedalControls) {
            QWidget* control = addControl(pedalFrame, slot.*row.role, row.kind, row.caption, row.rect, shift);
            control->setAccessibleName(pedalName + QLatin1Char(' ') + QString::fromUtf8(row.name));
        }
    }
    // The pedal quantity list inside its frame, which names it for screen readers.
    QGroupBox* quantityFrame = addFrame(&dialog, kQuantityFrame.caption, kQuantityFrame.rect, 0);
    for (const SharedControlRow& row : kSharedControls) {
        QWidget* parent = row.id == IDC_PEDALCOUNT ? static_cast<QWidget*>(quantityFrame) : &dialog;
        QWidget* control = addControl(parent, row.id, row.kind, row.caption, row.rect, 0);
        if (row.name != nullptr) control->setAccessibleName(QString::fromUtf8(row.name));
    }

    qobject_cast<ColouredLine*>(controls[IDC_STATUS])->WrapWithin(units.ToPixels(kStatusRoom));
    controls[IDC_RETURN]->setToolTip(QString::fromUtf8(kReturnToolTip));
    KeepDialogFont(dialog);
    WidenCheckBoxesToCaptions(dialog);
    for (const PedalSlot& slot : kPedalSlots) WidenCheckBoxesToCaptions(*controls[slot.keyMouse]->parentWidget());
    ShowNamedPedalPicture(*qobject_cast<QLabel*>(controls[IDC_PICTURE]), Picture::ThreePedals);
    return controls;
}

void ShowOpeningLooks(QDialog& dialog, const PanelControlMap& controls)
{
    auto control = [&controls](ControlId id) { return controls.at(id); };
    // Every per-pedal control but the mode boxes and ReSet starts disabled.
    for (const PedalSlot& slot : kPedalSlots) {
        for (ControlId PedalSlot::*role : {&PedalSlot::string, &PedalSlot::key, &PedalSlot::alt, &PedalSlot::ctrl,
                                           &PedalSlot::shift, &PedalSlot::win, &PedalSlot::mouseLeft,
                                           &PedalSlot::mouseRight, &PedalSlot::singlePress, &PedalSlot::longPress}) {
            control(slot.*role)->setEnabled(false);
        }
    }

    // Fonts; the status and device lines paint in their colours themselves.
    g_panelFont = CellFont(kPanelFace, kPanelFontHeight, LayoutDpi(dialog));
    for (const PedalSlot& slot : kPedalSlots) control(slot.string)->setFont(g_panelFont);
    for (const PedalSlot& slot : kPedalSlots) control(slot.key)->setFont(g_panelFont);
    control(IDC_STATUS)->setFont(g_panelFont);
    control(IDC_DEVICE)->setFont(g_panelFont);
    control(IDC_TITLE)->setFont(CellFont(kPanelFace, kTitleFontHeight, LayoutDpi(dialog)));

    // The pedal quantity list, "3" selected without running its handler.
    auto* list = qobject_cast<QComboBox*>(control(IDC_PEDALCOUNT));
    list->clear();
    for (const char* item : kPedalCountItems) list->addItem(QString::fromUtf8(item));
    list->setCurrentIndex(kThreePedalsIndex);
}

}  // namespace kelvora
