#pragma once
#include <QColor>
#include <QLabel>
#include <QRect>

namespace kelvora {

// A line of the panel's text in a colour of its own, the status line and the device line. The
// colour is decided each time the line is painted, and painted in the shade of it that is
// readable on the window's background (ReadableOn): the colour itself on a light palette, a
// lighter shade of its hue on a dark one.
class ColouredLine : public QLabel {
    Q_OBJECT
public:
    using ColourSource = QColor (*)();
    explicit ColouredLine(ColourSource colour, QWidget* parent = nullptr);

    // The colour the text is painted in now.
    QColor PaintedColour() const;

    // Shows `text` and, when the line is on screen and the text is not empty and not the one
    // last read out, has screen readers speak it: the line is a notification to assistive
    // technology, and a notification that becomes showing is read out wherever the focus is.
    // A blinking line (its text, empty, its text again) is read out once, and its accessible name
    // stays its text through the blank.
    void SetText(const QString& text);

    // Wraps a text too long for one line, growing the line within `room` (centred on the place
    // it had) until the text is shown whole: a status message is never cut.
    void WrapWithin(const QRect& room);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FitToText();

    ColourSource colour_;
    QString announced_;
    QRect home_;  // where the line is while one line holds its text; null: it does not grow
    QRect room_;
};

// The device line: blue while g_devicePresent says the device is present and red while it is
// not, read at each painting.
class DeviceLine final : public ColouredLine {
    Q_OBJECT
public:
    explicit DeviceLine(QWidget* parent = nullptr) : ColouredLine(&CurrentColour, parent) {}
    static QColor CurrentColour();
};

}  // namespace kelvora
