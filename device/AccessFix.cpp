/*
 * Finds the installed udev rule and words the advice for a user who may not open the foot switch.
 * The search takes its file test as a parameter, so the same loop serves the real file system and
 * one a caller makes up. Its result, a path or an empty string, is the form AccessFixAdvice takes
 * to choose between its two texts.
 */
#include "device/AccessFix.h"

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

std::string FindInstalledUdevRule(const std::function<bool(const std::string& path)>& exists)
{
    for (const char* dir : kUdevRulesDirs) {
        std::string path = std::string(dir) + "/" + kUdevRuleFileName;
        // The first hit ends the search: a rule in /etc/udev/rules.d is reported even if
        // /usr/lib/udev/rules.d holds one too.
        if (exists(path)) return path;
    }
    return {};
}

std::string FindInstalledUdevRule()
{
    return FindInstalledUdevRule([](const std::string& path) {
        // With an error code passed, a failed lookup counts as no rule there instead of throwing.
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    });
}

std::string AccessFixAdvice(std::string_view installedRule)
{
    if (installedRule.empty()) {
        return std::string("To allow it, install the kelvora package, or copy the udev rule ") + kUdevRuleFileName +
               " (in the packaging folder of the sources) to " + kLocalUdevRulesDir +
               "/ and run:\n\n    sudo udevadm control --reload-rules\n\n"
               "Then unplug the foot switch and plug it in again.";
    }
    return "The udev rule " + std::string(installedRule) +
           " is installed. It gives the foot switch to the user logged in at this "
           "computer's screen. If the rule was installed after the foot switch was plugged "
           "in, unplug it and plug it in again (after a manual install, first run "
           "\"sudo udevadm control --reload-rules\"). For a user who is not logged in at "
           "the screen, use the group rule described in that file.";
}

}  // namespace kelvora
