#pragma once
// The check that every fuzz target uses for its invariants. A broken invariant prints what broke
// and aborts, which libFuzzer records as a crash (and keeps the input) and which fails the
// corpus replay in the ordinary test run.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kelvora::fuzz {

[[noreturn]] inline void Broken(const char* condition, std::string_view what, const char* file, int line)
{
    std::fprintf(stderr, "%s:%d: invariant broken: %.*s (%s)\n", file, line,
                 static_cast<int>(what.size()), what.data(), condition);
    std::abort();
}

inline bool IsPrintableAscii(std::string_view text)
{
    for (char c : text) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace kelvora::fuzz

#define FUZZ_CHECK(condition, what) \
    ((condition) ? void(0) : ::kelvora::fuzz::Broken(#condition, (what), __FILE__, __LINE__))
