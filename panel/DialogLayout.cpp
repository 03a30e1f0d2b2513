#include "panel/DialogLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QImageReader>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWindow>

// Outside any namespace: the macro declares a function of the global namespace.
static void InitialiseKelvoraResources() { Q_INIT_RESOURCE(kelvora); }

namespace kelvora {

namespace {

struct FontStandIn {
    const char* face;
    const char* standIns[3];
};

// Faces the dialogs name, and what to use where a face is missing.
constexpr FontStandIn kFontStandIns[] = {
    {"宋体", {"SimSun", "NSimSun", "WenQuanYi Micro Hei"}},
    {"System", {"Liberation Sans", "WenQuanYi Micro Hei", nullptr}},
    {"Arial", {"Liberation Sans", nullptr, nullptr}},
};

// The cell height and average character width, in pixels at 96 dpi, of the faces the templates
// name at the sizes they name them. "System" is a bitmap face of one size, whatever size is asked.
struct NominalFace {
    const char* face;
    int points;
    int cellHeight;
    int averageWidth;
};

constexpr NominalFace kNominalFaces[] = {
    {"宋体", 9, 12, 6},
    {"System", 10, 16, 8},
};

constexpr int kReferenceDpi = 96;
constexpr int kPointsPerInch = 72;

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The dynamic property in which ShapeDialog leaves a dialog's layout dpi.
constexpr const char* kLayoutDpiProperty = "kelvoraLayoutDpi";

// A dialog is never laid out smaller than this share of its template at 96 dpi: below it the
// text could no longer be read, and the window manager may as well cut it.
constexpr double kSmallestScale = 0.5;

// a * b / c rounded to the nearest integer, halves away from zero (the dialog manager's way).
int MulDiv(int a, int b, int c)
{
    long long product = static_cast<long long>(a) * b;
    long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

// Every picture of ours is a PNG in the resources. Reading it as PNG from the start keeps Qt from
// loading every image format plugin on the machine to guess the format, which costs the panel's
// start-up a few milliseconds and their libraries' memory.
QPixmap ReadResourcePng(const QString& path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// The program's icon, decoded from the resources the first time a picture of it is asked for. An
// X11 window asks for every size as it is shown; a Wayland or offscreen window never does, and
// there the panel's start-up does not pay for decoding seven PNGs. Once decoded, every question
// goes to an ordinary QIcon of those pictures, so the icon behaves exactly like one.
class ResourceIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Decoded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Decoded().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Decoded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return Decoded().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        if (!decoded_.isNull()) return decoded_.availableSizes(mode, state);
        QList<QSize> sizes;
        // The pictures are all of the normal mode and the off state, as addPixmap files them.
        if (mode == QIcon::Normal && state == QIcon::Off) {
            for (int size : kIconSizes) sizes.append(QSize(size, size));
        }
        return sizes;
    }
    bool isNull() override { return false; }
    QIconEngine* clone() const override { return new ResourceIconEngine(*this); }

private:
    QIcon& Decoded()
    {
        if (decoded_.isNull()) {
            for (int size : kIconSizes) {
                decoded_.addPixmap(ReadResourcePng(QStringLiteral(":/kelvora/icons/kelvora-%1.png").arg(size)));
            }
        }
        return decoded_;
    }

    QIcon decoded_;
};

// The average character width of `metrics` as the dialog manager counts it: the advance of
// "A".."Z" "a".."z" divided by 52, rounded.
int AverageWidth(const QFontMetrics& metrics)
{
    const int advance =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return (advance / 26 + 1) / 2;
}

// What of a font must fit the cell: ascent and descent, or also the leading that Qt puts
// between the lines of a text of several lines (the named faces' cell is their line distance).
enum class CellCounts { AscentAndDescent, LineSpacing };

// `face` (or its stand-in), normal weight, at the largest pixel size whose cell is at most
// `cellHeight` pixels and, when `averageWidth` is above 0, whose average character width is at
// most `averageWidth`. A face's cell is taller than its pixel size by the face's own ratio, so
// the size steps down from the cell height until both fit.
QFont FittedFont(const char* face, int cellHeight, int averageWidth, CellCounts counts)
{
    QFont font(QString::fromUtf8(face));
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif);
    for (int pixels = std::max(1, cellHeight); pixels >= 1; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        // Lines of text are laid out at the unrounded line spacing, and take whole pixels.
        const int cell = counts == CellCounts::LineSpacing
                             ? static_cast<int>(std::ceil(QFontMetricsF(font).lineSpacing()))
                             : metrics.ascent() + metrics.descent();
        if (cell <= cellHeight && (averageWidth <= 0 || AverageWidth(metrics) <= averageWidth)) break;
    }
    return font;
}

}  // namespace

void PrepareDialogResources()
{
    static const bool prepared = [] {
        InitialiseKelvoraResources();
        for (const FontStandIn& entry : kFontStandIns) {
            QStringList standIns;
            for (const char* standIn : entry.standIns) {
                if (standIn != nullptr) standIns << QString::fromUtf8(standIn);
            }
            QFont::insertSubstitutions(QString::fromUtf8(entry.face), standIns);
        }
        return true;
    }();
    (void)prepared;
}

QSize RoomOnScreen(const QWidget& dialog)
{
    const QScreen* screen = dialog.screen();
    if (screen == nullptr) return QSize(INT_MAX, INT_MAX);
    const double dpi = dialog.logicalDpiY();
    const int border = static_cast<int>(std::ceil(kBorderAllowance * dpi / kReferenceDpi));
    const int titleBar = static_cast<int>(std::ceil(kTitleBarAllowance * dpi / kReferenceDpi));
    QMargins frame(border, border + titleBar, border, border);
    if (const QWindow* window = dialog.windowHandle()) {
        const QMargins known = window->frameMargins();
        frame = QMargins(std::max(frame.left(), known.left()), std::max(frame.top(), known.top()),
                         std::max(frame.right(), known.right()), std::max(frame.bottom(), known.bottom()));
    }
    return screen->availableGeometry().size().shrunkBy(frame);
}

DialogUnits ShapeDialog(QDialog& dialog, const DialogTemplate& shape)
{
    PrepareDialogResources();
    dialog.setWindowTitle(QString::fromUtf8(shape.caption));
    dialog.setWindowIcon(ApplicationIcon());
    double layoutDpi = dialog.logicalDpiY();
    DialogUnits units = DialogUnits::OfTemplateFont(shape.face, shape.points, dialog.logicalDpiY());
    auto sizeIn = [&shape](const DialogUnits& u) { return QSize(u.ToPixelsX(shape.width), u.ToPixelsY(shape.height)); };
    const QSize room = RoomOnScreen(dialog);
    if (!room.isEmpty() && (sizeIn(units).width() > room.width() || sizeIn(units).height() > room.height())) {
        // The template at 96 dpi, scaled as one, so that its proportions stay; a pixel's rounding
        // is taken back by stepping down until it fits.
        const DialogUnits nominal = DialogUnits::OfTemplateFont(shape.face, shape.points, kReferenceDpi);
        const QSize nominalSize = sizeIn(nominal);
        double scale = std::min(double(room.width()) / nominalSize.width(), double(room.height()) / nominalSize.height());
        scale = std::max(scale, kSmallestScale);
        while (scale > kSmallestScale && (sizeIn(nominal.Scaled(scale)).width() > room.width() ||
                                          sizeIn(nominal.Scaled(scale)).height() > room.height())) {
            scale -= 0.001;
        }
        units = nominal.Scaled(scale);
        layoutDpi = kReferenceDpi * scale;
    }
    dialog.setProperty(kLayoutDpiProperty, layoutDpi);
    // The text must fit the controls the template sized for the named face.
    dialog.setFont(FittedFont(shape.face, static_cast<int>(units.BaseHeight()), static_cast<int>(units.BaseWidth()),
                              CellCounts::LineSpacing));
    dialog.setFixedSize(sizeIn(units));
    return units;
}

void WidenCheckBoxesToCaptions(QWidget& container)
{
    const QList<QWidget*> widgets = container.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QCheckBox* box : container.findChildren<QCheckBox*>(Qt::FindDirectChildrenOnly)) {
        const int needed = box->sizeHint().width();
        QRect rect = box->geometry();
        if (needed <= rect.width()) continue;
        int limit = container.width();
        for (const QWidget* other : widgets) {
            if (other == box || other->isHidden()) continue;
            const QRect area = other->geometry();
            if (auto* frame = qobject_cast<const QGroupBox*>(other); frame != nullptr && area.contains(rect)) {
                limit = std::min(limit, area.left() + frame->contentsRect().right());
            } else if (area.left() >= rect.right() && area.top() <= rect.bottom() && area.bottom() >= rect.top()) {
                limit = std::min(limit, area.left() - 1);
            }
        }
        rect.setRight(std::max(rect.right(), std::min(rect.left() + needed - 1, limit)));
        box->setGeometry(rect);
    }
}

void KeepDialogFont(QWidget& dialog)
{
    for (QWidget* control : dialog.findChildren<QWidget*>()) {
        if (!control->testAttribute(Qt::WA_SetFont)) control->setFont(dialog.font());
    }
}

void PaintGroundOpaque(QPlainTextEdit& field)
{
    field.setStyleSheet(QStringLiteral("QPlainTextEdit { background: palette(base); color: palette(text); }"));
}

double LayoutDpi(const QWidget& dialog)
{
    const QVariant dpi = dialog.property(kLayoutDpiProperty);
    return dpi.isValid() ? dpi.toDouble() : dialog.logicalDpiY();
}

QFont CellFont(const char* face, int cellHeight, double layoutDpi)
{
    const int pixels = static_cast<int>(std::lround(cellHeight * layoutDpi / kReferenceDpi));
    return FittedFont(face, pixels, 0, CellCounts::AscentAndDescent);
}

DialogUnits::DialogUnits(double baseWidth, double baseHeight)
    : baseWidth_(std::max(1.0, baseWidth)), baseHeight_(std::max(1.0, baseHeight))
{
}

DialogUnits DialogUnits::Scaled(double factor) const { return DialogUnits(baseWidth_ * factor, baseHeight_ * factor); }

DialogUnits DialogUnits::OfTemplateFont(const char* face, int points, int logicalDpi)
{
    // A face without a row: a cell of its point size, half as wide.
    int cellHeight = MulDiv(points, kReferenceDpi, kPointsPerInch);
    int averageWidth = (cellHeight + 1) / 2;
    for (const NominalFace& row : kNominalFaces) {
        if (std::strcmp(row.face, face) == 0 && row.points == points) {
            cellHeight = row.cellHeight;
            averageWidth = row.averageWidth;
        }
    }
    return DialogUnits(MulDiv(averageWidth, logicalDpi, kReferenceDpi),
                       MulDiv(cellHeight, logicalDpi, kReferenceDpi));
}

// Rounded to the nearest pixel, halves up, as the dialog manager does with whole base units.
int DialogUnits::ToPixelsX(int units) const { return static_cast<int>(std::floor(units * baseWidth_ / 4 + 0.5)); }

int DialogUnits::ToPixelsY(int units) const { return static_cast<int>(std::floor(units * baseHeight_ / 8 + 0.5)); }

QRect DialogUnits::ToPixels(const DluRect& rect) const
{
    const int left = ToPixelsX(rect.x);
    const int top = ToPixelsY(rect.y);
    const int right = ToPixelsX(rect.x + rect.width);
    const int bottom = ToPixelsY(rect.y + rect.height);
    return QRect(left, top, right - left, bottom - top);
}

QIcon ApplicationIcon()
{
    PrepareDialogResources();
    return QIcon(new ResourceIconEngine);
}

QPixmap PedalPicture(Picture picture)
{
    PrepareDialogResources();
    return ReadResourcePng(picture == Picture::OnePedal ? QStringLiteral(":/kelvora/one_pedal.png")
                                                        : QStringLiteral(":/kelvora/three_pedals.png"));
}

}  // namespace kelvora

namespace kelvora {

void ShowPedalPicture(QLabel& label, Picture picture)
{
    QPixmap pixmap = PedalPicture(picture);
    const double shrink = LayoutDpi(*label.window()) / kReferenceDpi;
    if (shrink < 1) {
        // Drawn at the screen's pixels, so that the smaller picture stays sharp where Qt scales.
        const qreal ratio = label.devicePixelRatioF();
        const QSize size = (QSizeF(pixmap.size()) * shrink).toSize().boundedTo(label.contentsRect().size());
        pixmap = pixmap.scaled(size * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
    }
    label.setAlignment(Qt::AlignCenter);
    label.setScaledContents(false);
    label.setPixmap(pixmap);
}

}  // namespace kelvora
