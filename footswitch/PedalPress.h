#pragma once
// What the foot switch sends to the computer when a pedal goes down and comes up again: the input
// reports of its keyboard and mouse interfaces that the pedal's stored record stands for. This is
// our reading of the records, kept in this one place; every program that plays the device (the
// virtual foot switch, the emulated one) presses its pedals through it.
//
//   key, long press (0x01)    the key goes down with the pedal and comes up with it
//   key, single press (0x81)  the key is tapped (down, up) when the pedal goes down
//   mouse (0x02)              the button is clicked (down, up) when the pedal goes down
//   combination (0x03)        the modifiers and the key go down with the pedal and come up with
//                             it; a mouse button is clicked while they are down
//   string (0x04)             each character is tapped in turn when the pedal goes down, with
//                             Shift when its code has the high bit; a code 0 types nothing
//   none, or anything else    nothing
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "footswitch/PedalInterface.h"

namespace kelvora {

// A boot keyboard's input report: modifier bits, a reserved byte, six key usages.
using KeyboardReport = std::array<std::uint8_t, 8>;
// The mouse interface's input report: button bits (1 left, 2 right), then X and Y movement.
using MouseReport = std::array<std::uint8_t, 3>;

inline constexpr std::uint8_t kMouseButtonLeft = 0x01;
inline constexpr std::uint8_t kMouseButtonRight = 0x02;
inline constexpr std::uint8_t kKeyboardShift = 0x02;  // left Shift in the modifier byte

struct PedalInputReport {
    using Interface = PedalInterface;
    Interface interface = Interface::Keyboard;
    std::vector<std::uint8_t> bytes;  // the report's data, without report id (none are numbered)

    bool operator==(const PedalInputReport&) const = default;
};

// The reports a pedal sends when it goes down, and when it comes up, for its stored `record`.
std::vector<PedalInputReport> ReportsWhenPressed(std::span<const std::uint8_t> record);
std::vector<PedalInputReport> ReportsWhenReleased(std::span<const std::uint8_t> record);

// The report descriptor of the keyboard interface: a boot keyboard (KeyboardReport in, LEDs out).
std::span<const std::uint8_t> KeyboardReportDescriptor();
// The report descriptor of the mouse interface (three buttons, X and Y), which the foot switch
// has beside its keyboard and configuration interfaces.
std::span<const std::uint8_t> MouseReportDescriptor();

}  // namespace kelvora
