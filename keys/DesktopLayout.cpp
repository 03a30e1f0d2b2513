/*
 * Finds the layout to use by asking several places in turn and taking the first whose name
 * LoadKeyboardLayout accepts. The readers of the X property, the environment and the keyboard file
 * reduce what they find to one name through FirstLayout, without judging it. FindDesktopLayout
 * does the judging, so a name that fails to load leaves a message in passedOver and the search
 * goes on. If no place gives a usable name, the result is the US layout.
 */
#include "keys/DesktopLayout.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "keys/KeyboardLayout.h"

namespace kelvora {

namespace {

// The first of a comma-separated list of layouts ("de,us" -> "de"), with the first variant; as
// written, whether it names a layout or not.
std::optional<std::string> FirstLayout(std::string_view layouts, std::string_view variants)
{
    // Without a comma find gives npos, and substr then takes the whole text. Only first entries
    // are paired: "de,us" with ",intl" has an empty first variant and so gives plain "de".
    const std::string layout(layouts.substr(0, layouts.find(',')));
    const std::string variant(variants.substr(0, variants.find(',')));
    if (layout.empty()) return std::nullopt;
    return variant.empty() ? layout : layout + "(" + variant + ")";
}

// The X server's _XKB_RULES_NAMES property, as it holds it.
std::optional<std::string> XServerRulesNames()
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return std::nullopt;
    // xcb_connect returns a connection object even when it fails, so the error has to be asked for
    // separately, and the object still has to be released with xcb_disconnect.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                             xcb_disconnect);
    if (xcb_connection_has_error(connection.get())) return std::nullopt;
    constexpr std::string_view kProperty = "_XKB_RULES_NAMES";
    // The 1 asks for the atom only if it exists, so the server does not create the name just
    // because it was looked up. Replies are allocated with malloc, hence free as the deleter.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection.get(),
                              xcb_intern_atom(connection.get(), 1, kProperty.size(), kProperty.data()), nullptr),
        std::free);
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    if (!atom || atom->atom == XCB_NONE || setup == nullptr) return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    // The length counts 4-byte units, so 1024 reads at most 4096 bytes. A root window without the
    // property gives an empty value, which RulesNamesLayout turns into no layout.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(connection.get(),
                               xcb_get_property(connection.get(), 0, root, atom->atom, XCB_ATOM_STRING, 0, 1024),
                               nullptr),
        std::free);
    if (!property) return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(property.get()));
    // The value holds NULs between its fields, so the copy goes by length, not up to the first
    // NUL; it is made before the reply is freed.
    return std::string(bytes, static_cast<std::size_t>(xcb_get_property_value_length(property.get())));
}

// The layout field of _XKB_RULES_NAMES with its variant, as written.
std::optional<std::string> RulesNamesLayout(std::string_view value)
{
    std::vector<std::string_view> fields;
    // The last field may lack its NUL: end is then the text's size, and start moves past it to end
    // the loop. "evdev\0pc105\0de,us\0nodeadkeys," gives four fields, of which "de,us" and
    // "nodeadkeys," become "de(nodeadkeys)".
    for (std::size_t start = 0; start <= value.size() && fields.size() < 4;) {
        const std::size_t end = std::min(value.find('\0', start), value.size());
        fields.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    if (fields.size() < 3) return std::nullopt;
    return FirstLayout(fields[2], fields.size() > 3 ? fields[3] : std::string_view());
}

std::optional<std::string> EnvironmentLayout()
{
    const char* layout = std::getenv("XKB_DEFAULT_LAYOUT");
    const char* variant = std::getenv("XKB_DEFAULT_VARIANT");
    if (layout == nullptr) return std::nullopt;
    return FirstLayout(layout, variant ? variant : "");
}

// A shell assignment's value as the shell reads it: quotes taken off; an unquoted blank ends it,
// and what follows (a comment) is not part of it.
std::string ShellValue(std::string_view text)
{
    std::string value;
    char quote = 0;
    for (char c : text) {
        if (quote != 0) {
            // Only the same kind of quote closes, so blanks and the other kind are kept inside.
            // The text "de" # German gives de, but "de # German" in one pair of quotes stays
            // whole.
            if (c == quote) {
                quote = 0;
            } else {
                value += c;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == ' ' || c == '\t') {
            break;
        } else {
            value += c;
        }
    }
    return value;
}

std::string_view WithoutBlanksAround(std::string_view text)
{
    // The \r is for files with CRLF line ends, where it would otherwise end up in the value.
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The longest part of a line a message quotes.
constexpr std::size_t kQuotedLineLength = 80;

}  // namespace

std::optional<std::string> LayoutOfXkbRulesNames(std::string_view value)
{
    // Here a name that does not parse is dropped without a word. FindDesktopLayout calls
    // RulesNamesLayout directly instead, so that it can report such a name.
    std::optional<std::string> layout = RulesNamesLayout(value);
    if (!layout || !ParseLayoutName(*layout)) return std::nullopt;
    return layout;
}

std::optional<std::string> LayoutOfKeyboardSetting(std::string_view text, std::vector<std::string>* oddLines)
{
    struct Setting {
        std::string_view name;
        std::string value;
    };
    Setting settings[] = {{"XKBLAYOUT", {}}, {"XKBVARIANT", {}}};
    for (std::size_t start = 0, number = 1; start < text.size(); ++number) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = WithoutBlanksAround(text.substr(start, end - start));
        start = end + 1;
        for (Setting& setting : settings) {
            if (!line.starts_with(setting.name)) continue;
            const std::string_view rest = line.substr(setting.name.size());
            if (rest.starts_with('=')) {
                // A later assignment replaces an earlier one, as in a shell. The value keeps its
                // blanks until ShellValue has seen the quotes.
                setting.value = ShellValue(rest.substr(1));
            } else if (oddLines != nullptr && WithoutBlanksAround(rest).starts_with('=')) {
                oddLines->push_back("line " + std::to_string(number) + " \"" +
                                    std::string(line.substr(0, kQuotedLineLength)) +
                                    "\" is no NAME=VALUE (no blank may stand around the =)");
            }
        }
    }
    return FirstLayout(settings[0].value, settings[1].value);
}

DesktopLayout FindDesktopLayout(const DesktopLayoutPlaces& places)
{
    DesktopLayout found;
    // Takes the layout a place names if it loads; otherwise says so and leaves the place.
    const auto usable = [&](const std::optional<std::string>& name, std::string_view source) {
        // A place that names nothing is no fault and leaves no message; only a name that fails to
        // load does.
        if (!name) return false;
        const LoadedLayout loaded = LoadKeyboardLayout(*name);
        if (!loaded.layout) {
            found.passedOver.push_back("the keyboard layout \"" + name->substr(0, kQuotedLineLength) + "\" of " +
                                       std::string(source) + " cannot be used (" + loaded.error + ")");
            return false;
        }
        found.name = *name;
        found.source = source;
        return true;
    };
    const auto systemLayout = [&]() -> std::optional<std::string> {
        std::ifstream file(places.systemKeyboardFile);
        if (!file) return std::nullopt;
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::vector<std::string> oddLines;
        // This runs while the argument of usable is evaluated, so messages about odd lines come
        // before the one about a layout that fails to load.
        std::optional<std::string> layout = LayoutOfKeyboardSetting(text, &oddLines);
        for (const std::string& odd : oddLines) found.passedOver.push_back(places.systemKeyboardFile + ": " + odd);
        return layout;
    };
    const auto xServerLayout = []() -> std::optional<std::string> {
        const std::optional<std::string> property = XServerRulesNames();
        return property ? RulesNamesLayout(*property) : std::nullopt;
    };
    // A Wayland compositor that takes its layout from the environment (sway, weston) tells its
    // clients the same; its X server (Xwayland), if any, is asked next.
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool onWayland = wayland != nullptr && *wayland != '\0';
    // The environment is asked either here or after the X server, depending on onWayland, so a bad
    // name in it is reported once at most.
    if (onWayland && usable(EnvironmentLayout(), kEnvironmentSource)) return found;
    if (usable(xServerLayout(), kXServerSource)) return found;
    if (!onWayland && usable(EnvironmentLayout(), kEnvironmentSource)) return found;
    if (usable(systemLayout(), places.systemKeyboardFile)) return found;
    found.name = kUsLayout;
    found.source = kDefaultSource;
    return found;
}

}  // namespace kelvora
