// kelvora-soak: many presence probes and commit/read-back cycles in a row, with the process's
// open file descriptors, heap in use and resident memory measured before and after.
//
//   kelvora-soak [--probes N] [--cycles N] [--hidapi]
//
// By default it runs against the emulated foot switch: N watcher probes (100 000) with no pause
// between them, then N commit and read-back cycles (1 000) on an in-memory panel. With --hidapi
// it probes through the hidapi backend instead (with no foot switch attached that is
// enumeration only) and runs no cycles. A short warm-up runs first, so that what is allocated
// once (the watcher's thread, hidapi's set-up, the tables) is not counted. Exits 1 when a count
// did not come back to where it began or a cycle went wrong, 2 on a bad command line.
#include <malloc.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "device/EmulatedFootSwitch.h"
#include "device/HidapiDeviceLink.h"
#include "device/PresenceWatcher.h"
#include "panel/PanelLogic.h"
#include "panel/Commit.h"
#include "panel/PanelServices.h"
#include "panel/ReadBack.h"
#include "protocol/Texts.h"
#include "tests/support/FakePanel.h"

namespace kelvora {
namespace {

struct Options {
    long probes = 100000;
    long cycles = 1000;
    bool hidapi = false;
};

constexpr long kWarmUpProbes = 2000;
constexpr long kWarmUpCycles = 2 * 38;  // every string length, twice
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
// Commit and read-back cycles on an in-memory panel.

class NoPause final : public Pauser {
public:
    void Pause(int) override {}
};

// Counts the boxes; Yes/No boxes are answered No.
class CountingBoxes final : public MessageBoxes {
public:
    MessageAnswer Show(const MessageRequest& request) override
    {
        if (request.text == kSettingDoneText) {
            ++successes;
        } else {
            ++others;
            if (others == 1) std::fprintf(stderr, "kelvora-soak: unexpected box: %s\n", request.text.c_str());
        }
        return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    long successes = 0;
    long others = 0;
};

// One configuration per cycle, varied so that every record kind and string length comes by.
void SetUp(test::FakePanel& panel, long cycle)
{
    const PedalSlot& left = SlotOf(Pedal::Left);
    const PedalSlot& middle = SlotOf(Pedal::Middle);
    const PedalSlot& right = SlotOf(Pedal::Right);
    panel.SetChecked(left.ctrl, cycle % 2 == 0);
    panel.SetChecked(left.mouseLeft, cycle % 3 == 0);
    panel.SetText(left.vk, std::to_string(65 + cycle % 26));
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKL";
    panel.SetText(middle.string, letters.substr(0, 1 + static_cast<std::size_t>(cycle % 38)));
    panel.SetText(right.vk, std::to_string(112 + cycle % 12));
    panel.SetChecked(right.singlePress, cycle % 2 == 1);
}

// Commits, reads back into a fresh panel, and checks that the string came back. Returns false
// when something went wrong.
bool RunCycles(EmulatedDeviceLink& device, long count)
{
    CountingBoxes boxes;
    NoPause noPause;
    long mismatches = 0;
    for (long cycle = 0; cycle < count; ++cycle) {
        test::FakePanel panel = test::FakePanel::Opened();
        PanelServices services{panel, device, boxes, noPause};
        SetUp(panel, cycle);
        const std::string typed = panel.GetText(SlotOf(Pedal::Middle).string);
        OnCommit(services);

        test::FakePanel shown = test::FakePanel::Opened();
        PanelServices readServices{shown, device, boxes, noPause};
        OnReturn(readServices);
        if (shown.GetText(SlotOf(Pedal::Middle).string) != typed) ++mismatches;
        device.ClearWrittenReports();  // the emulation's own record of what was sent
    }
    ReleasePanelDevice(device);
    const bool ok = boxes.successes == count && boxes.others == 0 && mismatches == 0;
    if (!ok) {
        std::fprintf(stderr, "kelvora-soak: %ld of %ld commits succeeded, %ld other boxes, %ld read-backs differed\n",
                     boxes.successes, count, boxes.others, mismatches);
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

bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--hidapi") {
            options.hidapi = true;
        } else if ((arg == "--probes" || arg == "--cycles") && i + 1 < argc) {
            long& target = arg == "--probes" ? options.probes : options.cycles;
            if (!ParseCount(argv[++i], target)) {
                std::fprintf(stderr, "kelvora-soak: %s needs a whole number from 1 to 100000000, not '%s'\n",
                             argv[i - 1], argv[i]);
                return false;
            }
        } else {
            std::fprintf(stderr, "kelvora-soak: unknown or incomplete option '%s'\n"
                                 "usage: kelvora-soak [--probes N] [--cycles N] [--hidapi]\n",
                         argv[i]);
            return false;
        }
    }
    return true;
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

Pass RunPass(DeviceLink& link, EmulatedDeviceLink* emulated, long probeCount, long cycleCount)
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
        pass.ok = RunCycles(*emulated, cycleCount) && pass.ok;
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
    // its own probes and cycles going right. Two rounds take resident memory to its plateau
    // (the first one pages in code and grows the caches that the second then reuses).
    bool warmUpOk = true;
    for (int round = 0; round < kWarmUpRounds; ++round)
        warmUpOk = RunPass(*link, emulated, kWarmUpProbes, kWarmUpCycles).ok && warmUpOk;
    const Pass pass = RunPass(*link, emulated, options.probes, options.cycles);

    const bool fdsBack = pass.after.fds == pass.before.fds;
    const bool heapBack = pass.after.heapBytes == pass.before.heapBytes;
    const bool rssBack = pass.after.rssKiB == pass.before.rssKiB;
    const bool ok = warmUpOk && pass.ok && fdsBack && heapBack && rssBack;
    std::printf("kelvora-soak: %s backend\n%s", options.hidapi ? "hidapi" : "emulated", pass.report.c_str());
    std::printf("  open fds %s, heap %s, RSS %s\n", fdsBack ? "back" : "CHANGED", heapBack ? "back" : "CHANGED",
                rssBack ? "back" : "CHANGED");
    std::printf("kelvora-soak: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace kelvora

int main(int argc, char** argv)
{
    kelvora::Options options;
    if (!kelvora::ParseOptions(argc, argv, options)) return 2;
    return kelvora::Run(options);
}
