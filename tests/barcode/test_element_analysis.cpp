// Width classes learnt from the histograms of one stretch, and the classification of runs.

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "ElementAnalysis.h"

namespace pv {
namespace {

using TWidths = std::vector<std::pair<std::int32_t, int>>; // width, how often

// Verbose is set before Analyse runs, so the analysis can produce its stats text. Each width is
// added as often as its count, and Analyse(true) then learns the classes.
TBarcodeElementAnalysis Analysed(const TWidths& bars, const TWidths& spaces, bool verbose = false) {
    TBarcodeElementAnalysis a;
    a.Verbose = verbose;
    a.Reset();
    for (const auto& [w, n] : bars)
        for (int i = 0; i < n; ++i)
            a.AddWidth(w, true);
    for (const auto& [w, n] : spaces)
        for (int i = 0; i < n; ++i)
            a.AddWidth(w, false);
    a.Analyse(true);
    return a;
}

// Classes 1 to 4 are asked for; a class whose Low is 0 counts as absent and is left out. An
// invalid analysis therefore gives an empty list.
std::vector<std::pair<int, int>> Bounds(const TBarcodeElementAnalysis& a, bool bars) {
    std::vector<std::pair<int, int>> b;
    for (int i = 1; i <= 4; ++i) {
        const TWidthClass& c = bars ? a.BarClass(i) : a.SpaceClass(i);
        if (c.Low != 0) b.emplace_back(c.Low, c.High);
    }
    return b;
}

TEST(BarcodeElementAnalysis, HistogramCountsDistinctWidthsAndIgnoresZero) {
    TBarcodeElementAnalysis a;
    a.AddWidth(3, true);
    // The zero width adds nothing: the bar widths are 3 and 9, two distinct widths.
    a.AddWidth(3, true);
    a.AddWidth(0, true);
    a.AddWidth(9, true);
    a.AddWidth(3, false);
    EXPECT_EQ(a.BarWidthCount(), 2);
    EXPECT_EQ(a.SpaceWidthCount(), 1);
    a.Reset();
    EXPECT_EQ(a.BarWidthCount(), 0);
    // Reset also clears Valid, so an analysis must run again before any classification.
    EXPECT_FALSE(a.Valid);
}

// Narrow widths are counted through an index, wide ones by search: a histogram that holds
// both, analysed, reset and filled again, counts each width once per occurrence.
TEST(BarcodeElementAnalysis, NarrowAndWideWidthsCountAlikeAcrossAnalysesAndResets) {
    TBarcodeElementAnalysis a;
    for (int round = 0; round < 2; ++round) {
        for (const std::int32_t w : {100, 300, 100, 127, 128, 100, 300})
            a.AddWidth(w, true);
        for (const std::int32_t w : {200, 100, 200})
            a.AddWidth(w, false);
        // The distinct bar widths are 100, 127, 128 and 300, and the spaces are 100 and 200. The
        // widths 127 and 128 lie on both sides of the split between index and search.
        EXPECT_EQ(a.BarWidthCount(), 4) << round;
        EXPECT_EQ(a.SpaceWidthCount(), 2) << round;
        a.Analyse(true);
        // Added after the analysis sorted the histogram: still the entry of its width.
        a.AddWidth(127, true);
        a.AddWidth(300, true);
        EXPECT_EQ(a.BarWidthCount(), 4) << round;
        a.Reset();
        EXPECT_EQ(a.BarWidthCount(), 0) << round;
        EXPECT_EQ(a.SpaceWidthCount(), 0) << round;
    }
    // A module of 100 pixels learns the classes a module of 2 does, scaled.
    const TBarcodeElementAnalysis narrow = Analysed({{2, 12}, {6, 5}}, {{2, 10}, {6, 6}});
    const TBarcodeElementAnalysis wide = Analysed({{100, 12}, {300, 5}}, {{100, 10}, {300, 6}});
    EXPECT_EQ(Bounds(narrow, true), (std::vector<std::pair<int, int>>{{2, 2}, {6, 6}}));
    EXPECT_EQ(Bounds(wide, true), (std::vector<std::pair<int, int>>{{100, 100}, {300, 300}}));
    // At a module of 100, the width 300 is the wide bar and 100 the narrow space, the same digits
    // a module of 2 gives for 6 and 2.
    EXPECT_EQ(wide.Classify(300, true, 2).Digit(), 2);
    EXPECT_EQ(wide.Classify(100, false, 2).Digit(), 1);
}

TEST(BarcodeElementAnalysis, ClassesFromGapsSlopesValleysAndJitter) {
    struct Case {
        const char* Name;
        TWidths Bars;
        std::vector<std::pair<int, int>> Expected;
    };
    const Case cases[] = {
        {"gap between narrow and wide", {{3, 20}, {9, 8}}, {{3, 3}, {9, 9}}},
        {"one pixel per module, counts falling",
         {{1, 30}, {2, 15}, {3, 8}, {4, 4}},
         {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"one pixel per module, widest as frequent as the one before",
         {{1, 30}, {2, 15}, {3, 6}, {4, 6}},
         {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"jitter around 6 and 18", {{5, 4}, {6, 10}, {7, 3}, {17, 2}, {18, 5}, {19, 2}}, {{5, 7}, {17, 19}}},
        {"jitter with the narrowest width most frequent",
         {{5, 6}, {6, 5}, {7, 3}, {17, 2}, {18, 5}, {19, 3}},
         {{5, 7}, {17, 19}}},
        {"jitter with the centre width missing",
         {{4, 3}, {6, 3}, {9, 2}, {10, 4}, {11, 2}},
         {{4, 6}, {9, 11}}},
        {"adjacent jittered classes split at the valley",
         {{2, 5}, {3, 12}, {4, 4}, {5, 2}, {6, 5}, {7, 2}},
         {{2, 4}, {5, 7}}},
        {"more than four classes keep the first four",
         {{2, 9}, {6, 5}, {10, 4}, {14, 3}, {18, 2}},
         {{2, 2}, {6, 6}, {10, 10}, {14, 14}}},
    };
    for (const Case& c : cases) {
        // The spaces stay the same, a narrow and a wide width, so only the bar histogram decides
        // each case.
        const TBarcodeElementAnalysis a = Analysed(c.Bars, {{3, 5}, {9, 2}});
        EXPECT_TRUE(a.Valid) << c.Name;
        EXPECT_EQ(Bounds(a, true), c.Expected) << c.Name;
    }
}

TEST(BarcodeElementAnalysis, OneWidthOfAKindGivesNoAnalysis) {
    const TBarcodeElementAnalysis a = Analysed({{4, 10}}, {{4, 5}, {12, 3}});
    EXPECT_FALSE(a.Valid);
    EXPECT_EQ(a.BarClass(1).Low, 0);
    // Without classes the analysis gives digit 0 for every width.
    EXPECT_EQ(a.Classify(4, true, 2).Digit(), 0) << "runs of the stretch are unclassifiable";
}

TEST(BarcodeElementAnalysis, AllBarsInOneClassYieldNoClasses) {
    // Two neighbouring widths are one pixel of jitter on one width: one class, and one class
    // alone is no class.
    const TBarcodeElementAnalysis a = Analysed({{4, 10}, {5, 12}}, {{4, 5}, {12, 3}});
    EXPECT_TRUE(a.Valid);
    EXPECT_EQ(a.BarClass(1).Low, 0);
    EXPECT_TRUE(Bounds(a, true).empty());
}

TEST(BarcodeElementAnalysis, ClassifyByRangeThenByNearestMode) {
    // Bars 3 | 9 with jitter, spaces 2-4 | 8-10.
    const TBarcodeElementAnalysis a = Analysed({{2, 3}, {3, 10}, {4, 3}, {8, 2}, {9, 5}, {10, 2}},
                                               {{2, 2}, {3, 9}, {4, 2}, {8, 2}, {9, 4}, {10, 2}});
    struct Case {
        std::int32_t Width;
        bool Bar;
        int Wanted;
        int Digit;
    };
    // Modes are 3 and 9. The width 6 is 3 from each and goes to the wide class, and 5 is nearer 3.
    // The narrow low 2 plus the wide high 10 is 12: the space of 12 is still wide, and the bar of
    // 13 is past the limit. Asking for 4 classes gives the same digits.
    const Case cases[] = {
        {3, true, 2, 1},  {2, true, 2, 1},  {4, true, 2, 1},   {9, true, 2, 2}, {10, true, 2, 2},
        {6, true, 2, 2},                   // between the classes: nearest mode
        {5, true, 2, 1},  {1, true, 2, 0}, // below the narrowest class
        {13, true, 2, 0},                  // beyond narrow low + wide high
        {3, false, 2, 1}, {9, false, 2, 2}, {12, false, 2, 2}, {3, true, 4, 1}, {9, true, 4, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(a.Classify(c.Width, c.Bar, c.Wanted).Digit(), c.Digit)
            << c.Width << (c.Bar ? " bar" : " space") << " of " << c.Wanted;
}

TEST(BarcodeElementAnalysis, StatsTextListsTheClassBoundsOnce) {
    TBarcodeElementAnalysis a = Analysed({{3, 10}, {9, 4}}, {{3, 8}, {9, 3}}, true);
    // Each class reads as its multiple of the module, kind and bounds; bars and spaces each end
    // with ';'.
    const std::string block = "1n BAR  : 3-3   2n BAR  : 9-9   ;1n SPACE: 3-3   2n SPACE: 9-9   ;";
    EXPECT_EQ(a.GetStatsText(), block);
    a.Analyse(true);
    EXPECT_EQ(a.GetStatsText(), block) << "the same block is not appended twice";
    // Without Verbose, the stats text stays empty.
    TBarcodeElementAnalysis quiet = Analysed({{3, 10}, {9, 4}}, {{3, 8}, {9, 3}}, false);
    EXPECT_EQ(quiet.GetStatsText(), "");
}

} // namespace
} // namespace pv
