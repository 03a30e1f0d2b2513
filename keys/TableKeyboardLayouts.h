#pragma once
// The layouts of a build without XKB data (the browser's): "us", the foot switch's own table, and
// the layout tables handed to it, which kelvora-layout-tables wrote from the desktop's XKB data.
// keys/TableKeyboardLayouts.cpp stands in for keys/XkbKeyboardLayouts.cpp there.
#include <string>
#include <string_view>

namespace kelvora {

// Reads a layout table's text (keys/LayoutTable.h) and keeps it: LoadKeyboardLayout finds the
// layout by its name from now on. False, with `error` naming the line, for text that is not one.
// A second table of the same name replaces the first for the layouts compiled after it
// (CompileKeyboardLayout; LoadKeyboardLayout keeps a layout it has loaded once).
bool RegisterLayoutTable(std::string_view text, std::string* error, std::string* name = nullptr);

}  // namespace kelvora
