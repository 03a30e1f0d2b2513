// The configuration file reader on hostile 1 MiB files: deep nesting, wide arrays, huge strings
// and key names, and a NUL byte. Each file is read in a process of its own (fork), so that its
// peak resident memory (wait4) is its own; the time is taken in the child around the reader
// alone. A baseline child builds the same text and does not read it: the difference is what
// reading costs. Goal: every file accepted or refused in at most 100 ms and 30 MB.
// A child may use at most 2 GiB of address space and 20 s of processor time; one stopped by
// either limit shows as "stopped".
//   kelvora-bench-file-reader [--runs N] [--bytes N]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "protocol/ConfigurationFile.h"

namespace {

using namespace kelvora::bench;

constexpr const char* kUsage = "kelvora-bench-file-reader [--runs N] [--bytes N]";
std::size_t kSize = 1 << 20;  // --bytes
constexpr double kGoalMs = 100;
constexpr long kGoalKiB = 30 * 1024;

// `unit` repeated until the text is one MiB (less what `tail` needs), then `tail`.
std::string Repeated(const std::string& head, const std::string& unit, const std::string& tail = "")
{
    std::string text = head;
    while (text.size() + unit.size() + tail.size() <= kSize) text += unit;
    return text + tail;
}

const std::string kPedalsHead =
    R"({"format": "kelvora-configuration", "version": 1, "pedals": {"left": {"action": [)";

struct HostileFile {
    const char* name;
    std::function<std::string()> make;
};

const HostileFile kFiles[] = {
    {"[ to the end", [] { return Repeated("", "["); }},
    {"{\"a\": to the end", [] { return Repeated("", "{\"a\":"); }},
    {"deep arrays in a pedal's action", [] { return Repeated(kPedalsHead, "["); }},
    {"a top-level array of 1", [] { return Repeated("[", "1,", "1]"); }},
    {"a top-level array of {}", [] { return Repeated("[", "{},", "{}]"); }},
    {"an action of words to the end", [] { return Repeated(kPedalsHead, "\"a\",", "\"a\"]}}}"); }},
    {"a key name to the end", [] { return Repeated(kPedalsHead + "\"ctrl\", \"", "k", "\"]}}}"); }},
    {"a field name to the end", [] { return Repeated("{\"", "f", "\": 1}"); }},
    {"a NUL byte after a whole file", [] {
         std::string text = kPedalsHead + R"("a"]}, "middle": {"action": ["none"]}, "right": {"action": ["none"]}}})";
         text += '\0';
         return Repeated(text, "{");
     }},
    {"spaces, then a whole file", [] {
         const std::string file =
             kPedalsHead + R"("a"]}, "middle": {"action": ["none"]}, "right": {"action": ["none"]}}})";
         return std::string(kSize - file.size(), ' ') + file;
     }},
};

struct ChildResult {
    double milliseconds = -1;
    long peakKiB = -1;
    bool accepted = false;
};

// Builds the file in a child and, when `parse`, reads it there.
ChildResult InChild(const HostileFile& file, bool parse)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const rlimit memory{2UL << 30, 2UL << 30};
        const rlimit processor{20, 20};
        setrlimit(RLIMIT_AS, &memory);
        setrlimit(RLIMIT_CPU, &processor);
        const std::string text = file.make();
        ChildResult result;
        const Clock::time_point start = Clock::now();
        if (parse) result.accepted = kelvora::ParseConfigurationFile(text, "bench.json").configuration.has_value();
        result.milliseconds = MillisecondsBetween(start, Clock::now());
        const ssize_t written = write(pipeEnds[1], &result, sizeof result);
        _exit(written == static_cast<ssize_t>(sizeof result) ? 0 : 1);
    }
    close(pipeEnds[1]);
    ChildResult result;
    if (child < 0 || read(pipeEnds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = {};
    close(pipeEnds[0]);
    int status = 0;
    rusage usage {};
    if (child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result.peakKiB = usage.ru_maxrss;
    } else {
        result.peakKiB = -1;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    long runs = 5;
    long bytes = 1 << 20;
    if (!ParseNumericOptions(argc, argv, "kelvora-bench-file-reader", kUsage,
                             {{"--runs", 1, 100, &runs}, {"--bytes", 1024, 16 << 20, &bytes}}))
        return 2;
    kSize = static_cast<std::size_t>(bytes);
    std::printf("files of %zu bytes\n", kSize);
    bool allMet = true;
    for (const HostileFile& file : kFiles) {
        std::vector<double> times;
        long peakKiB = 0, baselineKiB = 0;
        bool accepted = false;
        bool stopped = false;
        for (long run = 0; run < runs; ++run) {
            const ChildResult reading = InChild(file, true);
            const ChildResult building = InChild(file, false);
            if (building.peakKiB < 0) {
                std::fprintf(stderr, "kelvora-bench-file-reader: the child for \"%s\" failed\n", file.name);
                return 1;
            }
            if (reading.peakKiB < 0) {
                stopped = true;
                break;
            }
            times.push_back(reading.milliseconds);
            peakKiB = std::max(peakKiB, reading.peakKiB);
            baselineKiB = std::max(baselineKiB, building.peakKiB);
            accepted = reading.accepted;
        }
        if (stopped) {
            allMet = false;
            PrintRow(Format("read %s", file.name), "stopped (2 GiB or 20 s)", "-", 0, "<= 100 ms, <= 30 MiB",
                     Verdict::Missed);
            continue;
        }
        const Summary time = Summarise(times);
        const bool met = time.maximum <= kGoalMs && peakKiB <= kGoalKiB;
        allMet = allMet && met;
        PrintRow(Format("read %s (%s)", file.name, accepted ? "accepted" : "refused"),
                 Format("%.2f ms (slowest of %ld), peak %ld KiB", time.maximum, runs, peakKiB),
                 Format("text alone: peak %ld KiB", baselineKiB),
                 static_cast<double>(peakKiB) / static_cast<double>(baselineKiB), "<= 100 ms, <= 30 MiB",
                 GoalVerdict(met));
    }
    return allMet ? 0 : 1;
}
