// The layouts of a build without libxkbcommon and the system's XKB data (the browser's): only
// the foot switch's own table, "us". Any other name is refused with a message that says so.
#include "keys/KeyboardLayout.h"
#include "keys/LayoutBackend.h"

namespace kelvora {

LoadedLayout CompileKeyboardLayout(const LayoutName& name)
{
    return {nullptr, "the keyboard layout \"" + name.Text() + "\" is not available here: this build knows only the " +
                         std::string(kUsLayout) + " layout"};
}

std::vector<LayoutEntry> KnownLayouts() { return {{LayoutName{std::string(kUsLayout), {}}, "English (US)"}}; }

}  // namespace kelvora
