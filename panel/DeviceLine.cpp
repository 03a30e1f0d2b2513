#include "panel/DeviceLine.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>

#include "device/PresenceWatcher.h"
#include "panel/TextColours.h"

namespace kelvora {

namespace {

// A coloured line as assistive technology sees it: a notification whose name is its text (the
// last one it showed, see SetText).
class AccessibleColouredLine final : public QAccessibleWidget {
public:
    explicit AccessibleColouredLine(QWidget* line) : QAccessibleWidget(line, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return static_cast<const QLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* AccessibleLineFactory(const QString& className, QObject* object)
{
    // Both kinds of line (QObject::metaObject()->className(), namespace included).
    if ((className == QLatin1String("kelvora::ColouredLine") || className == QLatin1String("kelvora::DeviceLine")) &&
        object->isWidgetType()) {
        return new AccessibleColouredLine(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

ColouredLine::ColouredLine(ColourSource colour, QWidget* parent) : QLabel(parent), colour_(colour)
{
    static const bool installed = [] {
        QAccessible::installFactory(&AccessibleLineFactory);
        return true;
    }();
    (void)installed;
}

void ColouredLine::SetText(const QString& newText)
{
    // The line's name for screen readers is the last text it showed: a blank of the blink keeps
    // it, so that the name changes once per new text, not every second. (With a name of its own,
    // the label no longer reports each setText as a change of name.)
    if (!newText.isEmpty() && accessibleName() != newText) setAccessibleName(newText);
    setText(newText);
    FitToText();
    if (!isVisible() || newText.isEmpty() || newText == announced_) return;
    announced_ = newText;
    // Qt's AT-SPI bridge sends an ObjectShow as object:state-changed:showing, which screen
    // readers present for notifications: the new text is read out.
    QAccessibleEvent shown(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void ColouredLine::WrapWithin(const QRect& room)
{
    setWordWrap(true);
    home_ = geometry();
    room_ = room;
    FitToText();
}

void ColouredLine::FitToText()
{
    if (home_.isNull()) return;
    const int needed = heightForWidth(home_.width());
    if (needed <= home_.height()) {
        setGeometry(home_);
        return;
    }
    QRect grown(home_.left(), 0, home_.width(), std::min(needed, room_.height()));
    grown.moveCenter(QPoint(home_.center().x(), home_.center().y()));
    if (grown.bottom() > room_.bottom()) grown.moveBottom(room_.bottom());
    if (grown.top() < room_.top()) grown.moveTop(room_.top());
    setGeometry(grown);
}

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
    painter.drawText(contentsRect(), static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0), text());
}

QColor DeviceLine::CurrentColour()
{
    return g_devicePresent.load() != 0 ? kBlue : kRed;
}

}  // namespace kelvora
