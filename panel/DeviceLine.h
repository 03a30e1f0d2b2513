#pragma once
#include <QColor>
#include <QLabel>

namespace kelvora {

// The device line: its text colour is decided from g_devicePresent each time it is painted,
// blue while the device is present and red while it is not.
class DeviceLine final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    static QColor CurrentColour();

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelvora
