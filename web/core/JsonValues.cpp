/*
 * Turns pedal settings from the page's JSON into C++ values and back. Reading is strict about
 * types: PanelValuesOf runs PedalControlsOf on the elements of an array, so one bad field rejects
 * the whole panel and its message comes back through `error`. Writing uses the same field names
 * and the same pedal order, so what JsonOf makes can be read in again.
 */
#include "web/core/JsonValues.h"

namespace kelvora::web {

namespace {

// Reads a field of `into`'s type; a field that is missing or null keeps `into`.
template <typename T>
bool Read(const Json& object, const char* name, T& into, std::string* error)
{
    const auto found = object.find(name);
    if (found == object.end() || found->is_null()) return true;
    // Only bool and std::string work as T, since anything other than bool is checked as a string.
    // Numbers are not turned into booleans: {"alt": 1} is an error.
    const bool fits = std::is_same_v<T, bool> ? found->is_boolean() : found->is_string();
    if (!fits) {
        *error = std::string("the pedal setting's \"") + name + "\" has the wrong type";
        return false;
    }
    into = found->template get<T>();
    return true;
}

}  // namespace

std::optional<PedalControls> PedalControlsOf(const Json& value, std::string* error)
{
    if (!value.is_object()) {
        *error = "a pedal setting is not an object";
        return std::nullopt;
    }
    PedalControls controls;
    KeyMouseChoice& choice = controls.setting.keyMouse;
    // The && chain stops at the first field that does not fit, so `error` names that one: {"alt":
    // 1, "ctrl": "x"} reports only alt.
    const bool ok = Read(value, "alt", choice.alt, error) && Read(value, "ctrl", choice.ctrl, error) &&
                    Read(value, "shift", choice.shift, error) && Read(value, "windows", choice.windows, error) &&
                    Read(value, "mouseLeft", choice.mouseLeft, error) &&
                    Read(value, "mouseRight", choice.mouseRight, error) &&
                    Read(value, "singlePress", choice.singlePress, error) &&
                    Read(value, "longPress", choice.longPress, error) &&
                    Read(value, "virtualKey", choice.virtualKeyText, error) &&
                    Read(value, "keyText", controls.keyText, error) && Read(value, "text", controls.setting.text, error);
    if (!ok) return std::nullopt;
    // Runs after the chain because it takes the setting and the key text together.
    KeepRecordShown(controls.setting, controls.keyText);
    return controls;
}

std::optional<PanelValues> PanelValuesOf(const Json& value, std::string* error)
{
    // The size is settled before the loop because operator[] on a const Json array does not check
    // its index.
    if (!value.is_array() || value.size() != 3) {
        *error = "a configuration is not an array of three pedal settings";
        return std::nullopt;
    }
    PanelValues values;
    for (Pedal pedal : kPedals) {
        std::optional<PedalControls> controls = PedalControlsOf(value[IndexOf(pedal)], error);
        if (!controls) return std::nullopt;
        values[IndexOf(pedal)] = std::move(*controls);
    }
    return values;
}

// Takes only the setting of each pedal; keyText is dropped.
Configuration ConfigurationOf(const PanelValues& values)
{
    Configuration configuration;
    for (Pedal pedal : kPedals) configuration[IndexOf(pedal)] = values[IndexOf(pedal)].setting;
    return configuration;
}

Json JsonOf(const PedalControls& controls)
{
    const KeyMouseChoice& choice = controls.setting.keyMouse;
    return Json{{"alt", choice.alt},
                {"ctrl", choice.ctrl},
                {"shift", choice.shift},
                {"windows", choice.windows},
                {"mouseLeft", choice.mouseLeft},
                {"mouseRight", choice.mouseRight},
                {"singlePress", choice.singlePress},
                {"longPress", choice.longPress},
                {"virtualKey", choice.virtualKeyText},
                {"keyText", controls.keyText},
                {"text", controls.setting.text}};
}

Json JsonOf(const PanelValues& values)
{
    Json array = Json::array();
    for (const PedalControls& controls : values) array.push_back(JsonOf(controls));
    return array;
}

PedalControls ControlsOfState(const PedalState& state)
{
    return {SettingOfState(state), state.keyText};
}

std::optional<Pedal> PedalOf(const Json& value)
{
    // get<std::string>() throws on another type, and the core is built without exceptions, so the
    // type is checked first.
    if (!value.is_string()) return std::nullopt;
    return PedalOfWord(value.get<std::string>());
}

Json Message(std::string_view text, std::string_view caption, bool question)
{
    return Json{{"text", std::string(text)}, {"caption", std::string(caption)}, {"question", question}};
}

}  // namespace kelvora::web
