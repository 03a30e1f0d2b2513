// The keyboard layout chosen in the panel: the context menu's list of layouts, searched by typing,
// and what the choice does to the strings OK writes.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QAbstractItemView>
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
    void typingANameOrADescriptionFindsTheLayoutWithOneReturn();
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
        QWidget* dialog = QApplication::activeModalWidget();
        auto* field = dialog ? dialog->findChild<QComboBox*>() : nullptr;
        if (field == nullptr) return;
        offered.clear();
        for (int i = 0; i < field->count(); ++i) offered << field->itemText(i);
        if (cancel) {
            QTest::keyClick(field, Qt::Key_Escape);
        } else {
            field->setEditText(QStringLiteral("de \u2014 German"));  // the entry as the list shows it
            QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        }
    });
    poll->start(5);
    h.ChooseMenuEntry("Keyboard layout…");
    QTRY_VERIFY(!offered.isEmpty());
    QVERIFY(offered.contains(QStringLiteral("de(nodeadkeys) \u2014 German (no dead keys)")));
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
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

// What is typed is searched by name and description, case folded; one Return chooses; the list,
// opened, stands at the entry the text finds.
void LayoutChoiceTest::typingANameOrADescriptionFindsTheLayoutWithOneReturn()
{
    PanelHarness h;
    QVERIFY(h.Open());
    struct Case {
        QString typed;
        QString layout;   // chosen with one Return
    };
    const Case cases[] = {
        {QStringLiteral("French"), QStringLiteral("fr")},
        {QStringLiteral("german (no dead"), QStringLiteral("de(nodeadkeys)")},
        {QStringLiteral("ru"), QStringLiteral("ru")},
        {QStringLiteral("Russian"), QStringLiteral("ru")},
    };
    for (const Case& c : cases) {
        QString openedAt;
        auto* poll = new QTimer(h.panel.get());
        QObject::connect(poll, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            auto* field = dialog ? dialog->findChild<QComboBox*>() : nullptr;
            if (field == nullptr) return;
            poll->stop();
            field->lineEdit()->clear();
            QTest::keyClicks(field->lineEdit(), c.typed);
            field->showPopup();
            openedAt = field->view()->currentIndex().data().toString();
            field->hidePopup();
            field->setEditText(c.typed);
            QTest::keyClick(field->lineEdit(), Qt::Key_Return);
        });
        poll->start(5);
        h.ChooseMenuEntry("Keyboard layout…");
        QTRY_VERIFY2(h.panel->windowTitle().endsWith(QStringLiteral("(keyboard layout: ") + c.layout + QStringLiteral(")")),
                     qPrintable(c.typed + QStringLiteral(": ") + h.panel->windowTitle()));
        QVERIFY2(openedAt.startsWith(c.layout + QStringLiteral(" \u2014 ")), qPrintable(c.typed + QStringLiteral(": ") + openedAt));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        delete poll;
    }
}

QTEST_MAIN(LayoutChoiceTest)
#include "LayoutChoiceTest.moc"
