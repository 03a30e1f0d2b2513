// The status line, the letters-left text in it and the device line, painted on the real panel
// under a table of palettes: on the default light palette in their own blue and red where those
// are readable, and on every palette at a contrast of at least 4.5:1 against the window, in a
// shade of their own hue. The painted colour is read back from the pixels.
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QAbstractButton>
#include <QCheckBox>
#include <QHash>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>

#include "device/PresenceWatcher.h"
#include "panel/TextColours.h"
#include "tests/panel/PanelHarness.h"

using namespace kelvora;
using kelvora::test::PanelHarness;

namespace {

// A palette with `window` behind the texts and `text` for ordinary ones, as desktop themes set.
QPalette ThemePalette(QColor window, QColor text, QColor base)
{
    QPalette palette = QApplication::style()->standardPalette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Base, base);
    }
    return palette;
}

struct PaletteCase {
    const char* name;
    QPalette palette;
    bool light;  // the specified colours are kept where readable
};

QList<PaletteCase> Palettes()
{
    return {
        {"default light", QApplication::style()->standardPalette(), true},
        {"dark Fusion", ThemePalette(QColor(53, 53, 53), Qt::white, QColor(25, 25, 25)), false},
        {"Adwaita-Dark-like", ThemePalette(QColor(0x24, 0x24, 0x24), QColor(0xee, 0xee, 0xec), QColor(0x1e, 0x1e, 0x1e)), false},
        {"black", ThemePalette(Qt::black, Qt::white, Qt::black), false},
        {"mid grey", ThemePalette(QColor(128, 128, 128), Qt::black, QColor(160, 160, 160)), false},
    };
}

// The colour the text of `line` is painted in: of the pixels of its picture, the one farthest in
// contrast from the window's colour (the core of a glyph, not its smoothed edge).
QColor PaintedTextColour(QWidget& line, QColor window)
{
    const QImage image = line.grab().toImage();
    QColor farthest = window;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (ContrastRatio(pixel, window) > ContrastRatio(farthest, window)) farthest = pixel;
        }
    }
    return farthest;
}

// The same hue, within the few degrees that whole channel values cost.
bool SameHue(QColor a, QColor b)
{
    const int difference = std::abs(a.hsvHue() - b.hsvHue());
    return std::min(difference, 360 - difference) <= 3;
}

QString Describe(QColor colour) { return colour.name(); }

// The text of a field against its own ground, read from its picture: the ground is the colour most
// of its pixels have, the text the pixel farthest in contrast from it.
double FieldContrast(QWidget& field, QString* described)
{
    const QImage image = field.grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    }
    QRgb ground = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(ground)) ground = it.key();
    }
    QColor text = QColor(ground);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (ContrastRatio(QColor(it.key()), QColor(ground)) > ContrastRatio(text, QColor(ground))) text = QColor(it.key());
    }
    *described = Describe(text) + QStringLiteral(" on ") + Describe(QColor(ground));
    return ContrastRatio(text, QColor(ground));
}

}  // namespace

class TextColourTest : public QObject {
    Q_OBJECT

private slots:
    void linesAreReadableOnEveryPalette();
    void readableShadesKeepTheHue();
    void fieldsAreReadableAndCaptionsWholeUnderEveryStyle();
};

void TextColourTest::linesAreReadableOnEveryPalette()
{
    for (const PaletteCase& c : Palettes()) {
        PanelHarness h;
        h.panel->setPalette(c.palette);
        QVERIFY(h.Open());
        const QColor window = h.panel->palette().color(QPalette::Window);
        QLabel* status = h.Find<QLabel>(IDC_STATUS);
        QLabel* device = h.Find<QLabel>(IDC_DEVICE);
        const struct {
            const char* what;
            QLabel* line;
            const char* text;  // for the status line, set; for the device line, awaited
            bool attached;
            QColor specified;
        } rows[] = {
            {"status", status, "Press your PC keyboard to set left key.", true, kBlue},
            {"letters left", status, "You can input 33 letters", true, kBlue},
            {"device found", device, kDeviceFoundText, true, kBlue},
            {"device missing", device, kDeviceMissingText, false, kRed},
        };
        for (const auto& row : rows) {
            if (row.attached) {
                h.device.Attach();
            } else {
                h.device.Detach();
            }
            if (row.line == status) {
                h.panel->SetText(IDC_STATUS, row.text);
            } else {
                QTRY_COMPARE(h.Text(IDC_DEVICE), std::string(row.text));
            }
            const QColor painted = PaintedTextColour(*row.line, window);
            const QString where = QStringLiteral("%1, %2: %3 on %4, %5:1")
                                      .arg(QString::fromUtf8(c.name), QString::fromUtf8(row.what), Describe(painted),
                                           Describe(window))
                                      .arg(ContrastRatio(painted, window), 0, 'f', 2);
            qInfo("%s", qPrintable(where));
            QVERIFY2(ContrastRatio(painted, window) >= kReadableContrast, qPrintable(where));
            QVERIFY2(SameHue(painted, row.specified), qPrintable(where));
            if (c.light && ContrastRatio(row.specified, window) >= kReadableContrast) {
                QVERIFY2(painted == row.specified, qPrintable(where));
            }
        }
    }
}

void TextColourTest::readableShadesKeepTheHue()
{
    const struct {
        QColor wanted;
        QColor background;
        bool lighter;
    } rows[] = {
        {kBlue, QColor(0x24, 0x24, 0x24), true},   {kBlue, QColor(53, 53, 53), true},
        {kRed, QColor(53, 53, 53), true},          {kRed, QColor(0xef, 0xef, 0xef), false},
        {kBlue, QColor(0, 0, 160), true},          {kRed, Qt::white, false},
        {QColor(0, 0, 255), QColor(128, 128, 128), false},
    };
    for (const auto& row : rows) {
        const QColor shade = ReadableOn(row.wanted, row.background);
        const QString where = QStringLiteral("%1 on %2 gives %3").arg(Describe(row.wanted), Describe(row.background), Describe(shade));
        QVERIFY2(ContrastRatio(shade, row.background) >= kReadableContrast, qPrintable(where));
        QVERIFY2(SameHue(shade, row.wanted), qPrintable(where));
        QVERIFY2(row.lighter ? shade.lightnessF() > row.wanted.lightnessF() : shade.lightnessF() < row.wanted.lightnessF(),
                 qPrintable(where));
    }
    // Colours that are readable stay as they are.
    QCOMPARE(ReadableOn(kBlue, QColor(0xef, 0xef, 0xef)), kBlue);
    QCOMPARE(ReadableOn(Qt::white, Qt::black), QColor(Qt::white));
}


// A user's style sheet (Qt's -stylesheet) once left the string fields white under light text
// (1.1:1), and cut "MouseRight" to "MouseRigh". Under the default style, Fusion and Fusion with a
// dark style sheet, the key and string fields' texts keep 4.5:1 against their own ground, and
// every check box has room for its caption.
void TextColourTest::fieldsAreReadableAndCaptionsWholeUnderEveryStyle()
{
    const QString defaultStyle = QApplication::style()->name();
    const struct {
        const char* name;
        QString style;
        QString sheet;
    } rows[] = {
        {"default style", defaultStyle, {}},
        {"Fusion", QStringLiteral("Fusion"), {}},
        {"Fusion, dark style sheet", QStringLiteral("Fusion"),
         QStringLiteral("QWidget { background-color:#232629; color:#eff0f1; }")},
    };
    for (const auto& row : rows) {
        QApplication::setStyle(QStyleFactory::create(row.style));
        qApp->setStyleSheet(row.sheet);
        {
            PanelHarness h;
            QVERIFY(h.Open());
            h.Click(IDC_STRINGMODE_M);
            h.panel->SetText(IDC_STRING_M, "Hello, World!");
            h.Click(IDC_KEYMOUSE_L);
            h.Click(IDC_MOUSERIGHT_L);
            QCOMPARE(h.Text(IDC_KEY_L), std::string("MouseRight"));
            h.panel->SetFocus(IDC_OK);  // the fields as they look without the focus
            for (ControlId field : {IDC_STRING_M, IDC_KEY_L}) {
                QString described;
                const double contrast = FieldContrast(*h.Find(field), &described);
                const QString where = QStringLiteral("%1, %2: %3, %4:1")
                                          .arg(QString::fromUtf8(row.name), QString::fromUtf8(ControlIdName(field)),
                                               described)
                                          .arg(contrast, 0, 'f', 2);
                qInfo("%s", qPrintable(where));
                QVERIFY2(contrast >= kReadableContrast, qPrintable(where));
            }
            for (QAbstractButton* button : h.panel->findChildren<QAbstractButton*>()) {
                const bool box = qobject_cast<QCheckBox*>(button) != nullptr;
                QStyleOptionButton option;
                option.initFrom(button);
                option.text = button->text();
                const QRect room = button->style()->subElementRect(
                    box ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
                const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text());
                QVERIFY2(needed <= room.width(),
                         qPrintable(QStringLiteral("%1, %2 \"%3\": needs %4, has %5")
                                        .arg(QString::fromUtf8(row.name), button->objectName(), button->text())
                                        .arg(needed)
                                        .arg(room.width())));
            }
        }
        qApp->setStyleSheet(QString());
    }
    QApplication::setStyle(QStyleFactory::create(defaultStyle));
}

QTEST_MAIN(TextColourTest)
#include "TextColourTest.moc"
