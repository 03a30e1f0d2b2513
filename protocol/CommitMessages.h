#pragma once
// What the commit (OK) and the read-back (Return) tell the user, and in which order: the box each
// pedal's failure shows while the transfer goes on, and how the whole ends. The panel shows them
// as message boxes; the browser page shows the same texts in the same order.
#include <optional>
#include <string>
#include <string_view>

#include "protocol/Transfer.h"

namespace kelvora {

// The text a pedal's write failure shows at the moment it happens, or nothing. A key/mouse pedal
// that finds no device says nothing: the presence check after the writes tells the user.
// `keyName` is the key field's text, for a refused key (RefusalText).
std::optional<std::string> WriteFailureText(Pedal pedal, const PedalFailure& failure, const PedalSetting& setting,
                                            const KeyboardLayout& layout, std::string_view keyName);

// How a commit ends once every pedal has been tried.
enum class CommitEnd {
    Done,           // every pedal written: kSettingDoneText, with kSettingDoneCaption
    Refused,        // a setting was refused and nothing written: its own text was the last word
    DeviceMissing,  // the foot switch is gone: kDeviceMissingRetryText, asking to try again
    Failed,         // a pedal did not go out: kSettingFailedRetryText, asking to try again
};
// `deviceThere`: the foot switch could be opened after the writes.
CommitEnd EndOfCommit(const WriteResult& result, bool deviceThere);
// The text of that end; empty for Refused.
std::string_view EndText(CommitEnd end);
// True when the end asks whether to try again.
constexpr bool AsksToRetry(CommitEnd end) { return end == CommitEnd::DeviceMissing || end == CommitEnd::Failed; }

// Which pedals a commit that did not write them all wrote and which it did not ("Written: left.
// Not written: middle, right."); nothing when every pedal was written or a refusal wrote none.
std::optional<std::string> WrittenPedalsText(const WriteResult& result);
// True for such a text: what a commit that wrote every pedal takes away.
bool IsWrittenPedalsText(std::string_view text);

// Which pedals a read-back could not read ("Not read: middle, right."), or nothing.
std::optional<std::string> UnreadPedalsText(const ConfigurationReading& reading);

// The text a pedal's read shows, or nothing: a missing device is passed over in silence (the
// check after the read-back asks whether to try again, with kDeviceMissingRetryText).
std::optional<std::string> ReadFailureText(Pedal pedal, const PedalReading& reading);

}  // namespace kelvora
