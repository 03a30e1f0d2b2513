#pragma once
#include <QComboBox>

namespace kelvora {

// The pedal quantity list. For screen readers it is named by what it chooses ("Pedal quantity",
// its accessible name) with the quantity as its value: Qt's own list on Linux takes its name from
// its current item, so that a reader would announce a bare "3".
class PedalCountList final : public QComboBox {
    Q_OBJECT
public:
    explicit PedalCountList(QWidget* parent = nullptr);
};

}  // namespace kelvora
