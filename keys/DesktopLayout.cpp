#include "keys/DesktopLayout.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "keys/KeyboardLayout.h"

namespace kelvora {

namespace {

// The first of a comma-separated list of layouts ("de,us" -> "de"), with the first variant.
std::optional<std::string> FirstLayout(std::string_view layouts, std::string_view variants)
{
    const std::string layout(layouts.substr(0, layouts.find(',')));
    const std::string variant(variants.substr(0, variants.find(',')));
    if (layout.empty()) return std::nullopt;
    const std::string text = variant.empty() ? layout : layout + "(" + variant + ")";
    if (!ParseLayoutName(text)) return std::nullopt;
    return text;
}

// The layout the X server's keyboard was set with: its root window's _XKB_RULES_NAMES.
std::optional<std::string> XServerLayout()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return std::nullopt;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                             xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) return std::nullopt;
    constexpr std::string_view kProperty = "_XKB_RULES_NAMES";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection.get(),
                              xcb_intern_atom(connection.get(), 1, kProperty.size(), kProperty.data()), nullptr),
        std::free);
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    if (!atom || atom->atom == XCB_NONE || setup == nullptr) return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(connection.get(),
                               xcb_get_property(connection.get(), 0, root, atom->atom, XCB_ATOM_STRING, 0, 1024),
                               nullptr),
        std::free);
    if (!property) return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(property.get()));
    return LayoutOfXkbRulesNames(
        std::string_view(bytes, static_cast<std::size_t>(xcb_get_property_value_length(property.get()))));
}

std::optional<std::string> EnvironmentLayout()
{
    const char* layout = std::getenv("XKB_DEFAULT_LAYOUT");
    const char* variant = std::getenv("XKB_DEFAULT_VARIANT");
    if (layout == nullptr) return std::nullopt;
    return FirstLayout(layout, variant ? variant : "");
}

// /etc/default/keyboard, as Debian's keyboard-configuration writes it: XKBLAYOUT="de".
std::optional<std::string> SystemLayout(const char* path)
{
    std::ifstream file(path);
    std::string line, layout, variant;
    const auto valueOf = [](std::string_view text) {
        std::string value(text.substr(text.find('=') + 1));
        std::erase(value, '"');
        return value;
    };
    while (std::getline(file, line)) {
        if (line.starts_with("XKBLAYOUT=")) layout = valueOf(line);
        if (line.starts_with("XKBVARIANT=")) variant = valueOf(line);
    }
    return FirstLayout(layout, variant);
}

}  // namespace

std::optional<std::string> LayoutOfXkbRulesNames(std::string_view value)
{
    std::vector<std::string_view> fields;
    for (std::size_t start = 0; start <= value.size() && fields.size() < 4;) {
        const std::size_t end = std::min(value.find('\0', start), value.size());
        fields.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() < 3) return std::nullopt;
    return FirstLayout(fields[2], fields.size() > 3 ? fields[3] : std::string_view());
}

DesktopLayout FindDesktopLayout()
{
    // A Wayland compositor that takes its layout from the environment (sway, weston) tells its
    // clients the same; its X server (Xwayland), if any, is asked next.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool onWayland = wayland != nullptr && *wayland != '\0';
    if (onWayland) {
        if (auto layout = EnvironmentLayout()) return {*layout, "XKB_DEFAULT_LAYOUT"};
    }
    if (auto layout = XServerLayout()) return {*layout, "the X server"};
    if (auto layout = EnvironmentLayout()) return {*layout, "XKB_DEFAULT_LAYOUT"};
    if (auto layout = SystemLayout("/etc/default/keyboard")) return {*layout, "/etc/default/keyboard"};
    return {std::string(kUsLayout), "the default"};
}

}  // namespace kelvora
