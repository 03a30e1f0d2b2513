#pragma once
// kelvoractl run in the same process against the emulated foot switch, and the reports a
// command is expected to send.
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "cli/Kelvoractl.h"
#include "device/EmulatedFootSwitch.h"
#include "tests/support/ExpectedTexts.h"
#include "tests/support/Hex.h"
#include "tests/support/RecordingSeams.h"

namespace kelvora::test {

inline constexpr const char* kBegin = "01 80 08 01 00 00 00 00";
inline constexpr const char* kNoneRecord = "08 00 00 00 00 00 00 00";

inline std::string Request(int pedal) { return "01 82 08 0" + std::to_string(pedal) + " 00 00 00 00"; }
inline const std::vector<std::string> kReadAll = {Request(1), Request(2), Request(3)};

inline std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct CtlRun {
    int status;
    std::string out, err;
    std::vector<std::string> sent;
    std::vector<int> pauses;
};

class Kelvoractl : public ::testing::Test {
protected:
    Kelvoractl()
    {
        device.Attach();
        device.SetReadTimeout(std::chrono::milliseconds(20));
        device.SetRecord(1, Bytes("08 03 01 04 00 00 00 00"));  // Ctrl+a
        device.SetRecord(2, Bytes("08 02 00 00 01 00 00 00"));  // MouseLeft
        device.SetRecord(3, Bytes("05 04 04 05 06"));           // "abc"
    }

    // Runs kelvoractl with recorded pauses, or with `realPauses` when given.
    CtlRun Ctl(const std::vector<std::string>& arguments, const std::string& input = "",
               Pauser* realPauses = nullptr)
    {
        std::ostringstream out, err;
        std::istringstream in(input);
        test::RecordingPauser recorded;
        Pauser& pauses = realPauses != nullptr ? *realPauses : recorded;
        CtlEnvironment environment{out, err, in, pauses,
                                   [this](const DeviceOptions& options, std::string*) {
                                       lastOptions = options;
                                       device.ChooseFootSwitch(options.device);
                                       return static_cast<DeviceLink*>(&device);
                                   },
                                   inputIsTerminal, desktopPlaces};
        device.ClearWrittenReports();
        const int status = RunKelvoractl(arguments, environment);
        return {status, out.str(), err.str(), Payloads(device.WrittenReports()), recorded.Pauses()};
    }

    EmulatedDeviceLink device;
    DeviceOptions lastOptions;
    bool inputIsTerminal = true;  // as when typed at a terminal
    // No system keyboard setting unless a test writes one: the machine's own is not the test's.
    DesktopLayoutPlaces desktopPlaces{""};
};

}  // namespace kelvora::test
