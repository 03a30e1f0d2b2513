/*
 * Turns the results of a commit and of a read-back into the texts the user sees. While the pedals
 * are being written, each failure passes through WriteFailureText; afterwards EndOfCommit sums up
 * the result and the presence check, and EndText words that end. WrittenPedalsText and
 * UnreadPedalsText build their lists through the shared PedalList. Nothing here keeps state, and
 * an empty optional means there is nothing to show.
 */
#include "protocol/CommitMessages.h"

#include <functional>

#include "protocol/Texts.h"

namespace kelvora {

std::optional<std::string> WriteFailureText(Pedal pedal, const PedalFailure& failure, const PedalSetting& setting,
                                            const KeyboardLayout& layout, std::string_view keyName)
{
    switch (failure.kind) {
    case PedalFailure::Kind::NoDevice:
        if (setting.IsString()) return std::string(kOpenFailureText);
        return std::nullopt;
    case PedalFailure::Kind::WriteFailed: return std::string(kWriteFailureText);
    case PedalFailure::Kind::Refused:
        return RefusalText(failure.refusal, pedal, setting, layout, keyName) + "\n" + std::string(kNothingWrittenText);
    // A write has no text for this kind; ReadFailureText words it for the read-back.
    case PedalFailure::Kind::ReadFailed: return std::nullopt;
    }
    return std::nullopt;
}

CommitEnd EndOfCommit(const WriteResult& result, bool deviceThere)
{
    // Absence outranks the other ends: with the device gone, even a commit with a refused pedal
    // ends as DeviceMissing and so asks to try again.
    if (!deviceThere) return CommitEnd::DeviceMissing;
    if (!result.AllWrittenOrRefused()) return CommitEnd::Failed;
    // A refused pedal has had its own message, and nothing was written; writing again cannot
    // change that.
    if (result.AnyRefused()) return CommitEnd::Refused;
    return CommitEnd::Done;
}

std::string_view EndText(CommitEnd end)
{
    switch (end) {
    case CommitEnd::Done: return kSettingDoneText;
    case CommitEnd::Refused: return {};
    case CommitEnd::DeviceMissing: return kDeviceMissingRetryText;
    case CommitEnd::Failed: return kSettingFailedRetryText;
    }
    return {};
}

std::optional<std::string> ReadFailureText(Pedal pedal, const PedalReading& reading)
{
    if (!reading.failure || reading.failure->kind != PedalFailure::Kind::ReadFailed) return std::nullopt;
    return std::string(ReadFailText(pedal, reading.failure->reportNumber, reading.failure->recordLength));
}

namespace {

constexpr std::string_view kWrittenWord = "Written: ";
constexpr std::string_view kNotWrittenWord = "Not written: ";

// "left, middle": the pedals for which `chosen` holds, in their order.
std::string PedalList(const std::function<bool(Pedal)>& chosen)
{
    std::string list;
    for (Pedal pedal : kPedals) {
        if (!chosen(pedal)) continue;
        list += (list.empty() ? "" : ", ") + std::string(PedalWord(pedal));
    }
    return list;
}

}  // namespace

std::optional<std::string> WrittenPedalsText(const WriteResult& result)
{
    if (result.AllWritten() || result.AnyRefused()) return std::nullopt;
    const auto written = [&](Pedal pedal) { return !result.failures[IndexOf(pedal)].has_value(); };
    const std::string yes = PedalList(written);
    const std::string no = PedalList([&](Pedal pedal) { return !written(pedal); });
    return (yes.empty() ? "" : std::string(kWrittenWord) + yes + ". ") + std::string(kNotWrittenWord) + no + ".";
}

bool IsWrittenPedalsText(std::string_view text)
{
    return text.starts_with(kWrittenWord) || text.starts_with(kNotWrittenWord);
}

std::optional<std::string> UnreadPedalsText(const ConfigurationReading& reading)
{
    // Any kind of failure lists the pedal here, a missing device included, although
    // ReadFailureText stays silent about that one.
    const std::string unread =
        PedalList([&](Pedal pedal) { return reading.pedals[IndexOf(pedal)].failure.has_value(); });
    if (unread.empty()) return std::nullopt;
    return "Not read: " + unread + ".";
}

}  // namespace kelvora
