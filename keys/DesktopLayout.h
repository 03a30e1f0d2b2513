#pragma once
// Which keyboard layout this computer types with, as the layout the pedals are set for when the
// user names none: on Wayland the environment's XKB_DEFAULT_LAYOUT and XKB_DEFAULT_VARIANT (which
// compositors such as sway and weston take theirs from); the X server's (its _XKB_RULES_NAMES);
// the environment's; the system's keyboard setting (/etc/default/keyboard); last "us".
#include <optional>
#include <string>
#include <string_view>

namespace kelvora {

struct DesktopLayout {
    std::string name;    // "de", "de(nodeadkeys)"
    std::string source;  // where it was found: "the X server", "XKB_DEFAULT_LAYOUT", ...
};

DesktopLayout FindDesktopLayout();

// The layout an X server's _XKB_RULES_NAMES property names: rules, model, layout, variant and
// options, each ended by a NUL; of lists ("de,us") the first. Nothing when it names none.
std::optional<std::string> LayoutOfXkbRulesNames(std::string_view value);

}  // namespace kelvora
