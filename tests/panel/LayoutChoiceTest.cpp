// The keyboard layout chosen in the panel: the context menu's list of layouts, searched by typing,
// and what the choice does to the strings OK writes.
#include <QApplication>
#include <QInputDialog>
#include <QTest>
#include <QTimer>

#include "tests/panel/PanelHarness.h"
#include "tests/support/Hex.h"

using namespace kelvora;
using namespace kelvora::test;

class LayoutChoiceTest : public QObject {
    Q_OBJECT

private slots:
    void aLayoutChosenFromTheMenuEncodesTheStrings();
};

void LayoutChoiceTest::aLayoutChosenFromTheMenuEncodesTheStrings()
{
    PanelHarness h;
    QVERIFY(h.Open());
    QVERIFY(h.panel->windowTitle().endsWith(QStringLiteral("(keyboard layout: us)")));
    // The list names every layout with its description; a choice is typed into it, as a user
    // who searches does. The first time it is cancelled.
    QStringList offered;
    bool cancel = true;
    auto* poll = new QTimer(h.panel.get());
    QObject::connect(poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) return;
        offered = dialog->comboBoxItems();
        if (cancel) {
            dialog->reject();
        } else {
            dialog->setTextValue(QStringLiteral("de \u2014 German"));
            dialog->accept();
        }
    });
    poll->start(5);
    h.ChooseMenuEntry("Keyboard layout…");
    QTRY_VERIFY(!offered.isEmpty());
    QVERIFY(offered.contains(QStringLiteral("de(nodeadkeys) \u2014 German (no dead keys)")));
    QVERIFY(h.panel->windowTitle().endsWith(QStringLiteral("(keyboard layout: us)")));
    cancel = false;
    h.ChooseMenuEntry("Keyboard layout…");
    QTRY_VERIFY(h.panel->windowTitle().endsWith(QStringLiteral("(keyboard layout: de)")));
    poll->stop();

    h.Click(IDC_STRINGMODE_L);
    QWidget* field = h.Find(IDC_STRING_L);
    for (const QString& typed : {QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("ä")})
        QTest::sendKeyEvent(QTest::Press, field, Qt::Key_unknown, typed, Qt::NoModifier);
    QCOMPARE(QString::fromStdString(h.Text(IDC_STRING_L)), QStringLiteral("yzä"));
    h.Click(IDC_OK);
    QCOMPARE(test::Hex(h.device.Records()[0]), std::string("05 04 1D 1C 34"));
}

QTEST_MAIN(LayoutChoiceTest)
#include "LayoutChoiceTest.moc"
