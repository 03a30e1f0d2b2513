#pragma once
// Which keyboard layout this computer types with, as the layout the pedals are set for when the
// user names none: on Wayland the environment's XKB_DEFAULT_LAYOUT and XKB_DEFAULT_VARIANT (which
// compositors such as sway and weston take theirs from); the X server's (its _XKB_RULES_NAMES);
// the environment's; the system's keyboard setting (/etc/default/keyboard); last "us".
//
// A place that names a layout this system cannot load ("xx", "de # German") is passed over for
// the next, and said: the caller shows what was passed over rather than typing with another
// layout in silence.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora {

inline constexpr std::string_view kXServerSource = "the X server's _XKB_RULES_NAMES";
inline constexpr std::string_view kEnvironmentSource = "XKB_DEFAULT_LAYOUT";
inline constexpr std::string_view kDefaultSource = "the default";

struct DesktopLayout {
    std::string name;    // "de", "de(nodeadkeys)"; one LoadKeyboardLayout takes
    std::string source;  // where it was found: kXServerSource, kEnvironmentSource, the file, ...
    // What a place named that could not be used, one message each, in the order asked:
    // "the keyboard layout "xx" of XKB_DEFAULT_LAYOUT cannot be used (unknown keyboard layout ...)".
    std::vector<std::string> passedOver;
};

// Where the system's keyboard setting is read from (tests give a file of their own).
struct DesktopLayoutPlaces {
    std::string systemKeyboardFile = "/etc/default/keyboard";
};

DesktopLayout FindDesktopLayout(const DesktopLayoutPlaces& places = {});

// The layout an X server's _XKB_RULES_NAMES property names: rules, model, layout, variant and
// options, each ended by a NUL; of lists ("de,us") the first. Nothing when it names none.
std::optional<std::string> LayoutOfXkbRulesNames(std::string_view value);

// What the keyboard setting's text (as /etc/default/keyboard: XKBLAYOUT="de" # German) names,
// as "de" or "de(nodeadkeys)"; nothing when it names no layout. `oddLines` gets a message for
// each XKBLAYOUT or XKBVARIANT line that is no plain NAME=VALUE.
std::optional<std::string> LayoutOfKeyboardSetting(std::string_view text, std::vector<std::string>* oddLines);

}  // namespace kelvora
