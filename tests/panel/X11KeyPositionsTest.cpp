// The keys a US keyboard lacks, pressed as raw X key codes on a server whose layout has them
// (run-with-xvfb.sh --layout de, fr, gb, jp or br): captured by where they sit, named as the
// layout names them, stored as their own usage and read back under the same name; the keys the
// foot switch cannot store are refused as they are pressed, by name.
#include <QTest>

#include <string>
#include <vector>

#include "tests/panel/PanelHarness.h"
#include "tests/panel/Xdotool.h"
#include "tests/support/Hex.h"

using namespace kelvora;
using namespace kelvora::test;

namespace {

constexpr int kEventWaitMs = 3000;

struct PositionCase {
    const char* layout;
    const char* xKeycode;  // the X server's key code: evdev + 8
    const char* shown;     // the key field after the press, or the refused key's name
    const char* record;    // what OK stores; empty: refused at capture
};

const PositionCase kCases[] = {
    {"de", "94", "<", "08 01 00 64 00 00 00 00"},   // the key left of Z
    {"fr", "94", "<", "08 01 00 64 00 00 00 00"},
    {"gb", "94", "\\", "08 01 00 64 00 00 00 00"},
    {"br", "94", "\\", "08 01 00 64 00 00 00 00"},
    {"de", "104", "num enter", "08 01 00 58 00 00 00 00"},
    {"fr", "135", "application", "08 01 00 65 00 00 00 00"},
    {"gb", "107", "print screen", "08 01 00 46 00 00 00 00"},
    {"jp", "97", "\\", ""},                          // Ro
    {"jp", "132", "yen", ""},                        // Yen: types "\" as Ro does
    {"br", "97", "/", ""},                           // ABNT2's "/ ?"
};

}  // namespace

class X11KeyPositionsTest : public QObject {
    Q_OBJECT

private slots:
    void keysAreCapturedWhereTheySitAndStoredAsTheirOwnUsage();
};

void X11KeyPositionsTest::keysAreCapturedWhereTheySitAndStoredAsTheirOwnUsage()
{
    const std::string layout = PanelHarness().panel->Layout().Name().Text();
    int tried = 0;
    for (const PositionCase& c : kCases) {
        if (layout != c.layout) continue;
        ++tried;
        const std::string what = layout + " key code " + c.xKeycode;
        PanelHarness h;
        QVERIFY2(h.OpenActive(), what.c_str());
        h.Click(IDC_KEYMOUSE_M);
        QCOMPARE(h.Focus(), IDC_KEY_M);
        QVERIFY2(Xdotool({QStringLiteral("key"), QString::fromLatin1(c.xKeycode)}), what.c_str());
        if (*c.record == '\0') {
            const std::string refusal = std::string("The middle pedal's key \"") + c.shown +
                                        "\": the foot switch cannot store it. Choose another key.";
            QTRY_COMPARE_WITH_TIMEOUT(h.Text(IDC_STATUS), refusal, kEventWaitMs);
            QCOMPARE(h.Text(IDC_KEY_M), std::string());
            QCOMPARE(h.Text(IDC_VK_M), std::string());
            continue;
        }
        QTRY_COMPARE_WITH_TIMEOUT(h.Text(IDC_KEY_M), std::string(c.shown), kEventWaitMs);
        h.Click(IDC_OK);
        QTRY_COMPARE_WITH_TIMEOUT(Hex(h.device.Records()[1]), std::string(c.record), kEventWaitMs);
        // Read back, it has the same name, and OK writes the same byte again.
        h.Click(IDC_RETURN);
        QTRY_COMPARE_WITH_TIMEOUT(h.Text(IDC_KEY_M), std::string(c.shown), kEventWaitMs);
        h.Click(IDC_OK);
        QTRY_COMPARE_WITH_TIMEOUT(Hex(h.device.Records()[1]), std::string(c.record), kEventWaitMs);
    }
    QVERIFY2(tried > 0, ("no case for the server's layout " + layout).c_str());
}

QTEST_MAIN(X11KeyPositionsTest)
#include "X11KeyPositionsTest.moc"
