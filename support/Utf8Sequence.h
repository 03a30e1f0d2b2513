#pragma once
// Reading one UTF-8 sequence: the one decoder that keys/Utf8.h (the panel's and the records'
// characters) and support/Printable.h (text from outside, shown on a terminal) are built on. It
// sits below both, in standard C++ alone, because keys/ and device/ are one layer and include
// nothing of each other.
#include <cstddef>
#include <string_view>

namespace kelvora {

// The valid UTF-8 sequence that starts at `at` (below text.size()): its length, 1 to 4, with
// `codePoint` set; 0 when the bytes there are none (a stray continuation byte, a lead byte no
// sequence starts with, a sequence cut short, an overlong form, a surrogate, a value above
// U+10FFFF).
inline std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t* codePoint)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *codePoint = value;
    return length;
}

}  // namespace kelvora
