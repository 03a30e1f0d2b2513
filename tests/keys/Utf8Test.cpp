// DecodeUtf8 and support/Printable.h read UTF-8 with one decoder: a byte that starts no valid
// sequence becomes one U+FFFD (or one escape), and the next byte is read afresh.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/Printable.h"
#include "keys/TextCase.h"
#include "keys/Utf8.h"

namespace kelvora {
namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u32string decoded;   // what DecodeUtf8 gives
    std::string printable;    // what Printable shows
};

const Utf8Case kUtf8Cases[] = {
    {"Ascii", "a b", U"a b", "a b"},
    {"TwoThreeAndFourBytes", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", U"ä€😀", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"},
    {"StrayContinuationByte", "a\x80" "b", U"a\uFFFDb", "a\\x80b"},
    {"CutShortAtTheEnd", "a\xe2\x82", U"a\uFFFD\uFFFD", "a\\xe2\\x82"},
    {"CutShortByAnAsciiByte", "\xc3" "a", U"\uFFFDa", "\\xc3a"},
    {"OverlongSlash", "\xc0\xaf", U"\uFFFD\uFFFD", "\\xc0\\xaf"},
    {"OverlongThreeBytes", "\xe0\x80\xaf", U"\uFFFD\uFFFD\uFFFD", "\\xe0\\x80\\xaf"},
    {"Surrogate", "\xed\xa0\x80", U"\uFFFD\uFFFD\uFFFD", "\\xed\\xa0\\x80"},
    {"AboveTheLastCodePoint", "\xf4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", "\\xf4\\x90\\x80\\x80"},
    {"LeadByteOfNoSequence", "\xf8" "a", U"\uFFFDa", "\\xf8a"},
    {"LastCodePoint", "\xf4\x8f\xbf\xbf", U"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
};

void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8Decoding : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, EveryByteIsAccountedForAlikeInBothReaders)
{
    const Utf8Case& c = GetParam();
    EXPECT_EQ(DecodeUtf8(c.bytes), c.decoded);
    EXPECT_EQ(Printable(c.bytes), c.printable);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8Decoding, ::testing::ValuesIn(kUtf8Cases),
                         [](const ::testing::TestParamInfo<Utf8Case>& info) { return std::string(info.param.name); });

// Canonical composition against what Python's unicodedata.normalize("NFC", ...) gives for the
// same texts: the cases that decide whether a layout's one-key character is found.
TEST(CanonicalComposition, GivesUnicodesComposedForm)
{
    const std::pair<std::u32string, std::u32string> cases[] = {
        {U"e\u0301", U"\u00E9"},                  // a base and its mark
        {U"\u00E9", U"\u00E9"},                   // already composed
        {U"A\u030A", U"\u00C5"},
        {U"\u212B", U"\u00C5"},                   // ANGSTROM SIGN, a singleton
        {U"o\u0308\u0304", U"\u022B"},            // two marks, composed in turn
        {U"e\u0301\u0323", U"\u1EB9\u0301"},      // marks put in canonical order first
        {U"a\u0301\u0301", U"\u00E1\u0301"},      // the second acute is blocked by the first
        {U"a\u0328\u0301", U"\u0105\u0301"},      // no composite of the rest
        {U"\u0301a", U"\u0301a"},                  // a mark with nothing before it
        {U"\u0958", U"\u0915\u093C"},             // excluded from composition
        {U"\u1100\u1161\u11A8", U"\uAC01"},        // Hangul jamo by rule
        {U"\uAC00\u11A8", U"\uAC01"},
        {U"\u1E9B\u0323", U"\u1E9B\u0323"},        // decomposed, reordered and composed back
        {U"", U""},
    };
    for (const auto& [text, composed] : cases) {
        EXPECT_EQ(EncodeUtf8(CanonicallyComposed(text)), EncodeUtf8(composed)) << EncodeUtf8(text);
    }
}

}  // namespace
}  // namespace kelvora
