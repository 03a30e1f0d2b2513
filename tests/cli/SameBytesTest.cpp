// The panel's OK and kelvoractl's set and import send the same reports for the same settings:
// both go through one configuration value and one writer.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "cli/Kelvoractl.h"
#include "device/EmulatedFootSwitch.h"
#include "panel/Commit.h"
#include "protocol/ConfigurationFile.h"
#include "tests/support/FakePanel.h"
#include "tests/support/Hex.h"
#include "tests/support/RecordingSeams.h"

namespace kelvora {
namespace {

using test::FakePanel;

// One case, told twice: `words` and `onPanel` have to describe the same pedal action, or the
// comparison fails with nothing wrong in either route.
struct Setting {
    const char* what;
    std::vector<std::string> words;                   // kelvoractl's action words for LEFT
    std::function<void(FakePanel&)> onPanel;          // the same, ticked and typed on the panel
};

// Runs kelvoractl in this process against `device` and returns the payloads of the reports written
// during that run alone, since the record of written reports is cleared first. `input` stands in
// for standard input, which `import -` reads. A bad exit status is reported with the error text,
// but the reports are still returned.
std::vector<std::string> SentByCtl(EmulatedDeviceLink& device, const std::vector<std::string>& arguments,
                                   const std::string& input = "")
{
    std::ostringstream out, err;
    std::istringstream in(input);
    test::RecordingPauser pauses;
    CtlEnvironment environment{out, err, in, pauses,
                               [&](const DeviceOptions&, std::string*) { return static_cast<DeviceLink*>(&device); }};
    device.ClearWrittenReports();
    EXPECT_EQ(RunKelvoractl(arguments, environment), kExitOk) << err.str();
    return test::Payloads(device.WrittenReports());
}

// Only the writing part: kelvoractl reads the pedals before writing and after.
std::vector<std::string> WithoutReadRequests(std::vector<std::string> sent)
{
    // rfind with position 0 can match only at the start, so a report with 01 82 further along is
    // kept.
    std::erase_if(sent, [](const std::string& report) { return report.rfind("01 82", 0) == 0; });
    return sent;
}

TEST(SameBytes, PanelOkAndKelvoractlSendIdenticalReports)
{
    const Setting settings[] = {
        {"plain key, long press", {"a"}, [](FakePanel& p) { p.SetText(IDC_VK_L, "65"); }},
        {"plain key, single press", {"single", "f5"},
         [](FakePanel& p) {
             // The panel takes the virtual key code in decimal: 116 is F5, as 65 above is A.
             p.SetText(IDC_VK_L, "116");
             p.SetChecked(IDC_SINGLE_L, true);
         }},
        {"Ctrl+Shift+Windows+Alt with a key and MouseRight", {"ctrl", "shift", "windows", "alt", "mouse-right", "num /"},
         [](FakePanel& p) {
             for (ControlId box : {IDC_CTRL_L, IDC_SHIFT_L, IDC_WIN_L, IDC_ALT_L, IDC_MOUSERIGHT_L})
                 p.SetChecked(box, true);
             // 111 is the virtual key code of the numeric keypad's slash, written "num /" for
             // kelvoractl.
             p.SetText(IDC_VK_L, "111");
         }},
        {"a mouse button alone", {"mouse-left"}, [](FakePanel& p) { p.SetChecked(IDC_MOUSELEFT_L, true); }},
        {"a modifier alone", {"alt"}, [](FakePanel& p) { p.SetChecked(IDC_ALT_L, true); }},
        {"none", {"none"}, [](FakePanel&) {}},
        {"a string of 38", {"string", "The quick brown fox jumps over 13 dogs"},
         [](FakePanel& p) { p.SetText(IDC_STRING_L, "The quick brown fox jumps over 13 dogs"); }},
        {"punctuation", {"string", "a+b=\"c\"; {d}|e~`"},
         [](FakePanel& p) { p.SetText(IDC_STRING_L, "a+b=\"c\"; {d}|e~`"); }},
    };
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.what);
        EmulatedDeviceLink device;
        device.Attach();
        device.SetReadTimeout(std::chrono::milliseconds(20));
        for (int pedal = 1; pedal <= 3; ++pedal) device.SetRecord(pedal, test::Bytes("08 00 00 00 00 00 00 00"));

        FakePanel panel = FakePanel::Opened();
        s.onPanel(panel);
        test::ScriptedMessageBoxes messages;
        test::RecordingPauser pauses;
        PanelServices services{panel, device, messages, pauses};
        device.ClearWrittenReports();
        OnCommit(services);
        ReleasePanelDevice(device);
        // A failed ASSERT ends the whole test, so the remaining settings are not tried; the
        // EXPECTs below let the loop go on.
        ASSERT_EQ(messages.Texts(), std::vector<std::string>{"Setting successfully."});
        const std::vector<std::string> byPanel = test::Payloads(device.WrittenReports());

        // LEFT holds something else (a right click, which no setting here is), so that kelvoractl,
        // which writes only what changes the foot switch, writes.
        const auto holdOther = [&device] {
            device.SetRecord(1, test::Bytes("08 02 00 00 02 00 00 00"));
            for (int pedal = 2; pedal <= 3; ++pedal) device.SetRecord(pedal, test::Bytes("08 00 00 00 00 00 00 00"));
        };
        holdOther();
        // For the F5 case the full command becomes: set left -- single f5.
        std::vector<std::string> setArguments = {"set", "left", "--"};
        setArguments.insert(setArguments.end(), s.words.begin(), s.words.end());
        // Vectors compare element by element, so the number, order and bytes of the reports must
        // all agree. `byPanel` is not filtered: a read request sent by the panel's OK would fail
        // here.
        EXPECT_EQ(WithoutReadRequests(SentByCtl(device, setArguments)), byPanel);

        // The set above has just put the wanted setting on LEFT; without this reset, import would
        // find nothing to change and write nothing.
        holdOther();
        Configuration configuration;
        // Read back from the panel's controls, which must still hold the setting after OnCommit.
        // Only the first slot is filled; the others keep their default value.
        configuration[0] = ReadPedalSetting(panel, kPedalSlots[0]);
        EXPECT_EQ(WithoutReadRequests(SentByCtl(device, {"import", "-"}, FormatConfigurationFile(configuration, UsLayout()))), byPanel);
    }
}

}  // namespace
}  // namespace kelvora
