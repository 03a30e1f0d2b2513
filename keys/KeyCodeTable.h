#pragma once
// The key code table: Windows virtual-key codes <-> HID keyboard usage ids <-> key names.
#include <cstdint>
#include <optional>
#include <string>

namespace kelvora {

// The usage id of a virtual-key code (its low 8 bits count), or 0 for no key.
std::uint8_t VirtualKeyToUsage(unsigned virtualKey);

enum class KeyNameStyle { KeyRecord, Combo };

struct UsageKey {
    std::string name;
    std::uint8_t virtualKey;
    bool operator==(const UsageKey&) const = default;
};

// The name and virtual-key code of a usage id, or nothing for 0 and every usage without a row.
std::optional<UsageKey> UsageToKey(std::uint8_t usage, KeyNameStyle style);

}  // namespace kelvora
