// The presence watcher against the emulated foot switch, with a short interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "device/EmulatedFootSwitch.h"
#include "device/PresenceWatcher.h"

namespace kelvora::test {
namespace {

using namespace std::chrono_literals;

// How long a test waits for something that should come within a few intervals before it
// gives up; only a broken watcher ever reaches it.
constexpr auto kPatience = 60s;

// Counts the watcher's probes. Holding the probes lets a test plug or unplug the device
// between two probes, so that it knows which probe is the first to see the change.
class ProbeCountingLink final : public DeviceLink {
public:
    explicit ProbeCountingLink(EmulatedDeviceLink& inner) : inner_(inner) {}

    DeviceHandle OpenDevice(std::uint32_t vendorId, std::uint32_t productId) override
    {
        std::lock_guard lock(mutex_);
        const DeviceHandle handle = inner_.OpenDevice(vendorId, productId);
        ++probes_;
        return handle;
    }
    std::uint16_t GetInputReportLength(DeviceHandle h) override { return inner_.GetInputReportLength(h); }
    std::uint16_t GetOutputReportLength(DeviceHandle h) override { return inner_.GetOutputReportLength(h); }
    bool WriteReport(DeviceHandle h, const std::uint8_t* b, std::uint16_t n, std::uint32_t* c) override
    {
        return inner_.WriteReport(h, b, n, c);
    }
    bool ReadReport(DeviceHandle h, std::uint8_t* b, std::uint16_t n, std::uint32_t* c) override
    {
        return inner_.ReadReport(h, b, n, c);
    }
    bool DiscardInput(DeviceHandle h) override { return inner_.DiscardInput(h); }
    void ReleaseDevice(DeviceHandle h) override { inner_.ReleaseDevice(h); }

    // Runs `change` between two probes; returns the number of probes made before it.
    template <typename Change>
    int BetweenProbes(Change change)
    {
        std::lock_guard lock(mutex_);
        change();
        return probes_;
    }
    int Probes()
    {
        std::lock_guard lock(mutex_);
        return probes_;
    }

private:
    EmulatedDeviceLink& inner_;
    std::mutex mutex_;
    int probes_ = 0;
};

// What the device line was given, with the flag and the open handles at that moment.
struct Shown {
    std::string text;
    int flag;
    int probe;        // probes made so far: the text belongs to this probe
    int openHandles;  // the device's open handles while the text is handed over
};

class Watcher : public ::testing::Test {
protected:
    Watcher() : counting(device) {}

    PresenceWatcher::TextSink Sink()
    {
        return [this](const std::string& text) {
            const Shown shown{text, g_devicePresent.load(), counting.Probes(), device.OpenHandleCount()};
            std::lock_guard lock(mutex);
            seen.push_back(shown);
            changed.notify_all();
        };
    }

    // Waits until `done` holds for what was shown; false if it never did.
    template <typename Done>
    bool WaitUntil(Done done)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kPatience, [&] { return done(seen); });
    }
    bool WaitForCount(std::size_t n)
    {
        return WaitUntil([n](const std::vector<Shown>& s) { return s.size() >= n; });
    }
    // The first text `text` shown at index `from` or later.
    std::optional<Shown> WaitForText(const std::string& text, std::size_t from = 0)
    {
        std::optional<Shown> found;
        WaitUntil([&](const std::vector<Shown>& s) {
            for (std::size_t i = from; i < s.size(); ++i) {
                if (s[i].text == text) {
                    found = s[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::size_t SeenCount()
    {
        std::lock_guard lock(mutex);
        return seen.size();
    }
    std::vector<Shown> Seen()
    {
        std::lock_guard lock(mutex);
        return seen;
    }

    EmulatedDeviceLink device;
    ProbeCountingLink counting;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Shown> seen;
};

TEST_F(Watcher, MissingDeviceBlinksAndProbesEveryOtherPause)
{
    device.Detach();
    g_devicePresent = 1;  // so that a text shown before the flag is written shows up
    PresenceWatcher watcher(counting, Sink(), 20ms);
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(WaitForCount(5));
    watcher.Stop();

    const std::vector<Shown> shown = Seen();
    const std::vector<std::pair<std::string, int>> expected = {
        {"Can't find device.", 1}, {"", 1}, {"Can't find device.", 2}, {"", 2}, {"Can't find device.", 3}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].text, expected[i].first) << "text " << i;
        EXPECT_EQ(shown[i].probe, expected[i].second) << "text " << i;
        EXPECT_EQ(shown[i].flag, 0) << "text " << i;
    }
    EXPECT_EQ(g_devicePresent.load(), 0);
}

TEST_F(Watcher, PresentDeviceIsShownFromTheFirstProbeAndEveryProbe)
{
    g_devicePresent = 0;
    PresenceWatcher watcher(counting, Sink(), 20ms);
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(WaitForCount(3));
    watcher.Stop();

    const std::vector<Shown> shown = Seen();
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(shown[i].text, kDeviceFoundText) << i;
        EXPECT_EQ(shown[i].flag, 1) << i;
        EXPECT_EQ(shown[i].probe, static_cast<int>(i) + 1);
    }
}

TEST_F(Watcher, PluggingInIsSeenByTheNextProbe)
{
    device.Detach();
    g_devicePresent = 0;
    PresenceWatcher watcher(counting, Sink(), 20ms);
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(WaitForText(kDeviceMissingText));
    const std::size_t before = SeenCount();
    const int probesBefore = counting.BetweenProbes([&] { device.Attach(); });

    const std::optional<Shown> found = WaitForText(kDeviceFoundText, before);
    watcher.Stop();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->probe, probesBefore + 1);
    EXPECT_EQ(found->flag, 1);
}

TEST_F(Watcher, UnpluggingIsSeenByTheNextProbe)
{
    PresenceWatcher watcher(counting, Sink(), 20ms);
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(WaitForText(kDeviceFoundText));
    const std::size_t before = SeenCount();
    const int probesBefore = counting.BetweenProbes([&] { device.Detach(); });

    const std::optional<Shown> missing = WaitForText(kDeviceMissingText, before);
    watcher.Stop();
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->probe, probesBefore + 1);
    EXPECT_EQ(missing->flag, 0);
}

// The probe's handle goes back before the text is handed over, the panel's handle is left
// alone, and nothing stays open once the watcher has stopped.
TEST_F(Watcher, ProbeHandlesAreReleasedAndThePanelHandleIsUntouched)
{
    const DeviceHandle panelHandle = device.OpenDevice(DEVICE_VENDOR_ID, DEVICE_PRODUCT_ID);
    g_deviceHandle = panelHandle;
    PresenceWatcher watcher(counting, Sink(), 20ms);
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(WaitForCount(3));
    device.Detach();
    ASSERT_TRUE(WaitForText(kDeviceMissingText));
    device.Attach();
    ASSERT_TRUE(WaitForText(kDeviceFoundText, SeenCount()));
    watcher.Stop();

    for (const Shown& shown : Seen()) EXPECT_EQ(shown.openHandles, 1) << "while showing \"" << shown.text << "\"";
    EXPECT_EQ(g_deviceHandle, panelHandle);
    device.ReleaseDevice(panelHandle);
    EXPECT_EQ(device.OpenHandleCount(), 0);
    g_deviceHandle = kNoDevice;
}

// Stop wakes the watcher from its pause: with a ten-minute interval a Stop that waited the
// pause out would hang the test (the test timeout turns that into a failure).
TEST_F(Watcher, StopEndsALongPauseAtOnce)
{
    constexpr auto kInterval = 10min;
    for (bool attached : {true, false}) {
        attached ? device.Attach() : device.Detach();
        const std::size_t before = SeenCount();
        PresenceWatcher watcher(counting, Sink(), kInterval);
        ASSERT_TRUE(watcher.Start());
        ASSERT_TRUE(watcher.Running());
        ASSERT_TRUE(WaitForCount(before + 1));

        const auto asked = std::chrono::steady_clock::now();
        watcher.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, kInterval / 2) << attached;
        EXPECT_FALSE(watcher.Running());
        EXPECT_EQ(SeenCount(), before + 1) << "nothing is shown after the stop";
    }
}

TEST_F(Watcher, DestroyingARunningWatcherStopsIt)
{
    {
        PresenceWatcher watcher(counting, Sink(), 10min);
        ASSERT_TRUE(watcher.Start());
        ASSERT_TRUE(WaitForCount(1));
    }
    const int probes = counting.Probes();
    EXPECT_EQ(probes, 1);
    EXPECT_EQ(device.OpenHandleCount(), 0);
}

// A foot switch that is plugged in but whose node this user may not open, until the test grants
// access.
class AccessGatedLink final : public DeviceLink {
public:
    static constexpr const char* kNode = "/dev/hidraw9";
    explicit AccessGatedLink(DeviceLink& inner) : inner_(inner) {}

    OpenOutcome TryOpenDevice(std::uint32_t vendorId, std::uint32_t productId) override
    {
        std::lock_guard lock(mutex_);
        if (!allowed_) return {kNoDevice, OpenFailure::NotAllowed, kNode};
        return inner_.TryOpenDevice(vendorId, productId);
    }
    DeviceHandle OpenDevice(std::uint32_t vendorId, std::uint32_t productId) override
    {
        return TryOpenDevice(vendorId, productId).handle;
    }
    std::uint16_t GetInputReportLength(DeviceHandle h) override { return inner_.GetInputReportLength(h); }
    std::uint16_t GetOutputReportLength(DeviceHandle h) override { return inner_.GetOutputReportLength(h); }
    bool WriteReport(DeviceHandle h, const std::uint8_t* b, std::uint16_t n, std::uint32_t* c) override
    {
        return inner_.WriteReport(h, b, n, c);
    }
    bool ReadReport(DeviceHandle h, std::uint8_t* b, std::uint16_t n, std::uint32_t* c) override
    {
        return inner_.ReadReport(h, b, n, c);
    }
    bool DiscardInput(DeviceHandle h) override { return inner_.DiscardInput(h); }
    void ReleaseDevice(DeviceHandle h) override { inner_.ReleaseDevice(h); }

    // Grants access between two probes.
    void Allow()
    {
        std::lock_guard lock(mutex_);
        allowed_ = true;
    }

private:
    DeviceLink& inner_;
    std::mutex mutex_;
    bool allowed_ = false;
};

// Each probe's result reaches the probe sink before its text, after the flag; "not allowed"
// carries the node and otherwise looks like an absent device; the first probe after access is
// granted finds the device.
TEST_F(Watcher, NotAllowedIsReportedWithItsNodeUntilAccessIsGranted)
{
    AccessGatedLink gated(device);
    std::vector<std::string> log;  // probe results and texts, in the order they came
    std::mutex logMutex;
    PresenceWatcher watcher(
        gated,
        [&](const std::string& text) {
            {
                std::lock_guard lock(logMutex);
                log.push_back("text:" + text);
            }
            Sink()(text);
        },
        20ms);
    watcher.SetProbeSink([&](OpenFailure failure, const std::string& path) {
        const char* kinds[] = {"None", "NotFound", "NotAllowed"};
        std::lock_guard lock(logMutex);
        log.push_back(std::string("probe:") + kinds[static_cast<int>(failure)] + " " + path + " flag " +
                      std::to_string(g_devicePresent.load()));
    });
    g_devicePresent = 1;
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(WaitForCount(3));
    const std::size_t before = SeenCount();
    gated.Allow();
    ASSERT_TRUE(WaitForText(kDeviceFoundText, before));
    watcher.Stop();

    std::lock_guard lock(logMutex);
    const std::vector<std::string> start(log.begin(), log.begin() + 4);
    EXPECT_EQ(start, (std::vector<std::string>{"probe:NotAllowed /dev/hidraw9 flag 0",
                                               "text:Can't find device.", "text:",
                                               "probe:NotAllowed /dev/hidraw9 flag 0"}));
    const auto found = std::find(log.begin(), log.end(), "text:Device have found.");
    ASSERT_NE(found, log.end());
    ASSERT_NE(found, log.begin());
    EXPECT_EQ(*(found - 1), "probe:None  flag 1");
}

TEST_F(Watcher, StopBeforeStartAndTwiceIsHarmless)
{
    PresenceWatcher watcher(counting, Sink(), 20ms);
    watcher.Stop();
    EXPECT_FALSE(watcher.Running());
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(WaitForCount(1));
    watcher.Stop();
    watcher.Stop();
    EXPECT_FALSE(watcher.Running());
}

}  // namespace
}  // namespace kelvora::test
