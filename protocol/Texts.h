#pragma once
// The texts that the commit and the read-back show.
#include <array>
#include <cstdint>
#include <string_view>

#include "protocol/Pedal.h"

namespace kelvora {

inline constexpr std::string_view kWriteFailureText = "Write USB Device Failure.";
inline constexpr std::string_view kOpenFailureText = "Open USB Device Failure.";
inline constexpr std::string_view kDeviceMissingRetryText = "Couldn't find device.\nPlease try again.";
inline constexpr std::string_view kSettingFailedRetryText = "Setting failed.\nPlease try again.";
inline constexpr std::string_view kSettingDoneText = "Setting successfully.";
inline constexpr std::string_view kNothingWrittenText = "Nothing was written to the foot switch.";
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

inline constexpr std::array<PedalTexts, kPedalCount> kPedalTexts = {{
    {"The Length Of String Had Move Than 38.", "Read Fail."},
    {"The Length Of String Had Move Than 38", "Read Fail"},
    {"The Length Of String Had Move Than 38.", "Read Fail"},
}};

constexpr const PedalTexts& TextsOf(Pedal pedal) { return kPedalTexts[IndexOf(pedal)]; }

// The read failure text without the full stop, whatever the pedal.
inline constexpr std::string_view kReadFailPlainText = "Read Fail";

// The failure text for the n-th report of a pedal's answer (1 = the first). The third report of
// a string whose length byte is 17..24 or 33..40 is reported without the full stop on every pedal.
constexpr std::string_view ReadFailText(Pedal pedal, int reportNumber, std::uint8_t recordLength)
{
    const bool plainThird = reportNumber == 3 && ((recordLength >= 17 && recordLength <= 24) ||
                                                  (recordLength >= 33 && recordLength <= 40));
    return plainThird ? kReadFailPlainText : TextsOf(pedal).readFail;
}

}  // namespace kelvora
