#include "keys/TextCase.h"

namespace kelvora {

namespace {

// How a range of capitals folds: each by a fixed offset, or in pairs of capital and small
// letter that start on an even or on an odd code point.
enum class Fold { Offset, EvenPairs, OddPairs };

struct FoldRange {
    char32_t first, last;  // the capitals' range, both ends included
    Fold fold;
    int offset = 0;
};

// Unicode's simple case folding of the cased letters of these blocks (CaseFolding.txt, status C
// and S), in code point order.
constexpr FoldRange kFoldRanges[] = {
    {U'A', U'Z', Fold::Offset, 0x20},
    {0x00B5, 0x00B5, Fold::Offset, 0x03BC - 0x00B5},  // micro sign: Greek mu
    {0x00C0, 0x00D6, Fold::Offset, 0x20},
    {0x00D8, 0x00DE, Fold::Offset, 0x20},
    {0x0100, 0x012F, Fold::EvenPairs},
    {0x0132, 0x0137, Fold::EvenPairs},
    {0x0139, 0x0148, Fold::OddPairs},
    {0x014A, 0x0177, Fold::EvenPairs},
    {0x0178, 0x0178, Fold::Offset, 0x00FF - 0x0178},
    {0x0179, 0x017E, Fold::OddPairs},
    {0x017F, 0x017F, Fold::Offset, 's' - 0x017F},  // long s
    {0x0386, 0x0386, Fold::Offset, 0x26},
    {0x0388, 0x038A, Fold::Offset, 0x25},
    {0x038C, 0x038C, Fold::Offset, 0x40},
    {0x038E, 0x038F, Fold::Offset, 0x3F},
    {0x0391, 0x03A1, Fold::Offset, 0x20},
    {0x03A3, 0x03AB, Fold::Offset, 0x20},
    {0x03C2, 0x03C2, Fold::Offset, 1},  // final sigma
    {0x03D8, 0x03EF, Fold::EvenPairs},
    {0x0400, 0x040F, Fold::Offset, 0x50},
    {0x0410, 0x042F, Fold::Offset, 0x20},
    {0x0460, 0x0481, Fold::EvenPairs},
    {0x048A, 0x04BF, Fold::EvenPairs},
    {0x04C0, 0x04C0, Fold::Offset, 0x0F},
    {0x04C1, 0x04CE, Fold::OddPairs},
    {0x04D0, 0x052F, Fold::EvenPairs},
    {0x0531, 0x0556, Fold::Offset, 0x30},
    {0x1E00, 0x1E95, Fold::EvenPairs},
    {0x1EA0, 0x1EFF, Fold::EvenPairs},
};

}  // namespace

char32_t FoldedCase(char32_t c)
{
    for (const FoldRange& range : kFoldRanges) {
        if (c < range.first) break;
        if (c > range.last) continue;
        switch (range.fold) {
        case Fold::Offset: return static_cast<char32_t>(static_cast<int>(c) + range.offset);
        case Fold::EvenPairs: return c % 2 == 0 ? c + 1 : c;
        case Fold::OddPairs: return c % 2 == 1 ? c + 1 : c;
        }
    }
    return c;
}

std::u32string FoldedCase(std::string_view text)
{
    std::u32string folded = DecodeUtf8(text);
    for (char32_t& c : folded) c = FoldedCase(c);
    return folded;
}

}  // namespace kelvora
