// kelvora-bench-startup: how fast the panel opens and how much memory it takes, against a bare
// Qt dialog program.
//
//   kelvora-bench-startup [--runs N] [--dpi DPI]
//
// Starts kelvora-bench-startup-panel (the panel program's own start, on the emulated foot switch
// holding three 38-character strings, which the opening reads back),
// kelvora-bench-startup-baseline (a bare QDialog) and kelvora-bench-startup-template (the panel's
// template, built by the panel's code, with no handlers, no device and no read-back) N times
// each, taking turns, all offscreen, on one 2560 x 1600 screen at DPI (96 unless given), which
// holds the panel at every scale, so that none of the programs is shrunk to fit. Goals are set against the bare QDialog and against the
// template: the first tells what showing the panel costs at all, the second what the panel adds
// to showing its dialog. A fourth program, the bare QDialog at the panel's size in pixels, runs in
// the same turns and is reported for information: it tells how much of the panel's figures comes
// with a window that large (its backing store) rather than with what is in it. Each run is timed from fork to exit; its processor time and peak resident memory
// are taken from wait4's resource usage. One run of each comes first and is not counted (it fills
// the page cache, and the panel's tells its size). The programs must sit in the same folder as
// this one.
//
// Exits 1 when a run fails, 2 on a bad command line.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "device/EmulatedFootSwitch.h"
#include "keys/Utf8.h"
#include "protocol/Records.h"

namespace kelvora::bench {
namespace {

constexpr const char* kProgram = "kelvora-bench-startup";
constexpr const char* kUsage = "kelvora-bench-startup [--runs N] [--dpi DPI]";
constexpr double kTimeGoalRatio = 1.5;
constexpr double kMemoryGoalRatio = 1.3;
constexpr double kTemplateGoalRatio = 1.05;  // time and memory against the template


struct RunResult {
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;  // user and system time
    long peakRssKiB = 0;
    std::string output;
};

struct Program {
    const char* label;
    std::string path;
    std::vector<std::string> arguments;
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
    std::vector<double> peakRssKiB;
};

// Runs `program` to its end with `environment`, its output going to `logPath`.
RunResult RunOnce(const Program& program, const std::vector<std::string>& environment,
                  const std::string& logPath)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.path.c_str()));
    for (const std::string& argument : program.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    RunResult result;
    const Clock::time_point start = Clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("kelvora-bench-startup: fork");
        return result;
    }
    if (child == 0) {
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int none = ::open("/dev/null", O_RDONLY);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        if (none >= 0) ::dup2(none, STDIN_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        std::perror("kelvora-bench-startup: exec");
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (::wait4(child, &status, 0, &usage) != child) {
        std::perror("kelvora-bench-startup: wait4");
        return result;
    }
    result.wallMs = MillisecondsBetween(start, Clock::now());
    result.peakRssKiB = usage.ru_maxrss;
    const auto toMs = [](const timeval& time) { return time.tv_sec * 1000.0 + time.tv_usec / 1000.0; };
    result.cpuMs = toMs(usage.ru_utime) + toMs(usage.ru_stime);
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream log(logPath);
    result.output.assign(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
    if (!result.ok) {
        std::fprintf(stderr, "%s: %s ended with %s %d; its output:\n%s", kProgram, program.path.c_str(),
                     WIFEXITED(status) ? "status" : "signal",
                     WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), result.output.c_str());
    }
    return result;
}

std::filesystem::path OwnFolder()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::current_path() : self.parent_path();
}

// The environment of every run: ours, with the offscreen platform and a private runtime folder.
// The offscreen platform with one screen large enough for the panel at `dpi`.
std::string OffscreenPlatform(const std::filesystem::path& scratch, long dpi)
{
    const std::filesystem::path config = scratch / "screen.json";
    std::ofstream(config) << "{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, \"width\": 2560, "
                             "\"height\": 1600, \"logicalDpi\": "
                          << dpi << ", \"logicalBaseDpi\": 96}]}\n";
    return "QT_QPA_PLATFORM=offscreen:configfile=" + config.string();
}

std::vector<std::string> RunEnvironment(const std::filesystem::path& runtimeFolder, const std::string& platform)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (text.starts_with("QT_QPA_PLATFORM=") || text.starts_with("XDG_RUNTIME_DIR=")) continue;
        environment.emplace_back(text);
    }
    environment.push_back(platform);
    environment.push_back("XDG_RUNTIME_DIR=" + runtimeFolder.string());
    return environment;
}

int Run(int argc, char** argv)
{
    long runs = 20;
    long dpi = 96;
    if (!ParseNumericOptions(argc, argv, kProgram, kUsage, {{"--runs", 1, 10000, &runs}, {"--dpi", 48, 384, &dpi}}))
        return 2;

    const std::filesystem::path folder = OwnFolder();
    char scratchTemplate[] = "/tmp/kelvora-bench-startup.XXXXXX";
    if (::mkdtemp(scratchTemplate) == nullptr) {
        std::perror("kelvora-bench-startup: mkdtemp");
        return 1;
    }
    const std::filesystem::path scratch = scratchTemplate;
    const std::filesystem::path runtime = scratch / "runtime";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);

    StoredRecords records;
    for (int pedal = 0; pedal < kPedalCount; ++pedal) records[pedal] = StringRecord(DecodeUtf8(kStrings[pedal]), UsLayout());
    const std::string statePath = (scratch / "footswitch.state").string();
    std::string error;
    if (!SaveStateFile(statePath, records, &error)) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return 1;
    }

    Program panel{"panel", (folder / "kelvora-bench-startup-panel").string(), {"--emulate=" + statePath}, {}, {}, {}};
    Program baseline{"baseline", (folder / "kelvora-bench-startup-baseline").string(), {}, {}, {}, {}};
    Program sized{"sized baseline", baseline.path, {}, {}, {}, {}};
    Program dialogTemplate{"template", (folder / "kelvora-bench-startup-template").string(), {}, {}, {}, {}};
    const std::vector<std::string> environment = RunEnvironment(runtime, OffscreenPlatform(scratch, dpi));
    const std::string logPath = (scratch / "run.log").string();

    // The uncounted first runs; the panel's tells its size.
    bool ok = true;
    const RunResult first = RunOnce(panel, environment, logPath);
    const std::size_t sizeAt = first.output.find("dialog size ");
    if (!first.ok || sizeAt == std::string::npos) {
        if (first.ok) std::fprintf(stderr, "%s: the panel did not tell its size\n", kProgram);
        ok = false;
    } else {
        const std::size_t from = sizeAt + std::strlen("dialog size ");
        sized.arguments = {"--size", first.output.substr(from, first.output.find('\n', from) - from)};
        ok = RunOnce(baseline, environment, logPath).ok && RunOnce(sized, environment, logPath).ok &&
             RunOnce(dialogTemplate, environment, logPath).ok;
    }

    // Each round runs all four; the order turns each round, so that none always follows another.
    Program* programs[] = {&panel, &baseline, &sized, &dialogTemplate};
    constexpr int kPrograms = static_cast<int>(std::size(programs));
    for (long run = 0; run < runs && ok; ++run) {
        for (int turn = 0; turn < kPrograms && ok; ++turn) {
            Program& program = *programs[(run + turn) % kPrograms];
            const RunResult result = RunOnce(program, environment, logPath);
            ok = result.ok;
            program.wallMs.push_back(result.wallMs);
            program.cpuMs.push_back(result.cpuMs);
            program.peakRssKiB.push_back(static_cast<double>(result.peakRssKiB));
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    if (!ok) return 1;

    const Summary panelTime = Summarise(panel.wallMs);
    const Summary baseTime = Summarise(baseline.wallMs);
    const Summary sizedTime = Summarise(sized.wallMs);
    const Summary panelRss = Summarise(panel.peakRssKiB);
    const Summary baseRss = Summarise(baseline.peakRssKiB);
    const Summary sizedRss = Summarise(sized.peakRssKiB);
    const double timeRatio = panelTime.median / baseTime.median;
    const double memoryRatio = panelRss.median / baseRss.median;
    PrintRow(Format("start-up to idle, %ld runs", runs),
             Format("median %.1f ms (min %.1f, max %.1f)", panelTime.median, panelTime.minimum, panelTime.maximum),
             Format("bare QDialog %.1f ms (min %.1f)", baseTime.median, baseTime.minimum), timeRatio,
             Format("<= %.1f x", kTimeGoalRatio), GoalVerdict(timeRatio <= kTimeGoalRatio));
    PrintRow("start-up to idle, against a bare QDialog of the panel's size",
             Format("median %.1f ms", panelTime.median),
             Format("bare %s QDialog %.1f ms (min %.1f)", sized.arguments[1].c_str(), sizedTime.median,
                    sizedTime.minimum),
             panelTime.median / sizedTime.median, "-", Verdict::Information);
    const Summary panelCpu = Summarise(panel.cpuMs);
    const Summary baseCpu = Summarise(baseline.cpuMs);
    PrintRow("start-up processor time (user + system)", Format("median %.1f ms", panelCpu.median),
             Format("bare QDialog %.1f ms", baseCpu.median), panelCpu.median / baseCpu.median, "-",
             Verdict::Information);
    PrintRow("start-up peak RSS", Format("median %.0f KiB (max %.0f)", panelRss.median, panelRss.maximum),
             Format("bare QDialog %.0f KiB", baseRss.median), memoryRatio,
             Format("<= %.1f x", kMemoryGoalRatio), GoalVerdict(memoryRatio <= kMemoryGoalRatio));
    const Summary templateTime = Summarise(dialogTemplate.wallMs);
    const Summary templateRss = Summarise(dialogTemplate.peakRssKiB);
    const double templateTimeRatio = panelTime.median / templateTime.median;
    const double templateRssRatio = panelRss.median / templateRss.median;
    PrintRow("start-up to idle, against the panel's template without handlers or device",
             Format("median %.1f ms", panelTime.median),
             Format("template %.1f ms (min %.1f)", templateTime.median, templateTime.minimum), templateTimeRatio,
             Format("<= %.2f x", kTemplateGoalRatio), GoalVerdict(templateTimeRatio <= kTemplateGoalRatio));
    PrintRow("start-up peak RSS, against the panel's template without handlers or device",
             Format("median %.0f KiB", panelRss.median), Format("template %.0f KiB", templateRss.median),
             templateRssRatio, Format("<= %.2f x", kTemplateGoalRatio),
             GoalVerdict(templateRssRatio <= kTemplateGoalRatio));
    PrintRow("start-up peak RSS, against a bare QDialog of the panel's size",
             Format("median %.0f KiB", panelRss.median),
             Format("bare %s QDialog %.0f KiB", sized.arguments[1].c_str(), sizedRss.median),
             panelRss.median / sizedRss.median, "-", Verdict::Information);
    return 0;
}

}  // namespace
}  // namespace kelvora::bench

int main(int argc, char** argv)
{
    return kelvora::bench::Run(argc, argv);
}
