#pragma once
// The foot switch's two interfaces that carry what the pedals send. The device model's reports,
// the opened interfaces and the readers that decode them all name them by this one enum.
namespace kelvora {

enum class PedalInterface { Keyboard, Mouse };

}  // namespace kelvora
