// Text from outside shown on a terminal: nothing in it can move the cursor, clear the screen or
// set the window title.
#include <gtest/gtest.h>

#include "support/Printable.h"

namespace kelvora {
namespace {

TEST(Printable, EscapesControlsAndBadBytesAndKeepsTheRest)
{
    const std::pair<std::string, std::string> cases[] = {
        {"pedals.txt", "pedals.txt"},
        {"--bogus\x1b[2J", "--bogus\\x1b[2J"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"P\xc3\xa9" "dale \xe2\x82\xac \xf0\x9f\x8e\xb9", "P\xc3\xa9" "dale \xe2\x82\xac \xf0\x9f\x8e\xb9"},
        {"csi\xc2\x9b" "31m", "csi\\xc2\\x9b31m"},            // U+009B, a terminal's 8-bit CSI
        {"lone\x9b" "31m", "lone\\x9b31m"},
        {"cut\xe2\x82", "cut\\xe2\\x82"},                      // a sequence that ends too early
        {"long\xc0\xaf", "long\\xc0\\xaf"},                   // an overlong '/'
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(Printable(text), shown) << shown;
}

}  // namespace
}  // namespace kelvora
