#pragma once
// The key code table: Windows virtual-key codes <-> HID keyboard usage ids <-> key names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The name the command line and configuration files give a usage: the read-back's combo-style
// name, or for a key that the panel writes but the read-back leaves nameless (the Application
// key, "application") a name of their own. Nothing for 0 and every other usage without a row.
std::optional<UsageKey> UsageToWordKey(std::uint8_t usage);

}  // namespace kelvora
