#pragma once
// The panel's own handlers (panel/PanelLogic.h, panel/Reset.h) run on one pedal's controls as
// the page holds them: the controls go into an in-memory panel, the handler runs, and the
// controls it left come back with the status line's text.
#include "keys/KeyboardLayout.h"
#include "web/core/JsonValues.h"

namespace kelvora::web {

// `request`: {op, pedal, mode, setting, ...} as web/README.md describes; the answer
// {ok, setting, mode, status, ...} or {ok: false, message}.
Json PanelRule(const Json& request, const KeyboardLayout& layout);

}  // namespace kelvora::web
