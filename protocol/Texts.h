#pragma once
// The texts that the commit and the read-back show.
#include <array>
#include <string_view>

#include "panel/PedalSlot.h"

namespace kelvora {

inline constexpr std::string_view kWriteFailureText = "Write USB Device Failure.";
inline constexpr std::string_view kOpenFailureText = "Open USB Device Failure.";
inline constexpr std::string_view kDeviceMissingRetryText = "Couldn't find device.\nPlease try again.";
inline constexpr std::string_view kSettingFailedRetryText = "Setting failed.\nPlease try again.";
inline constexpr std::string_view kSettingDoneText = "Setting successfully.";
inline constexpr std::string_view kSettingDoneCaption = "Information";
inline constexpr std::string_view kReadBackDoneStatus =
    "Find device. You Can Click \"KeyBoard+Mouse\" Or \"String\" To Select Function.";
inline constexpr std::string_view kOpeningStatus =
    "You Can Click \"KeyBoard+Mouse\" Or \"String\" To Select Function.";

// Texts that differ by pedal only in a final full stop.
struct PedalTexts {
    std::string_view stringTooLong;
    std::string_view readFail;
};

inline constexpr std::array<PedalTexts, 3> kPedalTexts = {{
    {"The Length Of String Had Move Than 38.", "Read Fail."},
    {"The Length Of String Had Move Than 38", "Read Fail"},
    {"The Length Of String Had Move Than 38.", "Read Fail"},
}};

constexpr const PedalTexts& TextsOf(const PedalSlot& slot)
{
    return kPedalTexts[static_cast<int>(slot.pedal)];
}

// The read failure text without the full stop, whatever the pedal.
inline constexpr std::string_view kReadFailPlainText = "Read Fail";

}  // namespace kelvora
