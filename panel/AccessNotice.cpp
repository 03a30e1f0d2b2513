#include "panel/AccessNotice.h"

#include <filesystem>
#include <system_error>

namespace kelvora {

namespace {

// udev's rule folders, in the order in which a file in one hides the same name in the next.
constexpr const char* kUdevRulesDirs[] = {
    kLocalUdevRulesDir,
    "/run/udev/rules.d",
    "/usr/local/lib/udev/rules.d",
    "/usr/lib/udev/rules.d",
    "/lib/udev/rules.d",
};

}  // namespace

bool AccessNotice::Observe(OpenFailure failure)
{
    const bool notAllowed = failure == OpenFailure::NotAllowed;
    const bool due = notAllowed && lastNotAllowed_ && !given_;
    lastNotAllowed_ = notAllowed;
    if (due) given_ = true;
    return due;
}

std::string FindInstalledUdevRule(const std::function<bool(const std::string& path)>& exists)
{
    for (const char* dir : kUdevRulesDirs) {
        std::string path = std::string(dir) + "/" + kUdevRuleFileName;
        if (exists(path)) return path;
    }
    return {};
}

std::string FindInstalledUdevRule()
{
    return FindInstalledUdevRule([](const std::string& path) {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    });
}

MessageRequest AccessProblemMessage(std::string_view devicePath, std::string_view installedRule)
{
    std::string text = "The foot switch is connected (" + std::string(devicePath) +
                       "), but this user is not allowed to open it, so the panel cannot read "
                       "or change its settings.\n\n";
    if (installedRule.empty()) {
        text += "To allow it, install the kelvora package, or copy the udev rule ";
        text += kUdevRuleFileName;
        text += " (in the packaging folder of the sources) to ";
        text += kLocalUdevRulesDir;
        text += "/ and run:\n\n    sudo udevadm control --reload-rules\n\n"
                "Then unplug the foot switch and plug it in again.";
    } else {
        text += "The udev rule " + std::string(installedRule) +
                " is installed. It gives the foot switch to the user logged in at this "
                "computer's screen. If the rule was installed after the foot switch was plugged "
                "in, unplug it and plug it in again (after a manual install, first run "
                "\"sudo udevadm control --reload-rules\"). For a user who is not logged in at "
                "the screen, use the group rule described in that file.";
    }
    return {std::move(text), kAccessProblemTitle, MessageIcon::Warning, MessageButtons::Ok};
}

}  // namespace kelvora
