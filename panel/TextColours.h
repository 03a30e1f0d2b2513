#pragma once
// The colours of the panel's texts: the status line's and the present device's blue, the
// missing device's red.
#include <QColor>

namespace kelvora {

inline const QColor kBlue(0, 0, 255);
inline const QColor kRed(255, 0, 0);

}  // namespace kelvora
