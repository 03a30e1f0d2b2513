#include "panel/DeviceLine.h"

#include <QPainter>

#include "device/PresenceWatcher.h"
#include "panel/TextColours.h"

namespace kelvora {

ColouredLine::ColouredLine(ColourSource colour, QWidget* parent) : QLabel(parent), colour_(colour) {}

QColor ColouredLine::PaintedColour() const
{
    // The line has no background of its own: the window's shows through it.
    return ReadableOn(colour_(), palette().color(QPalette::Window));
}

void ColouredLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(PaintedColour());
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

QColor DeviceLine::CurrentColour()
{
    return g_devicePresent.load() != 0 ? kBlue : kRed;
}

}  // namespace kelvora
