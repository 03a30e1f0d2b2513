// The sizes of the panel, the about box and the help box against their templates, and that no
// text in them is cut off, at the screen's dpi. ctest runs this program once per screen (96 dpi,
// 144 with and without Qt's own scaling on a large screen; laptop screens at 120, 144 and 192 dpi
// or Qt's scale 2 that do not hold the template): KELVORA_TEST_DPI names the dpi the run was set
// up for, so that a run whose screen is not at that dpi fails instead of checking the wrong sizes.
// Where the screen holds a dialog at its template's size, that is its size; where it does not,
// the dialog with a window manager's frame fits the screen, in the template's proportions, as
// large as fits.
#include <algorithm>
#include <cmath>
#include <memory>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTest>

#include "panel/CAboutDlg.h"
#include "panel/CHelpDlg.h"
#include "panel/DialogLayout.h"
#include "panel/PedalSlot.h"
#include "panel/PedalTestBox.h"
#include "tests/panel/PanelHarness.h"

using namespace kelvora;
using kelvora::test::PanelHarness;

namespace {

// The client sizes in screen pixels that the templates give: dialog units of 9-point 宋体 (6 x 12
// pixels a base unit at 96 dpi) and of "System" (8 x 16), scaled with the dpi.
struct ExpectedSizes {
    int dpi;
    QSize panel;  // 591 x 456 units
    QSize about;  // 235 x 55 units
    QSize help;   // 288 x 255 units
    int panelCell;  // the cell of the key and string fields' font
    int titleCell;
};

constexpr ExpectedSizes kExpected[] = {
    {96, {887, 684}, {353, 83}, {576, 510}, 15, 11},
    {120, {1182, 855}, {470, 103}, {720, 638}, 19, 14},
    {144, {1330, 1026}, {529, 124}, {864, 765}, 23, 17},
    {192, {1773, 1368}, {705, 165}, {1152, 1020}, 30, 22},
};

// The screen a laptop of 1366 x 768 leaves a window beside a desktop panel of 40 pixels, and what
// a window manager adds around a dialog at most at 96 dpi: a title bar and thin borders (more in
// proportion at a higher dpi).
const QSize kLaptopWorkArea(1366, 728);
constexpr int kWindowManagerTitleBar = 36;
constexpr int kWindowManagerBorder = 4;

int ScreenDpi(const QWidget& widget)
{
    return static_cast<int>(std::lround(widget.logicalDpiY() * widget.devicePixelRatioF()));
}

// A size in screen pixels.
QSize OnScreen(const QWidget& widget)
{
    return (QSizeF(widget.size()) * widget.devicePixelRatioF()).toSize();
}

const ExpectedSizes* ExpectedAt(int dpi)
{
    for (const ExpectedSizes& row : kExpected) {
        if (row.dpi == dpi) return &row;
    }
    return nullptr;
}

// Within 1 % of `expected` in each direction.
bool Near(QSize actual, QSize expected)
{
    auto near = [](int a, int e) { return std::abs(a - e) <= std::max(1, e / 100); };
    return near(actual.width(), expected.width()) && near(actual.height(), expected.height());
}

QString Describe(QSize size) { return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()); }

// The room for a dialog's client area on its screen, in screen pixels: the available area less a
// window manager's title bar and borders at the screen's dpi.
QSize RoomFor(const QWidget& widget)
{
    const double dpi = ScreenDpi(widget);
    const int border = static_cast<int>(std::ceil(kWindowManagerBorder * dpi / 96));
    const int titleBar = static_cast<int>(std::ceil(kWindowManagerTitleBar * dpi / 96));
    const QSize available = (QSizeF(widget.screen()->availableGeometry().size()) * widget.devicePixelRatioF()).toSize();
    return available.shrunkBy(QMargins(border, border + titleBar, border, border));
}

bool Holds(QSize room, QSize size) { return size.width() <= room.width() && size.height() <= room.height(); }

// Empty when `dialog` has the size its template gives it on its screen: `templateSize` where the
// screen holds that, or else the largest size in the template's proportions that fits (within the
// pixel or two of rounding and the 1 % that whole font sizes cost); otherwise what is wrong.
QString SizeProblem(const QWidget& dialog, QSize templateSize)
{
    const QSize size = OnScreen(dialog);
    const QSize room = RoomFor(dialog);
    const QString facts = QStringLiteral("%1 on a room of %2, template %3")
                              .arg(Describe(size), Describe(room), Describe(templateSize));
    if (Holds(room, templateSize)) {
        return Near(size, templateSize) ? QString() : QStringLiteral("not the template's size: ") + facts;
    }
    if (!Holds(room, size)) return QStringLiteral("does not fit: ") + facts;
    const double proportion = double(size.width()) / size.height();
    const double templateProportion = double(templateSize.width()) / templateSize.height();
    if (std::abs(proportion / templateProportion - 1) > 0.01) return QStringLiteral("out of proportion: ") + facts;
    const double scale = std::min(double(room.width()) / templateSize.width(), double(room.height()) / templateSize.height());
    if (!Near(size, (QSizeF(templateSize) * scale).toSize())) return QStringLiteral("smaller than fits: ") + facts;
    return QString();
}

// A template's size on `dialog`'s screen: with Qt's scaling, the size at 96 dpi drawn as much
// larger as the scale; without, the size of `row` (whole dialog units at the screen's dpi).
QSize TemplateOnScreen(const QWidget& dialog, QSize ExpectedSizes::*size, const ExpectedSizes& row)
{
    if (dialog.devicePixelRatioF() == 1.0) return row.*size;
    return (QSizeF(kExpected[0].*size) * dialog.devicePixelRatioF()).toSize();
}

// Shows the panel and waits until it is drawn: on an X server without a window manager it never
// becomes the active window, and its size does not need it to.
bool Show(PanelHarness& h)
{
    h.panel->show();
    return QTest::qWaitForWindowExposed(h.panel.get());
}

// How much smaller than its template at the screen's dpi `dialog` is drawn (1 where it is not).
double ShrinkOf(const QWidget& dialog, QSize templateSize)
{
    return std::min(1.0, double(OnScreen(dialog).height()) / templateSize.height());
}

// Every text of `dialog` that would be drawn cut off: check box and button captions wider or
// taller than the room their style gives them, group box titles, labels whose text or picture
// needs more room than they have. Empty when everything fits.
QStringList ClippedTexts(QDialog& dialog)
{
    QStringList clipped;
    auto check = [&](const QWidget* widget, const QString& text, QRect room, QSize needed) {
        if (needed.width() > room.width() || needed.height() > room.height()) {
            clipped << QStringLiteral("%1 \"%2\": needs %3, has %4")
                           .arg(widget->objectName(), text, Describe(needed), Describe(room.size()));
        }
    };
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->text().isEmpty()) continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const bool box = qobject_cast<QCheckBox*>(button) != nullptr;
        const QRect room = button->style()->subElementRect(
            box ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
        const QFontMetrics metrics(button->font());
        check(button, button->text(), room,
              QSize(metrics.horizontalAdvance(button->text()), metrics.height()));
    }
    for (QGroupBox* frame : dialog.findChildren<QGroupBox*>()) {
        if (frame->title().isEmpty()) continue;
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.subControls = QStyle::SC_GroupBoxLabel;
        option.textAlignment = frame->alignment();
        const QRect room =
            frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
        const QFontMetrics metrics(frame->font());
        check(frame, frame->title(), room, QSize(metrics.horizontalAdvance(frame->title()), metrics.height()));
    }
    for (QLabel* label : dialog.findChildren<QLabel*>()) {
        const QPixmap picture = label->pixmap();
        if (!picture.isNull() && label->isVisibleTo(&dialog)) {
            check(label, QStringLiteral("picture"), label->contentsRect(),
                  (QSizeF(picture.size()) / picture.devicePixelRatio()).toSize());
        }
        if (label->text().isEmpty() || !label->isVisibleTo(&dialog)) continue;
        const QRect room = label->contentsRect();
        const QFontMetrics metrics(label->font());
        const QSize needed = label->wordWrap()
                                 ? QSize(room.width(), label->heightForWidth(label->width()))
                                 : QSize(metrics.horizontalAdvance(label->text()), metrics.height());
        check(label, label->text().left(30), room, needed);
    }
    return clipped;
}

}  // namespace

class DialogSizeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void panelHasTheTemplateSizeAndFitsALaptop();
    void standInFontsHaveTheTemplateCells();
    void panelTextIsNeverCutOff();
    void boxesHaveTheTemplateSizeAndNothingCutOff();
    void pedalTestBoxFitsAndNothingIsCutOff();

private:
    const ExpectedSizes* expected_ = nullptr;
};

void DialogSizeTest::initTestCase()
{
    const int wanted = qEnvironmentVariableIntValue("KELVORA_TEST_DPI");
    expected_ = ExpectedAt(wanted);
    QVERIFY2(expected_ != nullptr, "KELVORA_TEST_DPI must name a dpi of the table");
    QDialog probe;
    QCOMPARE(ScreenDpi(probe), wanted);
}

void DialogSizeTest::panelHasTheTemplateSizeAndFitsALaptop()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(Show(h));
    const QString problem = SizeProblem(*h.panel, TemplateOnScreen(*h.panel, &ExpectedSizes::panel, *expected_));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(h.panel->minimumSize(), h.panel->maximumSize());
    if (expected_->dpi == 96) {
        // What the platform puts around the panel, or a window manager's title bar and borders
        // where that is more.
        const QRect frame = h.panel->frameGeometry();
        const QRect client = h.panel->geometry();
        const QMargins decoration(std::max(client.left() - frame.left(), kWindowManagerBorder),
                                  std::max(client.top() - frame.top(), kWindowManagerTitleBar + kWindowManagerBorder),
                                  std::max(frame.right() - client.right(), kWindowManagerBorder),
                                  std::max(frame.bottom() - client.bottom(), kWindowManagerBorder));
        const QSize withDecoration = client.size().grownBy(decoration);
        QVERIFY2(withDecoration.width() <= kLaptopWorkArea.width() &&
                     withDecoration.height() <= kLaptopWorkArea.height(),
                 qPrintable(Describe(withDecoration)));
    }
}

void DialogSizeTest::standInFontsHaveTheTemplateCells()
{
    PanelHarness h;
    h.device.Detach();
    QVERIFY(Show(h));
    // The cell (ascent + descent) in screen pixels: the wanted height, give or take the pixel
    // that a stand-in face without a size of exactly that cell, or Qt's scaling, costs.
    auto cellOf = [](const QWidget* widget) {
        const QFontMetrics metrics(widget->font());
        return static_cast<int>(std::lround((metrics.ascent() + metrics.descent()) * widget->devicePixelRatioF()));
    };
    // On a screen that does not hold the template, the fonts shrink with the panel.
    const double shrink = ShrinkOf(*h.panel, TemplateOnScreen(*h.panel, &ExpectedSizes::panel, *expected_));
    // A whole pixel of the font's size is more than one on the screen where Qt scales.
    const int tolerance = static_cast<int>(std::ceil(h.panel->devicePixelRatioF()));
    const int panelCell = static_cast<int>(std::lround(expected_->panelCell * shrink));
    const int titleCell = static_cast<int>(std::lround(expected_->titleCell * shrink));
    const struct {
        ControlId id;
        int cell;
    } rows[] = {
        {IDC_KEY_L, panelCell},  {IDC_STRING_M, panelCell}, {IDC_STATUS, panelCell},
        {IDC_DEVICE, panelCell}, {IDC_TITLE, titleCell},
    };
    for (const auto& row : rows) {
        const int cell = cellOf(h.Find(row.id));
        QVERIFY2(cell <= row.cell + tolerance && cell >= row.cell - tolerance,
                 qPrintable(QStringLiteral("%1: cell %2, wanted %3")
                                .arg(QString::fromUtf8(ControlIdName(row.id).data()))
                                .arg(cell)
                                .arg(row.cell)));
    }
}

void DialogSizeTest::panelTextIsNeverCutOff()
{
    PanelHarness h;
    QVERIFY(Show(h));
    // The longest texts the panel shows in its fields and lines.
    h.panel->SetText(IDC_KEY_M, "Ctrl+Alt+Windows+Shift+page down");
    h.panel->SetText(IDC_STATUS, "You Can Click \"KeyBoard+Mouse\" Or \"String\" To Select Function.");
    h.panel->SetText(IDC_DEVICE, "Can't find device.");
    QStringList clipped = ClippedTexts(*h.panel);
    auto* key = h.Find<QLineEdit>(IDC_KEY_M);
    const QFontMetrics keyMetrics(key->font());
    const int keyRoom = key->width() - 2 * key->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, key);
    if (keyMetrics.horizontalAdvance(key->text()) > keyRoom || keyMetrics.height() > key->height()) {
        clipped << QStringLiteral("IDC_KEY_M \"%1\"").arg(key->text());
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
}

void DialogSizeTest::boxesHaveTheTemplateSizeAndNothingCutOff()
{
    CAboutDlg about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QString problem = SizeProblem(about, TemplateOnScreen(about, &ExpectedSizes::about, *expected_));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QStringList clipped = ClippedTexts(about);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));

    CHelpDlg help;
    help.show();
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    problem = SizeProblem(help, TemplateOnScreen(help, &ExpectedSizes::help, *expected_));
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    clipped = ClippedTexts(help);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
}

void DialogSizeTest::pedalTestBoxFitsAndNothingIsCutOff()
{
    // On the emulated foot switch, with its press buttons and the longest watching text.
    EmulatedDeviceLink device;
    PedalTestBox box(device, [&device](std::string* error) { return DeviceLock::Take(device, error); }, &device);
    box.Start();
    QVERIFY(box.Watching());
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QSize room = RoomOnScreen(box);
    QVERIFY2(box.width() <= room.width() && box.height() <= room.height(),
             qPrintable(QStringLiteral("%1 in %2").arg(Describe(box.size()), Describe(room))));
    QStringList clipped = ClippedTexts(box);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));

    // The longest text it shows when it cannot watch.
    device.Detach();
    PedalTestBox missing(device, [&device](std::string* error) { return DeviceLock::Take(device, error); }, &device);
    missing.Start();
    missing.show();
    QVERIFY(QTest::qWaitForWindowExposed(&missing));
    clipped = ClippedTexts(missing);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
}

QTEST_MAIN(DialogSizeTest)
#include "DialogSizeTest.moc"
