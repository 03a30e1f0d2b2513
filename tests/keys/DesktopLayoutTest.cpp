// Which layout this desktop types with: what the X server's _XKB_RULES_NAMES names, read without
// an X server, and the environment's XKB_DEFAULT_LAYOUT and XKB_DEFAULT_VARIANT as sway and
// weston take them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "keys/DesktopLayout.h"
#include "tests/support/ScopedEnvironment.h"

namespace kelvora {
namespace {

using namespace std::string_view_literals;

TEST(DesktopLayout, TheXServersRulesNamesGiveTheFirstLayoutWithItsVariant)
{
    struct Case {
        std::string_view property;
        std::optional<std::string> layout;
    };
    const Case cases[] = {
        {"evdev\0pc105\0de\0\0\0"sv, "de"},
        {"evdev\0pc105\0de,us\0nodeadkeys,\0grp:alt_shift_toggle\0"sv, "de(nodeadkeys)"},
        {"evdev\0pc105\0fr,de\0,nodeadkeys\0\0"sv, "fr"},
        {"evdev\0pc105\0us"sv, "us"},                          // cut off after the layout
        {"evdev\0pc105\0\0nodeadkeys\0\0"sv, std::nullopt},   // no layout
        {"evdev\0pc105\0../../tmp/x\0\0\0"sv, std::nullopt},  // not a layout's name
        {"evdev\0pc105"sv, std::nullopt},
        {""sv, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property));
        EXPECT_EQ(LayoutOfXkbRulesNames(c.property), c.layout);
    }
}

// With no X server to ask, the environment names the layout, on Wayland and off it alike.
TEST(DesktopLayout, TheEnvironmentsLayoutComesWithItsVariant)
{
    struct Case {
        const char* wayland;
        const char* layout;
        const char* variant;
        const char* found;
    };
    const Case cases[] = {
        {"wayland-1", "de", "nodeadkeys", "de(nodeadkeys)"},
        {nullptr, "de", "nodeadkeys", "de(nodeadkeys)"},
        {"wayland-1", "de,us", "nodeadkeys,", "de(nodeadkeys)"},
        {"wayland-1", "fr,de", ",nodeadkeys", "fr"},
        {"wayland-1", "de", nullptr, "de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + (c.variant ? c.variant : "(no variant)"));
        test::ScopedEnvironment environment;
        environment.Set("DISPLAY", nullptr);
        environment.Set("WAYLAND_DISPLAY", c.wayland);
        environment.Set("XKB_DEFAULT_LAYOUT", c.layout);
        environment.Set("XKB_DEFAULT_VARIANT", c.variant);
        const DesktopLayout found = FindDesktopLayout();
        EXPECT_EQ(found.name, c.found);
        EXPECT_EQ(found.source, "XKB_DEFAULT_LAYOUT");
    }
}

// The system's keyboard setting is a shell file: quotes, comments and blanks are read as the
// shell reads them, and a line the shell would not take as an assignment is said.
TEST(DesktopLayout, TheKeyboardSettingIsReadAsTheShellReadsIt)
{
    struct Case {
        std::string_view text;
        std::optional<std::string> layout;
        std::size_t oddLines;
    };
    const Case cases[] = {
        {"XKBMODEL=\"pc105\"\nXKBLAYOUT=\"de\"\nXKBVARIANT=\"nodeadkeys\"\n", "de(nodeadkeys)", 0},
        {"XKBLAYOUT='fr'   # French\n", "fr", 0},
        {"  XKBLAYOUT=fr,us\r\nXKBVARIANT=,intl\r\n", "fr", 0},
        {"# XKBLAYOUT=\"de\"\nXKBLAYOUT=\"\"\n", std::nullopt, 0},
        {"XKBLAYOUT=\"de # German\"\n", "de # German", 0},  // the caller says it is no layout
        {"XKBLAYOUT = de\nXKBVARIANT =nodeadkeys\n", std::nullopt, 2},
        {"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        std::vector<std::string> oddLines;
        EXPECT_EQ(LayoutOfKeyboardSetting(c.text, &oddLines), c.layout);
        EXPECT_EQ(oddLines.size(), c.oddLines);
    }
}

}  // namespace
}  // namespace kelvora
