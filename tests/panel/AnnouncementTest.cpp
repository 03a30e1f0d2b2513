// The status and device lines as a screen reader is told about them, in the process: each new text
// a line shows is read out once, and a line that blinks (its text, blank, its text again) or shows
// the same text again is not read out again. Qt sends accessibility updates only while a screen
// reader could listen, so this runs on an X server with a D-Bus session of its own and
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (see tests/panel/CMakeLists.txt); the updates go to a handler
// here instead of the bus.
#include <QAccessible>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include "device/PresenceWatcher.h"
#include "panel/DeviceLine.h"
#include "tests/panel/PanelHarness.h"

using namespace kelvora;
using namespace kelvora::test;

namespace {

// The lines' texts read out, in order: a notification that becomes showing is read out, with the
// text the line has then. (Qt also reports the lines showing when their window opens, blank then:
// nothing to read out.)
class AnnouncementRecorder {
public:
    AnnouncementRecorder()
    {
        heard_.clear();
        renamed_.clear();
        QAccessible::installUpdateHandler(&Record);
    }
    ~AnnouncementRecorder() { QAccessible::installUpdateHandler(nullptr); }
    AnnouncementRecorder(const AnnouncementRecorder&) = delete;
    AnnouncementRecorder& operator=(const AnnouncementRecorder&) = delete;

    QStringList Heard(const QObject* line) const
    {
        QStringList texts;
        for (const auto& [from, text] : heard_) {
            if (from == line) texts.append(text);
        }
        return texts;
    }

    // The names a line had each time it told of a change of name.
    QStringList Renamed(const QObject* line) const
    {
        QStringList names;
        for (const auto& [from, name] : renamed_) {
            if (from == line) names.append(name);
        }
        return names;
    }

private:
    static void Record(QAccessibleEvent* event)
    {
        if (event->type() == QAccessible::NameChanged && qobject_cast<const ColouredLine*>(event->object())) {
            QAccessibleInterface* line = QAccessible::queryAccessibleInterface(event->object());
            renamed_.append({event->object(), line != nullptr ? line->text(QAccessible::Name) : QString()});
            return;
        }
        if (event->type() != QAccessible::ObjectShow) return;
        const auto* line = qobject_cast<const ColouredLine*>(event->object());
        if (line != nullptr && !line->text().isEmpty()) heard_.append({line, line->text()});
    }
    static inline QList<std::pair<const QObject*, QString>> heard_;
    static inline QList<std::pair<const QObject*, QString>> renamed_;
};

// Waits until `line` has shown `text` `times` times, each after showing something else.
bool ShownAgain(const QLabel& line, const QString& text, int times)
{
    int shown = 0;
    bool showing = false;
    return QTest::qWaitFor(
        [&] {
            const bool now = line.text() == text;
            if (now && !showing) ++shown;
            showing = now;
            return shown >= times;
        },
        5000);
}

}  // namespace

class AnnouncementTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void aLineIsReadOutOncePerNewText();
    void theBlinkingDeviceLineIsReadOutOnce();
};

void AnnouncementTest::initTestCase()
{
    // The accessibility bus starts when first asked for, as a screen reader asks for it; Qt waits
    // for it to appear.
    QProcess ask;
    ask.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                            QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                            QStringLiteral("org.a11y.Bus.GetAddress")});
    QVERIFY2(ask.waitForFinished(10000) && ask.exitCode() == 0, ask.readAllStandardError().constData());
    QVERIFY2(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10000),
             "accessibility did not come on: no accessibility bus in this D-Bus session?");
}

void AnnouncementTest::aLineIsReadOutOncePerNewText()
{
    QWidget window;
    auto* line = new ColouredLine(&DeviceLine::CurrentColour, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    AnnouncementRecorder recorder;
    const QString left33 = QStringLiteral("You can input 33 letters");
    const QString left32 = QStringLiteral("You can input 32 letters");
    for (const QString& text : {left33, left33, QString(), left33, left32, QString(), left33}) {
        line->SetText(text);
        QCOMPARE(line->text(), text);  // shown, whether read out or not
    }
    QCOMPARE(recorder.Heard(line), (QStringList{left33, left32, left33}));
}

void AnnouncementTest::theBlinkingDeviceLineIsReadOutOnce()
{
    AnnouncementRecorder recorder;
    PanelHarness h;
    h.device.Detach();
    h.panel->show();  // on screen is enough: the lines are read out wherever the focus is
    QVERIFY(QTest::qWaitForWindowExposed(h.panel.get()));
    const QLabel* line = h.Find<QLabel>(IDC_DEVICE);
    const QString missing = QString::fromUtf8(kDeviceMissingText);
    const QString found = QString::fromUtf8(kDeviceFoundText);

    QVERIFY2(ShownAgain(*line, missing, 3), "the device line does not blink");
    QCOMPARE(recorder.Heard(line), QStringList{missing});
    // Its name, which a screen reader speaks when it changes, changed once: not at each blank.
    QCOMPARE(recorder.Renamed(line), QStringList{missing});
    QTRY_COMPARE(line->text(), QString());  // in a blank of the blink, still named
    QCOMPARE(QAccessible::queryAccessibleInterface(const_cast<QLabel*>(line))->text(QAccessible::Name), missing);

    // Plugged in: found, and found again at each look; unplugged: missing again, once.
    h.device.Attach();
    QTRY_COMPARE(line->text(), found);
    QTest::qWait(5 * int(PanelHarness::kWatcherInterval.count()));
    h.device.Detach();
    QVERIFY(ShownAgain(*line, missing, 2));
    QCOMPARE(recorder.Heard(line), (QStringList{missing, found, missing}));
    QCOMPARE(recorder.Renamed(line), (QStringList{missing, found, missing}));
}

QTEST_MAIN(AnnouncementTest)
#include "AnnouncementTest.moc"
