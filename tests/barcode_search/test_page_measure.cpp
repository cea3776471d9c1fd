// Page measures: search rows, content rows, margins, skew, aspect ratio and coverage.
#include "PageMeasure.h"

#include <gtest/gtest.h>

namespace {

using pv::TPageMeasure;

TEST(PageMeasure, SearchRowsAreTheLastPercentInStorageOrderAndPercentIsClamped) {
    const struct {
        int height, percent, first;
    } cases[] = {{1000, 100, 1},   {1000, 30, 701}, {1000, 0, 1001}, {2338, 14, 2011}, {2338, 33, 1567},
                 {1000, -5, 1001}, {1000, 150, 1},  {7, 50, 4},      {0, 100, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(pv::FirstSearchRow(c.height, c.percent), c.first)
            << c.height << " rows at " << c.percent << "%";
}

TEST(PageMeasure, SecondContentRowStartsTheSecondBlockOrFollowsATallFirstBlock) {
    // Content rows 4 and 5, a gap, content again from row 9.
    TPageMeasure two;
    two.Begin(100, 20, 4, 1);
    for (int r = 1; r <= 3; ++r)
        two.PlainRow(r);
    two.ContentRow(4, 10, 0);
    two.ContentRow(5, 10, 0);
    two.PlainRow(6);
    two.PlainRow(7);
    two.ContentRow(9, 10, 0);
    two.ContentRow(12, 10, 0);
    two.Finish();
    EXPECT_EQ(two.Measures().FirstContentRow, 4);
    EXPECT_EQ(two.Measures().SecondContentRow, 9);
    EXPECT_EQ(two.Measures().LastContentRow, 12);

    // One block of more than five scanned rows (row step 1): the second row is the first + 2.
    TPageMeasure tall;
    tall.Begin(100, 20, 4, 1);
    for (int r = 4; r <= 10; ++r)
        tall.ContentRow(r, 10, 0);
    tall.PlainRow(11);
    tall.ContentRow(15, 10, 0);
    tall.Finish();
    EXPECT_EQ(tall.Measures().SecondContentRow, 6);

    // Nothing but background: no content row at all.
    TPageMeasure empty;
    empty.Begin(100, 20, 4, 3);
    empty.PlainRow(3);
    empty.Finish();
    EXPECT_EQ(empty.Measures().FirstContentRow, -1);
    EXPECT_EQ(empty.Measures().AspectRatio, 0.0);
}

TEST(PageMeasure, MarginsStartAtTheStrideAndTakeTheNarrowestRuns) {
    TPageMeasure m;
    m.Begin(100, 50, 16, 1); // 128 bits per stored row
    EXPECT_EQ(m.Measures().LeftMargin, 128);
    EXPECT_EQ(m.Measures().RightMargin, 128);
    m.FirstRun(10, 30);
    m.ContentRow(10, 40, 5);
    m.FirstRun(20, 25);
    m.ContentRow(20, 45, 5);
    m.FirstRun(30, 35);
    m.ContentRow(30, 38, 5);
    m.Finish();
    EXPECT_EQ(m.Measures().LeftMargin, 25);
    EXPECT_EQ(m.Measures().RightMargin, 38) << "a stride of a multiple of 8 bytes counts the last run alone";
    // (100 − 25 − 38) / (30 − 10)
    EXPECT_DOUBLE_EQ(m.Measures().AspectRatio, 37.0 / 20.0);

    TPageMeasure odd;
    odd.Begin(100, 50, 12, 1);
    odd.ContentRow(10, 40, 5);
    EXPECT_EQ(odd.Measures().RightMargin, 45) << "other strides add the run before the last";
}

TEST(PageMeasure, CoverageIsInkOverCountedPixelsAndZeroWithoutPixels) {
    TPageMeasure m;
    m.Begin(10, 10, 4, 1);
    m.Finish();
    EXPECT_EQ(m.Measures().Coverage, 0.0) << "no counted pixels is 0, not 0/0";
    m.Begin(10, 10, 4, 1);
    m.AddPixels(25, 50);
    m.AddPixels(0, 25);
    m.Finish();
    EXPECT_DOUBLE_EQ(m.Measures().Coverage, 0.25);
}

TEST(PageMeasure, LastContentRowIsLimitedToTheHeight) {
    TPageMeasure m;
    m.Begin(10, 10, 4, 1);
    m.ContentRow(5, 1, 0);
    m.ContentRow(12, 1, 0);
    m.Finish();
    EXPECT_EQ(m.Measures().LastContentRow, 10);
}

// The skew estimate from where each margin last reached a new minimum, by the rule's steps.
TEST(PageMeasure, SkewFromTheRowsOfTheMarginMinima) {
    struct Row {
        int row, firstRun, lastRun;
    };
    const struct {
        const char* what;
        std::vector<Row> rows;
        int skew;
    } cases[] = {
        // Left minima at rows 900, 800 (margins 180, 170 → average 175 when the right edge last
        // moved; the minimum of the first content row is cleared); right minimum at row 100: d = (1000−100) −
        // (1000−800) = 700,
        // atan(700 / 175) = 75.96° → 75 − 90 = −15, one towards 0: −14.
        {"right minimum below the left one",
         {{950, 300, 300}, {900, 180, 200}, {800, 170, 200}, {100, 400, 150}},
         -14},
        // The other way round: d = (1000−800) − (1000−100) = −700; the right average counts the
        // first content row's margin too (the skew data are cleared before it is taken):
        // (300 + 180 + 170) / 3 = 216.7, atan(700 / 216.7) = 72.8° → 90 − 72 = 18, towards 0: 17.
        {"left minimum below the right one",
         {{950, 300, 300}, {900, 200, 180}, {800, 200, 170}, {100, 150, 400}},
         17},
        // Margins under 50 pixels on average give no estimate.
        {"narrow margins", {{950, 300, 300}, {900, 30, 20}, {800, 20, 10}, {100, 10, 5}}, 0},
    };
    for (const auto& c : cases) {
        TPageMeasure m;
        m.Begin(2000, 1000, 256, 1);
        for (const Row& r : c.rows) {
            m.FirstRun(r.row, r.firstRun);
            m.ContentRow(r.row, r.lastRun, 0);
        }
        m.Finish();
        EXPECT_EQ(m.Measures().SkewAngle, c.skew) << c.what;
    }
}

} // namespace
