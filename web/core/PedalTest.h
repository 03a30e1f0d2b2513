#pragma once
// "Test pedals…" in the browser: what the pedals type into the page's test field (key and mouse
// events, the only way a page sees them) named as the desktop names what they send, after the
// pedal whose stored action sends it (protocol/PedalEvents.h).
#include "keys/KeyboardLayout.h"
#include "web/core/JsonValues.h"

namespace kelvora::web {

// `request`: {op: "start", configuration} | {op: "key", type: "down" | "up", code, timeMs} |
// {op: "mouse", type, button, timeMs} | {op: "tick", timeMs} | {op: "flush"}; the answer
// {ok, events: [{pedal, event, words, line, together}], deadline} or {ok: false, message}.
Json PedalTestStep(const Json& request, const KeyboardLayout& layout);

}  // namespace kelvora::web
