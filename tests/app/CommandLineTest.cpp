// The command line: what each argument list asks for, and which are refused.
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace kelvora {
namespace {

using Action = CommandLineOptions::Action;

// One row of the table: an argument list and what parsing it must give. In a row whose action is
// Error the fields after the action are not compared, so their values there are filler. The last
// two fields have defaults, so rows that expect no device and no Qt options can end early.
struct ParseCase {
    const char* name;
    std::vector<std::string> arguments;
    Action action;
    bool emulate;
    // One path or none: the loop turns "" into an empty list and "s.txt" into a list of one, so a
    // row cannot expect two state files.
    std::string stateFile;
    std::string traceFile;
    std::string device = "";
    // Compared element by element, so order and spelling both count: "--style=Fusion" has to come
    // out as the two strings "-style" and "Fusion".
    std::vector<std::string> qtArguments = {};
};

// The values are positional. A row that expects Qt arguments must write the device out as ""
// first, or its list would land in the wrong field.
const ParseCase kParseCases[] = {
    {"nothing: the USB device", {}, Action::Run, false, "", ""},
    {"help", {"--help"}, Action::ShowHelp, false, "", ""},
    {"version", {"--version"}, Action::ShowVersion, false, "", ""},
    {"help wins over version", {"--version", "--help"}, Action::ShowHelp, false, "", ""},
    {"emulate", {"--emulate"}, Action::Run, true, "", ""},
    {"emulate with a state file", {"--emulate=/tmp/pedals.txt"}, Action::Run, true, "/tmp/pedals.txt", ""},
    {"trace with a separate value", {"--trace", "out.log"}, Action::Run, false, "", "out.log"},
    {"trace with an attached value", {"--trace=out.log"}, Action::Run, false, "", "out.log"},
    {"trace and emulate", {"--trace", "t.log", "--emulate=s.txt"}, Action::Run, true, "s.txt", "t.log"},
    {"a value with an equals sign", {"--emulate=a=b"}, Action::Run, true, "a=b", ""},
    {"trace missing its value", {"--trace"}, Action::Error, false, "", ""},
    {"trace followed by an option", {"--trace", "--emulate"}, Action::Error, false, "", ""},
    {"trace with an empty value", {"--trace="}, Action::Error, false, "", ""},
    {"emulate with an empty file", {"--emulate="}, Action::Error, false, "", ""},
    {"emulate twice", {"--emulate", "--emulate=x"}, Action::Error, false, "", ""},
    {"trace twice", {"--trace=a", "--trace=b"}, Action::Error, false, "", ""},
    {"unknown option", {"--verbose"}, Action::Error, false, "", ""},
    {"unknown after a good one", {"--emulate", "-x"}, Action::Error, false, "", ""},
    {"a stray word", {"pedals"}, Action::Error, false, "", ""},
    {"emulate as a prefix only", {"--emulated"}, Action::Error, false, "", ""},
    {"help with an unknown option", {"--help", "--bogus"}, Action::Error, false, "", ""},
    {"device by node", {"--device", "/dev/hidraw3"}, Action::Run, false, "", "", "/dev/hidraw3"},
    {"device by USB path, attached", {"--device=1-2.3", "--emulate"}, Action::Run, true, "", "", "1-2.3"},
    {"device missing its value", {"--device"}, Action::Error, false, "", ""},
    {"device twice", {"--device=a", "--device=b"}, Action::Error, false, "", ""},
    // Qt's own options go to Qt as "-name VALUE", whichever form Qt takes them in.
    {"Qt: style, separate", {"-style", "Fusion"}, Action::Run, false, "", "", "", {"-style", "Fusion"}},
    {"Qt: style, attached, two dashes", {"--style=Fusion"}, Action::Run, false, "", "", "", {"-style", "Fusion"}},
    {"Qt: a flag among ours", {"--emulate", "-reverse", "--trace", "t"}, Action::Run, true, "", "t", "", {"-reverse"}},
    {"Qt: order kept", {"-platform", "xcb", "-reverse", "-qwindowgeometry", "800x600+0+0"}, Action::Run, false,
     "", "", "", {"-platform", "xcb", "-reverse", "-qwindowgeometry", "800x600+0+0"}},
    {"Qt: a value that is an option name", {"-qwindowtitle", "-reverse"}, Action::Run, false, "", "", "",
     {"-qwindowtitle", "-reverse"}},
    {"Qt: attached-only option", {"-qmljsdebugger=port:4000"}, Action::Run, false, "", "", "", {"-qmljsdebugger=port:4000"}},
    {"Qt: style without its value", {"-style"}, Action::Error, false, "", ""},
    {"Qt: style followed by our option", {"-style", "--emulate"}, Action::Error, false, "", ""},
    {"Qt: platform with an attached value", {"-platform=xcb"}, Action::Error, false, "", ""},
    {"Qt: flag with a value", {"-reverse=yes"}, Action::Error, false, "", ""},
    {"Qt: attached-only option, separate", {"-qmljsdebugger", "port:4000"}, Action::Error, false, "", ""},
    {"Qt: a prefix of an option", {"-sty", "Fusion"}, Action::Error, false, "", ""},
    {"Qt: our option with one dash", {"-emulate"}, Action::Error, false, "", ""},
};

TEST(CommandLine, ParsesEveryCase)
{
    for (const ParseCase& c : kParseCases) {
        // Puts the row's name into each failure below, since all rows share the same checks.
        SCOPED_TRACE(c.name);
        const CommandLineOptions options = ParseCommandLine(c.arguments);
        EXPECT_EQ(options.action, c.action);
        // An error row must carry a message and is then done; what the other options hold after a
        // refusal is left open.
        if (c.action == Action::Error) {
            EXPECT_FALSE(options.error.empty());
            continue;
        }
        EXPECT_EQ(options.device.emulate, c.emulate);
        EXPECT_EQ(options.device.stateFiles,
                  c.stateFile.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.stateFile});
        EXPECT_EQ(options.device.traceFile, c.traceFile);
        EXPECT_EQ(options.device.device, c.device);
        EXPECT_EQ(options.qtArguments, c.qtArguments);
        // Holds for help and version as well as for a run: a message comes with a refusal alone.
        EXPECT_TRUE(options.error.empty());
    }
}

// The argument may stand anywhere in the message, so the wording can change without touching this
// test. One refusal is for an unknown option, the other for a known one that lacks its value.
TEST(CommandLine, ErrorsNameTheOffendingArgument)
{
    EXPECT_NE(ParseCommandLine({"--verbose"}).error.find("--verbose"), std::string::npos);
    EXPECT_NE(ParseCommandLine({"--trace"}).error.find("--trace"), std::string::npos);
}

TEST(CommandLine, UsageNamesEveryOption)
{
    const std::string usage = UsageText();
    for (const char* option : {"--emulate", "--emulate=FILE", "--trace FILE", "--device NODE", "--help", "--version"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
    // The text must end its own last line.
    EXPECT_EQ(usage.back(), '\n');
}

TEST(CommandLine, QtOptionValueFindsTheLastValueOfAnOption)
{
    // The first "-platform" is the window title's value, not an option. The second takes xcb, and
    // "--platform" is kept as "-platform" with wayland, which comes later and so wins.
    const std::vector<std::string> qt =
        ParseCommandLine({"-qwindowtitle", "-platform", "-platform", "xcb", "--platform", "wayland", "-reverse"}).qtArguments;
    EXPECT_EQ(QtOptionValue(qt, "-platform"), "wayland");
    EXPECT_EQ(QtOptionValue(qt, "-qwindowtitle"), "-platform");
    // Two different reasons for the same answer: -display was not given at all, while -reverse was
    // given but is a flag that takes no value.
    EXPECT_EQ(QtOptionValue(qt, "-display"), std::nullopt);
    EXPECT_EQ(QtOptionValue(qt, "-reverse"), std::nullopt);
}

TEST(CommandLine, UsageSaysQtsOptionsAreTaken)
{
    const std::string usage = UsageText();
    for (const char* option : {"Qt's standard options", "-style NAME", "-platform NAME", "-reverse"}) {
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    }
}

TEST(CommandLine, ApplicationNameIsTheFileNameWithoutFolderAndExtension)
{
    // Only the last extension goes, so "kelvora.v4.bin" keeps its ".v4". A leading dot starts a
    // name and not an extension, and an empty path falls back to "kelvora".
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/kelvora", "kelvora"},
        {"./build/bin/kelvora", "kelvora"},
        {"kelvora", "kelvora"},
        {"C:/tools/kelvora.exe", "kelvora"},
        {"/opt/k/kelvora.v4.bin", "kelvora.v4"},
        {"/opt/.hidden", ".hidden"},
        {"", "kelvora"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(ApplicationNameFromPath(path), name) << path;
}

TEST(CommandLine, NoDisplayIsOneClearLine)
{
    // Null stands for a value that is not set. With all three missing there is a message, compared
    // whole and without a newline at its end; below, each value given alone is enough to have
    // none.
    const auto missing = NoDisplayMessage(nullptr, nullptr, nullptr);
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, "kelvora: no display: set DISPLAY or run under xvfb-run");
    // Set but empty counts the same as not set.
    EXPECT_TRUE(NoDisplayMessage("", "", "").has_value());
    EXPECT_FALSE(NoDisplayMessage(":0", nullptr, nullptr).has_value());
    EXPECT_FALSE(NoDisplayMessage(nullptr, "wayland-0", nullptr).has_value());
    EXPECT_FALSE(NoDisplayMessage(nullptr, nullptr, "offscreen").has_value());
}

}  // namespace
}  // namespace kelvora
