#pragma once
// The pedals of a foot switch that this program plays itself (the emulated one), pressed on
// request: what the stored record stands for then goes to every reader of its keyboard and mouse
// interfaces. A real foot switch's pedals are pressed by a foot, so no backend of real hardware
// offers this.
namespace kelvora {

class PedalPresser {
public:
    virtual ~PedalPresser() = default;
    // A pedal (1 to 3) goes down or comes up. Nothing happens while no foot switch is attached.
    virtual void PressPedal(int pedalNumber) = 0;
    virtual void ReleasePedal(int pedalNumber) = 0;
};

}  // namespace kelvora
