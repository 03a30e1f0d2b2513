// The panel with the keyboard alone, on the offscreen platform: key events go in through the
// window system interface, as a platform delivers them, so that access keys, the Menu key and
// Tab take the paths a user's keys take.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QStyleOption>
#include <QTest>
#include <QWindow>

#include "panel/CHelpDlg.h"
#include "panel/PedalSlot.h"
#include "tests/panel/KeyboardScenarioPlayer.h"
#include "tests/panel/PanelHarness.h"

using namespace kelvora;
using namespace kelvora::test;

namespace {

struct NamedKey {
    const char* name;
    Qt::Key key;
};

constexpr NamedKey kNamedKeys[] = {
    {"space", Qt::Key_Space}, {"Return", Qt::Key_Return}, {"KP_Enter", Qt::Key_Enter}, {"Tab", Qt::Key_Tab},
    {"Escape", Qt::Key_Escape}, {"Menu", Qt::Key_Menu}, {"Up", Qt::Key_Up}, {"Down", Qt::Key_Down},
    {"F10", Qt::Key_F10}, {"F5", Qt::Key_F5},
};

// A chord as xdotool names it ("ctrl+a", "shift+Tab") as a Qt key with modifiers.
std::pair<Qt::Key, Qt::KeyboardModifiers> ParseChord(const QString& chord)
{
    Qt::KeyboardModifiers modifiers;
    const QStringList parts = chord.split(QLatin1Char('+'));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == QLatin1String("shift")) modifiers |= Qt::ShiftModifier;
        if (parts[i] == QLatin1String("ctrl")) modifiers |= Qt::ControlModifier;
        if (parts[i] == QLatin1String("alt")) modifiers |= Qt::AltModifier;
    }
    const QString name = parts.last();
    for (const NamedKey& named : kNamedKeys) {
        if (name == QLatin1String(named.name)) return {named.key, modifiers};
    }
    if (name.size() == 1 && name[0].isLower()) {
        return {static_cast<Qt::Key>(Qt::Key_A + (name[0].unicode() - 'a')), modifiers};
    }
    qFatal("no key named %s", qPrintable(name));
}

// Where a window system delivers keys while a menu or list is open over a window: X11 grabs the
// keyboard for the menu's own window; a Wayland compositor leaves the keyboard with the window
// under it (the toplevel), and Qt passes the keys on to the menu.
enum class PopupKeys { ToThePopup, ToTheWindowBelow };

// Presses and releases a chord in the window that has the keyboard: the panel, a box it opened,
// or the menu or list open over it.
void SendChord(const QString& chord, PopupKeys routing = PopupKeys::ToThePopup)
{
    const auto [key, modifiers] = ParseChord(chord);
    QWindow* target = QGuiApplication::focusWindow();
    if (QWidget* box = QApplication::activeModalWidget()) target = box->windowHandle();
    QWidget* popup = QApplication::activePopupWidget();
    if (popup != nullptr && routing == PopupKeys::ToThePopup) target = popup->windowHandle();
    if (popup != nullptr && routing == PopupKeys::ToTheWindowBelow) target = QApplication::activeWindow()->windowHandle();
    QTEST_ASSERT(target != nullptr);
    QTest::keyClick(target, key, modifiers);
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

private slots:
    void keyboardOnlyScenario_data();
    void keyboardOnlyScenario();
    void captureStartsOnlyByClickOrEnter_data();
    void captureStartsOnlyByClickOrEnter();
    void enterAndEscapeNeverClose_data();
    void enterAndEscapeNeverClose();
    void theMenuKeyOpensThePanelsMenuOnAnyField_data();
    void theMenuKeyOpensThePanelsMenuOnAnyField();
    void accessKeysShowTheFocusAtOnce_data();
    void accessKeysShowTheFocusAtOnce();
};

void KeyboardTest::keyboardOnlyScenario_data()
{
    QTest::addColumn<PopupKeys>("routing");
    QTest::newRow("keys to an open menu's window (X11)") << PopupKeys::ToThePopup;
    QTest::newRow("keys to the window below an open menu (Wayland)") << PopupKeys::ToTheWindowBelow;
}

void KeyboardTest::keyboardOnlyScenario()
{
    QFETCH(PopupKeys, routing);
    PanelHarness h;
    QTemporaryDir scratch;
    PrepareKeyboardOnly(h, scratch);
    QVERIFY(h.Open());
    QCOMPARE(h.Focus(), IDC_KEYMOUSE_L);

    KeyboardScenarioPlayer player([routing](const QString& chord) { SendChord(chord, routing); }, [] { return true; });
    player.Start();
    QTRY_VERIFY2_WITH_TIMEOUT(player.Finished() && !h.panel->isVisible(), qPrintable(player.Position()), 20000);

    QCOMPARE(Commits(h), kKeyboardOnlyCommits);
    QCOMPARE(h.files.Asked().size(), std::size_t(2));  // Export… and Import…
    QVERIFY(QFile::exists(QDir(scratch.path()).filePath(QStringLiteral("pedals.json"))));
    const StoredRecords records = h.device.Records();
    for (std::size_t pedal = 0; pedal < records.size(); ++pedal) {
        QCOMPARE(records[pedal], KeyboardOnlyRecords()[pedal]);
    }
}

void KeyboardTest::captureStartsOnlyByClickOrEnter_data()
{
    QTest::addColumn<QString>("start");   // how the focus reaches LEFT's key field
    QTest::addColumn<QString>("chords");  // then pressed
    QTest::addColumn<QString>("keyField");
    QTest::addColumn<QString>("vk");
    // Focus by the panel itself (after Space on KeyBoard/Mouse): no capture, Tab moves on.
    QTest::newRow("focus only, Tab") << "space" << "Tab" << "" << "";
    QTest::newRow("focus only, shift") << "space" << "shift+b" << "" << "";
    // Enter or Space on the key field: one key, then Tab moves on again.
    QTest::newRow("Enter, b, Tab") << "space Return" << "b Tab" << "b" << "66";
    QTest::newRow("Space, Tab") << "space space" << "Tab" << "tab" << "9";
    QTest::newRow("keypad Enter, Escape") << "space KP_Enter" << "Escape Tab" << "esc" << "27";
    // A click: every key until the focus leaves the pedal, Tab included.
    QTest::newRow("click, b, Tab") << "click" << "b Tab" << "tab" << "9";
    QTest::newRow("click, Alt+o") << "click" << "alt+o" << "Alt+o" << "79";
}

void KeyboardTest::captureStartsOnlyByClickOrEnter()
{
    QFETCH(QString, start);
    QFETCH(QString, chords);
    QFETCH(QString, keyField);
    QFETCH(QString, vk);
    PanelHarness h;
    h.device.Detach();
    QVERIFY(h.Open());
    if (start == QLatin1String("click")) {
        h.Click(IDC_KEYMOUSE_L);
        h.Click(IDC_KEY_L);
    } else {
        for (const QString& chord : start.split(QLatin1Char(' '))) SendChord(chord);
    }
    QCOMPARE(h.Focus(), IDC_KEY_L);
    for (const QString& chord : chords.split(QLatin1Char(' '))) SendChord(chord);
    QTest::qWait(200);  // an access key would click after its animation

    QCOMPARE(QString::fromStdString(h.Text(IDC_KEY_L)), keyField);
    QCOMPARE(QString::fromStdString(h.Text(IDC_VK_L)), vk);
    QVERIFY(!h.panel->IsChecked(IDC_SHIFT_L));
    QVERIFY(h.device.WrittenReports().empty());  // Alt+o is the pedal's key, not OK
}

void KeyboardTest::enterAndEscapeNeverClose_data()
{
    QTest::addColumn<int>("focus");
    QTest::addColumn<int>("key");
    for (ControlId focus : {IDC_KEYMOUSE_L, IDC_OK, IDC_HELPBTN, IDC_PEDALCOUNT, IDC_STRING_M}) {
        const std::pair<Qt::Key, const char*> keys[] = {
            {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}, {Qt::Key_Escape, "Escape"}};
        for (const auto& [key, name] : keys) {
            QTest::addRow("%s on %s", name, ControlIdName(focus).data()) << int(focus) << int(key);
        }
    }
}

void KeyboardTest::enterAndEscapeNeverClose()
{
    QFETCH(int, focus);
    QFETCH(int, key);
    PanelHarness h;
    QVERIFY(h.Open());
    if (focus == IDC_STRING_M) h.Click(IDC_STRINGMODE_M);
    h.panel->SetFocus(static_cast<ControlId>(focus));
    QCOMPARE(h.Focus(), static_cast<ControlId>(focus));
    h.device.ClearWrittenReports();
    h.messages.Clear();
    bool helpShown = false;
    QTimer helpCloser;  // ends a help box at once, noting that it came
    QObject::connect(&helpCloser, &QTimer::timeout, [&helpShown] {
        if (auto* box = qobject_cast<CHelpDlg*>(QApplication::activeModalWidget())) {
            helpShown = true;
            box->reject();
        }
    });
    helpCloser.start(5);

    h.PressKey(static_cast<Qt::Key>(key));

    QVERIFY(h.panel->isVisible());
    QCOMPARE(h.panel->result(), 0);
    // Enter acts on a focused button as a click does (OK writes, Help opens its box), and Escape
    // on nothing.
    const bool enter = key != Qt::Key_Escape;
    QCOMPARE(!h.device.WrittenReports().empty(), enter && focus == IDC_OK);
    QCOMPARE(!h.messages.Shown().empty(), enter && focus == IDC_OK);
    QCOMPARE(helpShown, enter && focus == IDC_HELPBTN);
    QCOMPARE(h.Text(IDC_STRING_M), std::string());
}

void KeyboardTest::theMenuKeyOpensThePanelsMenuOnAnyField_data()
{
    QTest::addColumn<QString>("reach");  // chords that take the focus to the field
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("menuKey");
    QTest::newRow("Menu on RIGHT's key field") << "alt+r space" << int(IDC_KEY_R) << "Menu";
    QTest::newRow("Shift+F10 on RIGHT's key field") << "alt+r space" << int(IDC_KEY_R) << "shift+F10";
    QTest::newRow("Menu on MIDDLE's string field") << "alt+m Tab Tab space" << int(IDC_STRING_M) << "Menu";
}

// The fields have menus of their own (Copy, Select All): the Menu key there opened one, its Enter
// ran Select All and reached the panel, where it started a capture that took the next Tab. The
// panel's menu must open instead, its keys must stay in it, and the field must be left as it was.
void KeyboardTest::theMenuKeyOpensThePanelsMenuOnAnyField()
{
    QFETCH(QString, reach);
    QFETCH(int, field);
    QFETCH(QString, menuKey);
    PanelHarness h;
    QVERIFY(h.Open());
    for (const QString& chord : reach.split(QLatin1Char(' '))) {
        SendChord(chord);
        QTest::qWait(chord.startsWith(QLatin1String("alt+")) ? 200 : 0);  // an access key's click
    }
    QCOMPARE(h.Focus(), static_cast<ControlId>(field));
    const std::string statusBefore = h.Text(IDC_STATUS);

    QStringList entries;
    QTimer chooser;  // in the menu: note its entries, then Down, Down, Enter (Import…)
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !entries.isEmpty()) return;
        for (QAction* action : menu->actions()) entries << action->text();
        for (const char* chord : {"Down", "Down", "Return"}) SendChord(QString::fromLatin1(chord));
    });
    chooser.start(5);
    SendChord(menuKey);
    QTRY_VERIFY(QApplication::activePopupWidget() == nullptr && !entries.isEmpty());
    QTRY_COMPARE(h.files.Asked().size(), std::size_t(1));  // Import… asked for a file (none given)
    chooser.stop();

    QVERIFY2(entries.contains(QString::fromUtf8(kImportEntryText)), qPrintable(entries.join(QLatin1Char(','))));
    QCOMPARE(h.files.Asked()[0].purpose, FilePurpose::Open);
    // Nothing of the menu's keys reached the field or started a capture: Tab only moves on.
    QCOMPARE(h.Text(IDC_STATUS), statusBefore);
    SendChord(QStringLiteral("Tab"));
    QVERIFY(h.Focus() != static_cast<ControlId>(field));
    QCOMPARE(h.Text(IDC_KEY_R), std::string());
    QCOMPARE(h.Text(IDC_STRING_M), std::string());
}

void KeyboardTest::accessKeysShowTheFocusAtOnce_data()
{
    QTest::addColumn<QString>("chord");
    QTest::addColumn<int>("focus");
    QTest::newRow("Alt+L to the focused box") << "alt+l" << int(IDC_KEYMOUSE_L);
    QTest::newRow("Alt+R") << "alt+r" << int(IDC_KEYMOUSE_R);
    QTest::newRow("Alt+P to the pedal quantity list") << "alt+p" << int(IDC_PEDALCOUNT);
}

// After an access key the focus frame shows at once, as after Tab: the style draws it only while
// the window says the focus came by the keyboard.
void KeyboardTest::accessKeysShowTheFocusAtOnce()
{
    QFETCH(QString, chord);
    QFETCH(int, focus);
    PanelHarness h;
    QVERIFY(h.Open());
    QCOMPARE(h.Focus(), IDC_KEYMOUSE_L);  // given by the panel as it opened: no frame yet
    QVERIFY(!h.panel->testAttribute(Qt::WA_KeyboardFocusChange));
    SendChord(chord);
    QCOMPARE(h.Focus(), static_cast<ControlId>(focus));
    QStyleOption shown;
    shown.initFrom(h.Find(static_cast<ControlId>(focus)));
    QVERIFY(shown.state.testFlag(QStyle::State_HasFocus));
    QVERIFY(shown.state.testFlag(QStyle::State_KeyboardFocusChange));
}

QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
