// Layouts as tables: a table written to its text and read back is the same table, and the layout
// made of it encodes, decodes, names keys and refuses characters exactly as the layout compiled
// by libxkbcommon does. The browser's build has only the tables, so any difference here would be
// a string typed differently there.
#include <gtest/gtest.h>

#include "keys/LayoutTable.h"

namespace kelvora {
namespace {

const char* const kLayouts[] = {"gb", "de", "de(nodeadkeys)", "fr", "ch(fr)", "es", "se", "pl", "cz",
                                "tr", "ru", "gr", "us(intl)", "us(dvorak)"};

// Characters worth asking about: everything some code types, what needs AltGr, and a few that
// no layout here types with one key.
std::vector<char32_t> Probes(const LayoutTable& table)
{
    std::vector<char32_t> probes(table.withAltGr.begin(), table.withAltGr.end());
    for (char32_t c : table.characterOf) {
        if (c != 0) probes.push_back(c);
    }
    for (char32_t c : {U'\t', U'\u00A0', U'\u20AC', U'@', U'\u00E9', U'\u4E2D', U'\U0001F600'}) probes.push_back(c);
    return probes;
}

TEST(LayoutTable, ATableReadBackBehavesAsTheCompiledLayout)
{
    for (const char* text : kLayouts) {
        SCOPED_TRACE(text);
        const std::optional<LayoutName> name = ParseLayoutName(text);
        ASSERT_TRUE(name);
        std::string error;
        const std::optional<LayoutTable> compiled = CompileLayoutTable(*name, &error);
        ASSERT_TRUE(compiled) << error;
        const std::optional<LayoutTable> read = ParseLayoutTable(FormatLayoutTable(*compiled), &error);
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(*read, *compiled);

        const LoadedLayout xkb = CompileKeyboardLayout(*name);
        ASSERT_TRUE(xkb.layout) << xkb.error;
        const std::shared_ptr<const KeyboardLayout> fromFile = TableLayout(*read);
        EXPECT_EQ(fromFile->Name(), *name);
        for (unsigned code = 0; code < 0x100; ++code)
            EXPECT_EQ(fromFile->CharacterOf(static_cast<std::uint8_t>(code)), xkb.layout->CharacterOf(static_cast<std::uint8_t>(code))) << code;
        for (char32_t c : Probes(*compiled)) {
            EXPECT_EQ(fromFile->CodeOf(c), xkb.layout->CodeOf(c)) << static_cast<unsigned>(c);
            EXPECT_EQ(fromFile->WhyNotTypeable(c), xkb.layout->WhyNotTypeable(c)) << static_cast<unsigned>(c);
        }
        EXPECT_EQ(fromFile->KeyNames(), xkb.layout->KeyNames());
    }
}

TEST(LayoutTable, TheGermanTableHoldsWhatGermanKeysType)
{
    std::string error;
    const std::optional<LayoutTable> table = CompileLayoutTable({"de", "nodeadkeys"}, &error);
    ASSERT_TRUE(table) << error;
    const std::string text = FormatLayoutTable(*table);
    EXPECT_NE(text.find("name de(nodeadkeys)\n"), std::string::npos);
    EXPECT_NE(text.find("code 1C 007A\n"), std::string::npos);  // the key at US Y types z
    EXPECT_NE(text.find("label 33 \xC3\xB6\n"), std::string::npos);  // the key at US ; is called ö
    EXPECT_NE(text.find("altgr 0040\n"), std::string::npos);  // @ only with AltGr
    const std::shared_ptr<const KeyboardLayout> layout = TableLayout(*table);
    EXPECT_EQ(layout->CodeOf(U'Z'), 0x1C | kShiftFlag);
    EXPECT_EQ(layout->CodeOf(U' '), 0x2C);  // the space bar types a space with Shift too: alone wins
    EXPECT_NE(layout->WhyNotTypeable(U'@').find("only with AltGr"), std::string::npos);
}

TEST(LayoutTable, TextThatIsNotATableIsRefusedWithItsLine)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "line 1: the table is empty"},
        {"<!doctype html>\n", "line 1: not a keyboard layout table"},
        {"kelvora-layout 1\nname de\ncode 1C\n", "line 3: a code is"},
        {"kelvora-layout 1\nname de\ncode 1C 0009\n", "line 3: a code is"},
        {"kelvora-layout 1\nname de\ncode 100 0041\n", "line 3: a code is"},
        {"kelvora-layout 1\nname de\nlabel 1C two words\n", "line 3: a label is"},
        {"kelvora-layout 1\nname ../etc\n", "line 2: \"../etc\" is not a layout name"},
        {"kelvora-layout 1\nname de\nname fr\n", "line 3: the layout is named twice"},
        {"kelvora-layout 1\nname de\nkey 04 a\n", "line 3: unexpected \"key 04 a\""},
        {"kelvora-layout 1\ncode 04 0061\n", "the table names no layout"},
        {"kelvora-layout 1\nname de\naltgr zz\n", "line 3: an AltGr character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(ParseLayoutTable(c.text, &error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

}  // namespace
}  // namespace kelvora
