#pragma once
// A real panel on the emulated foot switch, shown on the offscreen platform, with scripted
// message boxes and file dialogs and recorded pauses. Set the device up (records, Detach) before
// Open().
#include <chrono>
#include <memory>
#include <string>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "device/DeviceLink.h"
#include "device/EmulatedFootSwitch.h"
#include "panel/CPedalPanelDlg.h"
#include "panel/ControlIds.h"
#include "tests/support/RecordingSeams.h"

namespace kelvora::test {

class PanelHarness {
public:
    static constexpr std::chrono::milliseconds kWatcherInterval{20};
    static constexpr std::chrono::milliseconds kReadTimeout{30};

    PanelHarness()
    {
        device.Attach();
        device.SetReadTimeout(kReadTimeout);
        panel = std::make_unique<CPedalPanelDlg>(device, messages, files, pauses, kWatcherInterval);
    }

    ~PanelHarness()
    {
        panel.reset();
        ReleasePanelDevice(device);
    }

    PanelHarness(const PanelHarness&) = delete;
    PanelHarness& operator=(const PanelHarness&) = delete;

    // Shows the panel (its opening runs) and waits until it is the active window.
    [[nodiscard]] bool Open()
    {
        panel->show();
        return QTest::qWaitForWindowActive(panel.get());
    }

    // Shows the panel and gives it the keyboard itself, as on an X server with no window manager,
    // where nothing else would.
    [[nodiscard]] bool OpenActive()
    {
        panel->show();
        if (!QTest::qWaitForWindowExposed(panel.get())) return false;
        panel->activateWindow();
        return QTest::qWaitForWindowActive(panel.get());
    }

    // The control whose objectName is the id's IDC_ name.
    template <typename Widget = QWidget>
    Widget* Find(ControlId id) const
    {
        return panel->findChild<Widget*>(QString::fromUtf8(ControlIdName(id)));
    }

    // A left click in the middle of the control, as the user makes it.
    void Click(ControlId id)
    {
        QWidget* widget = Find(id);
        QTEST_ASSERT(widget != nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
    }

    // A key press and release sent where the keyboard focus is.
    void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(FocusTarget(), key, modifiers);
    }

    // Each character typed where the keyboard focus is.
    void TypeText(const QString& text) { QTest::keyClicks(FocusTarget(), text); }

    std::string Text(ControlId id) const { return panel->GetText(id); }
    ControlId Focus() const { return panel->FocusedControl(); }

    // The size of the picture beside the pedal quantity list.
    QSize PictureSize() const
    {
        auto* picture = Find<QLabel>(IDC_PICTURE);
        return picture != nullptr ? picture->pixmap().size() : QSize();
    }

    // Opens the context menu as a right click on the status line does, picks `entry` as the user
    // does and runs what it starts (the entry's work is queued behind the menu).
    void ChooseMenuEntry(const char* entry)
    {
        auto* poll = new QTimer;
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, [poll, entry] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) return;
            poll->stop();
            poll->deleteLater();
            for (QAction* action : menu->actions()) {
                if (action->text() == QString::fromUtf8(entry)) action->trigger();
            }
            menu->close();
        });
        poll->start();
        const QPoint inside = Find(IDC_STATUS)->geometry().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, panel->mapToGlobal(inside));
        QApplication::sendEvent(panel.get(), &event);
        QCoreApplication::sendPostedEvents(panel.get(), QEvent::MetaCall);
    }

    EmulatedDeviceLink device;
    ScriptedMessageBoxes messages;
    ScriptedFileDialogs files;
    RecordingPauser pauses;
    std::unique_ptr<CPedalPanelDlg> panel;

private:
    QWidget* FocusTarget() const
    {
        QWidget* focus = QApplication::focusWidget();
        return focus != nullptr ? focus : panel.get();
    }
};

}  // namespace kelvora::test
