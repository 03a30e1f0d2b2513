#pragma once
// What every benchmark program shares: samples and their summaries, the row format the table in
// scripts/bench.sh is made of, and a strict parser for the few numeric options.
//
// A row is one line, fields separated by " | ":
//   name | measured | baseline | ratio | goal | verdict
// The ratio is measured / baseline, both taken in the same run, so that a loaded machine shows
// in both; the verdict says whether the goal was met.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::bench {

// Three different 38-character strings, one per pedal (LEFT, MIDDLE, RIGHT).
constexpr const char* kStrings[3] = {
    "The quick brown fox jumps over the dog",
    "0123456789 abcdefghijklmnopqrstuvwxyz.",
    "Pack my box with five dozen jugs, now!",
};

using Clock = std::chrono::steady_clock;

inline double MillisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Summaries of a sample; every one of them needs at least one value.
struct Summary {
    double minimum = 0;
    double median = 0;
    double maximum = 0;
};

inline Summary Summarise(std::vector<double> values)
{
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

inline std::string Format(const char* format, auto... values)
{
    char line[512];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

enum class Verdict { Met, Missed, Information };

inline Verdict GoalVerdict(bool met) { return met ? Verdict::Met : Verdict::Missed; }

// Prints one table row. Information rows have no goal of their own: they explain another row.
inline void PrintRow(std::string_view name, const std::string& measured, const std::string& baseline,
                     double ratio, const std::string& goal, Verdict verdict)
{
    static constexpr const char* kVerdictText[] = {"met", "MISSED", "-"};
    std::printf("%.*s | %s | %s | %.3f | %s | %s\n", static_cast<int>(name.size()), name.data(),
                measured.c_str(), baseline.c_str(), ratio, goal.c_str(),
                kVerdictText[static_cast<int>(verdict)]);
    std::fflush(stdout);
}

// A whole number from `minimum` to `maximum`; false (and nothing changed) for anything else.
inline bool ParseWholeNumber(std::string_view text, long minimum, long maximum, long& value)
{
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(copy.c_str(), &end, 10);
    if (copy.empty() || *end != '\0' || errno != 0 || parsed < minimum || parsed > maximum) return false;
    value = parsed;
    return true;
}

// Options of the form "--name N". Returns false, after a message naming the program and the
// usage, for an unknown option or a bad number.
struct NumericOption {
    std::string_view name;
    long minimum;
    long maximum;
    long* value;
};

inline bool ParseNumericOptions(int argc, char** argv, const char* program, const char* usage,
                                std::initializer_list<NumericOption> options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const NumericOption* match = nullptr;
        for (const NumericOption& option : options) {
            if (option.name == argument) match = &option;
        }
        if (match == nullptr || i + 1 >= argc) {
            std::fprintf(stderr, "%s: unknown or incomplete option '%s'\nusage: %s\n", program, argv[i], usage);
            return false;
        }
        if (!ParseWholeNumber(argv[++i], match->minimum, match->maximum, *match->value)) {
            std::fprintf(stderr, "%s: %s needs a whole number from %ld to %ld, not '%s'\nusage: %s\n", program,
                         argv[i - 1], match->minimum, match->maximum, argv[i], usage);
            return false;
        }
    }
    return true;
}

}  // namespace kelvora::bench
