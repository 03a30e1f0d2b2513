// The panel on a real X server: keys and the mouse wheel as the X server delivers them from XTest
// input (sent with xdotool), which Qt routes as it routes a user's, unlike the events a test makes
// itself. Runs under tests/panel/run-with-xvfb.sh, which starts an X server of its own.
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "tests/panel/KeyCases.h"
#include "tests/panel/PanelHarness.h"
#include "tests/panel/Xdotool.h"

using namespace kelvora;
using namespace kelvora::test;

namespace {

constexpr int kEventWaitMs = 3000;

// Counts key releases of keys other than modifiers as the X server delivers them, to a window
// before any widget: a release arrives after its press, so once it is counted the press has been
// dealt with.
class ReleaseCounter final : public QObject {
public:
    ReleaseCounter() { qApp->installEventFilter(this); }
    ~ReleaseCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyRelease && watched->isWindowType()) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key != Qt::Key_Alt && key != Qt::Key_Meta) ++count;
        }
        return false;
    }
};

// Counts wheel events that reach any widget.
class WheelCounter final : public QObject {
public:
    WheelCounter() { qApp->installEventFilter(this); }
    ~WheelCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel) ++count;
        return false;
    }
};

// Puts the X pointer on the middle of `widget`.
bool PointAt(QWidget* widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    return Xdotool({QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y())});
}

}  // namespace

class X11InputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keysOnAFocusedControl_data();
    void keysOnAFocusedControl();
    void wheelOverTheClosedListChangesNothing();
    void typedCharactersOutsideTheTableAreLeftOut();
    void theMenuKeyOnAKeyFieldOpensThePanelsMenu();
};

void X11InputTest::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(Xdotool({QStringLiteral("version")}), "xdotool must be installed");
}

void X11InputTest::keysOnAFocusedControl_data()
{
    QTest::addColumn<int>("row");
    const std::vector<FocusedKeyRow>& rows = FocusedKeyRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        QTest::addRow("%s on %s", NameOf(rows[i].key), ControlIdName(rows[i].focus).data()) << int(i);
    }
}

void X11InputTest::keysOnAFocusedControl()
{
    QFETCH(int, row);
    const FocusedKeyRow& keyRow = FocusedKeyRows()[static_cast<std::size_t>(row)];
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.OpenActive());
    const std::vector<bool> before = PrepareFocusedKeyRow(h, keyRow);
    QCOMPARE(h.Focus(), keyRow.focus);

    MenuCloser menus;
    ReleaseCounter releases;
    QVERIFY(Xdotool({QStringLiteral("key"), QString::fromUtf8(NameOf(keyRow.key))}));
    QTRY_VERIFY_WITH_TIMEOUT(releases.count > 0, kEventWaitMs);
    QTest::qWait(100);  // anything the key set off on its way, e.g. a menu

    QVERIFY2(!menus.Opened(), "no menu may open");
    VerifyFocusedKeyRow(h, keyRow, before);
}

void X11InputTest::wheelOverTheClosedListChangesNothing()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.OpenActive());
    h.Click(IDC_KEYMOUSE_L);
    h.PressKey(Qt::Key_A);
    QCOMPARE(h.Text(IDC_KEY_L), std::string("a"));
    auto* list = h.Find<QComboBox>(IDC_PEDALCOUNT);
    const QSize threePedals = h.PictureSize();

    // Both ways, so that one of them would move the selection whichever item is selected.
    QVERIFY(PointAt(list));
    for (const char* button : {"4", "5", "5", "4"}) {
        WheelCounter wheels;
        QVERIFY(Xdotool({QStringLiteral("click"), QString::fromLatin1(button)}));
        QTRY_VERIFY_WITH_TIMEOUT(wheels.count > 0, kEventWaitMs);
        QCOMPARE(list->currentText(), QStringLiteral("3"));
    }
    QCOMPARE(h.Text(IDC_KEY_L), std::string("a"));
    QVERIFY(h.panel->IsChecked(IDC_KEYMOUSE_L));
    QVERIFY(h.panel->IsEnabled(IDC_KEYMOUSE_R));
    QCOMPARE(h.PictureSize(), threePedals);
    QCOMPARE(QApplication::focusWidget(), h.Find(IDC_KEY_L));

    // A click opens the list, and choosing "1" in it still works.
    QVERIFY(Xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    QTRY_VERIFY_WITH_TIMEOUT(list->view()->isVisible(), kEventWaitMs);
    QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")}));
    QTRY_COMPARE_WITH_TIMEOUT(list->currentText(), QStringLiteral("1"), kEventWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!h.panel->IsEnabled(IDC_KEYMOUSE_L), kEventWaitMs);
    QCOMPARE(h.Text(IDC_KEY_L), std::string());
    QVERIFY(h.PictureSize() != threePedals);
}

void X11InputTest::typedCharactersOutsideTheTableAreLeftOut()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.OpenActive());
    h.Click(IDC_STRINGMODE_L);
    QCOMPARE(h.Focus(), IDC_STRING_L);

    ReleaseCounter releases;
    QVERIFY(Xdotool({QStringLiteral("type"), QStringLiteral("aé€b~ü")}));
    QTRY_VERIFY_WITH_TIMEOUT(releases.count >= 6, kEventWaitMs);
    QCOMPARE(QString::fromStdString(h.Text(IDC_STRING_L)), QStringLiteral("ab~"));
    // Which of them the status line names last depends on how soon Qt hears of the key xdotool
    // maps for each: the status line's words are checked in-process and on a German server.
}

// After Return or Import… the focus is on RIGHT's key field. The Menu key there opened the field's
// own menu (Copy, Select All), and the X server's request for a context menu after the key another;
// Down, Down, Enter ran Select All, the Enter started a capture and the next Tab was stored on
// RIGHT. The panel's menu must open, Down, Down, Enter must choose its Import…, and Tab only move on.
void X11InputTest::theMenuKeyOnAKeyFieldOpensThePanelsMenu()
{
    PanelHarness h;
    QVERIFY(h.OpenActive());
    QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("alt+r"), QStringLiteral("space")}));
    QTRY_COMPARE_WITH_TIMEOUT(h.Focus(), IDC_KEY_R, kEventWaitMs);
    QStringList menus;  // the entries of each menu that opens
    QTimer poll;
    QWidget* seen = nullptr;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup == nullptr || popup == seen) return;
        seen = popup;
        QStringList entries;
        for (QAction* action : popup->actions()) entries << action->text();
        menus << entries.join(QLatin1Char('|'));
    });
    poll.start(5);
    QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("150"), QStringLiteral("Menu"),
                     QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")}));
    QTRY_COMPARE_WITH_TIMEOUT(h.files.Asked().size(), std::size_t(1), kEventWaitMs);  // Import… asked for a file
    QTest::qWait(200);  // a second menu, were one to follow
    QCOMPARE(menus.size(), 1);
    QVERIFY2(menus[0].contains(QString::fromUtf8(kImportEntryText)), qPrintable(menus[0]));
    QCOMPARE(h.files.Asked()[0].purpose, FilePurpose::Open);

    ReleaseCounter releases;
    QVERIFY(Xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    QTRY_VERIFY_WITH_TIMEOUT(releases.count > 0, kEventWaitMs);
    QVERIFY(h.Focus() != IDC_KEY_R);
    QCOMPARE(h.Text(IDC_KEY_R), std::string());
    QCOMPARE(h.Text(IDC_VK_R), std::string());
    QVERIFY(QApplication::activePopupWidget() == nullptr);
}

QTEST_MAIN(X11InputTest)
#include "X11InputTest.moc"
