#pragma once
// A pedal's action as words, the same on the command line and in configuration files:
//
//   none                      no action
//   string TEXT               types TEXT (1 to 38 characters the foot switch can type)
//   [MODIFIER...] [MOUSE] [PRESS] [KEY]
//       MODIFIER  alt, ctrl, shift, windows
//       MOUSE     mouse-left, mouse-right (also mouseleft, mouseright, as the panel shows them)
//       PRESS     single, long (a plain key only; long is what a key without it gets)
//       KEY       a key name as the panel shows it after a read-back ("a", "f5", "num 1",
//                 "page up", "num +"), in any case; the keys that type characters are named
//                 by what they type on the keyboard layout in use ("z", "ü" on de)
//
// Words are case-insensitive, and a word may join keywords to what follows with "+", so
// "ctrl+shift+a", "Ctrl+MouseLeft" and "ctrl+num +" read as the panel shows them. A "+" splits a
// word only after a keyword, so a key name keeps its own "+".
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/Configuration.h"

namespace kelvora {

struct ParsedAction {
    std::optional<PedalSetting> setting;
    std::string error;  // when there is no setting: what was wrong, naming the word
};

// Key names and strings are read for `layout`.
ParsedAction ParseActionWords(const std::vector<std::string>& words, const KeyboardLayout& layout);

// The canonical words of a setting (lower case, one keyword per word), which ParseActionWords
// reads back to the same record. Assumes the setting passes CheckSetting.
std::vector<std::string> ActionWordsOf(const PedalSetting& setting, const KeyboardLayout& layout);

// A pedal's decoded answer as the panel shows it: "Ctrl+a", "MouseLeft", "a (single press)",
// "string \"abc\"", "none".
std::string DescribeState(const PedalState& state);
// A stored record in the same words, naming also the keys that the panel's read-back leaves
// nameless ("application"); a record that no setting writes again byte for byte as its bytes
// ("record 08 05 00 04 00 00 00 00"). kelvoractl's show and diff speak these words.
std::string DescribeRecord(const std::vector<std::uint8_t>& record, const KeyboardLayout& layout);

// The first character of `text` that `layout` cannot type, quoted, and why: "a character the foot
// switch cannot type: \"@\", which the de layout types only with AltGr, ...". Empty when every
// character has a code.
std::string UntypeableText(std::string_view text, const KeyboardLayout& layout);

// A piece of input as messages quote it: in double quotes, with backslash escapes for quotes,
// backslashes, control characters and bytes that are not UTF-8 (as Printable), and cut to a
// line's worth (as Shortened, followed by CutMark's "... (cut: N bytes)").
std::string Quoted(std::string_view text);

}  // namespace kelvora
