#include "panel/DeviceLine.h"

#include <QPainter>

#include "device/PresenceWatcher.h"
#include "panel/TextColours.h"

namespace kelvora {

QColor DeviceLine::CurrentColour()
{
    return g_devicePresent.load() != 0 ? kBlue : kRed;
}

void DeviceLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(CurrentColour());
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

}  // namespace kelvora
