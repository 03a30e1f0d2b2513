// The panel's keyboard: which key presses a pedal captures, and what the other keys do.
//
// A pedal's key group (its key field, mode box, modifier and mouse boxes) captures every key,
// Tab, Enter, Escape, Space and the modifiers included, but only once capture has started there:
//   - a click on one of the group's controls starts it until the focus leaves the group;
//   - Enter, keypad Enter or Space on the group's key field starts it for one key: modifiers
//     pressed first tick their boxes, and the first other key is captured and ends it.
// Focus that arrives by Tab, by an access key or from the panel itself starts nothing, so moving
// through the panel never programs a pedal. Outside capture, Enter, keypad Enter and Space click
// the focused button or check box, Space opens the pedal quantity list, and the Menu key or
// Shift+F10 opens the context menu. Enter and Escape never close the panel.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMetaObject>

#include "panel/CPedalPanelDlg.h"
#include "panel/KeyMapping.h"
#include "panel/PanelLogic.h"
#include "panel/PedalSlot.h"

namespace kelvora {

namespace {

// Keys that are handled while Alt is held arrive as system key-downs, and so does F10.
KeyMessage KindOfKeyPress(const QKeyEvent& event)
{
    const bool altHeld = (event.modifiers() & Qt::AltModifier) != 0;
    if (altHeld && event.key() != Qt::Key_Alt) return KeyMessage::SystemKeyDown;
    if (event.key() == Qt::Key_F10) return KeyMessage::SystemKeyDown;
    return KeyMessage::KeyDown;
}

Qt::KeyboardModifiers HeldModifiers(const QKeyEvent& event) { return event.modifiers() & ~Qt::KeypadModifier; }

bool IsActivationKey(const QKeyEvent& event)
{
    const int key = event.key();
    return HeldModifiers(event) == Qt::NoModifier &&
           (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter);
}

bool IsFocusMove(const QKeyEvent& event) { return event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab; }

bool IsContextMenuKey(const QKeyEvent& event)
{
    return (event.key() == Qt::Key_Menu && HeldModifiers(event) == Qt::NoModifier) ||
           (event.key() == Qt::Key_F10 && HeldModifiers(event) == Qt::ShiftModifier);
}

}  // namespace

void CPedalPanelDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

bool CPedalPanelDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (shutDown_) return false;
    switch (event->type()) {
    case QEvent::ContextMenu: {
        // The Menu key and Shift+F10 are dealt with as key presses: the panel's context menu, or
        // a capturing pedal's key. The X11 window system still asks for a context menu after the
        // Menu key, which no control of the panel may answer with a menu of its own (the key and
        // string fields have Copy and Select All): a key pressed in that menu would reach the
        // panel and start or feed a capture.
        const auto* request = static_cast<QContextMenuEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        return request->reason() == QContextMenuEvent::Keyboard && widget != nullptr && widget->window() == this;
    }
    case QEvent::Wheel:
        // The closed pedal quantity list ignores the wheel: turning it would choose a quantity,
        // which empties and disables every pedal, without a click.
        return watched == Control(IDC_PEDALCOUNT) && !static_cast<QComboBox*>(watched)->view()->isVisible();
    case QEvent::MouseButtonPress: {
        // A click in a pedal's key group starts capture there, as the user expects who then
        // presses the key.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->window() != this || !widget->isEnabled()) return false;
        if (const PedalSlot* group = KeyGroupOf(IdOf(widget))) StartCapture(*group, false);
        return false;
    }
    case QEvent::ShortcutOverride:
        if (QApplication::activePopupWidget() != nullptr) {
            const auto* press = static_cast<QKeyEvent*>(event);
            popupKey_ = {press->key(), press->timestamp()};
        }
        // While a pedal captures, Alt and a letter is a key for the pedal, not an access key.
        if (capturing_ != nullptr && watched == QApplication::focusWidget() && FocusedPedal(*this) == capturing_) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::Shortcut: {
        // An access key moves the focus by the keyboard: the focus frame shows at once, as after
        // Tab. Qt shows it only when the focus moves to another control, so not for an access key
        // that leads to the control that has the focus already (Alt+L on LEFT's KeyBoard/Mouse box
        // just after the panel opened); the window is told here, and the control painted again
        // once the key has done its work.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->window() != this) return false;
        setAttribute(Qt::WA_KeyboardFocusChange);
        QMetaObject::invokeMethod(
            this, [] { if (QWidget* focus = QApplication::focusWidget()) focus->update(); }, Qt::QueuedConnection);
        // A pedal frame's access key goes to the pedal's KeyBoard/Mouse box, where the pedal's
        // setting starts, rather than back to whichever of its controls had the focus last.
        for (const PedalSlot& slot : kPedalSlots) {
            QWidget* modeBox = Control(slot.keyMouse);
            if (watched == modeBox->parentWidget() && modeBox->isEnabled()) {
                modeBox->setFocus(Qt::ShortcutFocusReason);
                return true;
            }
        }
        return false;
    }
    case QEvent::KeyPress:
        if (SpentOnClosedPopup(*static_cast<QKeyEvent*>(event))) return true;
        break;
    default:
        return false;
    }
    // Keys for the panel only: not for an open menu or list, nor for a box the panel opened.
    if (QApplication::activeWindow() != this || QApplication::activePopupWidget() != nullptr) return false;
    // The same key press passes the filter once for each widget up the parent chain; act on it
    // where it is delivered first: at the focus widget, or at the panel when nothing has focus.
    QWidget* focus = QApplication::focusWidget();
    const QObject* firstReceiver = focus != nullptr ? static_cast<QObject*>(focus) : this;
    if (watched != firstReceiver) return false;
    return RouteKeyPress(static_cast<QKeyEvent*>(event));
}

// The pedal quantity list closes on the shortcut check of Enter, before the key press itself is
// delivered. On X11 the press then goes to the list's own window, which has closed; on Wayland
// the keyboard stays with the panel's window while a list or menu is open over it, and the press
// reaches the panel, where Enter on the list would open it again at once.
bool CPedalPanelDlg::SpentOnClosedPopup(const QKeyEvent& event) const
{
    return popupKey_.key != 0 && event.key() == popupKey_.key && event.timestamp() == popupKey_.timestamp &&
           QApplication::activePopupWidget() == nullptr;
}

bool CPedalPanelDlg::RouteKeyPress(QKeyEvent* event)
{
    QWidget* focus = QApplication::focusWidget();
    const PedalSlot* group = KeyGroupOf(IdOf(focus));
    if (group != nullptr && group == capturing_) {
        const bool captured = CaptureKeyPress(event);
        const CapturedKey key = MapKeyPress(event->nativeScanCode(), event->key(),
                                            (event->modifiers() & Qt::KeypadModifier) != 0, *services_.layout);
        if (captureOneKey_ && key.virtualKey > 0 && !IsModifierKey(key.virtualKey)) capturing_ = nullptr;
        return captured;
    }
    if (IsFocusMove(*event)) return false;  // Tab and Shift+Tab only move the focus
    if (IsContextMenuKey(*event)) {
        OpenContextMenuByKeyboard(focus);
        return true;
    }
    if (IsActivationKey(*event) && ActivateFocusedControl(focus, group)) return true;
    if (group != nullptr) {
        // A key group that does not capture: keys change nothing there. A key pressed while Alt is
        // held would reach a check box as an ordinary key (Alt+Space would tick it), so it goes
        // nowhere; access keys have been dealt with before.
        if (KindOfKeyPress(*event) == KeyMessage::SystemKeyDown) return true;
        const int key = event->key();
        return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
    }
    return CaptureKeyPress(event);
}

bool CPedalPanelDlg::ActivateFocusedControl(QWidget* focus, const PedalSlot* group)
{
    if (focus == nullptr) return false;
    if (group != nullptr && IdOf(focus) == group->key) {
        StartCapture(*group, true);
        return true;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(focus)) {
        if (button->isEnabled()) button->click();
        return true;
    }
    if (auto* list = qobject_cast<QComboBox*>(focus)) {
        list->showPopup();
        return true;
    }
    return false;  // the string fields: the keys' own rules apply
}

void CPedalPanelDlg::StartCapture(const PedalSlot& slot, bool oneKey)
{
    capturing_ = &slot;
    captureOneKey_ = oneKey;
    if (oneKey) SetText(IDC_STATUS, KeyMouseStatus(slot));
}

void CPedalPanelDlg::OnFocusChanged(QWidget*, QWidget* now)
{
    // Capture ends when the focus goes to another control of the panel; it stays while another
    // window (a message box) has the keyboard for a while.
    if (capturing_ == nullptr || now == nullptr || now->window() != this) return;
    if (KeyGroupOf(IdOf(now)) != capturing_) capturing_ = nullptr;
}

void CPedalPanelDlg::OpenContextMenuByKeyboard(QWidget* focus)
{
    // The panel's menu wherever the focus is, at the focused control: never the control's own.
    QWidget* target = focus != nullptr && focus->window() == this ? focus : this;
    ShowContextMenu(target->mapToGlobal(target->rect().center()));
}

bool CPedalPanelDlg::CaptureKeyPress(QKeyEvent* event)
{
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    if (event->key() == Qt::Key_AltGr) {
        // AltGr is no Alt: a pedal that held Alt would type something else than AltGr does.
        SetText(IDC_STATUS, kAltGrNotStoredText);
        return true;
    }
    const CapturedKey key = MapKeyPress(event->nativeScanCode(), event->key(), keypad, *services_.layout);
    if (key.virtualKey <= 0) return false;  // no key the foot switch knows
    const KeyMessage kind = KindOfKeyPress(*event);
    if (CaptureKey(*this, kind, key.virtualKey, key.name)) return true;
    // A key passed on while Alt is held would reach the focused control as an ordinary key, and a
    // check box or button takes Alt+Space as a click. It goes nowhere instead: there is no window
    // menu for it here.
    return kind == KeyMessage::SystemKeyDown && qobject_cast<QAbstractButton*>(QApplication::focusWidget()) != nullptr;
}

}  // namespace kelvora
