#pragma once
// The panel's own texts that are not messages (protocol/Texts.h holds those): its caption, the
// Return button's tip and the help box. No Qt, so that the browser page shows the same.
#include <cstddef>
#include <string>

#include "kelvora/Version.h"

namespace kelvora {

inline constexpr const char* kPanelCaption = "Kelvora V" KELVORA_VERSION_SHORT;
inline constexpr const char* kReturnToolTip = "return to the lastest setting.";
inline constexpr const char* kHelpCaption = "HELP";

// The help box's instructions: one line each, joined by "\n". Lines 9 and 16 end with a blank.
inline constexpr const char* kHelpInstructionLines[] = {
    "Setting Instruction",
    "",
    "The footswitch can be set as the following options:",
    "",
    "(1)Input one key in the Keyboard column to set a single key press.",
    "(2)Input one key in the Keyboard column and check the below keys to set a key combination.",
    "(3)Check MouseLeft or MouseRight to set a mouse click.",
    "(4)Check Single Press or Long Press to define the key press pattern.",
    "(5)Check String and input a string of letters in the column to set a string. ",
    "",
    "",
    "Notes:",
    "",
    "1. Please click OK after you finish setting.",
    "2. Click the Reset button to reset one pedal and ResetAll to reset all setting.",
    "3. Click Return to the latest setting, it works fine even if you have connected the "
    "footswitch to other computers. ",
};

// The help box's list of shortcuts, joined by "\r\n"; the last entry ends with a blank.
inline constexpr const char* kHelpShortcutEntries[] = {
    "CTRL+A (Select all)",
    "F3 key (Find files and folders)",
    "ALT+ENTER (Show the selected item's properties)",
    "ALT+F4 (Close the window or quit the program)",
    "ALT+ENTER (Show the selected object's properties)",
    "ALT+SPACEBAR (Open the window's shortcut menu)",
    "CTRL+F4 (Close the current document)",
    "ALT+TAB (Move between open windows)",
    "ALT+ESC (Step through the windows in the order they were opened)",
    "F6 key (Move between the parts of a window)",
    "F4 key (Open the address bar's list)",
    "SHIFT+F10 (Open the selected item's shortcut menu)",
    "ALT+SPACEBAR (Open the window's System menu)",
    "CTRL+ESC (Open the Start menu)",
    "ALT+underlined letter in a menu name (Open that menu)",
    "underlined letter in a command name on an open menu (Run that command)",
    "F10 key (Move to the program's menu bar)",
    "RIGHT ARROW (Open the next menu on the right or a submenu)",
    "LEFT ARROW (Open the next menu on the left or close a submenu)",
    "F5 key (Refresh the window)",
    "BACKSPACE (Go up one folder)",
    "ESC (Cancel the current task)",
    "SHIFT while a CD-ROM is inserted (Keep the disc from playing by itself) ",
};

// The lines joined as the help box shows them.
template <std::size_t N>
std::string JoinedLines(const char* const (&lines)[N], const char* separator)
{
    std::string text;
    for (std::size_t index = 0; index < N; ++index) {
        if (index > 0) text += separator;
        text += lines[index];
    }
    return text;
}

inline std::string HelpInstructions() { return JoinedLines(kHelpInstructionLines, "\n"); }
inline std::string HelpShortcuts() { return JoinedLines(kHelpShortcutEntries, "\r\n"); }

}  // namespace kelvora
