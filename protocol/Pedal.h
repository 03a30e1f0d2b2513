#pragma once
// The foot switch's three pedals, always visited LEFT, MIDDLE, RIGHT.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "footswitch/Commands.h"
#include "keys/TextCase.h"

namespace kelvora {

enum class Pedal { Left, Middle, Right };

inline constexpr std::array<Pedal, kPedalCount> kPedals = {Pedal::Left, Pedal::Middle, Pedal::Right};

constexpr std::size_t IndexOf(Pedal pedal) { return static_cast<std::size_t>(pedal); }

// The device's number for a pedal: 1, 2, 3.
constexpr std::uint8_t PedalNumber(Pedal pedal) { return static_cast<std::uint8_t>(IndexOf(pedal) + 1); }

// "left", "middle", "right".
constexpr std::string_view PedalWord(Pedal pedal)
{
    constexpr std::array<std::string_view, kPedalCount> words = {"left", "middle", "right"};
    return words[IndexOf(pedal)];
}

// The pedal a word names ("left", "Middle", "RIGHT"), in any case.
constexpr std::optional<Pedal> PedalOfWord(std::string_view word)
{
    for (Pedal pedal : kPedals) {
        if (EqualIgnoringAsciiCase(PedalWord(pedal), word)) return pedal;
    }
    return std::nullopt;
}

}  // namespace kelvora
