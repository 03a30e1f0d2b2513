#pragma once
// The configuration file: a whole configuration as JSON.
//
//   {
//     "format": "kelvora-configuration",
//     "version": 1,
//     "layout": "de",
//     "pedals": {
//       "left":   {"action": ["ctrl", "a"]},
//       "middle": {"action": ["mouse-left"]},
//       "right":  {"action": ["string", "abc"]}
//     }
//   }
//
// "layout" names the keyboard layout the pedals type on (keys/KeyboardLayout.h): strings and
// key names are read for it, so one file gives the same bytes on every machine. A file without
// it is for "us". All three pedals are present; a pedal without an action holds ["none"]. "action" holds the
// action words of ActionWords.h. Reading is strict: an unknown or repeated field, a missing one,
// another format or version, or an action that the foot switch cannot store is an error that
// names the file, the line and column, and what was expected.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/Configuration.h"

namespace kelvora {

inline constexpr std::string_view kConfigurationFormat = "kelvora-configuration";
inline constexpr int kConfigurationVersion = 1;
// A configuration file is a few hundred bytes; anything far larger is not one.
inline constexpr std::size_t kMaxConfigurationFileBytes = 1 << 20;

struct ParsedConfiguration {
    std::optional<Configuration> configuration;
    std::shared_ptr<const KeyboardLayout> layout;  // the file's, with the configuration
    std::string error;  // "FILE:LINE:COLUMN: what was wrong" when there is no configuration
};

// "FILE:LINE:COLUMN" of the byte at `offset` of a file's text, as errors name a place (columns
// count characters, not bytes).
std::string PlaceInFile(std::string_view fileName, std::string_view text, std::size_t offset);

// `fileName` only names the file in errors.
ParsedConfiguration ParseConfigurationFile(std::string_view text, std::string_view fileName);

// True when the words the file gives `setting` read back to the record it writes; a setting
// that fails CheckSetting has no record and so no words either.
bool FileCanHold(const PedalSetting& setting, const KeyboardLayout& layout);

// Why a pedal's setting cannot be exported, in the panel's words ("The left pedal's setting
// (Ctrl+x) has no words in a configuration file."), or empty when it can. `keyName` is the key
// field's text, which names the setting.
std::string ExportRefusalText(Pedal pedal, const PedalSetting& setting, const KeyboardLayout& layout,
                              std::string_view keyName);

// The file's text for a configuration typed on `layout`, ending with a line break. Assumes every
// setting passes FileCanHold.
std::string FormatConfigurationFile(const Configuration& configuration, const KeyboardLayout& layout);

}  // namespace kelvora
