// kelvoractl watch against the emulated foot switch: the pedals pressed while it runs come out as
// lines naming the pedal, in the order they happened; JSON gives one object per line.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "cli/Kelvoractl.h"
#include "cli/Watch.h"
#include "device/EmulatedFootSwitch.h"
#include "tests/support/Hex.h"
#include "tests/support/RecordingSeams.h"

namespace kelvora {
namespace {

using namespace std::chrono_literals;
using test::Bytes;

// An output stream that another thread may look at while the watch writes to it.
class SharedText : public std::stringbuf {
public:
    std::string Text()
    {
        std::lock_guard lock(mutex_);
        return str();
    }

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        std::lock_guard lock(mutex_);
        return std::stringbuf::xsputn(text, count);
    }
    int_type overflow(int_type c) override
    {
        std::lock_guard lock(mutex_);
        return std::stringbuf::overflow(c);
    }

private:
    std::recursive_mutex mutex_;  // xsputn may call overflow
};

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 500 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
}

class Watch : public ::testing::Test {
protected:
    Watch()
    {
        device.SetRecord(1, Bytes("08 03 01 04 00 00 00 00"));  // Ctrl+a
        device.SetRecord(2, Bytes("05 04 04 05 06"));           // "abc"
        device.SetRecord(3, Bytes("08 02 00 00 01 00 00 00"));  // MouseLeft
    }

    // Runs kelvoractl with `arguments` while `press` presses pedals once the watch reads them;
    // the device is then unplugged, which ends the watch.
    int Run(const std::vector<std::string>& arguments, const std::function<void()>& press)
    {
        std::ostream out(&outText), err(&errText);
        std::istringstream in;
        test::RecordingPauser pauses;
        CtlEnvironment environment{out, err, in, pauses,
                                   [this](const DeviceOptions&, std::string*) { return static_cast<DeviceLink*>(&device); }};
        int status = -1;
        std::thread ctl([&] { status = RunKelvoractl(arguments, environment); });
        EXPECT_TRUE(WaitFor([&] { return errText.Text().find("Ctrl+C ends") != std::string::npos; }));
        press();
        device.Detach();
        ctl.join();
        return status;
    }

    EmulatedDeviceLink device;
    SharedText outText, errText;
};

TEST_F(Watch, EachPedalGivesItsLinesUntilTheFootSwitchGoesAway)
{
    const int status = Run({"watch"}, [&] {
        device.PressPedal(1);
        device.ReleasePedal(1);
        device.PressPedal(2);
        device.ReleasePedal(2);
        device.PressPedal(3);
        device.ReleasePedal(3);
        EXPECT_TRUE(WaitFor([&] { return outText.Text().find("click") != std::string::npos; }));
    });
    EXPECT_EQ(outText.Text(),
              "left: Ctrl+a down\nleft: Ctrl+a up\nmiddle: typed \"abc\"\nright: MouseLeft click\n");
    EXPECT_EQ(status, kExitFailure);
    EXPECT_NE(errText.Text().find("kelvoractl: the foot switch went away\n"), std::string::npos) << errText.Text();
}

TEST_F(Watch, JsonGivesOneObjectPerEvent)
{
    Run({"watch", "--json"}, [&] {
        device.PressPedal(2);
        device.ReleasePedal(2);
        EXPECT_TRUE(WaitFor([&] { return !outText.Text().empty(); }));
    });
    EXPECT_EQ(outText.Text(), "{\"event\":\"typed\",\"pedal\":\"middle\",\"text\":\"abc\"}\n");
}

// The watch listens for as long as the user likes; it must not keep the foot switch from the
// programs that write it meanwhile.
TEST_F(Watch, ASetRunsWhileTheWatchListens)
{
    Run({"watch"}, [&] {
        std::ostringstream out, err;
        std::istringstream in;
        test::RecordingPauser pauses;
        CtlEnvironment environment{out, err, in, pauses,
                                   [this](const DeviceOptions&, std::string*) { return static_cast<DeviceLink*>(&device); }};
        EXPECT_EQ(RunKelvoractl({"set", "right", "ctrl+b"}, environment), kExitOk) << err.str();
        EXPECT_EQ(err.str(), "") << "set waited for the watch";
        EXPECT_EQ(device.Records()[2], Bytes("08 03 01 05 00 00 00 00"));
        // The watch read the pedals' actions before the set: it reads them again to name what
        // the right pedal sends now.
        device.PressPedal(3);
        device.ReleasePedal(3);
        EXPECT_TRUE(WaitFor([&] { return outText.Text().find(" up\n") != std::string::npos; }));
    });
    EXPECT_EQ(outText.Text(), "right: Ctrl+b down\nright: Ctrl+b up\n");
}

TEST(WatchWithoutFootSwitch, SaysSoAndFails)
{
    EmulatedDeviceLink device;
    device.Detach();
    std::ostringstream out, err;
    std::istringstream in;
    test::RecordingPauser pauses;
    CtlEnvironment environment{out, err, in, pauses,
                               [&](const DeviceOptions&, std::string*) { return static_cast<DeviceLink*>(&device); }};
    EXPECT_EQ(RunKelvoractl({"watch"}, environment), kExitFailure);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "kelvoractl: no foot switch found (Couldn't find device.)\n");
}

}  // namespace
}  // namespace kelvora
