#pragma once
// How far apart two short names are, for "did you mean" suggestions.
#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

namespace kelvora {

// The edit distance (insertions, deletions, substitutions) between two short names, counted in
// the units given: bytes for ASCII names, characters (char32_t) for names in any script.
template <typename Char>
std::size_t EditDistance(std::basic_string_view<Char> a, std::basic_string_view<Char> b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

inline std::size_t EditDistance(std::string_view a, std::string_view b) { return EditDistance<char>(a, b); }

}  // namespace kelvora
