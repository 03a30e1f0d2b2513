// "Test pedals…" on a real X server: keys and clicks as the X server delivers them (sent with
// xdotool), as the foot switch's keyboard and the user's mouse reach the box and the panel under
// it. Runs under tests/panel/run-with-xvfb.sh, which starts an X server of its own.
#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QTest>

#include "panel/PedalTestBox.h"
#include "tests/panel/PanelHarness.h"
#include "tests/panel/Xdotool.h"

using namespace kelvora;
using kelvora::test::PanelHarness;
using kelvora::test::Xdotool;

namespace {

// A left click, through the X server, in the middle of `widget`.
bool ClickOn(QWidget* widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    return Xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

// With no window manager, nothing but the program gives a window the keyboard.
bool MakeActive(QWidget* window)
{
    if (!QTest::qWaitForWindowExposed(window)) return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

}  // namespace

class PedalTestBoxX11Test : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void theBoxKeepsEnterAndTheClicksOnThePanelAndEscapeClosesIt();
};

void PedalTestBoxX11Test::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(Xdotool({QStringLiteral("version")}), "xdotool must be installed");
}

void PedalTestBoxX11Test::theBoxKeepsEnterAndTheClicksOnThePanelAndEscapeClosesIt()
{
    PanelHarness h;
    h.panel->SetEmulatedPedals(&h.device);
    h.panel->show();
    QVERIFY(MakeActive(h.panel.get()));

    // The Menu key, then the third entry.
    QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("Menu"),
                     QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}));
    QTRY_VERIFY(h.panel->findChild<PedalTestBox*>() != nullptr);
    QPointer<PedalTestBox> box = h.panel->findChild<PedalTestBox*>();
    QVERIFY(MakeActive(box));
    QVERIFY(box->Watching());

    // Enter, as a pedal that sends it types it into the box, does not end the box.
    QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QTest::qWait(200);
    QVERIFY(!box.isNull() && box->isVisible());

    // The panel under the box takes no click: OK writes nothing while the box is open.
    h.device.ClearWrittenReports();
    QVERIFY(ClickOn(h.Find(IDC_OK)));
    QTest::qWait(200);
    QVERIFY(h.device.WrittenReports().empty());
    QVERIFY(h.messages.Texts().empty());

    // A window manager gives the box back the keyboard after a click on the panel; here the test does.
    QVERIFY(MakeActive(box));
    QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    QTRY_VERIFY(box.isNull());
    QCOMPARE(h.device.OpenPedalInputCount(), 0);

    // Once it is gone, the same click writes.
    QVERIFY(MakeActive(h.panel.get()));
    QVERIFY(ClickOn(h.Find(IDC_OK)));
    QTRY_VERIFY(!h.device.WrittenReports().empty());
}

QTEST_MAIN(PedalTestBoxX11Test)
#include "PedalTestBoxX11Test.moc"
