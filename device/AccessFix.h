#pragma once
// What a user can do when the foot switch is attached but they may not open it. Shared by the
// panel's notice and the command line.
#include <functional>
#include <string>
#include <string_view>

namespace kelvora {

inline constexpr const char* kUdevRuleFileName = "70-kelvora.rules";
// Where an administrator puts a rule by hand.
inline constexpr const char* kLocalUdevRulesDir = "/etc/udev/rules.d";

// The first of the places udev reads rules from that holds our rule, or empty when none does.
// `exists` tells whether a file is there.
std::string FindInstalledUdevRule(const std::function<bool(const std::string& path)>& exists);
// The same on this machine's file system.
std::string FindInstalledUdevRule();

// The advice, which depends on whether the rule is installed (`installedRule` its path) or not
// (empty). Several sentences; may hold line breaks.
std::string AccessFixAdvice(std::string_view installedRule);

}  // namespace kelvora
