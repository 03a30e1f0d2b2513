// Composing records and cutting them into reports, and decoding the device's answers.
#include <gtest/gtest.h>

#include "keys/Utf8.h"
#include "protocol/Answer.h"
#include "protocol/Records.h"
#include "tests/support/Hex.h"

namespace kelvora {
namespace {

using test::Hex;
using test::Payloads;
using test::Report;

// The command reports are nine bytes here: a leading 00 and then eight payload bytes, so a payload
// byte sits one index higher in the report. RecordHeaderReport puts its first argument in the
// third payload byte and its second in the fourth (0x29 and 2), while ReadRequestReport(2) has a
// fixed 08 in the third and its argument in the fourth.
TEST(Framing, CommandReports)
{
    EXPECT_EQ(Hex(BeginReport()), "00 01 80 08 01 00 00 00 00");
    EXPECT_EQ(Hex(RecordHeaderReport(0x29, 2)), "00 01 81 29 02 00 00 00 00");
    EXPECT_EQ(Hex(ReadRequestReport(2)), "00 01 82 08 02 00 00 00 00");
}

// The record is written as its eight payload bytes in hex, without the leading report byte that
// the framing test includes.
struct KeyMouseCase {
    const char* what;
    KeyMouseChoice choice;
    const char* record;
};

// The second byte is the type: 00 for nothing set, 01 for a key, 81 for a single-press key, 02 for
// a mouse button alone, and 03 once a modifier is involved. Modifiers add up in the third byte as
// Ctrl 1, Shift 2, Alt 4 and Windows 8, so Ctrl+Shift gives 03. Single Press has no effect on a 03
// record, as the Alt+MouseLeft case shows.
TEST(KeyMouseRecords, TheFirstMatchingRuleDecidesTheType)
{
    auto key = [](const char* vk) { KeyMouseChoice c; c.virtualKeyText = vk; return c; };
    // The choice is taken by value and the changed copy returned, so calls can be nested, one box
    // per call, without touching the choice passed in.
    auto with = [](KeyMouseChoice c, auto member) { c.*member = true; return c; };
    using C = KeyMouseChoice;
    // The label cases show that a label that isn't empty selects a key record even when no usage
    // comes of it: "x" and F13 both give type 01 with usage 00. Digits are read up to the first
    // other character, so "65x" counts as 65, the key a, which is usage 04.
    const KeyMouseCase cases[] = {
        {"Ctrl+Shift+A", with(with(key("65"), &C::ctrl), &C::shift), "08 03 03 04 00 00 00 00"},
        {"Enter, single press", with(key("13"), &C::singlePress), "08 81 00 28 00 00 00 00"},
        {"Enter, no press box", key("13"), "08 01 00 28 00 00 00 00"},
        {"MouseRight only", with(C{}, &C::mouseRight), "08 02 00 00 02 00 00 00"},
        {"Alt+MouseLeft, no key, single ignored",
         with(with(with(C{}, &C::alt), &C::mouseLeft), &C::singlePress), "08 03 04 00 01 00 00 00"},
        {"both mouse boxes: left wins", with(with(C{}, &C::mouseLeft), &C::mouseRight),
         "08 02 00 00 01 00 00 00"},
        {"nothing set", C{}, "08 00 00 00 00 00 00 00"},
        {"Windows, no key", with(C{}, &C::windows), "08 03 08 00 00 00 00 00"},
        {"key without a usage (F13)", key("124"), "08 01 00 00 00 00 00 00"},
        {"label with trailing junk", key("65x"), "08 01 00 04 00 00 00 00"},
        {"label without digits", key("x"), "08 01 00 00 00 00 00 00"},
        {"low 8 bits count", key("321"), "08 01 00 04 00 00 00 00"},  // 321 & 0xFF = 65
        {"huge label", key("99999999999999999999"), "08 01 00 00 00 00 00 00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(KeyMouseRecord(c.choice)), c.record) << c.what;
}

// The text is UTF-8, and each payload is one eight-byte piece of the record, padded with 00 at the
// end.
struct StringCase {
    const char* text;
    std::vector<const char*> payloads;
};

// The bytes a pedal shows for a record it keeps are read back from exactly HexBytes' form; any
// other text is no record, so that a key field the user typed into is never taken for one.
TEST(HexBytesText, OnlyHexBytesOwnFormIsReadBack)
{
    // The sample holds a zero byte and a byte with letter digits, so the round trip depends on
    // both the padding to two digits and the upper case.
    const std::vector<std::uint8_t> record = {0x08, 0x05, 0x00, 0xAF};
    EXPECT_EQ(BytesOfHexBytes(HexBytes(record)), record);
    EXPECT_EQ(BytesOfHexBytes("FF"), std::vector<std::uint8_t>{0xFF});
    // Empty text must give no value, not an empty record. The others each break the form in one
    // way: a missing digit, a stray, doubled or missing space, a lower-case or invalid digit, or
    // another separator.
    for (const char* other : {"", "0", "08 ", " 08", "08  05", "08 5", "08 0g", "08 af", "0805", "08,05", "08 05 "})
        EXPECT_EQ(BytesOfHexBytes(other), std::nullopt) << '"' << other << '"';
}

TEST(StringRecords, CutIntoEightBytePieces)
{
    // A record is its length byte, the type 04 and one code per character, where the length counts
    // the first two bytes as well: "abc" is 3 + 2 = 05. A capital has the code of its small letter
    // with 0x80 added, so A is 84. The literal with é is split in two because b is a hex digit and
    // would otherwise be taken into the \xA9 escape.
    const StringCase cases[] = {
        {"abc", {"05 04 04 05 06 00 00 00"}},
        {"abcdefg", {"09 04 04 05 06 07 08 09", "0A 00 00 00 00 00 00 00"}},
        {"A", {"03 04 84 00 00 00 00 00"}},
        {"abcdef", {"08 04 04 05 06 07 08 09"}},
        {"a b", {"05 04 04 2C 05 00 00 00"}},
        {"a\xC3\xA9" "b", {"05 04 04 00 05 00 00 00"}},  // é has no code, and counts as one character
        {"abcdefghijklmn", {"10 04 04 05 06 07 08 09", "0A 0B 0C 0D 0E 0F 10 11"}},
        {"abcdefghijklmno", {"11 04 04 05 06 07 08 09", "0A 0B 0C 0D 0E 0F 10 11", "12 00 00 00 00 00 00 00"}},
    };
    for (const auto& c : cases) {
        // Decoding comes first so that the length counts characters and not UTF-8 bytes: with é
        // taking two bytes, the length would otherwise be 06 and not 05.
        const std::vector<std::uint8_t> record = StringRecord(DecodeUtf8(c.text), UsLayout());
        std::vector<std::string> expected(c.payloads.begin(), c.payloads.end());
        EXPECT_EQ(Payloads(DataReports(record)), expected) << c.text;
    }
}

// The count is the record's n + 2 bytes divided by 8, rounded up: 6 characters make 8 bytes and
// one report, 7 make 9 bytes and two.
TEST(StringRecords, ReportCountFollowsTheLength)
{
    // 6, 14, 22, 30 and 38 characters fill their last report; one more starts a new one.
    const std::pair<int, std::size_t> lengths[] = {{1, 1}, {6, 1},  {7, 2},  {14, 2}, {15, 3},
                                                   {22, 3}, {23, 4}, {30, 4}, {31, 5}, {38, 5}};
    for (auto [n, reports] : lengths) {
        const auto record = StringRecord(std::u32string(static_cast<std::size_t>(n), U'x'), UsLayout());
        EXPECT_EQ(record[0], n + 2);
        EXPECT_EQ(DataReports(record).size(), reports) << n << " characters";
    }
}

// ---------------------------------------------------------------- answers

struct AnswerCase {
    const char* what;
    // The first report carries the length and type; the further ones hold bare character codes,
    // with no header of their own.
    std::vector<const char*> reports;
    PedalState expected;
};

// The boxes stay unticked here, and With adds them. Without a second argument the virtual-key text
// is empty, as it is for an answer with no usable key.
PedalState KeyMouse(std::string key, std::string vk = {})
{
    PedalState s;
    s.mode = PedalMode::KeyMouse;
    s.keyText = std::move(key);
    s.virtualKeyText = std::move(vk);
    return s;
}

// The fold expression sets each named member to true on the copy and leaves the others alone.
template <typename... Members>
PedalState With(PedalState s, Members... members)
{
    ((s.*members = true), ...);
    return s;
}

PedalState Str(std::string text)
{
    PedalState s;
    s.mode = PedalMode::String;
    s.stringText = std::move(text);
    return s;
}

// Key names depend on the record type: usage 3A is "F1" in a plain key record but "f1" in a combo,
// and 52 is "up" or "num up". Long or Single Press is ticked for types 01 and 81 when the usage is
// known, and a combo ticks neither. In a combo the separator stays even if no name follows, hence
// "Ctrl+". Just the low four modifier bits count, so 0x10 shows no modifier.
TEST(Answers, DecodeIntoThePedalsControls)
{
    using S = PedalState;
    const AnswerCase cases[] = {
        {"plain key a", {"08 01 00 04 00 00 00 00"}, With(KeyMouse("a", "65"), &S::longPress)},
        {"single-press home", {"08 81 00 4A 00 00 00 00"}, With(KeyMouse("home", "36"), &S::singlePress)},
        {"application key", {"08 01 00 65 00 00 00 00"}, With(KeyMouse("application", "93"), &S::longPress)},
        {"the key left of Z", {"08 01 00 64 00 00 00 00"}, With(KeyMouse("<", "226"), &S::longPress)},
        {"usage the foot switch's keyboard cannot send", {"08 01 00 87 00 00 00 00"}, KeyMouse("")},
        {"usage 0", {"08 81 00 00 00 00 00 00"}, KeyMouse("")},
        {"ctrl+alt+mouseleft+a", {"08 03 05 04 01 00 00 00"},
         With(KeyMouse("Ctrl+Alt+MouseLeft+a", "65"), &S::ctrl, &S::alt, &S::mouseLeft)},
        {"ctrl+windows+shift", {"08 03 0B 00 00 00 00 00"},
         With(KeyMouse("Ctrl+Windows+Shift"), &S::ctrl, &S::windows, &S::shift)},
        {"mouse byte without a button", {"08 03 01 00 03 00 00 00"}, With(KeyMouse("Ctrl+"), &S::ctrl)},
        {"usage without a row after a mouse button", {"08 03 01 87 01 00 00 00"},
         With(KeyMouse("Ctrl+MouseLeft+"), &S::ctrl, &S::mouseLeft)},
        {"application key after a mouse button", {"08 03 01 65 01 00 00 00"},
         With(KeyMouse("Ctrl+MouseLeft+application", "93"), &S::ctrl, &S::mouseLeft)},
        {"combo f1, no modifiers", {"08 03 00 3A 00 00 00 00"}, KeyMouse("f1", "112")},
        {"plain F1", {"08 01 00 3A 00 00 00 00"}, With(KeyMouse("F1", "112"), &S::longPress)},
        {"combo arrow", {"08 03 00 52 00 00 00 00"}, KeyMouse("num up", "38")},
        {"plain arrow", {"08 01 00 52 00 00 00 00"}, With(KeyMouse("up", "38"), &S::longPress)},
        {"shift+0", {"08 03 02 27 00 00 00 00"}, With(KeyMouse("Shift+0", "48"), &S::shift)},
        {"shift+9", {"08 03 02 26 00 00 00 00"}, With(KeyMouse("Shift+9", "57"), &S::shift)},
        {"modifier bits above 15", {"08 03 10 04 00 00 00 00"}, KeyMouse("a", "65")},
        {"mouse right", {"08 02 00 00 02 00 00 00"}, With(KeyMouse("MouseRight"), &S::mouseRight)},
        {"mouse, no button", {"08 02 00 00 07 00 00 00"}, KeyMouse("")},
        {"keypad enter comes back as itself", {"08 01 00 58 00 00 00 00"},
         With(KeyMouse("num enter", "14"), &S::longPress)},
        {"nothing", {"08 00 00 00 00 00 00 00"}, PedalState{}},
        {"unknown type", {"08 77 01 04 01 00 00 00"}, PedalState{}},
        {"string abc", {"05 04 04 05 06 00 00 00"}, Str("abc")},
        {"14 characters", {"10 04 04 05 06 07 08 09", "0A 0B 0C 0D 0E 0F 10 11"}, Str("abcdefghijklmn")},
        {"a 0x00 ends a piece, the next piece is still read",
         {"0C 04 04 05 00 07 08 09", "04 05 06 00 00 00 00 00"}, Str("ababc")},
        {"length above 40: mode only", {"29 04 04 05 06 00 00 00"}, Str("")},
        {"space comes back", {"05 04 04 2C 05 00 00 00"}, Str("a b")},
    };
    for (const auto& c : cases) {
        std::vector<OutputReport> reports;
        for (const char* r : c.reports) reports.push_back(Report(r));
        // An assertion that stops the test, because DecodeAnswer should be given exactly as many
        // reports as the first one announces. A length of 0x10 is 16 bytes, so one further report
        // and two in all.
        ASSERT_EQ(static_cast<std::size_t>(FurtherReportCount(reports[0])) + 1, reports.size()) << c.what;
        const PedalState got = DecodeAnswer(reports, UsLayout());
        // The texts are compared one by one first so that a failure names the field that differs;
        // the comparison of the whole state after them also covers the mode and the boxes.
        EXPECT_EQ(got.keyText, c.expected.keyText) << c.what;
        EXPECT_EQ(got.virtualKeyText, c.expected.virtualKeyText) << c.what;
        EXPECT_EQ(got.stringText, c.expected.stringText) << c.what;
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// Every combination of modifier bits: its boxes, and its words in the read-back's own order,
// which is not the order of the bits.
TEST(Answers, EachModifierCombinationShowsItsBoxesAndWords)
{
    struct ModifierRow {
        std::uint8_t bits;
        const char* words;
        bool ctrl, shift, alt, windows;
    };
    // The words are spelled out because no single order yields them all: 0C puts Windows before
    // Alt, while 0D puts Alt before Windows.
    const ModifierRow rows[] = {
        {0x01, "Ctrl", true, false, false, false},
        {0x02, "Shift", false, true, false, false},
        {0x03, "Ctrl+Shift", true, true, false, false},
        {0x04, "Alt", false, false, true, false},
        {0x05, "Ctrl+Alt", true, false, true, false},
        {0x06, "Alt+Shift", false, true, true, false},
        {0x07, "Ctrl+Alt+Shift", true, true, true, false},
        {0x08, "Windows", false, false, false, true},
        {0x09, "Ctrl+Windows", true, false, false, true},
        {0x0A, "Shift+Windows", false, true, false, true},
        {0x0B, "Ctrl+Windows+Shift", true, true, false, true},
        {0x0C, "Windows+Alt", false, false, true, true},
        {0x0D, "Ctrl+Alt+Windows", true, false, true, true},
        {0x0E, "Windows+Alt+Shift", false, true, true, true},
        {0x0F, "Ctrl+Alt+Windows+Shift", true, true, true, true},
    };
    for (const ModifierRow& row : rows) {
        OutputReport answer = Report("08 03 00 04 00 00 00 00");  // a combo with the key a
        // Index 3 is the third payload byte, the modifiers, since the report starts with its extra
        // leading byte.
        answer[3] = row.bits;
        PedalState expected = KeyMouse(std::string(row.words) + "+a", "65");
        expected.ctrl = row.ctrl;
        expected.shift = row.shift;
        expected.alt = row.alt;
        expected.windows = row.windows;
        EXPECT_EQ(DecodeAnswer(std::vector<OutputReport>{answer}, UsLayout()), expected) << "bits " << int(row.bits);
        EXPECT_EQ(DecodeAnswer(std::vector<OutputReport>{answer}, UsLayout()).keyText, expected.keyText);
    }
}

TEST(Answers, FurtherReportsFollowTheLengthByte)
{
    // Lengths 1 to 40 need (L - 1) / 8 further reports, rounded down: 16 gives 1 and 17 gives 2.
    // From 41 on the answer is 0, so an impossible length never leads to more reads.
    const std::pair<int, int> table[] = {{0, 0},  {8, 0},  {9, 1},  {16, 1}, {17, 2}, {24, 2},
                                         {25, 3}, {32, 3}, {33, 4}, {40, 4}, {41, 0}, {255, 0}};
    for (auto [length, further] : table) {
        OutputReport first{};
        first[1] = static_cast<std::uint8_t>(length);
        first[2] = ACTION_STRING;
        EXPECT_EQ(FurtherReportCount(first), further) << "L = " << length;
        // The same length under a key type must give 0: the length byte matters for string
        // records, and a key record fits in its first report.
        first[2] = ACTION_KEY;
        EXPECT_EQ(FurtherReportCount(first), 0);
    }
}

TEST(Answers, ARecordReadBackComposesTheSameRecord)
{
    // What a decoded key/mouse answer holds, written again, is the same record.
    const char* records[] = {"08 03 05 04 01 00 00 00", "08 81 00 4A 00 00 00 00", "08 01 00 3A 00 00 00 00",
                             "08 02 00 00 02 00 00 00", "08 03 0F 2F 02 00 00 00", "08 00 00 00 00 00 00 00"};
    // In the first record, 05 becomes Ctrl and Alt, usage 04 becomes the label "65" and 01 the
    // left mouse button; composing turns them back into the same three bytes.
    for (const char* record : records) {
        const PedalState s = DecodeAnswer(std::vector<OutputReport>{Report(record)}, UsLayout());
        // The values are matched to the members by position, and seven of them are bools, so
        // reordering KeyMouseChoice would still compile and mix up the boxes. Neither the key text
        // nor longPress is passed on: the record is composed from the virtual-key text, and a key
        // without singlePress is written as type 01.
        KeyMouseChoice choice{s.alt, s.ctrl, s.shift, s.windows, s.mouseLeft, s.mouseRight, s.singlePress,
                              s.virtualKeyText};
        EXPECT_EQ(Hex(KeyMouseRecord(choice)), record);
    }
}

}  // namespace
}  // namespace kelvora
