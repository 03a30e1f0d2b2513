// Which layout this desktop types with: what the X server's _XKB_RULES_NAMES names, read without
// an X server, and the environment's XKB_DEFAULT_LAYOUT and XKB_DEFAULT_VARIANT as sway and
// weston take them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keys/DesktopLayout.h"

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

// Sets environment variables for its lifetime (unset for nullptr), and puts back what was there.
class Environment {
public:
    void Set(const char* name, const char* value)
    {
        const char* before = std::getenv(name);
        saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~Environment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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
        Environment environment;
        environment.Set("DISPLAY", nullptr);
        environment.Set("WAYLAND_DISPLAY", c.wayland);
        environment.Set("XKB_DEFAULT_LAYOUT", c.layout);
        environment.Set("XKB_DEFAULT_VARIANT", c.variant);
        const DesktopLayout found = FindDesktopLayout();
        EXPECT_EQ(found.name, c.found);
        EXPECT_EQ(found.source, "XKB_DEFAULT_LAYOUT");
    }
}

}  // namespace
}  // namespace kelvora
