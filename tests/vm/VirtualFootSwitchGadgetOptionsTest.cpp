// kelvora-virtual-footswitch's USB gadget and pedal options, and the pedal commands it reads.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/virtual-footswitch/Options.h"
#include "tools/virtual-footswitch/VirtualFootSwitch.h"

namespace kelvora::vfs {
namespace {

// Each row is checked against all four settings, so it also pins the options its arguments leave
// out: --no-out-endpoint must not turn on noMouse, for example.
TEST(VirtualFootSwitchGadgetOptions, AcceptedCommandLines)
{
    struct Case {
        std::vector<std::string> arguments;
        std::string udc;
        bool noOutEndpoint;
        bool noMouse;
        std::string pedals;
    };
    // A value may follow as the next argument or after an equals sign. In the third row --no-mouse
    // comes before the --gadget it depends on, so that dependency can only be judged once all
    // arguments are read.
    const Case cases[] = {
        {{"--gadget", "dummy_udc.0"}, "dummy_udc.0", false, false, ""},
        {{"--gadget=dummy_udc.1", "--no-out-endpoint"}, "dummy_udc.1", true, false, ""},
        {{"--no-mouse", "--gadget", "dummy_udc.0"}, "dummy_udc.0", false, true, ""},
        {{"--pedals", "-"}, "", false, false, "-"},
        {{"--pedals=/tmp/pedals.fifo"}, "", false, false, "/tmp/pedals.fifo"},
        {{"--gadget", "dummy_udc.0", "--pedals", "commands"}, "dummy_udc.0", false, false, "commands"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const Options options = ParseOptions(c.arguments);
        // A row refused by mistake prints the parser's own reason.
        EXPECT_EQ(options.action, Options::Action::Run) << options.error;
        EXPECT_EQ(options.settings.gadgetUdc, c.udc);
        EXPECT_EQ(options.settings.noOutEndpoint, c.noOutEndpoint);
        EXPECT_EQ(options.settings.noMouse, c.noMouse);
        EXPECT_EQ(options.settings.pedalCommands, c.pedals);
    }
}

TEST(VirtualFootSwitchGadgetOptions, RefusedCommandLinesSayWhy)
{
    struct Case {
        std::vector<std::string> arguments;
        // Searched for anywhere in the error, so a row can give just the words that tell its
        // refusal from the others.
        std::string errorPart;
    };
    // "--pedals --silent" must fail because the next option is not taken as the file, although a
    // lone "-" is accepted as one in the test above.
    const Case cases[] = {
        {{"--gadget"}, "--gadget needs the name of a USB device controller"},
        {{"--gadget="}, "--gadget needs the name"},
        {{"--gadget", "../udc"}, "--gadget needs the name"},
        {{"--gadget", ".."}, "--gadget needs the name"},
        {{"--gadget", "a", "--gadget", "b"}, "--gadget given more than once"},
        {{"--no-out-endpoint"}, "--no-out-endpoint is an option of --gadget"},
        {{"--no-mouse"}, "--no-mouse is an option of --gadget"},
        {{"--pedals"}, "--pedals needs a file"},
        {{"--pedals="}, "--pedals needs a file"},
        {{"--pedals", "--silent"}, "--pedals needs a file"},
        {{"--pedals", "a", "--pedals", "b"}, "--pedals given more than once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const Options options = ParseOptions(c.arguments);
        EXPECT_EQ(options.action, Options::Action::Error);
        EXPECT_NE(options.error.find(c.errorPart), std::string::npos) << options.error;
    }
}

// The verb comes first, in lower case, and exactly two words are allowed; left, middle and right
// become pedals 1, 2 and 3.
TEST(VirtualFootSwitchPedalCommands, ALineIsAVerbAndAPedal)
{
    using Kind = PedalCommand::Kind;
    const std::pair<std::string, PedalCommand> accepted[] = {
        {"press left", {Kind::Press, 1}},
        {"release middle", {Kind::Release, 2}},
        {"tap right", {Kind::Tap, 3}},
        {"  tap   left  ", {Kind::Tap, 1}},
    };
    for (const auto& [line, command] : accepted) {
        SCOPED_TRACE(line);
        std::string error;
        // Wrapping the expected command in an optional compares presence, kind and pedal in one
        // step.
        EXPECT_EQ(ParsePedalCommand(line, &error), std::optional<PedalCommand>(command)) << error;
    }
    // Each literal becomes a std::string here, which the + in the expected message needs.
    for (const std::string line : {"", "tap", "tap centre", "push left", "tap left now", "TAP LEFT", "left tap"}) {
        SCOPED_TRACE(line);
        std::string error;
        EXPECT_EQ(ParsePedalCommand(line, &error), std::nullopt);
        // The whole message is compared, with the refused line quoted unchanged: "push left" must
        // appear in it as typed.
        EXPECT_EQ(error, "not a pedal command: \"" + line + "\" (press, release or tap, then left, middle or right)");
    }
}

}  // namespace
}  // namespace kelvora::vfs
