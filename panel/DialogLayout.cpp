#include "panel/DialogLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QIconEngine>
#include <QImageReader>
#include <QString>
#include <QStringList>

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

DialogUnits ShapeDialog(QDialog& dialog, const DialogTemplate& shape)
{
    PrepareDialogResources();
    dialog.setWindowTitle(QString::fromUtf8(shape.caption));
    dialog.setWindowIcon(ApplicationIcon());
    const DialogUnits units = DialogUnits::OfTemplateFont(shape.face, shape.points, dialog.logicalDpiY());
    // The text must fit the controls the template sized for the named face.
    dialog.setFont(FittedFont(shape.face, units.BaseHeight(), units.BaseWidth(), CellCounts::LineSpacing));
    dialog.setFixedSize(units.ToPixelsX(shape.width), units.ToPixelsY(shape.height));
    return units;
}

QFont CellFont(const char* face, int cellHeight, int logicalDpi)
{
    return FittedFont(face, MulDiv(cellHeight, logicalDpi, kReferenceDpi), 0, CellCounts::AscentAndDescent);
}

DialogUnits::DialogUnits(int baseWidth, int baseHeight)
    : baseWidth_(std::max(1, baseWidth)), baseHeight_(std::max(1, baseHeight))
{
}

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

int DialogUnits::ToPixelsX(int units) const { return MulDiv(units, baseWidth_, 4); }

int DialogUnits::ToPixelsY(int units) const { return MulDiv(units, baseHeight_, 8); }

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
