#pragma once
// The page's own texts, for what only a browser meets: no WebHID, a string pasted past the string
// field's limit, a configuration file made for another keyboard layout, and the foot switch in use
// unplugged while another one stays. The page shows them as the core gives them (kelvora_info,
// and the answers of kelvora_panel and kelvora_import).
#include <string>
#include <string_view>

#include "panel/PanelLogic.h"

namespace kelvora::web {

// OK and Return without navigator.hid (Firefox, Safari, or a page served over plain http from
// another computer): why they cannot reach the foot switch, and what to open instead.
inline constexpr std::string_view kNoWebHidText =
    "This browser cannot reach USB devices from a page (it has no WebHID), so OK and Return cannot "
    "reach the foot switch. Open the page in a browser of the Chromium family, version 89 or later "
    "(Chrome, Edge, Opera): the one file kelvora.html from disk, or the site served over HTTPS or "
    "from localhost. You can still prepare, export and import configuration files here.";

// The foot switch in use was unplugged, and the page took another one that is plugged in.
inline constexpr std::string_view kOtherDeviceText =
    "The foot switch in use was unplugged. The page now uses another foot switch that is plugged in "
    "(Foot switch in use, above); press Return to see what it holds.";

// A string longer than the string field holds was cut to the limit.
inline std::string StringCutText()
{
    const std::string limit = std::to_string(kStringLimit);
    return "The string was cut to " + limit + " letters: a pedal types at most " + limit + ".";
}

// An imported file whose layout is not the page's: the pedals show what its bytes type on the
// page's layout; the offer switches the page to the file's.
inline std::string OtherLayoutText(std::string_view fileName, std::string_view fileLayout, std::string_view pageLayout)
{
    return std::string(fileName) + " was made for the keyboard layout \"" + std::string(fileLayout) +
           "\": the pedals show what its keys type on \"" + std::string(pageLayout) + "\", this page's layout.";
}

inline std::string OtherLayoutOffer(std::string_view fileLayout)
{
    return "Use the layout \"" + std::string(fileLayout) + "\"";
}

}  // namespace kelvora::web
