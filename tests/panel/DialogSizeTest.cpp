// The sizes of the panel, the about box and the help box against their templates, and that no
// text in them is cut off, at the screen's dpi. ctest runs this program once per dpi (96, and
// 144 with and without Qt's own scaling): KELVORA_TEST_DPI names the dpi the run was set up for,
// so that a run whose screen is not at that dpi fails instead of checking the wrong sizes.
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
    {144, {1330, 1026}, {529, 124}, {864, 765}, 23, 17},
};

// The screen a laptop of 1366 x 768 leaves a window beside a desktop panel of 40 pixels, and what
// a window manager adds around a dialog at most at 96 dpi: a title bar and thin borders.
const QSize kLaptopWorkArea(1366, 728);
constexpr int kTitleBarAllowance = 36;
constexpr int kBorderAllowance = 4;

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

// Every text of `dialog` that would be drawn cut off: check box and button captions wider or
// taller than the room their style gives them, group box titles, and labels whose text needs more
// room than they have. Empty when everything fits.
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
    QVERIFY(h.Open());
    const QSize size = OnScreen(*h.panel);
    QVERIFY2(Near(size, expected_->panel),
             qPrintable(Describe(size) + QStringLiteral(" against ") + Describe(expected_->panel)));
    QCOMPARE(h.panel->minimumSize(), h.panel->maximumSize());
    if (expected_->dpi == 96) {
        // What the platform puts around the panel, or a window manager's title bar and borders
        // where that is more.
        const QRect frame = h.panel->frameGeometry();
        const QRect client = h.panel->geometry();
        const QMargins decoration(std::max(client.left() - frame.left(), kBorderAllowance),
                                  std::max(client.top() - frame.top(), kTitleBarAllowance + kBorderAllowance),
                                  std::max(frame.right() - client.right(), kBorderAllowance),
                                  std::max(frame.bottom() - client.bottom(), kBorderAllowance));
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
    QVERIFY(h.Open());
    // The cell (ascent + descent) in screen pixels: the wanted height, give or take the pixel
    // that a stand-in face without a size of exactly that cell, or Qt's scaling, costs.
    auto cellOf = [](const QWidget* widget) {
        const QFontMetrics metrics(widget->font());
        return static_cast<int>(std::lround((metrics.ascent() + metrics.descent()) * widget->devicePixelRatioF()));
    };
    const struct {
        ControlId id;
        int cell;
    } rows[] = {
        {IDC_KEY_L, expected_->panelCell},  {IDC_STRING_M, expected_->panelCell},
        {IDC_STATUS, expected_->panelCell}, {IDC_DEVICE, expected_->panelCell},
        {IDC_TITLE, expected_->titleCell},
    };
    for (const auto& row : rows) {
        const int cell = cellOf(h.Find(row.id));
        QVERIFY2(cell <= row.cell + 1 && cell >= row.cell - 1,
                 qPrintable(QStringLiteral("%1: cell %2, wanted %3")
                                .arg(QString::fromUtf8(ControlIdName(row.id).data()))
                                .arg(cell)
                                .arg(row.cell)));
    }
}

void DialogSizeTest::panelTextIsNeverCutOff()
{
    PanelHarness h;
    QVERIFY(h.Open());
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
    QVERIFY2(Near(OnScreen(about), expected_->about), qPrintable(Describe(OnScreen(about))));
    QStringList clipped = ClippedTexts(about);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));

    CHelpDlg help;
    help.show();
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    QVERIFY2(Near(OnScreen(help), expected_->help), qPrintable(Describe(OnScreen(help))));
    clipped = ClippedTexts(help);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
}

QTEST_MAIN(DialogSizeTest)
#include "DialogSizeTest.moc"
