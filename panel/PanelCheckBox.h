#pragma once
#include <QCheckBox>

namespace kelvora {

// The panel's check boxes. To assistive technology a box offers one action, Toggle, which ticks
// or clears it as a click does, so that the panel reacts as to the user's click. (Qt's own Toggle
// flips the box without a click: the box would look ticked to a screen-reader user while the
// panel had not reacted.) A box the panel ticks itself with setChecked still runs nothing.
class PanelCheckBox final : public QCheckBox {
    Q_OBJECT
public:
    explicit PanelCheckBox(const QString& text, QWidget* parent = nullptr);
};

}  // namespace kelvora
