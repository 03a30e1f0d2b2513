// The layouts of a build without XKB data (the browser's): only "us" until a table written by
// kelvora-layout-tables is registered, then that layout encodes and names keys as the desktop's
// libxkbcommon layout does. Built without the libxkbcommon backend, as the browser's core is.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "keys/KeyboardLayout.h"
#include "keys/TableKeyboardLayouts.h"

namespace kelvora {
namespace {

std::string TableText(const std::string& name)
{
    std::ifstream file(std::string(KELVORA_LAYOUT_TABLES) + "/" + name + ".txt", std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::uint8_t> Codes(const KeyboardLayout& layout, std::u32string_view text)
{
    std::vector<std::uint8_t> codes;
    for (char32_t c : text) codes.push_back(layout.CodeOf(c));
    return codes;
}

TEST(TableBackend, ALayoutIsKnownOnceItsTableIsRegistered)
{
    const LoadedLayout before = LoadKeyboardLayout("de(nodeadkeys)");
    EXPECT_FALSE(before.layout);
    EXPECT_EQ(before.error, "the keyboard layout \"de(nodeadkeys)\" is not loaded here");
    EXPECT_TRUE(LoadKeyboardLayout("us").layout);

    std::string error, name;
    ASSERT_TRUE(RegisterLayoutTable(TableText("de(nodeadkeys)"), &error, &name)) << error;
    EXPECT_EQ(name, "de(nodeadkeys)");
    const LoadedLayout de = LoadKeyboardLayout("de(nodeadkeys)");
    ASSERT_TRUE(de.layout) << de.error;
    // y and z swapped, the umlauts on the US ; and ' keys, Z with Shift.
    EXPECT_EQ(Codes(*de.layout, U"yz\u00E4\u00F6Z"), (std::vector<std::uint8_t>{0x1D, 0x1C, 0x34, 0x33, 0x9C}));
    EXPECT_EQ(de.layout->KeyOfUsage(0x1C, KeyNameStyle::Combo)->name, "z");
    EXPECT_NE(de.layout->WhyNotTypeable(U'@').find("only with AltGr"), std::string::npos);

    const std::vector<LayoutEntry> known = KnownLayouts();
    ASSERT_EQ(known.size(), 2u);
    EXPECT_EQ(known[0].name.Text(), "us");
    EXPECT_EQ(known[1].name.Text(), "de(nodeadkeys)");
}

// A second table of one name replaces the first: the layouts compiled from then on are the new
// table's.
TEST(TableBackend, ASecondTableOfOneNameReplacesTheFirst)
{
    const auto table = [](const char* codeOfA) {
        return std::string("kelvora-layout 1\nname xx\ncode ") + codeOfA + " 61\n";
    };
    std::string error;
    for (const auto& [code, usage] : {std::pair{"04", 0x04}, {"05", 0x05}}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(RegisterLayoutTable(table(code), &error)) << error;
        const LoadedLayout xx = CompileKeyboardLayout({"xx", ""});
        ASSERT_TRUE(xx.layout) << xx.error;
        EXPECT_EQ(xx.layout->CodeOf(U'a'), usage);
    }
}

TEST(TableBackend, TextThatIsNotATableIsRefusedAndNothingIsRegistered)
{
    std::string error;
    EXPECT_FALSE(RegisterLayoutTable("<html>404</html>", &error));
    EXPECT_EQ(error.rfind("line 1: not a keyboard layout table", 0), 0u) << error;
    EXPECT_FALSE(LoadKeyboardLayout("fr").layout);
}

}  // namespace
}  // namespace kelvora
