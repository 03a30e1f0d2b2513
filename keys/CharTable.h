#pragma once
// The string character table: characters <-> one-byte codes (usage id, plus kShiftFlag for Shift).
#include <array>
#include <cstdint>
#include <string>

namespace kelvora {

// The code byte of one character, 0x00 for every character without a code (control
// characters, DEL and everything outside ASCII).
std::uint8_t CharToUsage(char32_t character);

// The character of a code byte (the space for 0x2C), or 0 for a code no character has.
char CharOfCode(std::uint8_t code);

// Decodes report bytes start..8 (start is 3 for the first report of a stored string, 1 for the
// following ones). Stops at the first 0x00. 0x2C decodes as a space; any other unknown code
// appends nothing. The result is ASCII.
std::string DecodeStringChunk(const std::array<std::uint8_t, 9>& report, int start);

}  // namespace kelvora
