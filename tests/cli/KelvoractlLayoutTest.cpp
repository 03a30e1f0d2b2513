// kelvoractl and keyboard layouts: a string or key name is stored as the layout given with
// --layout (or the desktop's) types it, shown back in that layout's words, and a configuration
// file carries its layout so that it gives the same bytes wherever it is imported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <optional>

#include "KelvoractlFixture.h"
#include "keys/KeyCodeTable.h"
#include "protocol/ActionWords.h"
#include "tests/support/Hex.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/device/TempDir.h"

namespace kelvora::test {
namespace {

struct LayoutCase {
    std::vector<std::string> arguments;
    const char* left;  // the record LEFT holds afterwards
    const char* out = "changed\n";
};

TEST_F(Kelvoractl, StringsAndKeyNamesAreStoredAsTheLayoutTypesThem)
{
    const LayoutCase cases[] = {
        // The German Z and Y keys are the US Y and Z; ä and ö sit where ' and ; do.
        {{"--layout", "de", "set", "left", "string", "yzäö"}, "06 04 1D 1C 34 33"},
        {{"--layout", "de", "set", "left", "string", "Hallo Welt!"}, "0D 04 8B 04 0F 0F 12 2C 9A 08 0F 17 9E"},
        // French digits need Shift.
        {{"--layout", "fr", "set", "left", "string", "a2é"}, "05 04 14 9F 1F"},
        {{"--layout", "de(nodeadkeys)", "set", "left", "string", "^"}, "03 04 35"},
        {{"--layout", "us", "set", "left", "string", "yz;'"}, "06 04 1C 1D 33 34"},
        {{"--layout", "de", "set", "left", "ctrl", "z"}, "08 03 01 1C 00 00 00 00"},
        {{"--layout", "de", "set", "left", "ctrl+ü"}, "08 03 01 2F 00 00 00 00"},
        {{"--layout", "fr", "set", "left", "single", "a"}, "08 81 00 14 00 00 00 00"},
        // Names that do not depend on the layout stay.
        {{"--layout", "de", "set", "left", "ctrl", "f5"}, "08 03 01 3E 00 00 00 00"},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        device.SetRecord(1, Bytes("08 00 00 00 00 00 00 00"));
        const CtlRun run = Ctl(c.arguments);
        EXPECT_EQ(run.status, kExitOk) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(Hex(device.Records()[0]), c.left);
    }
}

struct ShowCase {
    const char* layout;
    const char* record;
    const char* shown;
};

TEST_F(Kelvoractl, ShowDecodesForTheLayout)
{
    const ShowCase cases[] = {
        {"de", "06 04 1D 1C 34 33", "left: string \"yzäö\"\n"},
        {"us", "06 04 1D 1C 34 33", "left: string \"zy';\"\n"},
        {"fr", "05 04 14 9F 1F", "left: string \"a2é\"\n"},
        {"de", "08 03 01 1C 00 00 00 00", "left: Ctrl+z\n"},
        {"de", "08 01 00 2F 00 00 00 00", "left: ü (long press)\n"},
        // A code that types no character on the layout (Enter) is not left out: no words say
        // what the record is, so its bytes do.
        {"de", "05 04 04 28 05", "left: record 05 04 04 28 05\n"},
    };
    for (const ShowCase& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.record);
        device.SetRecord(1, Bytes(c.record));
        const CtlRun run = Ctl({"--layout", c.layout, "show", "left"});
        EXPECT_EQ(run.status, kExitOk) << run.err;
        EXPECT_EQ(run.out, c.shown);
    }
}

// A string as long as the foot switch holds, two bytes a character: shown whole, as `diff` and
// `diff --json` show it.
TEST_F(Kelvoractl, ShowQuotesTheLongestStringWholeInEveryScript)
{
    std::string record = "28 04";
    std::string word;
    for (int i = 0; i < 38; ++i) {
        record += " 04";
        word += "ф";
    }
    device.SetRecord(1, Bytes(record));
    const CtlRun run = Ctl({"--layout", "ru", "show", "left"});
    EXPECT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(run.out, "left: string \"" + word + "\"\n");
}

// Every key the foot switch's keyboard sends, as `show` names it on a layout, given back to `set`
// with that layout: the same record again, as a plain key, a single-press key and with Ctrl.
TEST_F(Kelvoractl, WhatShowNamesSetWritesBackByteForByte)
{
    struct Form {
        std::uint8_t type, modifiers;
        const char* prefix;  // what show puts before the key name
        const char* suffix;  // and after it
        const char* word;    // the word set takes for it
    };
    const Form forms[] = {
        {0x01, 0x00, "", " (long press)", "long"},
        {0x81, 0x00, "", " (single press)", "single"},
        {0x03, 0x01, "Ctrl+", "", "ctrl"},
    };
    for (const char* layout : {"us", "de", "fr", "gb", "jp", "br"}) {
        for (unsigned usage = 0x04; usage <= kLastStorableUsage; ++usage) {
            for (const Form& form : forms) {
                const std::vector<std::uint8_t> record = {0x08, form.type, form.modifiers, static_cast<std::uint8_t>(usage),
                                                          0x00, 0x00, 0x00, 0x00};
                SCOPED_TRACE(testing::Message() << layout << " " << Hex(record));
                device.SetRecord(1, record);
                const std::string shown = Ctl({"--layout", layout, "show", "left"}).out;
                const std::string head = std::string("left: ") + form.prefix;
                const std::string tail = std::string(form.suffix) + "\n";
                ASSERT_TRUE(shown.starts_with(head) && shown.ends_with(tail) && shown.size() > head.size() + tail.size())
                    << shown;
                const std::string name = shown.substr(head.size(), shown.size() - head.size() - tail.size());
                device.SetRecord(1, Bytes("08 00 00 00 00 00 00 00"));
                const CtlRun set = Ctl({"--layout", layout, "set", "left", form.word, name});
                EXPECT_EQ(set.status, kExitOk) << set.err;
                EXPECT_EQ(device.Records()[0], record) << name;
            }
        }
    }
}

struct RefusedCase {
    std::vector<std::string> arguments;
    const char* errorPart;
};

TEST_F(Kelvoractl, WhatTheLayoutCannotTypeIsRefusedBeforeAnyReport)
{
    const RefusedCase cases[] = {
        {{"--layout", "de", "set", "left", "string", "a@b"}, "\"@\", which the de layout types only with AltGr"},
        {{"--layout", "fr", "set", "left", "string", "ê"}, "\"ê\", which the fr layout has on no key, alone or with Shift"},
        {{"--layout", "ru", "set", "left", "ctrl", "c"}, "unknown key name \"c\""},
        {{"--layout", "dee", "show"}, "unknown keyboard layout \"dee\""},
        {{"--layout", "de(nodeadkey)", "show"}, "nearest: de(nodeadkeys)"},
        {{"--layout", "../../../etc/x", "show"}, "is not a keyboard layout's name"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        const CtlRun run = Ctl(c.arguments);
        EXPECT_EQ(run.status, kExitUsage);
        EXPECT_NE(run.err.find(c.errorPart), std::string::npos) << run.err;
        EXPECT_TRUE(run.sent.empty());
    }
}

TEST_F(Kelvoractl, AFileGivesTheSameBytesWhateverTheLayoutItIsImportedWith)
{
    device.SetRecord(1, Bytes("06 04 1D 1C 34 33"));  // "yzäö" on de
    device.SetRecord(2, Bytes("08 03 01 1C 00 00 00 00"));  // Ctrl+z on de
    const CtlRun exported = Ctl({"--layout", "de", "export"});
    ASSERT_EQ(exported.status, kExitOk) << exported.err;
    EXPECT_NE(exported.out.find("\"layout\": \"de\""), std::string::npos) << exported.out;
    EXPECT_NE(exported.out.find("[\"string\", \"yzäö\"]"), std::string::npos) << exported.out;
    EXPECT_NE(exported.out.find("[\"ctrl\", \"z\"]"), std::string::npos) << exported.out;
    const auto held = device.Records();

    device.SetRecord(1, Bytes("08 00 00 00 00 00 00 00"));
    device.SetRecord(2, Bytes("08 00 00 00 00 00 00 00"));
    inputIsTerminal = false;
    for (const char* layout : {"fr", "us", "de"}) {
        SCOPED_TRACE(layout);
        const CtlRun imported = Ctl({"--layout", layout, "import"}, exported.out);
        ASSERT_EQ(imported.status, kExitOk) << imported.err;
        EXPECT_EQ(device.Records(), held);
        // diff compares bytes: nothing to change, on any layout.
        const CtlRun diff = Ctl({"--layout", layout, "diff"}, exported.out);
        EXPECT_EQ(diff.status, kExitOk) << diff.out << diff.err;
    }
    // A file without a layout is for us, as every file written before layouts.
    const std::string old = "{\"format\": \"kelvora-configuration\", \"version\": 1, \"pedals\": {\"left\": "
                            "{\"action\": [\"string\", \"yz\"]}, \"middle\": {\"action\": [\"ctrl\", \"z\"]}, "
                            "\"right\": {\"action\": [\"none\"]}}}";
    ASSERT_EQ(Ctl({"--layout", "de", "import"}, old).status, kExitOk);
    EXPECT_EQ(Hex(device.Records()[0]), "04 04 1C 1D");
    EXPECT_EQ(Hex(device.Records()[1]), "08 03 01 1D 00 00 00 00");
}

// Without --layout the desktop's is used; with no display, XKB_DEFAULT_LAYOUT names it. One
// that cannot be used is said, and us is used.
TEST_F(Kelvoractl, WithoutLayoutTheEnvironmentsIsUsed)
{
    struct Case {
        const char* layout;
        const char* variant;
        const char* left;
        const char* err;
    };
    const Case cases[] = {
        {"de", "", "04 04 1D 1C", ""},
        {"de,us", "nodeadkeys,", "04 04 1D 1C", ""},
        {"xx", "", "04 04 1C 1D",
         "kelvoractl: the keyboard layout \"xx\" of XKB_DEFAULT_LAYOUT cannot be used (unknown keyboard layout"},
    };
    const char* display = std::getenv("DISPLAY");
    const std::optional<std::string> savedDisplay = display ? std::optional<std::string>(display) : std::nullopt;
    ::unsetenv("DISPLAY");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        ::setenv("XKB_DEFAULT_LAYOUT", c.layout, 1);
        ::setenv("XKB_DEFAULT_VARIANT", c.variant, 1);
        device.SetRecord(1, Bytes("08 00 00 00 00 00 00 00"));
        const CtlRun run = Ctl({"set", "left", "string", "yz"});
        EXPECT_EQ(run.status, kExitOk) << run.err;
        EXPECT_EQ(Hex(device.Records()[0]), c.left);
        EXPECT_EQ(run.err.substr(0, std::string(c.err).size()), c.err);
    }
    ::unsetenv("XKB_DEFAULT_LAYOUT");
    ::unsetenv("XKB_DEFAULT_VARIANT");
    if (savedDisplay) ::setenv("DISPLAY", savedDisplay->c_str(), 1);
}

// `layout` names the layout in use and the place it came from, in the order the places are
// asked; a place naming what cannot be used is said on standard error, with its value, and the
// next place is asked.
TEST_F(Kelvoractl, LayoutSaysWhichLayoutAndWhereItWasFound)
{
    test::TempDir dir;
    const std::string keyboardFile = dir.File("keyboard");
    struct Case {
        const char* option;        // --layout, or null
        const char* environment;   // XKB_DEFAULT_LAYOUT, or null
        const char* keyboardText;  // the system's keyboard setting, or null for no file
        std::string out;
        std::vector<std::string> warnings;  // each a line of standard error, in order
    };
    const std::string fromFile = "; from " + keyboardFile + "\n";
    const std::string fileHas = "kelvoractl: the keyboard layout ";
    const Case cases[] = {
        {"fr", "de", "XKBLAYOUT=de\n", "fr: French; from --layout\n", {}},
        {nullptr, "de", "XKBLAYOUT=fr\n", "de: German; from XKB_DEFAULT_LAYOUT\n", {}},
        {nullptr, nullptr, "# KEYBOARD CONFIGURATION FILE\nXKBMODEL=\"pc105\"\nXKBLAYOUT=\"fr\"  # French\nXKBVARIANT=''\n",
         "fr: French" + fromFile, {}},
        {nullptr, nullptr, "XKBLAYOUT=de,us\nXKBVARIANT=nodeadkeys,\n", "de(nodeadkeys): German (no dead keys)" + fromFile, {}},
        {nullptr, nullptr, nullptr, "us: English (US); from the default\n", {}},
        // What cannot be used is said, and the next place asked.
        {nullptr, "xx", "XKBLAYOUT=fr\n", "fr: French" + fromFile,
         {fileHas + "\"xx\" of XKB_DEFAULT_LAYOUT cannot be used (unknown keyboard layout \"xx\""}},
        {nullptr, "pc", nullptr, "us: English (US); from the default\n",
         {fileHas + "\"pc\" of XKB_DEFAULT_LAYOUT cannot be used (unknown keyboard layout \"pc\""}},
        {nullptr, nullptr, "XKBLAYOUT=\"de # German\"\n", "us: English (US); from the default\n",
         {fileHas + "\"de # German\" of " + keyboardFile + " cannot be used"}},
        {nullptr, nullptr, "XKBLAYOUT = de\n", "us: English (US); from the default\n",
         {"kelvoractl: " + keyboardFile + ": line 1 \"XKBLAYOUT = de\" is no NAME=VALUE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.environment ? c.environment : "-") + " " + (c.keyboardText ? c.keyboardText : "-"));
        test::ScopedEnvironment environment;
        environment.Set("DISPLAY", nullptr);
        environment.Set("WAYLAND_DISPLAY", nullptr);
        environment.Set("XKB_DEFAULT_LAYOUT", c.environment);
        environment.Set("XKB_DEFAULT_VARIANT", nullptr);
        std::filesystem::remove(keyboardFile);
        if (c.keyboardText) test::WriteWholeFile(keyboardFile, c.keyboardText);
        desktopPlaces.systemKeyboardFile = keyboardFile;
        std::vector<std::string> arguments = {"layout"};
        if (c.option) arguments.insert(arguments.begin(), {"--layout", c.option});
        const CtlRun run = Ctl(arguments);
        EXPECT_EQ(run.status, kExitOk) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(run.sent.empty());
        std::istringstream lines(run.err);
        std::vector<std::string> errLines;
        for (std::string line; std::getline(lines, line);) errLines.push_back(line);
        ASSERT_EQ(errLines.size(), c.warnings.size()) << run.err;
        for (std::size_t i = 0; i < errLines.size(); ++i) {
            EXPECT_TRUE(errLines[i].starts_with(c.warnings[i])) << errLines[i];
            EXPECT_TRUE(errLines[i].ends_with("skipped; give --layout")) << errLines[i];
        }
    }
}

// A string whose codes the layout in use names no character for may be right for another layout:
// export's refusal says where the layout came from and points to --layout; one no layout could
// name gets no such hint.
TEST_F(Kelvoractl, ExportsRefusalOfAStringPointsToTheLayoutOption)
{
    struct Case {
        const char* record;  // LEFT's
        bool hint;
    };
    const Case cases[] = {
        {"03 04 35", true},         // "`" on us; on de the key is a dead key
        {"05 04 04 00 06", false},  // a code without a character on any layout
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        device.SetRecord(1, Bytes(c.record));
        const CtlRun run = Ctl({"--layout", "de", "export"});
        EXPECT_EQ(run.status, kExitFailure);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("left: holds record " + std::string(c.record)), std::string::npos) << run.err;
        const bool hinted =
            run.err.find("set for another keyboard layout than de (from --layout), give that one with --layout") !=
            std::string::npos;
        EXPECT_EQ(hinted, c.hint) << run.err;
    }
}

TEST_F(Kelvoractl, KeysListsEveryKeyNameSetTakes)
{
    device.Detach();
    const CtlRun keys = Ctl({"keys"});
    ASSERT_EQ(keys.status, kExitOk) << keys.err;
    EXPECT_TRUE(keys.sent.empty());
    std::vector<std::string> names;
    std::istringstream lines(keys.out);
    for (std::string name; std::getline(lines, name);) names.push_back(name);
    EXPECT_EQ(names.size(), UsLayout().KeyNames().size() + 4);  // left, up, right, down alone
    for (const char* expected : {"a", "f5", "esc", "page up", "num +", "num left", "left", "down"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    for (const std::string& name : names) {
        EXPECT_TRUE(ParseActionWords({name}, UsLayout()).setting.has_value()) << name;
        EXPECT_TRUE(ParseActionWords({"ctrl", name}, UsLayout()).setting.has_value()) << name;
    }
}

TEST_F(Kelvoractl, KeysListsTheLayoutsNames)
{
    device.Detach();
    const CtlRun keys = Ctl({"--layout", "de", "keys"});
    ASSERT_EQ(keys.status, kExitOk) << keys.err;
    for (const char* name : {"\nz\n", "\ny\n", "\nü\n", "\nß\n", "\nf5\n", "\npage up\n"})
        EXPECT_NE(keys.out.find(name), std::string::npos) << name;
}

}  // namespace
}  // namespace kelvora::test
