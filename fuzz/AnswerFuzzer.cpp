// Fuzz target: decoding the foot switch's answer to a read request.
//
// The input is cut into 9-byte reports (the last one padded with 0). The first is the answer;
// as many further ones as FurtherReportCount asks for are the following pieces, as the
// read-back reads them. The decoded state must be one the panel can show and write again.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "keys/KeyCodeTable.h"
#include "keys/Utf8.h"
#include "protocol/Answer.h"
#include "protocol/Configuration.h"
#include "protocol/Records.h"

namespace kelvora::fuzz {
namespace {

// How many reports follow the first one of a string answer, by its length byte.
struct FurtherReportsRow {
    int firstLength, lastLength, further;
};
constexpr FurtherReportsRow kFurtherReports[] = {
    {0, 8, 0}, {9, 16, 1}, {17, 24, 2}, {25, 32, 3}, {33, 40, 4},
};

int ExpectedFurtherReports(const OutputReport& first)
{
    if (first[2] != ACTION_STRING) return 0;
    for (const FurtherReportsRow& row : kFurtherReports) {
        if (first[1] >= row.firstLength && first[1] <= row.lastLength) return row.further;
    }
    return 0;  // longer than any record the read-back decodes
}

// The longest key field: every modifier word, a mouse word and the longest key name.
constexpr std::size_t kMaxKeyTextLength =
    std::string_view("Ctrl+Alt+Windows+Shift+MouseRight+").size() + std::string_view("scroll lock").size();

bool Contains(const std::string& text, std::string_view word)
{
    return text.find(word) != std::string::npos;
}

bool AnyModifier(const PedalState& s) { return s.alt || s.ctrl || s.shift || s.windows; }
bool AnyBox(const PedalState& s)
{
    return AnyModifier(s) || s.mouseLeft || s.mouseRight || s.singlePress || s.longPress;
}

void CheckVirtualKeyText(const std::string& text)
{
    if (text.empty()) return;
    FUZZ_CHECK(text.size() <= 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }),
               "the key label holds a decimal key code");
    const unsigned code = static_cast<unsigned>(std::stoul(text));
    FUZZ_CHECK(code >= 1 && code <= 255, "the key label's code is a virtual-key code");
    FUZZ_CHECK(VirtualKeyToUsage(code) != 0, "the key label's code can be written again");
}

void CheckKeyMouseState(const OutputReport& first, const PedalState& state)
{
    const std::uint8_t type = first[2];
    FUZZ_CHECK(state.stringText.empty(), "a key/mouse answer writes no string");
    FUZZ_CHECK(state.keyText.size() <= kMaxKeyTextLength, "the key field stays within its bound");
    FUZZ_CHECK(!(state.mouseLeft && state.mouseRight), "at most one mouse button");
    FUZZ_CHECK(!(state.singlePress && state.longPress), "at most one press pattern");
    CheckVirtualKeyText(state.virtualKeyText);

    const bool plainKey = type == ACTION_KEY || type == ACTION_KEY_SINGLE;
    if (!plainKey) FUZZ_CHECK(!state.singlePress && !state.longPress, "only a plain key sets a press pattern");
    if (type != ACTION_COMBO) FUZZ_CHECK(!AnyModifier(state), "only a combo sets modifiers");
    if (plainKey) {
        FUZZ_CHECK(!state.mouseLeft && !state.mouseRight, "a plain key sets no mouse button");
        FUZZ_CHECK(state.virtualKeyText.empty() == state.keyText.empty(), "a named key has its code");
        FUZZ_CHECK(state.keyText.empty() || (type == ACTION_KEY_SINGLE ? state.singlePress : state.longPress),
                   "a named key has its press pattern");
    }
    if (type == ACTION_COMBO) {
        // Every checked box shows as its word in the key field, and only those.
        const std::pair<bool, std::string_view> words[] = {
            {state.ctrl, "Ctrl"},           {state.alt, "Alt"},
            {state.shift, "Shift"},         {state.windows, "Windows"},
            {state.mouseLeft, "MouseLeft"}, {state.mouseRight, "MouseRight"},
        };
        for (const auto& [checked, word] : words) {
            FUZZ_CHECK(checked == Contains(state.keyText, word), "a combo's boxes match its key field");
        }
    }
}

void CheckStringState(const OutputReport& first, std::size_t reportsDecoded, const PedalState& state)
{
    FUZZ_CHECK(!AnyBox(state) && state.keyText.empty() && state.virtualKeyText.empty(),
               "a string answer sets no key, label or box");
    const std::u32string characters = DecodeUtf8(state.stringText);
    FUZZ_CHECK(characters.size() <= kMaxStringLength, "no more characters than a string record holds");
    FUZZ_CHECK(characters.size() <= 6 + 8 * (reportsDecoded - 1), "at most the characters the reports carry");
    FUZZ_CHECK(std::all_of(characters.begin(), characters.end(),
                           [](char32_t c) { return c == kNoCharacter || (c >= 0x20 && c < 0x7F); }),
               "each code shows as its printable character, or as the mark of a code that types none");
    if (first[1] > 40) FUZZ_CHECK(state.stringText.empty(), "an overlong record is not decoded");
}

// The boxes and key label a decoded answer puts into the panel, as OK reads them.
KeyMouseChoice ChoiceOf(const PedalState& state) { return SettingOfState(state).keyMouse; }

PedalState DecodeRecord(const KeyMouseRecordBytes& record)
{
    OutputReport report{};
    std::copy(record.begin(), record.end(), report.begin() + 1);
    return DecodeAnswer(std::span(&report, 1), UsLayout());
}

// What a commit writes after a read-back, read back and committed again, is written the same:
// one round reaches the record that the panel keeps writing.
void CheckWrittenAgainUnchanged(const PedalState& state)
{
    const KeyMouseRecordBytes written = KeyMouseRecord(ChoiceOf(state));
    const KeyMouseRecordBytes again = KeyMouseRecord(ChoiceOf(DecodeRecord(written)));
    FUZZ_CHECK(again == written, "a committed read-back commits the same record again");
}

// A record the panel writes reads back as the same record, unless its key is one that comes
// back without a name (the Application key, a key the table does not hold).
void CheckPanelRecordRoundTrip(std::span<const std::uint8_t> data)
{
    if (data.size() < 2) return;
    KeyMouseChoice choice;
    choice.alt = data[0] & 0x01;
    choice.ctrl = data[0] & 0x02;
    choice.shift = data[0] & 0x04;
    choice.windows = data[0] & 0x08;
    choice.mouseLeft = data[0] & 0x10;
    choice.mouseRight = data[0] & 0x20;
    choice.singlePress = data[0] & 0x40;
    if (data[0] & 0x80) choice.virtualKeyText = std::to_string(data[1]);
    const KeyMouseRecordBytes written = KeyMouseRecord(choice);
    const std::uint8_t type = written[1];
    const std::uint8_t usage = written[3];
    const bool keyComesBack = usage == 0 ? (type != ACTION_KEY && type != ACTION_KEY_SINGLE)
                                         : UsageToKey(usage, KeyNameStyle::KeyRecord).has_value();
    if (keyComesBack) {
        FUZZ_CHECK(KeyMouseRecord(ChoiceOf(DecodeRecord(written))) == written,
                   "a written record reads back as itself");
    }
}

}  // namespace
}  // namespace kelvora::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kelvora;
    using namespace kelvora::fuzz;

    std::vector<OutputReport> reports;
    for (std::size_t at = 0; at < size; at += kReportSize) {
        OutputReport report{};
        std::copy_n(data + at, std::min(kReportSize, size - at), report.begin());
        reports.push_back(report);
    }
    if (reports.empty()) {
        FUZZ_CHECK(DecodeAnswer({}, UsLayout()) == PedalState{}, "no answer shows nothing");
        return 0;
    }

    const OutputReport& first = reports.front();
    const int further = FurtherReportCount(first);
    FUZZ_CHECK(further == ExpectedFurtherReports(first), "further reports follow the length byte");
    const std::size_t decoded = std::min(reports.size(), std::size_t{1} + static_cast<std::size_t>(further));
    const PedalState state = DecodeAnswer(std::span(reports.data(), decoded), UsLayout());

    FUZZ_CHECK(IsPrintableAscii(state.keyText) && IsPrintableAscii(state.virtualKeyText),
               "every key text shown is printable ASCII");
    switch (first[2]) {
    case ACTION_KEY:
    case ACTION_KEY_SINGLE:
    case ACTION_MOUSE:
    case ACTION_COMBO:
        FUZZ_CHECK(state.mode == PedalMode::KeyMouse, "a key/mouse answer selects key/mouse mode");
        CheckKeyMouseState(first, state);
        CheckWrittenAgainUnchanged(state);
        break;
    case ACTION_STRING:
        FUZZ_CHECK(state.mode == PedalMode::String, "a string answer selects string mode");
        CheckStringState(first, decoded, state);
        break;
    default:
        FUZZ_CHECK(state == PedalState{}, "any other action type shows nothing");
        break;
    }
    CheckPanelRecordRoundTrip(std::span(data, size));
    return 0;
}
