#include "panel/TextColours.h"

#include <algorithm>
#include <cmath>

namespace kelvora {

namespace {

// One sRGB channel (0 to 1) in linear light.
double Linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(const QColor& colour)
{
    return 0.2126 * Linear(colour.redF()) + 0.7152 * Linear(colour.greenF()) + 0.0722 * Linear(colour.blueF());
}

// `from` moved the share `amount` (0 to 1) of the way to `to`.
QColor Mixed(const QColor& from, const QColor& to, double amount)
{
    auto channel = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

}  // namespace

double ContrastRatio(const QColor& first, const QColor& second)
{
    const double a = RelativeLuminance(first);
    const double b = RelativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableOn(const QColor& wanted, const QColor& background)
{
    if (ContrastRatio(wanted, background) >= kReadableContrast) return wanted;
    // Toward the end of the scale that is farther from the background: white reaches at least
    // 4.58:1 against any background whose contrast with black is the smaller, black likewise.
    const QColor end = ContrastRatio(Qt::white, background) >= ContrastRatio(Qt::black, background)
                           ? QColor(Qt::white) : QColor(Qt::black);
    // The least mix that is readable: contrast grows with the share of the end colour.
    double low = 0;
    double high = 1;
    for (int step = 0; step < 20; ++step) {
        const double middle = (low + high) / 2;
        (ContrastRatio(Mixed(wanted, end, middle), background) >= kReadableContrast ? high : low) = middle;
    }
    // Rounding to whole channel values may take back a little; step on until it holds.
    QColor shade = Mixed(wanted, end, high);
    for (double amount = high; ContrastRatio(shade, background) < kReadableContrast && amount < 1;) {
        amount = std::min(1.0, amount + 0.002);
        shade = Mixed(wanted, end, amount);
    }
    return shade;
}

}  // namespace kelvora
