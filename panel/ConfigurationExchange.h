#pragma once
// Import… and Export… on the panel's controls: a configuration file's text into the controls,
// and what OK would write out as a file's text. Reading and saving the file itself, and asking
// for its name, belong to the dialog.
#include <optional>
#include <string>
#include <string_view>

#include "keys/KeyboardLayout.h"
#include "panel/MessageBoxes.h"
#include "panel/PanelControls.h"

namespace kelvora {

// Fills each pedal's controls as reading the file's records back from the foot switch would, and
// says in the status line that only OK writes them. Nothing goes to the device. When `text` is
// not a configuration the foot switch can hold, returns the box that names the file and the
// place and kind of the problem, and leaves every control as it was. The file's strings and keys
// are encoded for the file's own layout and shown for `layout`, the panel's.
std::optional<MessageRequest> ImportConfiguration(PanelControls& panel, std::string_view text,
                                                  std::string_view fileName, const KeyboardLayout& layout);

// The file text of what OK would write, or, when a pedal's setting cannot be stored, the box that
// says why (every such pedal) and no text.
struct ExportedConfiguration {
    std::string text;
    std::optional<MessageRequest> refusal;
};
// The file names `layout`, which the panel's strings and key names are for.
ExportedConfiguration ExportConfiguration(const PanelControls& panel, const KeyboardLayout& layout);

// The boxes for a file that cannot be read or saved: the file's name and the reason.
MessageRequest ImportFailure(std::string_view fileName, std::string_view reason);
MessageRequest ExportFailure(std::string_view fileName, std::string_view reason);

// The status line once the file has been saved.
void ShowExported(PanelControls& panel, std::string_view fileName);

}  // namespace kelvora
