/*
 * Decides from successive probe results when the warning about a refused device is due, and builds
 * its text.
 */
#include "panel/AccessNotice.h"

namespace kelvora {

bool AccessNotice::Observe(OpenFailure failure)
{
    const bool notAllowed = failure == OpenFailure::NotAllowed;
    // Three refusals in a row return false, true, false; any other result between two refusals
    // starts the pair again.
    const bool due = notAllowed && lastNotAllowed_ && !given_;
    lastNotAllowed_ = notAllowed;
    if (due) given_ = true;
    return due;
}

MessageRequest AccessProblemMessage(std::string_view devicePath, std::string_view installedRule)
{
    std::string text = "The foot switch is connected (" + std::string(devicePath) +
                       "), but this user is not allowed to open it, so the panel cannot read "
                       "or change its settings.\n\n";
    text += AccessFixAdvice(installedRule);
    return {std::move(text), kAccessProblemTitle, MessageIcon::Warning, MessageButtons::Ok};
}

}  // namespace kelvora
