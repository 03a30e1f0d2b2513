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

// The page's controls after the layout changed from `before` to `now`: each captured key's field
// renamed as the panel renames it (RenameKeysForLayout).
PanelValues RenameKeys(const PanelValues& values, const KeyboardLayout& before, const KeyboardLayout& now);

}  // namespace kelvora::web
