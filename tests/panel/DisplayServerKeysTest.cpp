// The panel on a real display server, X11 or Wayland: the window opens at the template's size,
// keys typed through the server (xdotool's XTest input on X11, a virtual keyboard through the
// Wayland compositor: kelvora-test-keyboard) are captured for LEFT the same way on both, and OK then
// stores the same bytes. One table of keys and results serves both servers, so that a Wayland
// capture that differs from X11's fails; and the keyboard-only scenario, menus, lists and boxes
// included, ends with the same records on both. Runs under tests/panel/run-with-xvfb.sh or
// tests/panel/run-with-sway.sh.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include "tests/panel/KeyboardScenarioPlayer.h"
#include "tests/panel/PanelHarness.h"
#include "tests/support/Hex.h"

using namespace kelvora;
using namespace kelvora::test;

namespace {

constexpr int kEventWaitMs = 3000;

struct TypedKey {
    const char* name;
    const char* typed;         // the key as xdotool and kelvora-test-keyboard name it
    const char* keyField;      // LEFT's key field afterwards
    const char* vk;            // LEFT's key-code label afterwards
    bool altTicked;
    const char* leftRecord;    // what OK stores for LEFT
};

const TypedKey kTypedKeys[] = {
    {"Ctrl+a", "ctrl+a", "Ctrl+a", "65", false, "08 03 01 04 00 00 00 00"},
    {"F5", "F5", "f5", "116", false, "08 01 00 3E 00 00 00 00"},
    {"Tab", "Tab", "tab", "9", false, "08 01 00 2B 00 00 00 00"},
    {"Space", "space", "space", "32", false, "08 01 00 2C 00 00 00 00"},
    {"Enter", "Return", "enter", "13", false, "08 01 00 28 00 00 00 00"},
    {"Escape", "Escape", "esc", "27", false, "08 01 00 29 00 00 00 00"},
    {"Alt", "alt", "Alt", "", true, "08 03 04 00 00 00 00 00"},
    {"Menu", "Menu", "application", "93", false, "08 01 00 65 00 00 00 00"},
};

bool OnWayland() { return QGuiApplication::platformName() == QStringLiteral("wayland"); }

// Runs the display server's input tool while the panel goes on handling events.
bool Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return false;
    QDeadlineTimer deadline(10000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) QTest::qWait(5);
    return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Types chords through the display server. On X11 each chord is an xdotool of its own. On Wayland
// one kelvora-test-keyboard stays plugged in for the whole test, as a user's keyboard does, and
// types each chord it is given: a keyboard that came and went with each chord would leave the
// seat without one in between, and the compositor would take the keyboard focus away each time.
class Typist {
public:
    ~Typist()
    {
        if (keyboard_.state() == QProcess::NotRunning) return;
        keyboard_.closeWriteChannel();  // the keyboard ends at the end of its input
        if (!keyboard_.waitForFinished(3000)) keyboard_.kill();
    }

    // Plugs in the Wayland keyboard, before any window opens so that the first one gets the focus.
    bool Start()
    {
        if (!OnWayland()) return true;
        keyboard_.start(qEnvironmentVariable("KELVORA_TEST_KEYBOARD"), {QStringLiteral("--lines")});
        if (!keyboard_.waitForStarted(10000)) return false;
        return QTest::qWaitFor([this] { return keyboard_.canReadLine(); }, 10000) &&
               keyboard_.readLine().trimmed() == "ready";
    }

    // Starts typing `chord` and returns at once.
    void Send(const QString& chord)
    {
        failed_ = false;
        if (OnWayland()) {
            ++pending_;
            keyboard_.write(chord.toUtf8() + '\n');
        } else {
            xdotool_ = std::make_unique<QProcess>();
            xdotool_->start(QStringLiteral("xdotool"), {QStringLiteral("key"), chord});
        }
    }

    // Whether every chord sent has been typed; a failed one is remembered for Failed().
    bool Idle()
    {
        if (!OnWayland()) {
            if (!xdotool_ || xdotool_->state() != QProcess::NotRunning) return !xdotool_;
            failed_ = failed_ || xdotool_->exitStatus() != QProcess::NormalExit || xdotool_->exitCode() != 0;
            return true;
        }
        while (pending_ > 0 && keyboard_.canReadLine()) {
            --pending_;
            failed_ = failed_ || !keyboard_.readLine().startsWith("typed ");
        }
        return pending_ == 0;
    }
    bool Failed() const { return failed_; }

    // Types `chord` and waits until it has been typed.
    bool Type(const QString& chord)
    {
        Send(chord);
        return QTest::qWaitFor([this] { return Idle(); }, 10000) && !Failed();
    }

private:
    QProcess keyboard_;
    std::unique_ptr<QProcess> xdotool_;
    int pending_ = 0;
    bool failed_ = false;
};

// Follows the keys of one chord as the server delivers them to a window, before any widget:
// once a release of a key pressed since Reset is counted, the press has been dealt with. A key
// that closes the window it went to (Escape in a box) has its release go nowhere, as that window
// has left the server; its press, with the window gone, says the same. Also tells of a press that
// reached a window other than the active one: a Wayland compositor may tell the program that a
// new window is active before it moves the keyboard there, so a key sent in between reaches the
// window before, where it does nothing (neither the panel nor its shortcuts take keys while it is
// not active).
class ReleaseCounter final : public QObject {
public:
    ReleaseCounter() { qApp->installEventFilter(this); }
    ~ReleaseCounter() override { qApp->removeEventFilter(this); }

    void Reset()
    {
        pressed_.clear();
        count = 0;
        pressMissed = false;
        lastPressWindow_ = nullptr;
    }
    // The chord's last key press has been dealt with.
    bool ChordDealtWith() const
    {
        return count > 0 || (!pressed_.empty() && (lastPressWindow_ == nullptr || !lastPressWindow_->isVisible()));
    }

    int count = 0;  // releases of keys pressed since Reset
    bool pressMissed = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWindowType()) return false;
        auto* window = static_cast<QWindow*>(watched);
        if (event->type() == QEvent::KeyRelease && pressed_.contains(static_cast<QKeyEvent*>(event)->nativeScanCode()))
            ++count;
        if (event->type() != QEvent::KeyPress) return false;
        pressed_.insert(static_cast<QKeyEvent*>(event)->nativeScanCode());
        lastPressWindow_ = window;
        // Keys for an open menu or list reach the menu's window (X11) or the one below it (Wayland).
        if (window->type() != Qt::Popup && QApplication::activePopupWidget() == nullptr) {
            const QWidget* active = QApplication::activeWindow();
            pressMissed = pressMissed || active == nullptr || window != active->windowHandle();
        }
        return false;
    }

private:
    QSet<quint32> pressed_;
    QPointer<QWindow> lastPressWindow_;
};

// Shows the panel and waits until it has the keyboard focus: on X11 without a window manager the
// panel takes it itself; a Wayland compositor gives it to the new window. (On Wayland the window
// counts as active as soon as the compositor says so, which may come before the keyboard focus.)
bool OpenActive(PanelHarness& h)
{
    h.panel->show();
    if (!QTest::qWaitForWindowExposed(h.panel.get())) return false;
    if (!OnWayland()) h.panel->activateWindow();
    return QTest::qWaitFor([&] { return QApplication::activeWindow() == h.panel.get(); }, 10000);
}

}  // namespace

class DisplayServerKeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void opensAtTheTemplateSize();
    void keysCaptureAndStoreAlike_data();
    void keysCaptureAndStoreAlike();
    void keyboardOnlyScenario();

private:
    Typist typist_;
};

void DisplayServerKeysTest::initTestCase()
{
    const QString platform = QGuiApplication::platformName();
    QVERIFY2(platform == QStringLiteral("wayland") || platform == QStringLiteral("xcb"), qPrintable(platform));
    if (OnWayland()) {
        QVERIFY2(!qEnvironmentVariable("KELVORA_TEST_KEYBOARD").isEmpty(),
                 "KELVORA_TEST_KEYBOARD must name kelvora-test-keyboard");
        QVERIFY2(typist_.Start(), "kelvora-test-keyboard did not start");
    } else {
        QVERIFY2(Run(QStringLiteral("xdotool"), {QStringLiteral("version")}), "xdotool must be installed");
    }
}

void DisplayServerKeysTest::opensAtTheTemplateSize()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(OpenActive(h));
    // A 1366 x 768 screen at 96 dpi holds the panel: the template's client area, not resizable.
    QCOMPARE(h.panel->size(), QSize(887, 684));
    QCOMPARE(h.panel->windowHandle()->minimumSize(), QSize(887, 684));
    QCOMPARE(h.panel->windowHandle()->maximumSize(), QSize(887, 684));
    QVERIFY(!(h.panel->windowFlags() & Qt::WindowMaximizeButtonHint));
    if (OnWayland()) {
        // Nothing of the desktop shows through the panel, the disabled string fields included:
        // of the compositor's whole output (grim's picture), at most what the panel does not
        // cover has the desktop's colour (the corner's).
        QTest::qWait(300);  // the compositor shows the panel's first picture
        const QString shot = QDir::temp().filePath(QStringLiteral("kelvora-wayland-%1.png").arg(QCoreApplication::applicationPid()));
        QVERIFY2(Run(QStringLiteral("grim"), {shot}), "grim must be installed");
        const QImage screen(shot);
        QFile::remove(shot);
        QVERIFY(!screen.isNull());
        const QRgb desktop = screen.pixel(0, 0);
        qint64 desktopPixels = 0;
        for (int y = 0; y < screen.height(); ++y) {
            for (int x = 0; x < screen.width(); ++x) desktopPixels += screen.pixel(x, y) == desktop ? 1 : 0;
        }
        const qint64 uncovered = qint64(screen.width()) * screen.height() - qint64(887) * 684;
        QVERIFY2(desktopPixels <= uncovered,
                 qPrintable(QStringLiteral("%1 pixels of the desktop's colour, %2 outside the panel")
                                .arg(desktopPixels)
                                .arg(uncovered)));
    }
}

void DisplayServerKeysTest::keysCaptureAndStoreAlike_data()
{
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < std::size(kTypedKeys); ++i) QTest::addRow("%s", kTypedKeys[i].name) << int(i);
}

void DisplayServerKeysTest::keysCaptureAndStoreAlike()
{
    QFETCH(int, row);
    const TypedKey& key = kTypedKeys[row];
    PanelHarness h;
    QVERIFY(OpenActive(h));
    h.Click(IDC_KEYMOUSE_L);
    h.panel->SetFocus(IDC_KEY_L);
    QCOMPARE(h.Focus(), IDC_KEY_L);

    ReleaseCounter releases;
    QVERIFY(typist_.Type(QString::fromUtf8(key.typed)));
    QTRY_VERIFY_WITH_TIMEOUT(releases.count > 0, kEventWaitMs);
    QTest::qWait(100);  // anything the key set off on its way

    QVERIFY2(h.panel->isVisible(), "the key closed the panel");
    QCOMPARE(QString::fromStdString(h.Text(IDC_KEY_L)), QString::fromUtf8(key.keyField));
    QCOMPARE(QString::fromStdString(h.Text(IDC_VK_L)), QString::fromUtf8(key.vk));
    QCOMPARE(h.panel->IsChecked(IDC_ALT_L), key.altTicked);
    QVERIFY(!h.panel->IsChecked(IDC_CTRL_L) || std::string(key.keyField).starts_with("Ctrl"));

    h.Click(IDC_OK);
    QTRY_COMPARE(Hex(h.device.Records()[0]), Hex(Bytes(key.leftRecord)));
}

void DisplayServerKeysTest::keyboardOnlyScenario()
{
    PanelHarness h;
    QTemporaryDir scratch;
    PrepareKeyboardOnly(h, scratch);
    QVERIFY(OpenActive(h));
    QCOMPARE(h.Focus(), IDC_KEYMOUSE_L);

    // The next chord once the server has delivered the release of the one before; a chord whose
    // keys reached a window that was not the active one again.
    ReleaseCounter releases;
    bool anySent = false;
    QString sent;
    int sentAgain = 0;
    const auto send = [&](const QString& chord) {
        releases.Reset();
        anySent = true;
        sent = chord;
        typist_.Send(chord);
    };
    KeyboardScenarioPlayer player(send, [&] {
        if (!anySent) return true;
        if (!typist_.Idle() || !releases.ChordDealtWith()) return false;
        if (!releases.pressMissed) return true;
        ++sentAgain;
        send(sent);
        return false;
    });
    player.Start();
    // The last chord closes the panel, and its release may reach no window of ours.
    QTRY_VERIFY2_WITH_TIMEOUT(player.AllSent() && !h.panel->isVisible(), qPrintable(player.Position()), 60000);
    QVERIFY2(!typist_.Failed(), "a chord could not be typed");
    if (sentAgain > 0) qInfo("%d chords typed again: they reached a window that was not active", sentAgain);

    QCOMPARE(Commits(h), kKeyboardOnlyCommits);
    QCOMPARE(h.files.Asked().size(), std::size_t(2));
    const StoredRecords records = h.device.Records();
    for (std::size_t pedal = 0; pedal < records.size(); ++pedal) {
        QCOMPARE(records[pedal], KeyboardOnlyRecords()[pedal]);
    }
}

QTEST_MAIN(DisplayServerKeysTest)
#include "DisplayServerKeysTest.moc"
