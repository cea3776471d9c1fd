// The 1-based, clamped text positions that every cut of the letter strings goes through.

#include <gtest/gtest.h>

#include "TextPos.h"

namespace pv {
namespace {

// Positions below 1 are clamped to 1 (0 and -5 both give "bs"). A count that runs past the end
// stops at the last letter (5,10 gives "bS"). A start past the sixth letter, or a count of zero or
// less, gives an empty text.
TEST(BarcodeTextPos, SubTextIsOneBasedAndClamped) {
    struct Case {
        std::ptrdiff_t Pos, Count;
        const char* Expected;
    };
    const Case cases[] = {
        {1, 3, "bsB"},
        {2, 2, "sB"},
        {0, 2, "bs"},
        {-5, 2, "bs"},
        {5, 10, "bS"},
        {6, 1, "S"},
        {7, 1, ""},
        {100, 1, ""},
        {3, 0, ""},
        {3, -2, ""},
        {1, PTRDIFF_MAX, "bsBsbS"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubText("bsBsbS", c.Pos, c.Count), c.Expected) << c.Pos << "," << c.Count;
    // Without a count the cut runs to the end: from 4 it gives "sbS".
    EXPECT_EQ(SubText("bsBsbS", 4), "sbS");
}

TEST(BarcodeTextPos, FindTextGivesOneBasedPositionOrZero) {
    struct Case {
        const char* Needle;
        std::ptrdiff_t From;
        std::ptrdiff_t Expected;
    };
    // Finding "bs" from 2 skips the match at 1 and gives 5. An empty or absent needle gives 0.
    const Case cases[] = {
        {"bs", 1, 1}, {"bs", 2, 5}, {"bs", 6, 0},       {"bs", -3, 1},       {"S", 1, 8},
        {"x", 1, 0},  {"", 1, 0},   {"bsBsbsbS", 1, 1}, {"bsBsbsbSb", 1, 0}, {"bs", 99, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindText(c.Needle, "bsBsbsbS", c.From), c.Expected) << c.Needle;
}

// Cuts after the first blank and keeps it. With no blank, the whole text comes back.
TEST(BarcodeTextPos, CutAfterFirstBlankKeepsTheBlank) {
    EXPECT_EQ(CutAfterFirstBlank("bsb sBs "), "bsb ");
    EXPECT_EQ(CutAfterFirstBlank("bsbs"), "bsbs");
    EXPECT_EQ(CutAfterFirstBlank(" b"), " ");
}

} // namespace
} // namespace pv
