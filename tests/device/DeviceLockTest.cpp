// The device lock and the signal hold: one writer at a time, and whole writes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <filesystem>
#include <thread>

#include "TempDir.h"
#include "device/DeviceLock.h"
#include "device/EmulatedFootSwitch.h"
#include "support/SignalHold.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

struct LockKind {
    const char* name;
    bool inFile;  // a lock file (another open file description conflicts), or the process's lock
};

class DeviceLockKinds : public ::testing::TestWithParam<LockKind> {
protected:
    DeviceLockTarget Target() const
    {
        return {GetParam().inFile ? dir_.File("state.txt.lock") : std::string(), "the-foot-switch"};
    }
    TempDir dir_;
};

TEST_P(DeviceLockKinds, SecondTakerWaitsSaysSoOnceAndGivesUpNamingTheDevice)
{
    std::string error;
    const auto first = DeviceLock::Take(Target(), &error);
    ASSERT_NE(first, nullptr) << error;

    std::vector<std::string> told;
    const auto start = std::chrono::steady_clock::now();
    const auto second = DeviceLock::Take(Target(), &error, [&](const std::string& m) { told.push_back(m); }, 150ms);
    EXPECT_EQ(second, nullptr);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_EQ(told, std::vector<std::string>{"waiting for another program using the-foot-switch\u2026"});
    EXPECT_NE(error.find("another program has been using the-foot-switch"), std::string::npos) << error;
    EXPECT_NE(error.find("nothing was sent"), std::string::npos) << error;
}

TEST_P(DeviceLockKinds, AWaiterGetsTheLockWhenTheHolderReleasesIt)
{
    std::string error;
    auto first = DeviceLock::Take(Target(), &error);
    ASSERT_NE(first, nullptr) << error;
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        first.reset();
    });
    int told = 0;
    const auto second = DeviceLock::Take(Target(), &error, [&](const std::string&) { ++told; }, 5s);
    releaser.join();
    EXPECT_NE(second, nullptr) << error;
    EXPECT_EQ(told, 1);
}

TEST_P(DeviceLockKinds, AReleasedLockIsTakenAtOnceWithoutWaiting)
{
    std::string error;
    { const auto first = DeviceLock::Take(Target(), &error); ASSERT_NE(first, nullptr) << error; }
    int told = 0;
    const auto again = DeviceLock::Take(Target(), &error, [&](const std::string&) { ++told; }, 0ms);
    EXPECT_NE(again, nullptr) << error;
    EXPECT_EQ(told, 0);
}

INSTANTIATE_TEST_SUITE_P(, DeviceLockKinds,
                         ::testing::Values(LockKind{"LockFile", true}, LockKind{"InProcess", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceLock, ALockHeldByAnotherProcessKeepsThisOneWaiting)
{
    TempDir dir;
    const DeviceLockTarget target{dir.File("state.txt.lock"), "state.txt"};
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        const auto held = DeviceLock::Take(target, &error);
        const char byte = held ? 'y' : 'n';
        (void)!::write(ready[1], &byte, 1);
        std::this_thread::sleep_for(300ms);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    std::string error;
    EXPECT_EQ(DeviceLock::Take(target, &error, {}, 50ms), nullptr);
    EXPECT_NE(DeviceLock::Take(target, &error, {}, 5s), nullptr) << error;  // once the child has ended
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

TEST(DeviceLock, ALockFileThatCannotBeMadeIsAnErrorNamingIt)
{
    TempDir dir;
    std::filesystem::create_directory(dir.File("state.txt.lock"));  // in the lock file's way
    std::string error;
    const DeviceLockTarget target{dir.File("state.txt.lock"), "state.txt"};
    EXPECT_EQ(DeviceLock::Take(target, &error, {}, 0ms), nullptr);
    EXPECT_NE(error.find("cannot lock " + target.lockFile), std::string::npos) << error;
}

// A foot switch that went away leaves nothing to wait for: its transfers report it missing.
TEST(DeviceLock, AFootSwitchThatIsGoneIsNotWaitedFor)
{
    TempDir dir;
    std::string error;
    for (const std::string& gone : {dir.File("missing-folder/state.txt.lock"), std::string("/dev/hidraw-gone-for-good")}) {
        const auto first = DeviceLock::Take({gone, "gone"}, &error, {}, 0ms);
        const auto second = DeviceLock::Take({gone, "gone"}, &error, {}, 0ms);
        EXPECT_NE(first, nullptr) << gone << ": " << error;
        EXPECT_NE(second, nullptr) << gone << ": " << error;
    }
}

TEST(DeviceLock, EveryNameOfAStateFileFindsTheSameLock)
{
    TempDir dir;
    std::ofstream(dir.File("state.txt")) << "";
    std::filesystem::create_symlink(dir.File("state.txt"), dir.File("link.txt"));
    EXPECT_EQ(LockFileBeside(dir.File("link.txt")), LockFileBeside(dir.File("state.txt")));
    EXPECT_EQ(std::filesystem::path(LockFileBeside(dir.File("state.txt"))).filename(), "state.txt.lock");
}

// A state file's name of up to NAME_MAX bytes has a lock file that the system can make: one too
// long for ".lock" is shortened, and two such names that differ only after the part kept still
// have locks of their own.
TEST(DeviceLock, AStateFileWithTheLongestNameHasALockFileOfItsOwn)
{
    TempDir dir;
    const std::string kept(240, 'p');
    std::vector<std::string> locks;
    for (const std::string& name : {kept + std::string(15, 'a'), kept + std::string(15, 'b'), kept + "c"}) {
        SCOPED_TRACE(name.size());
        const std::string lock = LockFileBeside(dir.File(name));
        EXPECT_LE(std::filesystem::path(lock).filename().string().size(), std::size_t{NAME_MAX});
        EXPECT_EQ(std::filesystem::path(lock).parent_path(), dir.Path());
        std::string error;
        EXPECT_NE(DeviceLock::Take({lock, name}, &error, {}, 0ms), nullptr) << error;
        EXPECT_TRUE(std::filesystem::exists(lock)) << lock;
        locks.push_back(lock);
    }
    EXPECT_NE(locks[0], locks[1]);
    EXPECT_NE(locks[0], locks[2]);
    EXPECT_EQ(std::filesystem::path(locks[2]).filename(), kept + "c.lock") << "a name that fits is kept whole";
}

// A name keeps ".lock" after it whole exactly as long as the two fit in NAME_MAX bytes.
TEST(DeviceLock, ALockNameIsShortenedOnlyWhenTheSuffixNoLongerFits)
{
    TempDir dir;
    const std::size_t longest = NAME_MAX - std::string_view(".lock").size();
    for (const auto& [size, whole] : {std::pair{longest - 1, true}, {longest, true}, {longest + 1, false}}) {
        SCOPED_TRACE(size);
        const std::string name(size, 'n');
        const std::string lock = LockFileBeside(dir.File(name));
        EXPECT_EQ(std::filesystem::path(lock).filename() == name + ".lock", whole) << lock;
        std::string error;
        EXPECT_NE(DeviceLock::Take({lock, name}, &error, {}, 0ms), nullptr) << error;
    }
}

TEST(DeviceLock, EmulatedFootSwitchesLockTheChosenOnesFileAndNoneInMemory)
{
    TempDir dir;
    EmulatedFootSwitches switches;
    EmulatedDeviceLink& inMemory = switches.Add();
    EmulatedDeviceLink& withFile = switches.Add();
    std::string error;
    ASSERT_TRUE(withFile.UseStateFile(dir.File("second.txt"), &error)) << error;

    EXPECT_EQ(switches.LockTarget(), (DeviceLockTarget{"", "emulated-1"}));
    switches.ChooseFootSwitch(dir.File("second.txt"));
    EXPECT_EQ(switches.LockTarget().lockFile, LockFileBeside(dir.File("second.txt")));
    EXPECT_EQ(switches.LockTarget().name, dir.File("second.txt"));
    inMemory.Detach();
    switches.ChooseFootSwitch("");
    EXPECT_EQ(switches.LockTarget().name, dir.File("second.txt"));  // the first attached
}

// Two programs on one state file are one foot switch: what one stores, the other's next open
// finds, as on a real device.
TEST(DeviceLock, TwoLinksOnOneStateFileSeeEachOthersRecords)
{
    TempDir dir;
    EmulatedDeviceLink first, second;
    std::string error;
    ASSERT_TRUE(first.UseStateFile(dir.File("state.txt"), &error)) << error;
    ASSERT_TRUE(second.UseStateFile(dir.File("state.txt"), &error)) << error;
    const auto send = [](DeviceLink& link, std::vector<std::uint8_t> payload) {
        const DeviceHandle handle = link.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
        OutputReport report{};
        std::copy(payload.begin(), payload.end(), report.begin() + 1);
        std::uint32_t count = 0;
        EXPECT_TRUE(link.WriteReport(handle, report.data(), kReportSize, &count));
        link.ReleaseDevice(handle);
    };
    send(first, {0x01, 0x81, 0x08, 0x02});
    send(first, {0x08, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00});
    const DeviceHandle probe = second.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    second.ReleaseDevice(probe);
    EXPECT_EQ(second.Records()[1], (std::vector<std::uint8_t>{0x08, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00}));
    send(second, {0x01, 0x81, 0x08, 0x03});
    send(second, {0x08, 0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00});
    const DeviceHandle again = first.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    first.ReleaseDevice(again);
    EXPECT_EQ(first.Records()[1], second.Records()[1]);  // neither lost the other's record
    EXPECT_EQ(first.Records()[2], second.Records()[2]);
}

// --- The signal hold, with real signals in a child process ---------------------------------

struct HeldSignal {
    const char* name;
    int signal;
};

class SignalHoldSignals : public ::testing::TestWithParam<HeldSignal> {};

// The child raises the signal at itself inside the hold, then reports that it got past the
// raise; a hold that lets the signal through ends the child before it can.
TEST_P(SignalHoldSignals, ASignalDuringTheHoldWaitsForItsEndAndThenEndsTheProgram)
{
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        {
            const SignalHold hold;
            ::kill(::getpid(), GetParam().signal);
            const char whole = SignalHold::Pending() == GetParam().signal ? 'w' : '?';
            (void)!::write(pipe[1], &whole, 1);
        }
        (void)!::write(pipe[1], "x", 1);  // never reached: the held signal ends the program
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string seen;
    char byte;
    while (::read(pipe[0], &byte, 1) == 1) seen += byte;
    ::close(pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(seen, "w");
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
    EXPECT_EQ(WTERMSIG(status), GetParam().signal);
}

INSTANTIATE_TEST_SUITE_P(, SignalHoldSignals,
                         ::testing::Values(HeldSignal{"Int", SIGINT}, HeldSignal{"Term", SIGTERM},
                                           HeldSignal{"Hup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SignalHold, TheProgramsOwnHandlerComesBackAndNothingIsRaisedWithoutASignal)
{
    static std::atomic<int> handled{0};
    struct sigaction own {}, before {};
    own.sa_handler = [](int) { ++handled; };
    sigemptyset(&own.sa_mask);
    ASSERT_EQ(sigaction(SIGHUP, &own, &before), 0);
    { const SignalHold hold; }
    EXPECT_EQ(handled, 0);
    {
        const SignalHold hold;
        ::kill(::getpid(), SIGHUP);
        EXPECT_EQ(handled, 0);  // held
    }
    EXPECT_EQ(handled, 1);  // delivered to the program's handler once the hold ended
    sigaction(SIGHUP, &before, nullptr);
}

}  // namespace
}  // namespace kelvora
