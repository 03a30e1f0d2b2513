// "Test pedals…" on the real panel and the emulated foot switch: the pedals set through the
// panel, the box opened from the context menu, the emulated pedals pressed with the box's
// buttons, and the lines the box shows; and what it says when there is nothing to watch.
#include <QAccessible>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "panel/DeviceLine.h"
#include "panel/DialogLayout.h"
#include "panel/PedalTestBox.h"
#include "panel/TextColours.h"
#include "tests/panel/PanelHarness.h"

using namespace kelvora;
using kelvora::test::PanelHarness;

namespace {

PedalTestBox* OpenTestBox(PanelHarness& h)
{
    h.ChooseMenuEntry(kTestPedalsEntryText);
    return h.panel->findChild<PedalTestBox*>();
}

QPushButton* Button(PedalTestBox& box, const char* name)
{
    return box.findChild<QPushButton*>(QString::fromUtf8(name));
}

// LEFT Ctrl+a, MIDDLE the string "Hello", RIGHT a left click, set with the panel's controls and
// written with OK.
bool SetPedalsThroughThePanel(PanelHarness& h)
{
    h.Click(IDC_KEYMOUSE_L);
    h.PressKey(Qt::Key_Control);
    h.PressKey(Qt::Key_A);
    h.Click(IDC_STRINGMODE_M);
    h.TypeText(QStringLiteral("Hello"));
    h.Click(IDC_KEYMOUSE_R);
    h.Click(IDC_MOUSELEFT_R);
    h.messages.Clear();
    h.Click(IDC_OK);
    return h.messages.Texts() == std::vector<std::string>{"Setting successfully."};
}

// What another reader of the foot switch heard: `count` lines, or what came within a few seconds.
QStringList Heard(PedalWatch& other, qsizetype count)
{
    QStringList lines;
    bool gone = false;
    // Running out of time is not a failure here: the caller compares the lines heard.
    static_cast<void>(QTest::qWaitFor([&] {
        for (const PedalEvent& event : other.Poll(0, &gone)) lines << QString::fromStdString(event.Line());
        return lines.size() >= count || gone;
    }));
    return lines;
}

// The emulated foot switch behind a way to it that cannot read its keyboard and mouse.
class NoPedalInputLink final : public DeviceLink {
public:
    explicit NoPedalInputLink(EmulatedDeviceLink& inner) : inner_(inner) {}
    DeviceHandle OpenDevice(std::uint32_t vendorId, std::uint32_t productId) override
    {
        return inner_.OpenDevice(vendorId, productId);
    }
    std::uint16_t GetInputReportLength(DeviceHandle handle) override { return inner_.GetInputReportLength(handle); }
    std::uint16_t GetOutputReportLength(DeviceHandle handle) override { return inner_.GetOutputReportLength(handle); }
    bool WriteReport(DeviceHandle handle, const std::uint8_t* buffer, std::uint16_t length, std::uint32_t* count) override
    {
        return inner_.WriteReport(handle, buffer, length, count);
    }
    bool ReadReport(DeviceHandle handle, std::uint8_t* buffer, std::uint16_t length, std::uint32_t* count) override
    {
        return inner_.ReadReport(handle, buffer, length, count);
    }
    bool DiscardInput(DeviceHandle handle) override { return inner_.DiscardInput(handle); }
    void ReleaseDevice(DeviceHandle handle) override { inner_.ReleaseDevice(handle); }

private:
    EmulatedDeviceLink& inner_;
};

}  // namespace

class PedalTestBoxTest : public QObject {
    Q_OBJECT

private slots:
    void eachEmulatedPedalShowsWhatItsStoredActionSends_data();
    void eachEmulatedPedalShowsWhatItsStoredActionSends();
    void linesComeNewestLastAndTheListFollowsThem();
    void aPedalSetWhileTheBoxIsOpenIsNamed();
    void linesReadWhatIsTypedOnThePanelsLayout();
    void escapeClosesTheBoxAndEndsTheWatch();
    void thePanelClosingWithAPedalHeldLetsItUp();
    void noFootSwitchAttachedIsSaid();
    void aFootSwitchThatGoesAwayWhileWatchedIsSaid();
    void inputInterfacesThatCannotBeOpenedAreSaid();
    void aRealFootSwitchGetsNoPressButtons();
    void everyControlIsNamedAndTheLinesAreReadable();
    void readableOnADarkTheme();
};

void PedalTestBoxTest::eachEmulatedPedalShowsWhatItsStoredActionSends_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("whileHeld");  // the lines once the button is down
    QTest::addColumn<QStringList>("after");      // and once it is up again
    QTest::newRow("key with modifier, held") << "pressLeft" << QStringList{"left: Ctrl+a down"}
                                             << QStringList{"left: Ctrl+a down", "left: Ctrl+a up"};
    QTest::newRow("typed string") << "pressMiddle" << QStringList{}
                                  << QStringList{"middle: typed \"Hello\""};
    QTest::newRow("mouse click") << "pressRight" << QStringList{"right: MouseLeft click"}
                                 << QStringList{"right: MouseLeft click"};
}

void PedalTestBoxTest::eachEmulatedPedalShowsWhatItsStoredActionSends()
{
    QFETCH(QString, button);
    QFETCH(QStringList, whileHeld);
    QFETCH(QStringList, after);
    PanelHarness h;
    h.panel->SetEmulatedPedals(&h.device);
    QVERIFY(h.Open());
    QVERIFY(SetPedalsThroughThePanel(h));

    PedalTestBox* box = OpenTestBox(h);
    QVERIFY(box != nullptr);
    QVERIFY(box->isVisible());
    QVERIFY(box->Watching());
    QPushButton* press = Button(*box, button.toUtf8().constData());
    QVERIFY(press != nullptr && press->isEnabled());

    QTest::mousePress(press, Qt::LeftButton);
    QTRY_COMPARE(box->Lines(), whileHeld);
    QTest::mouseRelease(press, Qt::LeftButton);
    QTRY_COMPARE(box->Lines(), after);
    QCOMPARE(h.messages.Texts().size(), std::size_t(1));  // OK's, and no box since
}

void PedalTestBoxTest::linesComeNewestLastAndTheListFollowsThem()
{
    PanelHarness h;
    h.panel->SetEmulatedPedals(&h.device);
    QVERIFY(h.Open());
    QVERIFY(SetPedalsThroughThePanel(h));
    PedalTestBox* box = OpenTestBox(h);
    QVERIFY(box != nullptr);

    // Space on a focused button holds it down as long as the key is down.
    for (const char* name : {"pressRight", "pressLeft"}) {
        QPushButton* press = Button(*box, name);
        press->setFocus();
        QTest::keyClick(press, Qt::Key_Space);
    }
    const QStringList expected{"right: MouseLeft click", "left: Ctrl+a down", "left: Ctrl+a up"};
    QTRY_COMPARE(box->Lines(), expected);
    auto* list = box->findChild<QListWidget*>(QStringLiteral("testPedalsLines"));
    QCOMPARE(list->currentRow(), 2);
}

void PedalTestBoxTest::aPedalSetWhileTheBoxIsOpenIsNamed()
{
    PanelHarness h;
    h.panel->SetEmulatedPedals(&h.device);
    QVERIFY(h.Open());
    QVERIFY(SetPedalsThroughThePanel(h));
    PedalTestBox* box = OpenTestBox(h);
    QVERIFY(box != nullptr);
    // Another program sets LEFT to F5, long press, while the box is open.
    h.device.SetRecord(1, {0x08, 0x01, 0x00, 0x3E, 0x00, 0x00, 0x00, 0x00});
    QTest::mouseClick(Button(*box, "pressLeft"), Qt::LeftButton);
    QTRY_COMPARE(box->Lines(), (QStringList{"left: F5 down", "left: F5 up"}));
}

void PedalTestBoxTest::linesReadWhatIsTypedOnThePanelsLayout()
{
    PanelHarness h;
    h.panel->SetEmulatedPedals(&h.device);
    h.panel->UseLayout(*LoadKeyboardLayout("de").layout);
    // "yzäö" and Ctrl+Z as a German keyboard types them.
    h.device.SetRecord(1, {0x06, 0x04, 0x1D, 0x1C, 0x34, 0x33});
    h.device.SetRecord(2, {0x08, 0x03, 0x01, 0x1C, 0x00, 0x00, 0x00, 0x00});
    QVERIFY(h.Open());
    PedalTestBox* box = OpenTestBox(h);
    QVERIFY(box != nullptr);
    QTest::mouseClick(Button(*box, "pressLeft"), Qt::LeftButton);
    QTRY_COMPARE(box->Lines(), (QStringList{"left: typed \"yzäö\""}));
    QTest::mouseClick(Button(*box, "pressMiddle"), Qt::LeftButton);
    QTRY_COMPARE(box->Lines(),
                  (QStringList{"left: typed \"yzäö\"", "middle: Ctrl+z down", "middle: Ctrl+z up"}));
}

void PedalTestBoxTest::escapeClosesTheBoxAndEndsTheWatch()
{
    PanelHarness h;
    h.panel->SetEmulatedPedals(&h.device);
    QVERIFY(h.Open());
    QVERIFY(SetPedalsThroughThePanel(h));
    QPointer<PedalTestBox> box = OpenTestBox(h);
    QVERIFY(box != nullptr);
    QVERIFY(QTest::qWaitForWindowActive(box));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("testPedalsLines"));
    QCOMPARE(h.device.OpenPedalInputCount(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTRY_VERIFY(box.isNull());  // closed and deleted
    QCOMPARE(h.device.OpenPedalInputCount(), 0);

    // Another reader of the foot switch, as a second program would be.
    PedalInputError error;
    std::string warning;
    const std::unique_ptr<PedalWatch> other = PedalWatch::Start(h.device, UsLayout(), &error, &warning);
    QVERIFY2(other != nullptr, error.text.c_str());
    // A pedal held by its button when the box is closed (by the window's close button) comes up.
    box = OpenTestBox(h);
    QVERIFY(box != nullptr);
    QCOMPARE(h.device.OpenPedalInputCount(), 2);
    QTest::mousePress(Button(*box, "pressLeft"), Qt::LeftButton);
    box->close();
    QTRY_VERIFY(box.isNull());
    QCOMPARE(h.device.OpenPedalInputCount(), 1);
    QCOMPARE(Heard(*other, 2), (QStringList{"left: Ctrl+a down", "left: Ctrl+a up"}));

    // The panel goes on: its OK still writes.
    h.device.ClearWrittenReports();
    h.Click(IDC_OK);
    QVERIFY(!h.device.WrittenReports().empty());
}

void PedalTestBoxTest::thePanelClosingWithAPedalHeldLetsItUp()
{
    PanelHarness h;
    h.panel->SetEmulatedPedals(&h.device);
    QVERIFY(h.Open());
    QVERIFY(SetPedalsThroughThePanel(h));
    PedalInputError error;
    std::string warning;
    const std::unique_ptr<PedalWatch> other = PedalWatch::Start(h.device, UsLayout(), &error, &warning);
    QVERIFY2(other != nullptr, error.text.c_str());
    PedalTestBox* box = OpenTestBox(h);
    QVERIFY(box != nullptr);
    QTest::mousePress(Button(*box, "pressLeft"), Qt::LeftButton);
    h.panel.reset();  // the box goes with it
    QCOMPARE(h.device.OpenPedalInputCount(), 1);
    QCOMPARE(Heard(*other, 2), (QStringList{"left: Ctrl+a down", "left: Ctrl+a up"}));
}

void PedalTestBoxTest::noFootSwitchAttachedIsSaid()
{
    PanelHarness h;
    h.panel->SetEmulatedPedals(&h.device);
    QVERIFY(h.Open());
    QVERIFY(SetPedalsThroughThePanel(h));
    h.device.Detach();
    PedalTestBox* box = OpenTestBox(h);
    QVERIFY(box != nullptr);
    QVERIFY(!box->Watching());
    QCOMPARE(box->StateText(),
             QStringLiteral("No foot switch is attached. Plug one in: the box starts watching when it comes."));
    QVERIFY(!Button(*box, "pressLeft")->isEnabled());
    QCOMPARE(h.messages.Texts().size(), std::size_t(1));  // OK's: said in the box, not in a box of its own

    // Plugged in, it is watched without the box being opened again.
    h.device.Attach();
    QTRY_VERIFY(box->Watching());
    QVERIFY(box->StateText().startsWith(QStringLiteral("Press each pedal")));
    QVERIFY(Button(*box, "pressRight")->isEnabled());
    QTest::mouseClick(Button(*box, "pressRight"), Qt::LeftButton);
    QTRY_COMPARE(box->Lines(), QStringList{"right: MouseLeft click"});
    QTest::mouseClick(Button(*box, "testPedalsClose"), Qt::LeftButton);
    QTRY_VERIFY(h.panel->findChild<PedalTestBox*>() == nullptr);
}

void PedalTestBoxTest::aFootSwitchThatGoesAwayWhileWatchedIsSaid()
{
    PanelHarness h;
    h.panel->SetEmulatedPedals(&h.device);
    QVERIFY(h.Open());
    QVERIFY(SetPedalsThroughThePanel(h));
    PedalTestBox* box = OpenTestBox(h);
    QVERIFY(box != nullptr && box->Watching());
    QTest::mouseClick(Button(*box, "pressRight"), Qt::LeftButton);
    QTRY_COMPARE(box->Lines().size(), qsizetype(1));

    h.device.Detach();
    QTRY_VERIFY(!box->Watching());
    QCOMPARE(box->StateText(), QStringLiteral("The foot switch went away. Plug it in again: the box goes on "
                                              "watching when it comes back."));
    QVERIFY(!Button(*box, "pressRight")->isEnabled());
    QCOMPARE(h.device.OpenPedalInputCount(), 0);

    // Back again: the lines so far stay, and new ones follow.
    h.device.Attach();
    QTRY_VERIFY(box->Watching());
    QTest::mouseClick(Button(*box, "pressRight"), Qt::LeftButton);
    QTRY_COMPARE(box->Lines(), (QStringList{"right: MouseLeft click", "right: MouseLeft click"}));
    QTest::mouseClick(Button(*box, "testPedalsClose"), Qt::LeftButton);
    QTRY_VERIFY(h.panel->findChild<PedalTestBox*>() == nullptr);
    QVERIFY(h.panel->isVisible());
}

void PedalTestBoxTest::inputInterfacesThatCannotBeOpenedAreSaid()
{
    EmulatedDeviceLink device;
    device.Attach();
    NoPedalInputLink link(device);
    PedalTestBox box(link, [&link](std::string* error) { return DeviceLock::Take(link, error); }, nullptr);
    box.Start();
    QVERIFY(!box.Watching());
    QCOMPARE(box.StateText(),
             QStringLiteral("What the pedals send cannot be read: this way to the foot switch cannot read its pedals."));
}

void PedalTestBoxTest::aRealFootSwitchGetsNoPressButtons()
{
    PanelHarness h;  // no emulated pedals given: as for the USB foot switch
    QVERIFY(h.Open());
    QVERIFY(SetPedalsThroughThePanel(h));
    PedalTestBox* box = OpenTestBox(h);
    QVERIFY(box != nullptr && box->Watching());
    QCOMPARE(box->findChildren<QPushButton*>().size(), qsizetype(1));  // Close only
    QCOMPARE(box->StateText(),
             QStringLiteral("Press each pedal: what the foot switch sends shows below, newest last."));

    // What a foot presses still shows.
    h.device.PressPedal(3);
    h.device.ReleasePedal(3);
    QTRY_COMPARE(box->Lines(), QStringList{"right: MouseLeft click"});
}

void PedalTestBoxTest::everyControlIsNamedAndTheLinesAreReadable()
{
    PanelHarness h;
    h.panel->SetEmulatedPedals(&h.device);
    QVERIFY(h.Open());
    QVERIFY(SetPedalsThroughThePanel(h));
    PedalTestBox* box = OpenTestBox(h);
    QVERIFY(box != nullptr);
    QCOMPARE(box->windowTitle(), QStringLiteral("Test pedals"));
    QVERIFY(box->size().width() <= RoomOnScreen(*box).width());
    QVERIFY(box->size().height() <= RoomOnScreen(*box).height());

    QStringList names;
    for (QWidget* widget : box->findChildren<QWidget*>()) {
        if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(box)) continue;
        if (widget->parentWidget() != box) continue;  // the list's own viewport and scroll bars
        names << QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
    }
    names.sort();
    QCOMPARE(names, (QStringList{"Close", "Press LEFT", "Press MIDDLE", "Press RIGHT", "What the pedals sent"}));

    h.device.PressPedal(3);
    h.device.ReleasePedal(3);
    QTRY_COMPARE(box->Lines().size(), qsizetype(1));
    QAccessibleInterface* list =
        QAccessible::queryAccessibleInterface(box->findChild<QListWidget*>(QStringLiteral("testPedalsLines")));
    QCOMPARE(list->role(), QAccessible::List);
    QCOMPARE(list->childCount(), 1);
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("right: MouseLeft click"));

    // The top line is a notification, so that a screen reader reads out what it says next.
    auto* state = box->findChild<ColouredLine*>(QStringLiteral("testPedalsState"));
    QAccessibleInterface* stateNode = QAccessible::queryAccessibleInterface(state);
    QCOMPARE(stateNode->role(), QAccessible::Notification);
    QCOMPARE(stateNode->text(QAccessible::Name), box->StateText());
}

void PedalTestBoxTest::readableOnADarkTheme()
{
    PanelHarness h;
    QVERIFY(h.Open());
    PedalTestBox* box = OpenTestBox(h);
    QVERIFY(box != nullptr);
    QPalette dark = box->palette();
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x2b, 0x2b, 0x2b));
    dark.setColor(QPalette::Text, Qt::white);
    box->setPalette(dark);
    auto* state = box->findChild<ColouredLine*>(QStringLiteral("testPedalsState"));
    QVERIFY(ContrastRatio(state->PaintedColour(), dark.color(QPalette::Window)) >= kReadableContrast);
    auto* list = box->findChild<QListWidget*>(QStringLiteral("testPedalsLines"));
    QVERIFY(ContrastRatio(list->palette().color(QPalette::Text), list->palette().color(QPalette::Base)) >=
            kReadableContrast);
}

QTEST_MAIN(PedalTestBoxTest)
#include "PedalTestBoxTest.moc"
