// The panel as a screen reader sees it, through Qt's accessibility interfaces in the process:
// every control that takes the focus has a name of its own, per-pedal controls say their pedal
// and sit inside their pedal's frame, and the pictures, the list and the help box's list are named;
// a check box's Toggle action is the user's click.
#include <QAccessible>
#include <QPlainTextEdit>
#include <QSet>
#include <QTest>

#include "panel/CHelpDlg.h"
#include "panel/PedalSlot.h"
#include "tests/panel/PanelHarness.h"
#include "tests/support/Hex.h"

using namespace kelvora;
using namespace kelvora::test;

namespace {

struct Node {
    QString name;
    QAccessible::Role role;
    bool focusable;
    QStringList path;  // the names of the ancestors, outermost first
};

// What a reader says for a control: its name, after the label it is labelled by if any (a list
// is named by its current item and labelled by its frame).
QString SpokenName(QAccessibleInterface* node)
{
    QString name = node->text(QAccessible::Name);
    for (const auto& [label, relation] : node->relations(QAccessible::Label)) {
        if (label != nullptr) name = label->text(QAccessible::Name) + QLatin1Char(' ') + name;
    }
    return name;
}

void Collect(QAccessibleInterface* node, QStringList path, QList<Node>& out)
{
    if (node == nullptr) return;
    const QAccessible::State state = node->state();
    if (state.invisible) return;
    out.append({SpokenName(node), node->role(), bool(state.focusable), path});
    path.append(node->text(QAccessible::Name));
    for (int i = 0; i < node->childCount(); ++i) Collect(node->child(i), path, out);
}

QList<Node> Tree(QWidget* window)
{
    QList<Node> nodes;
    Collect(QAccessible::queryAccessibleInterface(window), {}, nodes);
    return nodes;
}

}  // namespace

class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void everyFocusableControlHasANameOfItsOwn();
    void pedalControlsAreNamedAndGroupedByPedal();
    void pictureListAndHelpListAreNamed();
    void toggleActionOnABoxIsAClick();
};

void AccessibilityTest::everyFocusableControlHasANameOfItsOwn()
{
    PanelHarness h;
    QVERIFY(h.Open());
    QSet<QString> seen;
    int focusable = 0;
    for (const Node& node : Tree(h.panel.get())) {
        if (!node.focusable) continue;
        ++focusable;
        const QString where = node.path.join(QLatin1String(" / "));
        QVERIFY2(!node.name.trimmed().isEmpty(), qPrintable(QStringLiteral("unnamed control in ") + where));
        // Told apart by ear: names that differ only in case are one name.
        const QString spoken = node.name.toCaseFolded();
        QVERIFY2(!seen.contains(spoken), qPrintable(QStringLiteral("two controls named ") + node.name));
        seen.insert(spoken);
    }
    QVERIFY(focusable >= 3 * 13 + 5);  // each pedal's 13 controls, the list and the four buttons
}

void AccessibilityTest::pedalControlsAreNamedAndGroupedByPedal()
{
    PanelHarness h;
    QVERIFY(h.Open());
    const QList<Node> tree = Tree(h.panel.get());
    struct Expected {
        ControlId PedalSlot::*role;
        const char* name;
    };
    const Expected rows[] = {
        {&PedalSlot::keyMouse, "KeyBoard/Mouse"}, {&PedalSlot::key, "key"}, {&PedalSlot::alt, "Alt"},
        {&PedalSlot::ctrl, "Ctrl"}, {&PedalSlot::win, "Windows"}, {&PedalSlot::mouseRight, "MouseRight"},
        {&PedalSlot::longPress, "Long Press"}, {&PedalSlot::reset, "ReSet"},
        {&PedalSlot::stringMode, "String mode"}, {&PedalSlot::string, "string"},
    };
    const char* pedals[] = {"LEFT", "MIDDLE", "RIGHT"};
    for (std::size_t index = 0; index < kPedalSlots.size(); ++index) {
        for (const Expected& row : rows) {
            const QString name = QString::fromLatin1(pedals[index]) + QLatin1Char(' ') + QString::fromLatin1(row.name);
            QAccessibleInterface* control = QAccessible::queryAccessibleInterface(h.Find(kPedalSlots[index].*row.role));
            QCOMPARE(control->text(QAccessible::Name), name);
            // The pedal's frame is the control's parent, so that a reader names the group.
            QCOMPARE(control->parent()->text(QAccessible::Name), QString::fromLatin1(pedals[index]));
            QCOMPARE(control->parent()->role(), QAccessible::Grouping);
        }
    }
}

void AccessibilityTest::pictureListAndHelpListAreNamed()
{
    PanelHarness h;
    QVERIFY(h.Open());
    auto nameOf = [&h](ControlId id) { return SpokenName(QAccessible::queryAccessibleInterface(h.Find(id))); };
    // The list is named by what it chooses, its current quantity is its value.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(h.Find(IDC_PEDALCOUNT));
    QCOMPARE(list->text(QAccessible::Name), QStringLiteral("Pedal quantity"));
    QCOMPARE(list->text(QAccessible::Value), QStringLiteral("3"));
    QCOMPARE(list->role(), QAccessible::ComboBox);
    QCOMPARE(nameOf(IDC_PICTURE), QStringLiteral("Picture: a foot switch with three pedals"));
    h.panel->ShowPicture(Picture::OnePedal);
    QCOMPARE(nameOf(IDC_PICTURE), QStringLiteral("Picture: a foot switch with one pedal"));

    CHelpDlg help;
    auto* shortcuts = help.findChild<QPlainTextEdit*>(QStringLiteral("IDC_SHORTCUTS"));
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(shortcuts);
    QCOMPARE(readable->text(QAccessible::Name), QStringLiteral("Common keyboard shortcuts"));
    QVERIFY(readable->textInterface() != nullptr);
    QVERIFY(readable->textInterface()->text(0, readable->textInterface()->characterCount())
                .contains(QStringLiteral("CTRL+A (Select all)")));
}

void AccessibilityTest::toggleActionOnABoxIsAClick()
{
    PanelHarness h;
    QVERIFY(h.Open());
    const auto toggle = [&h](ControlId id) {
        QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(h.Find(id))->actionInterface();
        QVERIFY(actions != nullptr);
        QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        actions->doAction(QAccessibleActionInterface::toggleAction());
    };
    // What the panel does for a click on LEFT's KeyBoard/Mouse box and Alt box, by a screen reader.
    toggle(IDC_KEYMOUSE_L);
    QVERIFY(h.panel->IsChecked(IDC_KEYMOUSE_L));
    QCOMPARE(h.Text(IDC_STATUS), std::string("Press your PC keyboard to set left key."));
    QVERIFY(h.Find(IDC_ALT_L)->isEnabled());
    toggle(IDC_ALT_L);
    QVERIFY(h.panel->IsChecked(IDC_ALT_L));
    QCOMPARE(h.Text(IDC_KEY_L), std::string("Alt"));
    h.Click(IDC_OK);
    QTRY_COMPARE(Hex(h.device.Records()[0]), std::string("08 03 04 00 00 00 00 00"));

    // A disabled box offers no action; the panel's own ticking runs no handler.
    QVERIFY(!h.Find(IDC_ALT_M)->isEnabled());
    QVERIFY(QAccessible::queryAccessibleInterface(h.Find(IDC_ALT_M))->actionInterface()->actionNames().indexOf(
                QAccessibleActionInterface::toggleAction()) < 0);
    h.panel->SetChecked(IDC_KEYMOUSE_R, true);
    QCOMPARE(h.Text(IDC_STATUS), std::string("Press your PC keyboard to set left key."));
    QVERIFY(!h.Find(IDC_ALT_R)->isEnabled());
}

QTEST_MAIN(AccessibilityTest)
#include "AccessibilityTest.moc"
