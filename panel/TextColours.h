#pragma once
// The colours of the panel's texts: the status line's and the present device's blue, the
// missing device's red; and the shade of each that stays readable on the window's background.
#include <QColor>

namespace kelvora {

inline const QColor kBlue(0, 0, 255);
inline const QColor kRed(255, 0, 0);

// The contrast ratio of two colours as WCAG 2 defines it: (L1 + 0.05) / (L2 + 0.05) of their
// relative luminances, the lighter first; from 1 (the same) to 21 (black and white).
double ContrastRatio(const QColor& first, const QColor& second);

// The least contrast of normal text against its background that WCAG 2 accepts (level AA).
inline constexpr double kReadableContrast = 4.5;

// `wanted` itself where it has kReadableContrast against `background`; otherwise the nearest
// shade of the same hue that has: mixed with white on a dark background, with black on a light
// one.
QColor ReadableOn(const QColor& wanted, const QColor& background);

}  // namespace kelvora
