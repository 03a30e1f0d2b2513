// Action words, the configuration file and the configuration value: what each setting stores,
// what is refused and why, and that what is written out reads back to the same records.
#include <gtest/gtest.h>

#include "keys/KeyCodeTable.h"
#include "keys/Utf8.h"
#include "protocol/ActionWords.h"
#include "protocol/ConfigurationFile.h"
#include "tests/support/Hex.h"

namespace kelvora {
namespace {

using test::Hex;

// Renders a setting as the space-separated hex of the bytes it would store under the us layout.
// Comparing these strings compares settings by what reaches the foot switch, so two settings built
// differently count as equal when their records match. Settings read for another layout need
// RecordOf with that layout instead, as the layout tests below do.
std::string RecordHex(const PedalSetting& setting) { return Hex(RecordOf(setting, UsLayout())); }

// Runs words through the parser and on to the record in one string. A refusal comes back as
// "error: " and the parser's message, which can equal no hex record, so a failed comparison prints
// the reason for the refusal rather than dereferencing an empty setting.
std::string ParseToRecord(const std::vector<std::string>& words)
{
    const ParsedAction parsed = ParseActionWords(words, UsLayout());
    if (!parsed.setting) return "error: " + parsed.error;
    return RecordHex(*parsed.setting);
}

// Covers the accepted spellings: words apart, joined with "+", in either case, and key names of
// two words whether quoted or split. Several rows share a record on purpose, which shows that the
// spelling leaves no trace in what is stored.
TEST(ActionWords, EachFormStoresItsRecord)
{
    struct Case {
        std::vector<std::string> words;
        const char* record;
    };
    // In the eight-byte records the first byte is the length and the second the kind: 00 none, 01
    // or 81 a plain key, 02 a mouse button, 03 a combination with modifiers. Then come the
    // modifier bits (ctrl 1, shift 2, alt 4, windows 8), the key's usage and the mouse button
    // (left 1, right 2). Ctrl+Alt+MouseLeft+a thus gives 03, then 1+4=05, 04, 01. A string record
    // is its length, 04 and one byte per character, with 80 added for Shift: "a b+c" has five
    // characters, so length 07, and its "+" is 2E+80=AE.
    const Case cases[] = {
        {{"none"}, "08 00 00 00 00 00 00 00"},
        {{"a"}, "08 01 00 04 00 00 00 00"},
        {{"long", "a"}, "08 01 00 04 00 00 00 00"},
        {{"single", "F5"}, "08 81 00 3E 00 00 00 00"},
        {{"single+f5"}, "08 81 00 3E 00 00 00 00"},
        {{"ctrl", "a"}, "08 03 01 04 00 00 00 00"},
        {{"Ctrl+a"}, "08 03 01 04 00 00 00 00"},
        {{"ctrl+shift+a"}, "08 03 03 04 00 00 00 00"},
        {{"alt", "mouse-left"}, "08 03 04 00 01 00 00 00"},
        {{"Ctrl+Alt+MouseLeft+a"}, "08 03 05 04 01 00 00 00"},
        {{"windows"}, "08 03 08 00 00 00 00 00"},
        {{"mouse-right"}, "08 02 00 00 02 00 00 00"},
        {{"MouseLeft"}, "08 02 00 00 01 00 00 00"},
        {{"num +"}, "08 01 00 57 00 00 00 00"},
        {{"ctrl+num +"}, "08 03 01 57 00 00 00 00"},
        {{"ctrl", "num +"}, "08 03 01 57 00 00 00 00"},
        {{"page up"}, "08 01 00 4B 00 00 00 00"},
        {{"NUM 1"}, "08 01 00 59 00 00 00 00"},
        {{"left"}, "08 01 00 50 00 00 00 00"},
        {{"num left"}, "08 01 00 50 00 00 00 00"},
        {{"shift", "="}, "08 03 02 2E 00 00 00 00"},
        // A key name of two words as a shell passes it unquoted.
        {{"page", "up"}, "08 01 00 4B 00 00 00 00"},
        {{"single", "Num", "1"}, "08 81 00 59 00 00 00 00"},
        {{"ctrl", "num", "+"}, "08 03 01 57 00 00 00 00"},
        {{"ctrl+num", "+"}, "08 03 01 57 00 00 00 00"},
        {{"alt", "caps", "lock"}, "08 03 04 39 00 00 00 00"},
        {{"string", "abc"}, "05 04 04 05 06"},
        {{"STRING", "a b+c"}, "07 04 04 2C 05 AE 06"},
    };
    for (const Case& c : cases) {
        // The trace adds the words to a failure's message; without it a failure inside the loop
        // would not tell which row broke.
        SCOPED_TRACE(::testing::PrintToString(c.words));
        EXPECT_EQ(ParseToRecord(c.words), c.record);
    }
}

// Every refusal names the rule that forbids the setting; nothing is silently changed.
TEST(ActionWords, WhatTheRecordCannotHoldIsRefusedWithItsRule)
{
    // Holds only a part of the expected message, so a row pins the rule and the quoted word while
    // the rest of the wording stays free.
    struct Case {
        std::vector<std::string> words;
        const char* errorPart;
    };
    // The rows separate refusals that lie close together. "page" with "up" and then "a" is two
    // keys, while "page" with "sideways" is an unknown name quoted as "page" alone. A quoted name
    // keeps the case it was given in, as "F13" shows. 39 characters are one too many for a string,
    // and the check after the loop proves that 38 still pass, so both sides of the limit are held.
    const Case cases[] = {
        {{}, "no action given"},
        {{"none", "a"}, "none takes nothing"},
        {{"mouse-left", "a"}, "a key and a mouse button need alt, ctrl, shift or windows"},
        {{"single", "ctrl", "a"}, "single and long go with a plain key only"},
        {{"long", "mouse-left"}, "single and long go with a plain key only"},
        {{"single"}, "a key is missing"},
        {{"page", "up", "a"}, "one key at most: \"page up\" and \"a\""},
        {{"page", "sideways"}, "unknown key name \"page\""},
        {{"escape"}, "unknown key name \"escape\" (did you mean esc?)"},
        {{"ctrl", "pgae", "up"}, "unknown key name \"pgae\" (did you mean page up?)"},
        {{"f24"}, "the foot switch cannot store the key \"f24\""},
        {{"ctrl", "F13"}, "the foot switch cannot store the key \"F13\""},
        {{"entr"}, "(did you mean enter"},
        {{"single", "long", "a"}, "single and long exclude each other"},
        {{"mouse-left", "mouse-right"}, "one mouse button at most"},
        {{"a", "b"}, "one key at most"},
        {{"ctrl", "ctrl", "a"}, "\"ctrl\" is given twice"},
        {{"ctrl+foo"}, "unknown key name \"foo\""},
        {{"keypad", "enter"}, "unknown key name \"keypad enter\" (the keypad's Enter is written as num enter)"},
        {{"ctrl", std::string(100000, 'k')}, "unknown key name \"kkkk"},
        {{"ctrl+"}, "unknown key name \"ctrl+\""},
        {{"string"}, "string takes exactly one text"},
        {{"string", "a", "b"}, "string takes exactly one text"},
        {{"string", ""}, "the string is empty"},
        {{"string", std::string(39, 'x')}, "longer than 38 characters"},
        {{"string", "caf\xC3\xA9"}, "the string \"caf\xC3\xA9\" holds a character the foot switch cannot type: \"\xC3\xA9\", which the us layout has on no key"},
        {{"string", "tab\there"}, "cannot type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const ParsedAction parsed = ParseActionWords(c.words, UsLayout());
        // A refusal must leave the setting empty as well as fill the message, since callers such
        // as ParseToRecord decide by the setting alone.
        EXPECT_FALSE(parsed.setting.has_value());
        EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << parsed.error;
    }
    // 38 characters fit.
    EXPECT_TRUE(ParseActionWords({"string", std::string(38, 'x')}, UsLayout()).setting.has_value());
}

// The panel's boxes and the words refuse the same press patterns: the rule is CheckSetting's, and
// what the words take passes it.
TEST(Configuration, APressPatternGoesWithAPlainKeyOnlyWhateverTheFrontEnd)
{
    // Builds a setting the way the panel does, from separate flags and a virtual key code written
    // as decimal text. The empty text in the second member keeps it a key or mouse setting rather
    // than a string; an empty key text means that no key is chosen.
    const auto choice = [](bool ctrl, bool mouseLeft, bool single, bool longPress, const char* key) {
        KeyMouseChoice c;
        c.ctrl = ctrl;
        c.mouseLeft = mouseLeft;
        c.singlePress = single;
        c.longPress = longPress;
        c.virtualKeyText = key;
        return PedalSetting{c, {}};
    };
    // Pairs one intention in both forms, so that a rule changed for the boxes but not for the
    // words, or the other way round, fails here.
    struct Case {
        PedalSetting boxes;  // as the panel's boxes give it
        std::vector<std::string> words;
        bool refused;
    };
    // The refused rows put a press pattern beside a modifier, beside a mouse button, or on no key
    // at all. The accepted ones are a plain key with either pattern, and ctrl with a key and no
    // pattern.
    const Case cases[] = {
        {choice(true, false, false, true, "116"), {"long", "ctrl", "f5"}, true},
        {choice(true, false, true, false, "65"), {"single", "ctrl", "a"}, true},
        {choice(false, true, false, true, ""), {"long", "mouse-left"}, true},
        {choice(false, false, true, false, ""), {"single"}, true},
        {choice(false, false, false, true, "116"), {"long", "f5"}, false},
        {choice(false, false, true, false, "116"), {"single", "f5"}, false},
        {choice(true, false, false, false, "116"), {"ctrl", "f5"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const Refusal refusal = CheckSetting(c.boxes, UsLayout());
        const ParsedAction parsed = ParseActionWords(c.words, UsLayout());
        // Only the boxes' side is checked for the exact refusal, because the parser reports text:
        // the bare word "single", for one, is answered with "a key is missing" instead of the
        // press pattern rule.
        EXPECT_EQ(refusal, c.refused ? Refusal::PressPatternNeedsPlainKey : Refusal::None);
        EXPECT_EQ(parsed.setting.has_value(), !c.refused) << parsed.error;
        if (parsed.setting) {
            // Whatever the parser accepts must also pass CheckSetting, and must store the same
            // bytes as the boxes. The second comparison is also what ties the key text "116" to
            // the word f5.
            EXPECT_EQ(CheckSetting(*parsed.setting, UsLayout()), Refusal::None);
            EXPECT_EQ(RecordHex(*parsed.setting), RecordHex(c.boxes));
        }
    }
    // A stored plain key read back keeps its press pattern, and passes.
    const std::optional<PedalSetting> held = SettingOfRecord(test::Bytes("08 01 00 3E 00 00 00 00"), UsLayout());
    // The assertion must stop the test here, because the next line dereferences the optional. Kind
    // 01 without the 80 bit reads back as a long press, which is why the words "a" and "long a"
    // store the same record.
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->keyMouse.longPress);
}

// Walks the layout's own list of names instead of a copy kept in the test, so a name that is
// listed but cannot be parsed, or that clashes with another spelling, is found without anyone
// adding a row.
TEST(ActionWords, EveryKeyNameIsTakenInEitherCaseAndWrittenBackTheSame)
{
    const std::vector<std::string> names = UsLayout().KeyNames();
    // The count follows from the range: 0x65 - 0x04 + 1 = 101 - 4 + 1 = 98. Fixing it also keeps
    // the loop from passing on a list that is empty or has lost names.
    ASSERT_EQ(names.size(), 98u);  // every usage the foot switch's keyboard sends, 0x04 to 0x65
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string upper = name;
        // The cast to unsigned char is required: toupper is undefined for negative values other
        // than EOF, and a plain char may be signed. It works byte by byte, so it suits the us
        // names; the capitals of other scripts are tested further down with their own layouts.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const ParsedAction lower = ParseActionWords({name}, UsLayout());
        const ParsedAction shouted = ParseActionWords({upper}, UsLayout());
        // Both results are dereferenced below, so this has to be an assertion that ends the test
        // and not an expectation that lets it go on.
        ASSERT_TRUE(lower.setting && shouted.setting) << lower.error;
        EXPECT_EQ(RecordHex(*lower.setting), RecordHex(*shouted.setting));
        // The fourth byte holds the key's usage. Comparing the two spellings alone would pass if
        // both had lost the key and stored 00 there.
        EXPECT_NE(RecordOf(*lower.setting, UsLayout())[3], 0) << "the key must be stored";
        // The canonical words name the same key again.
        EXPECT_EQ(ParseToRecord(ActionWordsOf(*lower.setting, UsLayout())), RecordHex(*lower.setting));
    }
}

// What the read-back shows of a stored record, turned into words and parsed, stores that same
// record: export followed by import changes nothing.
TEST(ActionWords, StoredRecordsSurviveWordsAndBack)
{
    // One record or more for each kind, with the extremes among them: 0F sets the four modifier
    // bits together (1+2+4+8), and the string of length 28 is 40 bytes in decimal, two of header
    // and 38 characters, the longest a setting may hold. Its codes from 84 to 8D are letters typed
    // with Shift.
    const char* records[] = {
        "08 00 00 00 00 00 00 00", "08 01 00 04 00 00 00 00", "08 81 00 3A 00 00 00 00",
        "08 02 00 00 01 00 00 00", "08 02 00 00 02 00 00 00", "08 03 0F 52 02 00 00 00",
        "08 03 04 00 01 00 00 00", "08 03 08 00 00 00 00 00", "08 01 00 57 00 00 00 00",
        "05 04 04 05 06",          "28 04 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 84 85 86 87 88 89 8A 8B 8C 8D 2C 27",
    };
    for (const char* record : records) {
        SCOPED_TRACE(record);
        // Goes through the state that is shown to the user, not through SettingOfRecord, so a
        // detail that the read-back drops would appear as a changed record.
        const PedalSetting setting = SettingOfState(StateOfRecord(test::Bytes(record), UsLayout()));
        EXPECT_EQ(ParseToRecord(ActionWordsOf(setting, UsLayout())), record);
    }
}

// Fixes the text for a read-back state. The press pattern is named only for a plain key, modifiers
// and buttons are joined with "+" ahead of the key, and a string is quoted with its quotes and
// backslashes escaped.
TEST(ActionWords, DescribeShowsThePanelsWords)
{
    struct Case {
        const char* record;
        const char* shown;
    };
    // The last row ends in a 00 code: the state's text shows the three characters before it and
    // nothing for the 00. B4 and B1 are the keys 34 and 31 typed with Shift, which gives the quote
    // and the bar, while 31 alone gives the backslash.
    const Case cases[] = {
        {"08 00 00 00 00 00 00 00", "none"},
        {"08 03 01 04 00 00 00 00", "Ctrl+a"},
        {"08 02 00 00 01 00 00 00", "MouseLeft"},
        {"08 01 00 3A 00 00 00 00", "F1 (long press)"},
        {"08 81 00 4A 00 00 00 00", "home (single press)"},
        {"08 03 05 04 01 00 00 00", "Ctrl+Alt+MouseLeft+a"},
        {"05 04 04 05 06", "string \"abc\""},
        {"06 04 B4 31 B1 00", "string \"\\\"\\\\|\""},
    };
    // Streams the record into the message because this loop sets no trace; the shown text alone
    // would not identify the stored bytes.
    for (const Case& c : cases) EXPECT_EQ(DescribeState(StateOfRecord(test::Bytes(c.record), UsLayout())), c.shown) << c.record;
}

// Records as the foot switch holds them: what show and diff say of them, and which can be
// written again byte for byte by a setting (set and clear rewrite the other pedals only then;
// export refuses the others).
TEST(StoredRecords, AreDescribedAndRewrittenOnlyWhenEveryByteComesBack)
{
    // One row ties three views of the same bytes together: the description, the words, and whether
    // a setting can write them again.
    struct Case {
        const char* record;
        const char* shown;
        std::vector<std::string> words;  // empty: no setting writes this record again
    };
    // The words are expected in their canonical form, which differs from the description: alt
    // comes before ctrl in the words, after it in "Ctrl+Alt+...". A plain key's press pattern is
    // spelled out, so 08 01 00 65 gives "long application", although "application" alone would
    // parse to a plain key record as well.
    const Case cases[] = {
        {"08 00 00 00 00 00 00 00", "none", {"none"}},
        {"08 03 01 04 00 00 00 00", "Ctrl+a", {"ctrl", "a"}},
        {"08 81 00 4A 00 00 00 00", "home (single press)", {"single", "home"}},
        {"08 01 00 65 00 00 00 00", "application (long press)", {"long", "application"}},
        {"08 81 00 65 00 00 00 00", "application (single press)", {"single", "application"}},
        {"08 03 01 65 00 00 00 00", "Ctrl+application", {"ctrl", "application"}},
        {"08 03 05 65 01 00 00 00", "Ctrl+Alt+MouseLeft+application", {"alt", "ctrl", "mouse-left", "application"}},
        {"05 04 04 05 06", "string \"abc\"", {"string", "abc"}},
        // Records no setting writes again are shown as their bytes, never as what they are not.
        {"05 04 04 00 06", "record 05 04 04 00 06", {}},  // a code that types no character
        {"08 05 00 04 00 00 00 00", "record 08 05 00 04 00 00 00 00", {}},  // an action type never written
        {"08 00 00 04 00 00 00 00", "record 08 00 00 04 00 00 00 00", {}},  // no action, yet a key
        {"08 01 F0 04 00 00 00 00", "record 08 01 F0 04 00 00 00 00", {}},  // a plain key with modifier bits
        {"08 01 00 00 00 00 00 00", "record 08 01 00 00 00 00 00 00", {}},
        {"08 01 00 04 00 00 00 07", "record 08 01 00 04 00 00 00 07", {}},  // bytes beyond what the panel writes
        {"08 02 00 00 03 00 00 00", "record 08 02 00 00 03 00 00 00", {}},  // a mouse button that is none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        const std::vector<std::uint8_t> record = test::Bytes(c.record);
        EXPECT_EQ(DescribeRecord(record, UsLayout()), c.shown);
        const std::optional<PedalSetting> setting = SettingOfRecord(record, UsLayout());
        // An empty list marks a record that must yield no setting. The row ends there, since the
        // checks below dereference the setting.
        if (c.words.empty()) {
            // The dereference in the message is evaluated only when the expectation fails, that
            // is, when a setting does exist; it then shows what that setting would have written.
            EXPECT_FALSE(setting) << Hex(RecordOf(*setting, UsLayout()));
            continue;
        }
        ASSERT_TRUE(setting);
        // The heart of the test: the setting must return the very bytes it was read from. The two
        // checks that follow add the way through words, so an exported action imports to the same
        // record too.
        EXPECT_EQ(Hex(RecordOf(*setting, UsLayout())), c.record);
        EXPECT_EQ(ActionWordsOf(*setting, UsLayout()), c.words);
        EXPECT_EQ(ParseToRecord(c.words), c.record);
    }
}

// The pieces of an answer make the record again, cut to its length byte.
TEST(StoredRecords, AnAnswerCarriesTheRecordCutToItsLength)
{
    // Length byte 10 is 16 in decimal: two bytes of header and 14 characters, the whole of the
    // data, so nothing may be cut or added.
    const std::vector<std::uint8_t> string14 = test::Bytes("10 04 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11");
    EXPECT_EQ(RecordOfAnswer(DataReports(string14)), string14);
    // The reports are padded with zeros to eight bytes, as the next cases show. Here the length
    // byte 05 has to take three of those bytes off again, or the record would seem to end in 00
    // codes.
    EXPECT_EQ(Hex(RecordOfAnswer(DataReports(test::Bytes("05 04 04 05 06")))), "05 04 04 05 06");
    // Only four bytes go in, but the length byte says eight, so the padding belongs to the record
    // and is kept.
    EXPECT_EQ(Hex(RecordOfAnswer(DataReports(test::Bytes("08 01 00 04")))), "08 01 00 04 00 00 00 00");
    // A length byte larger than what came keeps everything that came.
    EXPECT_EQ(Hex(RecordOfAnswer(DataReports(test::Bytes("30 04 04")))), "30 04 04 00 00 00 00 00");
}

// Compared byte for byte with the writer's output, so the spacing matters: two spaces of indent,
// the pedals' values aligned in one column, and a newline after the last brace. The raw string
// opens directly at the brace because a line break there would become part of the text.
constexpr const char* kExample = R"({
  "format": "kelvora-configuration",
  "version": 1,
  "layout": "us",
  "pedals": {
    "left":   {"action": ["ctrl", "a"]},
    "middle": {"action": ["mouse-left"]},
    "right":  {"action": ["string", "abc"]}
  }
}
)";

// Reads and writes the same text. The record checks in between are needed, since a matching text
// alone would not show that the words were understood.
TEST(ConfigurationFile, TheExampleReadsAndIsWrittenBackAsItWas)
{
    const ParsedConfiguration parsed = ParseConfigurationFile(kExample, "pedals.json");
    ASSERT_TRUE(parsed.configuration) << parsed.error;
    const Configuration& c = *parsed.configuration;
    // Pedals are stored by position: 0 is left, 1 is middle and 2 is right.
    EXPECT_EQ(RecordHex(c[0]), "08 03 01 04 00 00 00 00");
    EXPECT_EQ(RecordHex(c[1]), "08 02 00 00 01 00 00 00");
    EXPECT_EQ(RecordHex(c[2]), "05 04 04 05 06");
    // The layout is written even when it is us, the one assumed for a file that names none.
    EXPECT_EQ(FormatConfigurationFile(c, UsLayout()), kExample);
}

// A file's strings and key names are read for the layout it names, wherever that field stands;
// without one they are read for us, as every file written before layouts.
TEST(ConfigurationFile, StringsAndKeysAreReadForTheFilesLayout)
{
    const std::string head = "{\"format\": \"kelvora-configuration\", \"version\": 1, ";
    const std::string layout = "\"layout\": \"de\"";
    const std::string pedals = "\"pedals\": {\"left\": {\"action\": [\"string\", \"yzäö\"]}, "
                               "\"middle\": {\"action\": [\"ctrl\", \"z\"]}, \"right\": {\"action\": [\"none\"]}}";
    // The same fields in two orders. With the layout last, the pedals' words come before it in the
    // text, so they cannot be turned into keys for good until the layout is known.
    for (const std::string& text : {head + layout + ", " + pedals + "}", head + pedals + ", " + layout + "}"}) {
        SCOPED_TRACE(text);
        const ParsedConfiguration parsed = ParseConfigurationFile(text, "f.json");
        ASSERT_TRUE(parsed.configuration) << parsed.error;
        // On the de layout y and z change places against us, so "yz" gives 1D 1C here and 1C 1D in
        // the old file below. The length byte is 06 for four characters, although ä and ö take two
        // bytes each in UTF-8: the record counts characters, not bytes.
        EXPECT_EQ(Hex(RecordOf((*parsed.configuration)[0], *parsed.layout)), "06 04 1D 1C 34 33");
        EXPECT_EQ(Hex(RecordOf((*parsed.configuration)[1], *parsed.layout)), "08 03 01 1C 00 00 00 00");
        // Written again, the file names its layout and reads back to the same bytes.
        const std::string again = FormatConfigurationFile(*parsed.configuration, *parsed.layout);
        // The name has to be in the output, or the file would be read for us next time: y and z
        // would swap and ä would have no key.
        EXPECT_NE(again.find("\"layout\": \"de\""), std::string::npos) << again;
        const ParsedConfiguration reread = ParseConfigurationFile(again, "again.json");
        ASSERT_TRUE(reread.configuration) << reread.error;
        EXPECT_EQ(Hex(RecordOf((*reread.configuration)[0], *reread.layout)), "06 04 1D 1C 34 33");
    }
    const ParsedConfiguration old = ParseConfigurationFile(
        "{\"format\": \"kelvora-configuration\", \"version\": 1, \"pedals\": {\"left\": {\"action\": "
        "[\"string\", \"yz\"]}, \"middle\": {\"action\": [\"ctrl\", \"z\"]}, \"right\": {\"action\": [\"none\"]}}}",
        "old.json");
    ASSERT_TRUE(old.configuration) << old.error;
    // A file without the field still yields a layout, so callers can use the result without asking
    // whether one was named.
    EXPECT_EQ(old.layout->Name().Text(), "us");
    EXPECT_EQ(Hex(RecordOf((*old.configuration)[0], *old.layout)), "04 04 1C 1D");
    EXPECT_EQ(Hex(RecordOf((*old.configuration)[1], *old.layout)), "08 03 01 1D 00 00 00 00");
}

// A layout's variant is written with it: read as plain de, where "^" is a dead key, the string
// below would be refused.
TEST(ConfigurationFile, ALayoutsVariantIsWrittenAndReadBack)
{
    const ParsedConfiguration parsed = ParseConfigurationFile(
        "{\"format\": \"kelvora-configuration\", \"version\": 1, \"layout\": \"de(nodeadkeys)\", \"pedals\": "
        "{\"left\": {\"action\": [\"string\", \"a^b\"]}, \"middle\": {\"action\": [\"none\"]}, "
        "\"right\": {\"action\": [\"none\"]}}}",
        "f.json");
    ASSERT_TRUE(parsed.configuration) << parsed.error;
    // The bytes of the first reading serve as the reference for the second. What matters here is
    // that both agree, so no record is spelled out.
    const std::string record = Hex(RecordOf((*parsed.configuration)[0], *parsed.layout));
    const std::string again = FormatConfigurationFile(*parsed.configuration, *parsed.layout);
    EXPECT_NE(again.find("\"layout\": \"de(nodeadkeys)\""), std::string::npos) << again;
    const ParsedConfiguration reread = ParseConfigurationFile(again, "again.json");
    ASSERT_TRUE(reread.configuration) << reread.error;
    // The variant must survive in the layout's name as well as in the written text, because the
    // name is what a later save writes.
    EXPECT_EQ(reread.layout->Name().Text(), "de(nodeadkeys)");
    EXPECT_EQ(Hex(RecordOf((*reread.configuration)[0], *reread.layout)), record);
}

// A string is taken in its composed form, however its characters were spelled: an input method
// or a file may give "e" and a combining accent where the layout types "é" with one key.
TEST(ConfigurationStrings, ADecomposedStringIsWrittenAsItsComposedForm)
{
    // A null composed form marks a text that the layout cannot type at all.
    struct Case {
        const char* layout;
        const char* spelled;
        const char* composed;
    };
    // Two accents in one word, a capital beside a small letter, and a script other than Latin. The
    // us row shows that composing comes first and the check for a key second.
    const Case cases[] = {
        {"fr", "e\u0301te\u0301", "été"},
        {"de", "U\u0308ber u\u0308", "Über ü"},
        {"ru", "\u0438\u0306", "\u0439"},  // й as и and a breve
        {"us", "A\u030A", nullptr},           // Å, which us cannot type, whichever way spelled
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.spelled);
        const LoadedLayout layout = LoadKeyboardLayout(c.layout);
        ASSERT_TRUE(layout.layout) << layout.error;
        const PedalSetting spelled{{}, c.spelled};
        if (c.composed == nullptr) {
            EXPECT_EQ(CheckSetting(spelled, *layout.layout), Refusal::CharacterNotTypeable);
            // The message must quote the single composed character, U+00C5. Quoting the input as
            // spelled would give an A followed by a loose ring, and the A on its own can be typed.
            EXPECT_NE(UntypeableText(c.spelled, *layout.layout).find("\"\u00C5\""), std::string::npos)
                << UntypeableText(c.spelled, *layout.layout);
            continue;
        }
        const PedalSetting composed{{}, c.composed};
        // Asserts the composed form first: if the layout could not type it, the comparison of the
        // two records below would prove nothing.
        ASSERT_EQ(CheckSetting(composed, *layout.layout), Refusal::None);
        EXPECT_EQ(CheckSetting(spelled, *layout.layout), Refusal::None);
        EXPECT_EQ(Hex(RecordOf(spelled, *layout.layout)), Hex(RecordOf(composed, *layout.layout)));
    }
}

// Key names match in any case of their own script, and an unknown one is answered with names
// near it in characters, or with none: a word of one character is near no other.
TEST(ActionWords, KeyNamesMatchInEveryScriptsCaseAndSuggestionsAreNear)
{
    // The defaults let accepted rows leave out the last two fields, which are read only for
    // refused ones.
    struct Case {
        const char* layout;
        std::vector<std::string> words;
        const char* same;        // the words that must give the same record; null: refused
        std::string errorPart = {};   // refused: a part of the message
        bool suggests = false;   // refused: whether the message suggests names
    };
    // "q7" is one character away from f7 and gets a suggestion, while "é" and "ф" get none:
    // replacing their one character would make them near any one-letter key. The misspelled "Pgae
    // Up" shows that names of two words are matched across the split and without regard to case.
    const Case cases[] = {
        {"de", {"ctrl", "Ü"}, "ü"},
        {"fr", {"ctrl", "É"}, "é"},
        {"ru", {"ctrl", "Ф"}, "ф"},
        {"ru", {"ctrl", "Ё"}, "ё"},
        {"gr", {"ctrl", "Ω"}, "ω"},
        {"fr", {"ctrl", "E\u0301"}, "é"},  // decomposed, and a capital
        {"de", {"ctrl", "u\u0308"}, "ü"},
        {"us", {"ctrl", "PAGE", "UP"}, "page up"},
        {"us", {"ctrl", "ф"}, nullptr, "unknown key name \"ф\"", false},
        {"us", {"ctrl", "é"}, nullptr, "unknown key name \"é\"", false},
        {"us", {"ctrl", "q7"}, nullptr, "(did you mean f7?)", true},
        {"ru", {"ctrl", "ЭСЦ"}, nullptr, "unknown key name \"ЭСЦ\"", false},
        {"us", {"ctrl", "ENTR"}, nullptr, "(did you mean enter", true},
        {"us", {"ctrl", "Pgae", "Up"}, nullptr, "(did you mean page up", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + ::testing::PrintToString(c.words));
        const LoadedLayout layout = LoadKeyboardLayout(c.layout);
        ASSERT_TRUE(layout.layout) << layout.error;
        const ParsedAction parsed = ParseActionWords(c.words, *layout.layout);
        if (c.same != nullptr) {
            // The reference is parsed under the same layout and with the same modifier, so the
            // records can differ only through the spelling of the key.
            const ParsedAction same = ParseActionWords({"ctrl", c.same}, *layout.layout);
            ASSERT_TRUE(same.setting) << same.error;
            EXPECT_TRUE(parsed.setting) << parsed.error;
            // The expectation above does not stop the test, so the setting has to be tested again
            // before it is dereferenced.
            if (parsed.setting)
                EXPECT_EQ(Hex(RecordOf(*parsed.setting, *layout.layout)), Hex(RecordOf(*same.setting, *layout.layout)));
            continue;
        }
        EXPECT_FALSE(parsed.setting);
        EXPECT_NE(parsed.error.find(c.errorPart), std::string::npos) << parsed.error;
        // Compares two booleans, so a row fails when a suggestion is missing and also when an
        // unwanted one appears.
        EXPECT_EQ(parsed.error.find("did you mean") != std::string::npos, c.suggests) << parsed.error;
    }
}

// A value of any length is quoted in a message by its first characters, as show and diff quote:
// a long word in any script, a long layout name.
TEST(ActionWords, LongValuesAreCutInMessagesByCharacters)
{
    std::string cyrillic;
    // Each turn adds one character of two bytes, 10000 bytes in the end. That makes a cut by bytes
    // and a cut by characters give different results.
    for (int i = 0; i < 5000; ++i) cyrillic += "\xD0\xB6";  // ж
    const ParsedAction parsed = ParseActionWords({"ctrl", cyrillic}, UsLayout());
    ASSERT_FALSE(parsed.setting);
    // Twice the limit in bytes is exactly the limit in characters here. The closing quote is part
    // of the search, so the text must stop right there, neither earlier nor in the middle of a
    // character.
    EXPECT_NE(parsed.error.find("\"" + cyrillic.substr(0, 2 * kMaxQuotedCharacters) + "\""), std::string::npos)
        << parsed.error.substr(0, 400);
    // The open bracket makes the name malformed, and it stands at the very end, so the message has
    // to cut the name long before the character that spoils it.
    const LoadedLayout layout = LoadKeyboardLayout(std::string(300000, 'x') + "(");
    ASSERT_FALSE(layout.layout);
    EXPECT_NE(layout.error.find("\"" + std::string(kMaxQuotedCharacters, 'x') + "\""), std::string::npos)
        << layout.error.substr(0, 400);
}

TEST(ConfigurationFile, ALayoutThatIsNoneOrCannotTypeTheFileIsRefusedWithItsPlace)
{
    // Both fields are pasted into the JSON as they stand and so carry their own quotes. This lets
    // a row give a number as the layout, or two words as the action.
    struct Case {
        const char* layout;
        const char* left;
        const char* error;
    };
    // Column 61 is where the layout's value starts: the text before it is 60 characters long. The
    // last row is refused for its string and not for its layout, so it looks only for the reason,
    // without a place.
    const Case cases[] = {
        {"\"dee\"", "\"none\"", "f.json:1:61: layout: unknown keyboard layout \"dee\""},
        // A file of XKB's symbols that is no layout of the registry's list.
        {"\"empty\"", "\"none\"", "f.json:1:61: layout: unknown keyboard layout \"empty\""},
        {"\"de(\"", "\"none\"", "f.json:1:61: layout: \"de(\" is not a keyboard layout's name"},
        {"7", "\"none\"", "f.json:1:61: layout: expected a layout's name"},
        {"\"de\"", "\"string\", \"a@b\"", "which the de layout types only with AltGr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        const std::string text = std::string("{\"format\": \"kelvora-configuration\", \"version\": 1, \"layout\": ") +
                                 c.layout + ", \"pedals\": {\"left\": {\"action\": [" + c.left +
                                 "]}, \"middle\": {\"action\": [\"none\"]}, \"right\": {\"action\": [\"none\"]}}}";
        const ParsedConfiguration parsed = ParseConfigurationFile(text, "f.json");
        EXPECT_FALSE(parsed.configuration);
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

// Quotes and backslashes have a meaning in JSON and must be escaped on writing and restored on
// reading. The middle pedal is left untouched, so a setting with its default values makes the trip
// as well.
TEST(ConfigurationFile, TextWithQuotesAndBackslashesSurvives)
{
    Configuration configuration;
    configuration[0].text = "say \"hi\" \\o/";
    configuration[2].keyMouse.virtualKeyText = "107";
    const std::string text = FormatConfigurationFile(configuration, UsLayout());
    const ParsedConfiguration parsed = ParseConfigurationFile(text, "f");
    ASSERT_TRUE(parsed.configuration) << parsed.error << "\n" << text;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(RecordHex((*parsed.configuration)[i]), RecordHex(configuration[i]));
}

// Each error names the file, the line and column of the offending value, and what was expected.
TEST(ConfigurationFile, BadFilesAreRefusedWithThePlaceAndTheReason)
{
    const auto document = [](const std::string& left, const std::string& tail = "") {
        return "{\n  \"format\": \"kelvora-configuration\",\n  \"version\": 1,\n  \"pedals\": {\n"
               "    \"left\": " + left + ",\n    \"middle\": {\"action\": [\"none\"]},\n"
               "    \"right\": {\"action\": [\"none\"]}\n  }" + tail + "\n}\n";
    };
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    // An element that is no string is reported at its own place, 5:33 with the index 1 in the
    // path. A word that is a string but makes no action is reported at the start of the array,
    // 5:24, because the words are judged together.
    const Case cases[] = {
        {"empty file", "", "f.json:1:1: not valid JSON: "},
        {"cut short", "{\n  \"format\": ", "f.json:2:13: not valid JSON: "},
        {"not an object", "[]", "f.json:1:1: the document: expected an object, found array"},
        {"unknown field at the top", document("{\"action\": [\"none\"]}", ",\n  \"colour\": 3"),
         "f.json:9:3: colour: unknown field \"colour\" (expected \"format\", \"version\", \"layout\", \"pedals\")"},
        {"wrong format", "{\"format\": \"other\", \"version\": 1, \"pedals\": {}}",
         "f.json:1:12: format: expected the format \"kelvora-configuration\""},
        {"wrong version", "{\"format\": \"kelvora-configuration\", \"version\": 2, \"pedals\": {}}",
         "f.json:1:48: version: expected version 1"},
        {"missing pedal", "{\"format\": \"kelvora-configuration\", \"version\": 1, \"pedals\": {}}",
         "f.json:1:61: pedals: missing field \"left\""},
        {"unknown pedal field", document("{\"action\": [\"none\"], \"repeat\": true}"),
         "f.json:5:34: pedals.left.repeat: unknown field \"repeat\" (expected \"action\")"},
        {"action not an array", document("{\"action\": \"ctrl+a\"}"),
         "f.json:5:24: pedals.left.action: expected an array of words, found string"},
        {"a word that is not a string", document("{\"action\": [\"ctrl\", 7]}"),
         "f.json:5:33: pedals.left.action.1: expected a word (a string), found number"},
        {"bad key name", document("{\"action\": [\"ctrl\", \"foo\"]}"),
         "f.json:5:24: pedals.left.action: unknown key name \"foo\""},
        {"over-long string", document("{\"action\": [\"string\", \"" + std::string(39, 'x') + "\"]}"),
         "f.json:5:24: pedals.left.action: the string is longer than 38 characters"},
        {"key with mouse and no modifier", document("{\"action\": [\"mouse-left\", \"a\"]}"),
         "f.json:5:24: pedals.left.action: a key and a mouse button need alt, ctrl, shift or windows"},
        {"repeated field", document("{\"action\": [\"none\"], \"action\": [\"a\"]}"),
         "f.json:5:34: the field \"action\" is given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedConfiguration parsed = ParseConfigurationFile(c.text, "f.json");
        EXPECT_FALSE(parsed.configuration.has_value());
        // Compares the beginning of the message, so file, line, column and field path must match
        // exactly. The rows ending in "not valid JSON: " leave open what the JSON parser adds
        // after it.
        EXPECT_EQ(parsed.error.substr(0, std::string(c.error).size()), c.error) << parsed.error;
    }
}

// Files that are no configuration at all, made to cost time or memory or to hide what follows:
// each is refused at its first value out of place, with that place.
TEST(ConfigurationFile, HostileFilesAreRefusedAtTheFirstValueOutOfPlace)
{
    // 81 characters long, so the first word begins at column 82. The places expected below count
    // from there.
    const std::string head = "{\"format\": \"kelvora-configuration\", \"version\": 1, \"pedals\": {\"left\": {\"action\": [";
    const std::string whole = head + "\"a\"]}, \"middle\": {\"action\": [\"none\"]}, \"right\": {\"action\": [\"none\"]}}}";
    // Proves first that the undamaged file is accepted. Otherwise the rows built from it could be
    // refused for a mistake in the text itself.
    ASSERT_TRUE(ParseConfigurationFile(whole, "f.json").configuration) << ParseConfigurationFile(whole, "f.json").error;
    // 1048576 bytes: enough levels of nesting that a parser descending into each bracket before
    // checking it would go very deep.
    const std::size_t mebibyte = 1 << 20;
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    // The texts with NUL bytes are made with an explicit length, because building a string from a
    // plain literal stops at the first NUL and would drop what the row is about. The whole file is
    // 151 characters, so the NUL after it is at column 152, and the brace after a space at 153.
    const Case cases[] = {
        {"a NUL byte after a whole file", whole + std::string(1, '\0') + " garbage {{{",
         "f.json:1:152: a NUL byte: a configuration file is text"},
        {"a NUL byte in a word", head + "\"ctrl\", \"a" + std::string(1, '\0') + "\"]}}}",
         "f.json:1:92: a NUL byte"},
        {"UTF-16 with its mark", std::string("\xFF\xFE{\0", 4), "f.json:1:1: the file looks like UTF-16"},
        {"UTF-16 without a mark", std::string("{\0\n\0", 4), "f.json:1:1: the file looks like UTF-16"},
        {"a mebibyte of [", std::string(mebibyte, '['), "f.json:1:1: the document: expected an object, found array"},
        {"a mebibyte of {\"format\":", [&] {
             // Each level is the value of the level above, in a field whose name is allowed. The
             // refusal must come from the first value being an object, at column 11, without going
             // through the levels below it.
             std::string text;
             while (text.size() < mebibyte) text += "{\"format\":";
             return text;
         }(),
         "f.json:1:11: format: expected the format \"kelvora-configuration\""},
        {"deep arrays in an action", head + std::string(mebibyte, '['),
         "f.json:1:82: pedals.left.action.0: expected a word (a string), found array"},
        {"deep objects in a pedal", [&] {
             // Here the field's name is already wrong at the first level, so the place is that of
             // the first "a" and not of anything deeper.
             std::string text = "{\"format\": \"kelvora-configuration\", \"version\": 1, \"pedals\": {\"left\": ";
             while (text.size() < mebibyte) text += "{\"a\": ";
             return text;
         }(),
         "f.json:1:71: pedals.left.a: unknown field \"a\" (expected \"action\")"},
        {"an action of many words", [&] {
             std::string text = head;
             // Each word with its comma and space takes five characters, so the ninth, index 8,
             // starts at 82 + 8*5 = 122. That is where the reading must stop, with some hundred
             // thousand words still to come.
             for (int i = 0; i < 100000; ++i) text += "\"a\", ";
             return text + "\"a\"]}}}";
         }(),
         "f.json:1:122: pedals.left.action.8: too many words for one action (8 at most)"},
        {"a whole file, then more", whole + " {}", "f.json:1:153: not valid JSON: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ParsedConfiguration parsed = ParseConfigurationFile(c.text, "f.json");
        EXPECT_FALSE(parsed.configuration.has_value());
        EXPECT_EQ(parsed.error.substr(0, std::string(c.error).size()), c.error) << parsed.error.substr(0, 200);
    }
}

// A message quotes what it refuses, but never more than a line's worth of it, and says so.
TEST(ConfigurationFile, AnEnormousNameIsQuotedCutShort)
{
    const std::string name(900000, 'k');
    const std::string text = "{\"format\": \"kelvora-configuration\", \"version\": 1, \"pedals\": {\"left\": "
                             "{\"action\": [\"ctrl\", \"" + name + "\"]}, \"middle\": {\"action\": [\"none\"]}, "
                             "\"right\": {\"action\": [\"none\"]}}}";
    const ParsedConfiguration parsed = ParseConfigurationFile(text, "f.json");
    ASSERT_FALSE(parsed.configuration);
    // The bound is close: place and path take 33 bytes, "unknown key name " 17, the 120 quoted
    // characters with their quotes 122, and the note about the cut 23, which makes 195. Longer
    // wording in any of them can break this check.
    EXPECT_LT(parsed.error.size(), 200u) << parsed.error.substr(0, 300);
    EXPECT_NE(parsed.error.find("unknown key name \"kkkk"), std::string::npos) << parsed.error;
    // The note gives the size of the whole name, not of the part shown.
    EXPECT_NE(parsed.error.find("(cut: 900000 bytes)"), std::string::npos) << parsed.error;
}

TEST(Quoted, EscapesWhatATerminalWouldObeyAndCutsLongTextAtACharacter)
{
    // Repeats a character given as a string, because one character of UTF-8 may be several bytes
    // and does not fit a char.
    const auto repeat = [](const char* character, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += character;
        return text;
    };
    // The limit counts characters of the input: 120 of "ф" are 240 bytes and stay whole, while 121
    // of "€" are cut and reported as 121*3 = 363 bytes. Escapes do not count towards it, so 120
    // escape characters appear as 480 characters. The literal with \x9b is split in two, or the
    // digits after it would be read as part of the hex escape.
    const std::pair<std::string, std::string> cases[] = {
        {"page up", "\"page up\""},
        {"say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\""},
        {"esc\x1b[31mred\a", "\"esc\\x1b[31mred\\x07\""},
        {"line\nbreak", "\"line\\nbreak\""},
        {"csi\xc2\x9b" "31m", "\"csi\\xc2\\x9b31m\""},
        {"bad\xff", "\"bad\\xff\""},
        // Cut by characters, at 120: a stored string (38 characters at most) is always whole,
        // whatever its script.
        {std::string(120, 'a'), "\"" + std::string(120, 'a') + "\""},
        {std::string(121, 'a'), "\"" + std::string(120, 'a') + "\"... (cut: 121 bytes)"},
        {repeat("ф", 120), "\"" + repeat("ф", 120) + "\""},
        {repeat("€", 121), "\"" + repeat("€", 120) + "\"... (cut: 363 bytes)"},
        {std::string(130, '\x1b'), [] {
             // Builds the expected text with the escape spelled out as four visible characters,
             // once for each input character that is kept.
             std::string shown = "\"";
             for (int i = 0; i < 120; ++i) shown += "\\x1b";
             return shown + "\"... (cut: 130 bytes)";
         }()},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(Quoted(text), quoted) << quoted;
}

}  // namespace
}  // namespace kelvora
