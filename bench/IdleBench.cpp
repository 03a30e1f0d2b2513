// kelvora-bench-idle: what an open panel costs while it sits there: its presence watcher's
// processor time and wake-ups.
//
//   kelvora-bench-idle [--seconds N]
//
// Runs, side by side for N seconds (60 by default) after a 3-second settling time:
//   - a presence watcher at its real 1000 ms interval on the emulated foot switch (present),
//   - a presence watcher at 1000 ms on the hidapi backend (with no foot switch attached: the
//     device line blinks),
//   - a baseline thread that does nothing but wait one second at a time on a condition variable.
// Each thread's processor time comes from the kernel's per-thread accounting
// (/proc/self/task/TID/schedstat, in nanoseconds), its wake-ups from its voluntary context
// switches (/proc/self/task/TID/status): a thread that sleeps and is woken counts one each time.
//
// Exits 1 when a thread cannot be found or measured, 2 on a bad command line.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "bench/BenchSupport.h"
#include "device/EmulatedFootSwitch.h"
#include "device/HidapiDeviceLink.h"
#include "device/PresenceWatcher.h"

namespace kelvora::bench {
namespace {

constexpr const char* kProgram = "kelvora-bench-idle";
constexpr const char* kUsage = "kelvora-bench-idle [--seconds N]";
constexpr double kCpuBudgetPercent = 0.05;
constexpr int kSettleSeconds = 3;
constexpr const char* kWatcherThreadName = "kelvora-watch";

using TaskIds = std::set<long>;

TaskIds CurrentTasks()
{
    TaskIds tasks;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        tasks.insert(std::stol(it->path().filename().string()));
    }
    return tasks;
}

std::string TaskFile(long tid, const char* name)
{
    std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct TaskSample {
    bool ok = false;
    double cpuNs = 0;
    long voluntarySwitches = 0;
};

TaskSample Sample(long tid)
{
    TaskSample sample;
    std::istringstream schedstat(TaskFile(tid, "schedstat"));
    if (!(schedstat >> sample.cpuNs)) return sample;
    std::istringstream status(TaskFile(tid, "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("voluntary_ctxt_switches:")) {
            sample.voluntarySwitches = std::stol(line.substr(line.find(':') + 1));
            sample.ok = true;
        }
    }
    return sample;
}

// The one task that appeared since `before`, or -1 when none or several did.
long NewTask(const TaskIds& before)
{
    long found = -1;
    for (long tid : CurrentTasks()) {
        if (before.contains(tid)) continue;
        if (found != -1) return -1;
        found = tid;
    }
    return found;
}

std::string TaskName(long tid)
{
    std::string name = TaskFile(tid, "comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// Waits one second at a time until stopped: the least a thread that wakes once a second costs.
class TimerThread {
public:
    void Start()
    {
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            while (!stop_) wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_; });
        });
    }
    ~TimerThread()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

struct Subject {
    explicit Subject(const char* subjectName) : name(subjectName) {}

    const char* name;
    long tid = -1;
    std::atomic<long> texts{0};
    TaskSample first;
    TaskSample last;
};

double CpuPercent(const Subject& subject, double seconds)
{
    return (subject.last.cpuNs - subject.first.cpuNs) / (seconds * 1e9) * 100.0;
}

long WakeUps(const Subject& subject)
{
    return subject.last.voluntarySwitches - subject.first.voluntarySwitches;
}

// Rows for a watcher, with ratios to the timer thread; the goals are absolute.
void Report(const Subject& watcher, const Subject& timer, double seconds)
{
    const double cpuPercent = CpuPercent(watcher, seconds);
    const double timerPercent = CpuPercent(timer, seconds);
    PrintRow(Format("idle CPU, %s", watcher.name), Format("%.5f %% of a core over %.0f s", cpuPercent, seconds),
             Format("1 s timer thread %.5f %%", timerPercent), timerPercent > 0 ? cpuPercent / timerPercent : 0.0,
             Format("<= %.2f %%", kCpuBudgetPercent), GoalVerdict(cpuPercent <= kCpuBudgetPercent));
    // One wake-up a second; a window of N seconds can catch N + 1 of them.
    const long wakeUps = WakeUps(watcher);
    const long timerWakeUps = WakeUps(timer);
    PrintRow(Format("idle wake-ups, %s", watcher.name),
             Format("%ld in %.0f s (%.2f/s), %ld line texts", wakeUps, seconds, wakeUps / seconds,
                    watcher.texts.load()),
             Format("1 s timer thread %ld", timerWakeUps),
             timerWakeUps > 0 ? static_cast<double>(wakeUps) / timerWakeUps : 0.0, "<= 1/s",
             GoalVerdict(wakeUps <= static_cast<long>(seconds) + 1));
}

int Run(int argc, char** argv)
{
    long seconds = 60;
    if (!ParseNumericOptions(argc, argv, kProgram, kUsage, {{"--seconds", 1, 3600, &seconds}})) return 2;

    EmulatedDeviceLink emulated;
    HidapiDeviceLink hidapi;
    Subject emulatedWatcher{"watcher, emulated device present"};
    Subject hidapiWatcher{"watcher, hidapi, no device"};
    Subject timer{"baseline: 1 s timer thread"};

    auto counting = [](Subject& subject) {
        return [&subject](const std::string&) { subject.texts.fetch_add(1, std::memory_order_relaxed); };
    };
    PresenceWatcher onEmulated(emulated, counting(emulatedWatcher), std::chrono::milliseconds(1000));
    PresenceWatcher onHidapi(hidapi, counting(hidapiWatcher), std::chrono::milliseconds(1000));
    TimerThread timerThread;

    struct Starter {
        Subject& subject;
        std::function<bool()> start;
        bool isWatcher;
    };
    Starter starters[] = {
        {emulatedWatcher, [&] { return onEmulated.Start(); }, true},
        {hidapiWatcher, [&] { return onHidapi.Start(); }, true},
        {timer, [&] { timerThread.Start(); return true; }, false},
    };
    for (Starter& starter : starters) {
        const TaskIds before = CurrentTasks();
        if (!starter.start()) {
            std::fprintf(stderr, "%s: could not start the thread of %s\n", kProgram, starter.subject.name);
            return 1;
        }
        starter.subject.tid = NewTask(before);
        if (starter.subject.tid < 0) {
            std::fprintf(stderr, "%s: could not tell the thread of %s\n", kProgram, starter.subject.name);
            return 1;
        }
        // The thread names itself first thing; give it a moment to get there.
        for (int wait = 0; starter.isWatcher && wait < 100; ++wait) {
            if (TaskName(starter.subject.tid) == kWatcherThreadName) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (starter.isWatcher && TaskName(starter.subject.tid) != kWatcherThreadName) {
            std::fprintf(stderr, "%s: the watcher's thread is named '%s', not '%s'\n", kProgram,
                         TaskName(starter.subject.tid).c_str(), kWatcherThreadName);
            return 1;
        }
    }

    std::this_thread::sleep_for(std::chrono::seconds(kSettleSeconds));
    Subject* subjects[] = {&emulatedWatcher, &hidapiWatcher, &timer};
    for (Subject* subject : subjects) {
        subject->first = Sample(subject->tid);
        subject->texts = 0;
    }
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    for (Subject* subject : subjects) subject->last = Sample(subject->tid);
    const double measured = MillisecondsBetween(start, Clock::now()) / 1000.0;

    for (Subject* subject : subjects) {
        if (!subject->first.ok || !subject->last.ok) {
            std::fprintf(stderr, "%s: could not read the accounting of %s\n", kProgram, subject->name);
            return 1;
        }
    }
    Report(emulatedWatcher, timer, measured);
    Report(hidapiWatcher, timer, measured);
    return 0;
}

}  // namespace
}  // namespace kelvora::bench

int main(int argc, char** argv)
{
    return kelvora::bench::Run(argc, argv);
}
