// kelvoractl from process start to exit, on the emulated foot switch with its state file:
//   - import of three 38-character strings that change, with its read before and its read-back
//     after, against the pauses its commit must take (215 ms: 35 + 3 x 6 x 10): on the emulated
//     foot switch in memory, and (for information) with the state file that it saves after
//     every record;
//   - import of a file the foot switch already holds (nothing written), against show;
//   - show, against kelvoractl --version taken in the same run (what starting the program costs);
//   - taking and releasing the foot switch's lock, in this process, against a 50 us budget.
// Each run is a fork and exec, timed from before the fork to the reaped exit.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "device/DeviceLock.h"

namespace {

using namespace kelvora::bench;

constexpr const char* kUsage = "kelvora-bench-ctl [--runs N]";
constexpr double kImportPauseFloorMs = 35 + 3 * 6 * 10;

// Runs the program with `arguments`, output to /dev/null; the wall time in ms, or -1 on failure.
double TimedRun(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return MillisecondsBetween(start, Clock::now());
}

}  // namespace

int main(int argc, char** argv)
{
    long runs = 20;
    if (!ParseNumericOptions(argc, argv, "kelvora-bench-ctl", kUsage, {{"--runs", 1, 1000, &runs}})) return 2;
    const std::string ctl = (std::filesystem::path(argv[0]).parent_path() / "../bin/kelvoractl").lexically_normal();
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvora-bench-ctl-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("kelvora-bench-ctl: mkdtemp");
        return 1;
    }
    const std::filesystem::path scratch = pattern;
    const std::string state = (scratch / "state.txt").string();
    const std::string file = (scratch / "strings.json").string();
    {
        std::ofstream out(file);
        out << "{\"format\": \"kelvora-configuration\", \"version\": 1, \"pedals\": {\n"
            << "  \"left\": {\"action\": [\"string\", \"" << kStrings[0] << "\"]},\n"
            << "  \"middle\": {\"action\": [\"string\", \"" << kStrings[1] << "\"]},\n"
            << "  \"right\": {\"action\": [\"string\", \"" << kStrings[2] << "\"]}}}\n";
    }

    const std::string held = (scratch / "held.txt").string();
    const bool heldReady = TimedRun(ctl, {"--emulate=" + held, "import", file}) >= 0;
    std::vector<double> imports, savedImports, unchangedImports, shows, versions;
    for (long i = 0; i < runs; ++i) {  // taking turns, so that a busy moment weighs on all of them
        imports.push_back(TimedRun(ctl, {"--emulate", "import", file}));
        savedImports.push_back(TimedRun(ctl, {"--emulate=" + state, "clear", "all"}) < 0
                                   ? -1.0
                                   : TimedRun(ctl, {"--emulate=" + state, "import", file}));
        unchangedImports.push_back(heldReady ? TimedRun(ctl, {"--emulate=" + held, "import", file}) : -1.0);
        shows.push_back(TimedRun(ctl, {"--emulate=" + held, "show"}));
        versions.push_back(TimedRun(ctl, {"--version"}));
    }
    // The lock: taken and released many times, timed in batches.
    const kelvora::DeviceLockTarget target{(scratch / "state.txt.lock").string(), "state.txt"};
    std::vector<double> lockMicroseconds;
    bool locked = true;
    for (long batch = 0; batch < runs && locked; ++batch) {
        constexpr int kPerBatch = 200;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kPerBatch && locked; ++i) locked = kelvora::DeviceLock::Take(target, nullptr) != nullptr;
        lockMicroseconds.push_back(MillisecondsBetween(start, Clock::now()) * 1000.0 / kPerBatch);
    }
    if (!locked) {
        std::fprintf(stderr, "kelvora-bench-ctl: the lock could not be taken\n");
        return 1;
    }
    std::filesystem::remove_all(scratch);
    for (const auto* sample : {&imports, &savedImports, &unchangedImports, &shows, &versions}) {
        if (std::find(sample->begin(), sample->end(), -1.0) != sample->end()) {
            std::fprintf(stderr, "kelvora-bench-ctl: a run of %s failed\n", ctl.c_str());
            return 1;
        }
    }
    const Summary import = Summarise(imports), savedImport = Summarise(savedImports), show = Summarise(shows),
                  version = Summarise(versions), unchanged = Summarise(unchangedImports),
                  lock = Summarise(lockMicroseconds);
    PrintRow("kelvoractl import, 3 strings of 38 that change, read-back included, start to exit",
             Format("%.1f ms (median of %ld)", import.median, runs), Format("pause floor %.0f ms", kImportPauseFloorMs),
             import.median / kImportPauseFloorMs, "<= 1.08", GoalVerdict(import.median / kImportPauseFloorMs <= 1.08));
    PrintRow("kelvoractl import of what the foot switch holds (unchanged), start to exit",
             Format("%.2f ms (median of %ld)", unchanged.median, runs), Format("kelvoractl show %.2f ms", show.median),
             unchanged.median / show.median, "<= 1.3", GoalVerdict(unchanged.median / show.median <= 1.3));
    PrintRow("taking and releasing the foot switch's lock (FILE.lock)",
             Format("%.1f us (median of %ld batches of 200)", lock.median, runs), "budget 50 us", lock.median / 50.0,
             "<= 1", GoalVerdict(lock.median <= 50.0));
    PrintRow("kelvoractl import as above, saving the state file after each record",
             Format("%.1f ms", savedImport.median), Format("pause floor %.0f ms", kImportPauseFloorMs),
             savedImport.median / kImportPauseFloorMs, "(information)", Verdict::Information);
    PrintRow("kelvoractl show, start to exit", Format("%.2f ms (median of %ld)", show.median, runs),
             Format("kelvoractl --version %.2f ms", version.median), show.median / version.median, "<= 1.5",
             GoalVerdict(show.median / version.median <= 1.5));
    return 0;
}
