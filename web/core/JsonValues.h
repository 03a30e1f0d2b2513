#pragma once
// The values that cross between the page's JavaScript and the core, as JSON (web/README.md
// describes each shape).
#include <array>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "protocol/Configuration.h"

namespace kelvora::web {

using Json = nlohmann::json;

// A pedal's controls as the page holds them: the setting and the key field's text.
struct PedalControls {
    PedalSetting setting;
    std::string keyText;
};
using PanelValues = std::array<PedalControls, kPedalCount>;

// Reads a pedal setting; fields that are missing keep their defaults. Nothing, with `error`,
// for a value that is not an object or a field of the wrong type.
std::optional<PedalControls> PedalControlsOf(const Json& value, std::string* error);
// Reads [left, middle, right].
std::optional<PanelValues> PanelValuesOf(const Json& value, std::string* error);
Configuration ConfigurationOf(const PanelValues& values);

Json JsonOf(const PedalControls& controls);
Json JsonOf(const PanelValues& values);
// A decoded answer as the controls it puts into the panel.
PedalControls ControlsOfState(const PedalState& state);

std::optional<Pedal> PedalOf(const Json& value);

// An object's field when it has the type of `fallback`, else `fallback` (the core is built
// without exceptions: nothing here may throw).
template <typename T>
T Field(const Json& object, const char* name, T fallback)
{
    if (!object.is_object()) return fallback;
    const auto found = object.find(name);
    if (found == object.end()) return fallback;
    if constexpr (std::is_same_v<T, bool>) {
        if (found->is_boolean()) return found->template get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (found->is_string()) return found->template get<std::string>();
    } else if constexpr (std::is_arithmetic_v<T>) {
        if (found->is_number()) return found->template get<T>();
    } else {
        return *found;
    }
    return fallback;
}
// {"text", "caption", "question"}: one of the panel's message boxes.
Json Message(std::string_view text, std::string_view caption = {}, bool question = false);

}  // namespace kelvora::web
