// kelvora-soak: many presence probes and commit/read-back cycles in a row, with the process's
// open file descriptors, heap in use and resident memory measured as they go.
//
//   kelvora-soak [--probes N] [--cycles N] [--hidapi] [--leak BYTES]
//
// By default it runs against the emulated foot switch: N watcher probes (100 000) with no pause
// between them, then N commit and read-back cycles (1 000) as OK and Return do them. With --hidapi
// it probes through the hidapi backend instead (with no foot switch attached that is
// enumeration only) and runs no cycles. A short warm-up runs first, so that what is allocated
// once (the watcher's thread, hidapi's set-up, the tables, the allocator's own pools) is not
// counted. Then the soak runs twice, the same probes and cycles each time: a leak grows the
// counts in both stretches, while the allocator and the kernel settling after the warm-up may
// move them in one. Exits 1 when a count grew in both stretches or a cycle went wrong, 2 on a
// bad command line.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "device/DeviceLock.h"
#include "device/EmulatedFootSwitch.h"
#include "support/Printable.h"
#include "device/HidapiDeviceLink.h"
#include "device/PresenceWatcher.h"
#include "protocol/Configuration.h"
#include "protocol/Records.h"
#include "protocol/Transfer.h"

namespace kelvora {
namespace {

struct Options {
    long probes = 100000;
    long cycles = 1000;
    bool hidapi = false;
    long leakBytes = 0;  // kept on purpose in every cycle, to see that the verdict catches it
};

constexpr long kWarmUpProbes = 2000;
constexpr long kWarmUpCycles = 2 * static_cast<long>(kMaxStringLength);  // every string length, twice
constexpr int kWarmUpRounds = 2;

// ---------------------------------------------------------------------------------------------
// What the process holds.

struct Usage {
    long fds = 0;
    long rssKiB = 0;
    long heapBytes = 0;
};

long OpenDescriptors()
{
    long count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count - 1;  // the listing's own descriptor
}

long ResidentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

Usage Measure()
{
    ::malloc_trim(0);  // freed memory goes back, so that resident memory shows what is held
    return Usage{OpenDescriptors(), ResidentKiB(), static_cast<long>(::mallinfo2().uordblks)};
}

// ---------------------------------------------------------------------------------------------
// Probes, through the presence watcher itself with no pause between probes.

// Runs the watcher until it has probed `count` times; returns how many probes ran and found the
// device (a probe or two more may run before the stop takes effect).
struct ProbeCount {
    long probes = 0;
    long found = 0;
};

ProbeCount RunProbes(DeviceLink& link, long count)
{
    std::mutex mutex;
    std::condition_variable reached;
    ProbeCount seen;
    bool done = false;
    PresenceWatcher watcher(
        link,
        [&](const std::string& text) {
            if (text.empty()) return;  // the blank half of the absent device's blinking
            std::lock_guard lock(mutex);
            ++seen.probes;
            if (text == kDeviceFoundText) ++seen.found;
            if (seen.probes >= count && !done) {
                done = true;
                reached.notify_one();
            }
        },
        std::chrono::milliseconds(0));
    if (!watcher.Start()) {
        std::fprintf(stderr, "kelvora-soak: the watcher's thread could not be started\n");
        std::exit(1);
    }
    {
        std::unique_lock lock(mutex);
        reached.wait(lock, [&] { return done; });
    }
    watcher.Stop();
    std::lock_guard lock(mutex);
    return seen;
}

// ---------------------------------------------------------------------------------------------
// Commit and read-back cycles: the whole configuration written and read back, as OK and
// Return do it.

class NoPause final : public Pauser {
public:
    void Pause(int) override {}
};

// One configuration per cycle, varied so that every record kind and string length comes by.
Configuration ConfigurationOfCycle(long cycle)
{
    Configuration configuration;
    KeyMouseChoice& left = configuration[IndexOf(Pedal::Left)].keyMouse;
    left.ctrl = cycle % 2 == 0;
    left.mouseLeft = left.ctrl && cycle % 3 == 0;  // a key with a mouse button needs a modifier
    left.virtualKeyText = std::to_string(65 + cycle % 26);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL";  // kMaxStringLength of them
    configuration[IndexOf(Pedal::Middle)].text =
        letters.substr(0, 1 + static_cast<std::size_t>(cycle) % kMaxStringLength);
    KeyMouseChoice& right = configuration[IndexOf(Pedal::Right)].keyMouse;
    right.virtualKeyText = std::to_string(112 + cycle % 12);
    right.singlePress = cycle % 2 == 1;
    return configuration;
}

// What --leak keeps: never freed while the soak runs.
std::vector<std::unique_ptr<char[]>> g_leaked;

// Writes, reads back, and checks that the records came back. Returns false when something went
// wrong.
bool RunCycles(EmulatedDeviceLink& device, long count, long leakBytes)
{
    NoPause noPause;
    long failedWrites = 0, failedReads = 0, mismatches = 0;
    for (long cycle = 0; cycle < count; ++cycle) {
        const Configuration configuration = ConfigurationOfCycle(cycle);
        ConfigurationReading reading;
        {
            std::string lockError;
            const std::unique_ptr<DeviceLock> lock = DeviceLock::Take(device, &lockError);
            if (!lock) {
                std::fprintf(stderr, "kelvora-soak: %s\n", Printable(lockError).c_str());
                return false;
            }
            if (!WriteConfiguration(device, noPause, configuration, UsLayout()).AllWritten()) ++failedWrites;
            reading = ReadConfiguration(device, UsLayout());
        }
        if (!reading.AllRead()) ++failedReads;
        for (Pedal pedal : kPedals) {
            if (RecordOf(reading.Settings()[IndexOf(pedal)], UsLayout()) != RecordOf(configuration[IndexOf(pedal)], UsLayout())) {
                ++mismatches;
                break;
            }
        }
        device.ClearWrittenReports();  // the emulation's own record of what was sent
        if (leakBytes > 0) {
            g_leaked.push_back(std::make_unique<char[]>(static_cast<std::size_t>(leakBytes)));
            std::memset(g_leaked.back().get(), 1, static_cast<std::size_t>(leakBytes));  // resident too
        }
    }
    ReleasePanelDevice(device);
    const bool ok = failedWrites == 0 && failedReads == 0 && mismatches == 0;
    if (!ok) {
        std::fprintf(stderr, "kelvora-soak: of %ld cycles, %ld writes and %ld read-backs failed, %ld read-backs differed\n",
                     count, failedWrites, failedReads, mismatches);
    }
    return ok;
}

// ---------------------------------------------------------------------------------------------

bool ParseCount(std::string_view text, long& value)
{
    char* end = nullptr;
    const std::string copy(text);
    errno = 0;
    const long parsed = std::strtol(copy.c_str(), &end, 10);
    if (copy.empty() || *end != '\0' || errno != 0 || parsed < 1 || parsed > 100000000) return false;
    value = parsed;
    return true;
}

constexpr const char* kUsage =
    "Usage: kelvora-soak [--probes N] [--cycles N] [--hidapi] [--leak BYTES]\n"
    "       kelvora-soak --help\n"
    "Runs the presence watcher's probe and the commit and read-back cycle many times and\n"
    "checks that open file descriptors, heap in use and resident memory do not keep growing.\n"
    "\n"
    "  --probes N   watcher probes in each of the two stretches (default 100000)\n"
    "  --cycles N   commit and read-back cycles in each stretch (default 1000)\n"
    "  --hidapi     probe through the hidapi backend instead of the emulated foot switch\n"
    "               (no cycles are run)\n"
    "  --leak BYTES keep BYTES more in every cycle, on purpose: the verdict must then be\n"
    "               FAILED (a check of the soak itself)\n"
    "  --help       show this text and exit\n"
    "\n"
    "After a warm-up, the same probes and cycles run twice. A count that grows in the first\n"
    "stretch and again in the second is a leak: the verdict is FAILED, with the growth of\n"
    "each stretch. Growth in one stretch only, or a count that falls, is not. Exit status:\n"
    "0 ok, 1 FAILED, 2 a bad command line.\n";

enum class Parsed { Run, Help, Error };

Parsed ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") return Parsed::Help;
        if (arg == "--hidapi") {
            options.hidapi = true;
        } else if ((arg == "--probes" || arg == "--cycles" || arg == "--leak") && i + 1 < argc) {
            long& target = arg == "--probes" ? options.probes : arg == "--cycles" ? options.cycles : options.leakBytes;
            if (!ParseCount(argv[++i], target)) {
                std::fprintf(stderr, "kelvora-soak: %s needs a whole number from 1 to 100000000, not '%s'\n",
                             argv[i - 1], Printable(argv[i]).c_str());
                return Parsed::Error;
            }
        } else {
            std::fprintf(stderr, "kelvora-soak: unknown or incomplete option '%s'\n%s",
                         Printable(argv[i]).c_str(), kUsage);
            return Parsed::Error;
        }
    }
    return Parsed::Run;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Format(const char* format, auto... values)
{
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

std::string UsageLine(const char* when, const Usage& usage)
{
    return Format("  %-6s open fds %3ld   RSS %7ld KiB   heap in use %9ld bytes\n", when, usage.fds,
                  usage.rssKiB, usage.heapBytes);
}

// One soak: probes, then cycles (emulated device only), measured before, between and after.
// Everything it has to say is written into `report`, so that the output's own buffers and code
// do not show in the figures.
struct Pass {
    Usage before, probed, after;
    bool ok = true;
    std::string report;
};

Pass RunPass(DeviceLink& link, EmulatedDeviceLink* emulated, long probeCount, long cycleCount,
             long leakBytes = 0)
{
    Pass pass;
    pass.before = Measure();

    auto start = std::chrono::steady_clock::now();
    const ProbeCount probes = RunProbes(link, probeCount);
    const double probeSeconds = SecondsSince(start);
    pass.ok = probes.probes >= probeCount;
    pass.probed = Measure();

    double cycleSeconds = 0;
    if (emulated != nullptr) {
        start = std::chrono::steady_clock::now();
        pass.ok = RunCycles(*emulated, cycleCount, leakBytes) && pass.ok;
        cycleSeconds = SecondsSince(start);
        if (emulated->OpenHandleCount() != 0) {
            pass.report += Format("  %d emulated handles still open\n", emulated->OpenHandleCount());
            pass.ok = false;
        }
    }
    pass.after = Measure();

    pass.report += UsageLine("before", pass.before);
    pass.report += Format("  %ld watcher probes (%ld found the device) in %.2f s, %.0f per second\n",
                          probes.probes, probes.found, probeSeconds, probes.probes / probeSeconds);
    pass.report += UsageLine("probed", pass.probed);
    if (emulated != nullptr) {
        pass.report += Format("  %ld commit and read-back cycles in %.2f s\n", cycleCount, cycleSeconds);
    }
    pass.report += UsageLine("after", pass.after);
    return pass;
}

// How one count moved in each of the two stretches. Only a count that grows in both is a leak:
// what settles (a cache filled, a page of the allocator kept) moves once; what falls is given back.
struct Growth {
    const char* what;
    const char* unit;
    long first = 0;
    long second = 0;

    bool KeepsGrowing() const { return first > 0 && second > 0; }
};

int Run(const Options& options)
{
    std::unique_ptr<DeviceLink> link;
    EmulatedDeviceLink* emulated = nullptr;
    if (options.hidapi) {
        link = std::make_unique<HidapiDeviceLink>();
    } else {
        auto device = std::make_unique<EmulatedDeviceLink>();
        emulated = device.get();
        link = std::move(device);
    }

    // The warm-up runs the same code as the soak, its report included, and is not judged beyond
    // its own probes and cycles going right. Two rounds take resident memory near its plateau
    // (the first one pages in code and grows the caches that the second then reuses).
    bool warmUpOk = true;
    for (int round = 0; round < kWarmUpRounds; ++round)
        warmUpOk = RunPass(*link, emulated, kWarmUpProbes, kWarmUpCycles).ok && warmUpOk;
    g_leaked.reserve(static_cast<std::size_t>(2 * options.cycles));  // its own growth is not counted
    const Pass first = RunPass(*link, emulated, options.probes, options.cycles, options.leakBytes);
    const Pass second = RunPass(*link, emulated, options.probes, options.cycles, options.leakBytes);

    std::printf("kelvora-soak: %s backend, after a warm-up\nfirst stretch:\n%ssecond stretch:\n%s",
                options.hidapi ? "hidapi" : "emulated", first.report.c_str(), second.report.c_str());
    const Growth growths[] = {
        {"open fds", "", first.after.fds - first.before.fds, second.after.fds - second.before.fds},
        {"heap in use", " bytes", first.after.heapBytes - first.before.heapBytes,
         second.after.heapBytes - second.before.heapBytes},
        {"RSS", " KiB", first.after.rssKiB - first.before.rssKiB, second.after.rssKiB - second.before.rssKiB},
    };
    bool leaks = false;
    for (const Growth& growth : growths) {
        std::printf("  %-12s %+ld%s, then %+ld%s: %s\n", growth.what, growth.first, growth.unit,
                    growth.second, growth.unit, growth.KeepsGrowing() ? "KEEPS GROWING" : "steady");
        leaks = leaks || growth.KeepsGrowing();
    }
    for (const Growth& growth : growths) {
        if (!growth.KeepsGrowing()) continue;
        std::printf("kelvora-soak: %s grew in both stretches: by %ld%s, then by %ld%s more\n", growth.what,
                    growth.first, growth.unit, growth.second, growth.unit);
    }
    const bool ok = warmUpOk && first.ok && second.ok && !leaks;
    if (!(warmUpOk && first.ok && second.ok)) std::printf("kelvora-soak: a probe or cycle went wrong\n");
    std::printf("kelvora-soak: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace kelvora

int main(int argc, char** argv)
{
    kelvora::Options options;
    switch (kelvora::ParseOptions(argc, argv, options)) {
    case kelvora::Parsed::Help: std::fputs(kelvora::kUsage, stdout); return 0;
    case kelvora::Parsed::Error: return 2;
    case kelvora::Parsed::Run: break;
    }
    return kelvora::Run(options);
}
