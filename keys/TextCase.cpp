#include "keys/TextCase.h"

#include <algorithm>
#include <iterator>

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

struct CombiningClass {
    char32_t first, last;
    int value;
};
struct Decomposition {
    char32_t composite, first, second;  // `second` 0 for a decomposition into one character
};
struct Composition {
    char32_t first, second, composite;
};
#include "keys/NormalizationData.inc"

// Hangul syllables are composed of their jamo by rule.
constexpr char32_t kSyllableBase = 0xAC00, kLeadBase = 0x1100, kVowelBase = 0x1161, kTrailBase = 0x11A7;
constexpr char32_t kLeadCount = 19, kVowelCount = 21, kTrailCount = 28;
constexpr char32_t kSyllableCount = kLeadCount * kVowelCount * kTrailCount;

int CombiningClassOf(char32_t c)
{
    const auto* run = std::upper_bound(std::begin(kCombiningClasses), std::end(kCombiningClasses), c,
                                       [](char32_t code, const CombiningClass& r) { return code < r.first; });
    if (run == std::begin(kCombiningClasses)) return 0;
    --run;
    return c <= run->last ? run->value : 0;
}

void AppendDecomposed(char32_t c, std::u32string& out)
{
    if (c >= kSyllableBase && c < kSyllableBase + kSyllableCount) {
        const char32_t index = c - kSyllableBase;
        out += kLeadBase + index / (kVowelCount * kTrailCount);
        out += kVowelBase + index % (kVowelCount * kTrailCount) / kTrailCount;
        if (index % kTrailCount != 0) out += kTrailBase + index % kTrailCount;
        return;
    }
    const auto* found = std::lower_bound(std::begin(kDecompositions), std::end(kDecompositions), c,
                                         [](const Decomposition& d, char32_t code) { return d.composite < code; });
    if (found == std::end(kDecompositions) || found->composite != c) {
        out += c;
        return;
    }
    AppendDecomposed(found->first, out);
    if (found->second != 0) AppendDecomposed(found->second, out);
}

// The primary composite of two characters, or 0.
char32_t ComposedPair(char32_t first, char32_t second)
{
    if (first >= kLeadBase && first < kLeadBase + kLeadCount && second >= kVowelBase &&
        second < kVowelBase + kVowelCount)
        return kSyllableBase + ((first - kLeadBase) * kVowelCount + (second - kVowelBase)) * kTrailCount;
    if (first >= kSyllableBase && first < kSyllableBase + kSyllableCount && (first - kSyllableBase) % kTrailCount == 0 &&
        second > kTrailBase && second < kTrailBase + kTrailCount)
        return first + (second - kTrailBase);
    const Composition key{first, second, 0};
    const auto* found = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), key,
                                         [](const Composition& a, const Composition& b) {
                                             return a.first != b.first ? a.first < b.first : a.second < b.second;
                                         });
    return found != std::end(kCompositions) && found->first == first && found->second == second ? found->composite : 0;
}

}  // namespace

std::u32string CanonicallyComposed(std::u32string_view text)
{
    // Decomposed, every character as far as it goes.
    std::u32string decomposed;
    for (char32_t c : text) AppendDecomposed(c, decomposed);
    // Marks in canonical order: each run of non-starters sorted by combining class, stably.
    for (std::size_t i = 0; i < decomposed.size();) {
        if (CombiningClassOf(decomposed[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < decomposed.size() && CombiningClassOf(decomposed[end]) != 0) ++end;
        std::stable_sort(decomposed.begin() + static_cast<std::ptrdiff_t>(i),
                         decomposed.begin() + static_cast<std::ptrdiff_t>(end),
                         [](char32_t a, char32_t b) { return CombiningClassOf(a) < CombiningClassOf(b); });
        i = end;
    }
    // Composed again: each character joins the last starter unless a character between them of
    // the same or a higher class, or a starter, blocks it.
    std::u32string composed;
    std::size_t starter = std::u32string::npos;
    int lastClass = -1;
    for (char32_t c : decomposed) {
        const int cls = CombiningClassOf(c);
        if (starter != std::u32string::npos && (lastClass < cls || (lastClass == 0 && composed.size() == starter + 1))) {
            if (const char32_t pair = ComposedPair(composed[starter], c); pair != 0) {
                composed[starter] = pair;
                continue;
            }
        }
        if (cls == 0) {
            starter = composed.size();
            lastClass = 0;
        } else {
            lastClass = cls;
        }
        composed += c;
    }
    return composed;
}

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
    std::u32string folded = CanonicallyComposed(DecodeUtf8(text));
    for (char32_t& c : folded) c = FoldedCase(c);
    return folded;
}

}  // namespace kelvora
