// The panel on an X server whose keyboard layout is German (run-with-xvfb.sh --layout de): keys
// typed and captured as the X server delivers them for that layout, and the bytes OK writes. The
// panel takes the server's layout as the one the pedals type on.
#include <QPlainTextEdit>
#include <QTest>

#include "tests/panel/PanelHarness.h"
#include "tests/panel/Xdotool.h"
#include "tests/support/Hex.h"

using namespace kelvora;
using namespace kelvora::test;

namespace {

constexpr int kEventWaitMs = 3000;

}  // namespace

class X11LayoutTest : public QObject {
    Q_OBJECT

private slots:
    void thePanelTakesTheServersLayout();
    void typedGermanStringsAreWrittenAsTheyTypeOnGerman();
    void theGermanZKeyIsCalledZAndStoredWhereItSits();
};

void X11LayoutTest::thePanelTakesTheServersLayout()
{
    PanelHarness h;
    QCOMPARE(QString::fromStdString(h.panel->Layout().Name().Text()), QStringLiteral("de"));
    QVERIFY(h.panel->windowTitle().endsWith(QStringLiteral("(keyboard layout: de)")));
}

void X11LayoutTest::typedGermanStringsAreWrittenAsTheyTypeOnGerman()
{
    PanelHarness h;
    QVERIFY(h.OpenActive());
    h.Click(IDC_STRINGMODE_L);
    QCOMPARE(h.Focus(), IDC_STRING_L);
    // "yzäö" are keys of their own on a German keyboard, and "@" takes AltGr there.
    QVERIFY(Xdotool({QStringLiteral("type"), QStringLiteral("yzäö@")}));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(h.Text(IDC_STATUS)).contains(QStringLiteral("\"@\"")), true,
                              kEventWaitMs);
    QCOMPARE(QString::fromStdString(h.Text(IDC_STRING_L)), QStringLiteral("yzäö"));
    QCOMPARE(h.Text(IDC_STATUS), std::string("The left pedal's string cannot take \"@\", which the de layout types "
                                             "only with AltGr, and the foot switch holds no key but Shift."));
    h.Click(IDC_OK);
    QTRY_COMPARE_WITH_TIMEOUT(Hex(h.device.Records()[0]), std::string("06 04 1D 1C 34 33"), kEventWaitMs);
}

void X11LayoutTest::theGermanZKeyIsCalledZAndStoredWhereItSits()
{
    PanelHarness h;
    QVERIFY(h.OpenActive());
    h.Click(IDC_KEYMOUSE_M);
    QCOMPARE(h.Focus(), IDC_KEY_M);
    QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("ctrl+z")}));
    QTRY_COMPARE_WITH_TIMEOUT(h.Text(IDC_KEY_M), std::string("Ctrl+z"), kEventWaitMs);
    h.Click(IDC_OK);
    // The German Z key sits where the US Y does: usage 0x1C.
    QTRY_COMPARE_WITH_TIMEOUT(Hex(h.device.Records()[1]), std::string("08 03 01 1C 00 00 00 00"), kEventWaitMs);
    // Read back, it is called z again.
    h.Click(IDC_RETURN);
    QTRY_COMPARE_WITH_TIMEOUT(h.Text(IDC_KEY_M), std::string("Ctrl+z"), kEventWaitMs);
}

QTEST_MAIN(X11LayoutTest)
#include "X11LayoutTest.moc"
