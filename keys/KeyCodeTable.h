#pragma once
// The key code table: Windows virtual-key codes <-> HID keyboard usage ids <-> key names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

// The keys a Windows keyboard gives no code of their own, and the codes the panel keeps for them:
// the key left of Z on ISO keyboards (Windows' OEM 102 key), the second key that ISO keyboards
// have beside Enter (the kernel reads it as the backslash key, but the foot switch stores its
// own usage), and the keypad's Enter, which Windows reports as Enter.
inline constexpr std::uint8_t kVkKeypadEnter = 14;
inline constexpr std::uint8_t kVkNonUsHash = 223;
inline constexpr std::uint8_t kVkLeftOfZ = 226;
// The code the panel gives a key the foot switch cannot store (Ro, Yen, Henkan, ...): it converts
// to no usage, so the key is refused by its name.
inline constexpr std::uint8_t kVkUnstorable = 255;

// The highest usage id the foot switch's keyboard sends (its report descriptor's logical
// maximum, 0x65): a key record holding a higher one types nothing.
inline constexpr std::uint8_t kLastStorableUsage = 0x65;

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
