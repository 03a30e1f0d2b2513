// kelvora-bench-layout: what keyboard layouts cost. Compiling a layout's keymap (done once per
// process, and only when a string or key name needs it) is shown for a few layouts, against the
// foot switch's own us table, which compiles nothing. Encoding a 38-character string for a
// compiled layout (checking it and building its record) is held against a budget of 1 ms.
//
//   kelvora-bench-layout [--runs N]
//
// Exits 1 when a layout does not load or a string is refused, 2 on a bad command line.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "keys/KeyboardLayout.h"
#include "keys/Utf8.h"
#include "protocol/Configuration.h"
#include "protocol/Records.h"

namespace {

using namespace kelvora;
using namespace kelvora::bench;

constexpr const char* kProgram = "kelvora-bench-layout";
constexpr const char* kUsage = "kelvora-bench-layout [--runs N]";
constexpr double kEncodeBudgetMs = 1.0;

struct LayoutString {
    const char* layout;
    const char* text;  // 38 characters the layout types with one key
};

constexpr LayoutString kLayoutStrings[] = {
    {"us", "The quick brown fox jumps over the dog"},
    {"de", "Zwölf Boxkämpfer jagen Viktor quer übe"},
    {"fr", "Portez ce vieux whisky au juge blond q"},
    {"ru", "Съешь же ещё этих мягких французских б"},
};

}  // namespace

int main(int argc, char** argv)
{
    long runs = 20;
    if (!ParseNumericOptions(argc, argv, kProgram, kUsage, {{"--runs", 1, 100000, &runs}})) return 2;

    for (const LayoutString& entry : kLayoutStrings) {
        const LayoutName name{entry.layout, {}};
        // Compiling: every run compiles afresh (LoadKeyboardLayout would keep the first).
        std::vector<double> compile;
        LoadedLayout loaded;
        for (long i = 0; i < runs; ++i) {
            const Clock::time_point start = Clock::now();
            loaded = name.layout == kUsLayout ? LoadKeyboardLayout(kUsLayout) : CompileKeyboardLayout(name);
            compile.push_back(MillisecondsBetween(start, Clock::now()));
            if (!loaded.layout) {
                std::fprintf(stderr, "%s: %s: %s\n", kProgram, entry.layout, loaded.error.c_str());
                return 1;
            }
        }
        const Summary compiled = Summarise(compile);
        PrintRow(Format("layout %s: loading it (median of %ld)", entry.layout, runs), Format("%.2f ms", compiled.median),
                 "-", 0, "-", Verdict::Information);

        // Encoding: many strings a run, so that the clock's grain does not count.
        constexpr int kStringsPerRun = 1000;
        const PedalSetting setting{{}, entry.text};
        if (DecodeUtf8(entry.text).size() != kMaxStringLength ||
            CheckSetting(setting, *loaded.layout) != Refusal::None) {
            std::fprintf(stderr, "%s: %s: the string is not 38 characters the layout types\n", kProgram, entry.layout);
            return 1;
        }
        std::vector<double> encode;
        std::size_t sink = 0;
        for (long i = 0; i < runs; ++i) {
            const Clock::time_point start = Clock::now();
            for (int k = 0; k < kStringsPerRun; ++k) {
                if (CheckSetting(setting, *loaded.layout) == Refusal::None)
                    sink += RecordOf(setting, *loaded.layout).size();
            }
            encode.push_back(MillisecondsBetween(start, Clock::now()) / kStringsPerRun);
        }
        const Summary encoded = Summarise(encode);
        PrintRow(Format("layout %s: checking and encoding 38 characters", entry.layout),
                 Format("%.4f ms", encoded.median), Format("%.1f ms budget", kEncodeBudgetMs),
                 encoded.median / kEncodeBudgetMs, "<= 1", GoalVerdict(encoded.median <= kEncodeBudgetMs));
        if (sink == 0) return 1;
    }
    return 0;
}
