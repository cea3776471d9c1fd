// Runs of one packed row and the break rule.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "BarRuns.h"
#include "ZintRows.h"

namespace pv {
namespace {

std::vector<std::int32_t> Widths(const TBarRatioArray& runs) {
    std::vector<std::int32_t> w;
    for (const TBarRatio& r : runs)
        w.push_back(r.Width);
    return w;
}

TEST(BarcodeBarRuns, ReadsEveryBitOfTheStrideIncludingThePadding) {
    // 0xF0: 4 background then 4 ink; 0x0F: 4 ink then 4 background; padding 0x00 is ink.
    const std::vector<std::uint8_t> row{0xF0, 0x0F, 0xFF, 0x00};
    TRowRuns runs;
    ReadRowRuns(row, runs);
    EXPECT_EQ(Widths(runs.Runs), (std::vector<std::int32_t>{4, 8, 12}));
    EXPECT_EQ(runs.Runs[0].IsBar, 0);
    EXPECT_EQ(runs.Runs[1].IsBar, 1);
    EXPECT_EQ(runs.LastWidth, 8) << "the last run stays open";
    EXPECT_TRUE(runs.LastIsBar);
    EXPECT_EQ(runs.InkTotal, 8);
    EXPECT_EQ(runs.BackgroundTotal, 16);
    CloseLastRun(runs);
    EXPECT_EQ(Widths(runs.Runs), (std::vector<std::int32_t>{4, 8, 12, 8}));
    EXPECT_EQ(runs.InkTotal, 16);
}

TEST(BarcodeBarRuns, RowsPackedFromWidthsReadBackTheSameWidths) {
    const std::vector<int> widths{7, 1, 1, 3, 2, 9, 1, 17, 33, 1, 5};
    TRowRuns runs;
    ReadRowRuns(test::PackRow(widths), runs);
    CloseLastRun(runs);
    std::vector<std::int32_t> read = Widths(runs.Runs);
    // The padding is background and lengthens the last space.
    ASSERT_EQ(read.size(), widths.size());
    EXPECT_EQ(std::vector<std::int32_t>(read.begin(), read.end() - 1),
              std::vector<std::int32_t>(widths.begin(), widths.end() - 1));
    EXPECT_GE(read.back(), widths.back());
}

TEST(BarcodeBarRuns, BackgroundOnlyRowIsOneRun) {
    const std::vector<std::uint8_t> row(16, 0xFF);
    TRowRuns runs;
    ReadRowRuns(row, runs);
    EXPECT_TRUE(runs.Runs.empty());
    CloseLastRun(runs);
    ASSERT_EQ(runs.Runs.size(), 1u);
    EXPECT_EQ(runs.Runs[0].Width, 128);
    EXPECT_EQ(runs.Runs[0].Ratio, 0) << "the first run of a row is a break";
    EXPECT_EQ(runs.ContentSum, 0u);
}

// The stride pads a page whose width is no multiple of 32 pixels; told the page's width, the
// runs stay those of the whole stride and RunsOnPage gives the runs on the page, the last one
// cut at the page's right edge.
TEST(BarcodeBarRuns, RunsOnThePageEndAtItsRightEdge) {
    struct Case {
        const char* Name;
        std::vector<std::uint8_t> Row;
        std::int32_t PagePixels;
        std::size_t Runs;       // closed runs of the whole stride
        std::size_t OnPage;     // of them on the page
        std::int32_t LastWidth; // the last one's width on the page
    };
    const Case cases[] = {
        // 4 background, 4 ink, 24 background: the page ends 6 pixels into the last space.
        {"padding inside the last space", {0xF0, 0xFF, 0xFF, 0xFF}, 14, 3, 3, 6},
        // The page ends with the ink: the background after it is padding only.
        {"padding after a bar at the edge", {0xF0, 0xFF, 0xFF, 0xFF}, 8, 3, 2, 4},
        // The page ends 2 pixels into the bar.
        {"a bar cut by the edge", {0xF0, 0xFF, 0xFF, 0xFF}, 6, 3, 2, 2},
        {"no padding", {0xF0, 0xFF, 0xFF, 0xFF}, 32, 3, 3, 24},
        {"whole stride by default", {0xF0, 0xFF, 0xFF, 0xFF}, 0, 3, 3, 24},
    };
    for (const Case& c : cases) {
        TRowRuns runs;
        ReadRowRuns(c.Row, runs, c.PagePixels);
        CloseLastRun(runs);
        EXPECT_EQ(runs.Runs.size(), c.Runs) << c.Name;
        const TPageRuns page = RunsOnPage(runs.Runs, runs.PaddingBits);
        EXPECT_EQ(page.Count, c.OnPage) << c.Name;
        EXPECT_EQ(page.LastWidth, c.LastWidth) << c.Name;
    }
}

TEST(BarcodeBarRuns, ContentSumTakesBytesWithInkWhoseLastPixelContinuesItsRun) {
    // 0x00: ink continuing (adds 0); 0xFC: last two background (adds 252); 0xFE: last pixel
    // starts a run (adds nothing); 0x03 adds 3; 0xFF never adds.
    const std::vector<std::uint8_t> row{0x00, 0xFC, 0xFE, 0x03, 0xFF};
    TRowRuns runs;
    ReadRowRuns(row, runs);
    EXPECT_EQ(runs.ContentSum, 252u + 3u);
}

TEST(BarcodeBarRuns, BreakRule) {
    struct Case {
        std::int32_t Previous, Width;
        bool AfterBreak;
        float Expected;
    };
    const Case cases[] = {
        {0, 5, false, 0},    // the first run of a row
        {4, 8, true, 1.0f},  // the run after a break starts again at 1
        {4, 80, true, 1.0f}, // whatever its width
        {4, 8, false, 2.0f},       {3, 16, false, 16.0f / 3}, {2, 12, false, 0}, // 6 times its predecessor
        {1, 6, false, 6.0f},                          // but not after a one-pixel run
        {1, 16, false, 16.0f},     {1, 17, false, 0}, // 17 times is always a break
        {20, 1, false, 0},                            // a twentieth: below 0.06
        {16, 1, false, 1.0f / 16},
    };
    for (const Case& c : cases) {
        TBarRatioArray runs;
        if (c.Previous != 0) runs.push_back(TBarRatio{0, c.AfterBreak ? 0.0f : 1.5f, c.Previous});
        std::int32_t previous = c.Previous;
        AddRun(runs, true, c.Width, previous);
        EXPECT_FLOAT_EQ(runs.back().Ratio, c.Expected) << c.Previous << " -> " << c.Width;
        EXPECT_EQ(previous, c.Width);
        EXPECT_EQ(runs.back().IsBar, 1);
    }
}

// Ink spread widens bars and narrows spaces alike, so inside a spread symbol a wide bar can
// be more than 5.6 times the narrow space before it. Such a bar keeps the rhythm while it is
// at most 2.8 times the bar and space before it together; a space never gets the exception.
TEST(BarcodeBarRuns, BreakRuleAllowsABarAfterASpaceNarrowedByInkSpread) {
    struct Case {
        std::int32_t BarBefore, Space, Width;
        bool NewIsBar;
        float Expected;
    };
    const Case cases[] = {
        {6, 2, 14, true, 7.0f},  // a module-4 symbol printed 2 pixels heavy: 14 <= 2.8 × 8
        {10, 2, 18, true, 9.0f}, // its widest bar after its narrowest space
        {4, 2, 17, true, 0},     // 17 > 2.8 × 6: a bar out of any rhythm still breaks
        {6, 2, 14, false, 0},    // a space is never excused
        {0, 2, 14, true, 0},     // the bar before is a break (a 40-pixel block): no measure
    };
    for (const Case& c : cases) {
        TBarRatioArray runs;
        // The bar before (or a break when BarBefore is 0), then the narrow space.
        runs.push_back(TBarRatio{1, c.BarBefore == 0 ? 0.0f : 1.0f, c.BarBefore == 0 ? 40 : c.BarBefore});
        runs.push_back(TBarRatio{0, 0.5f, c.Space});
        std::int32_t previous = c.Space;
        AddRun(runs, c.NewIsBar, c.Width, previous);
        EXPECT_FLOAT_EQ(runs.back().Ratio, c.Expected) << c.BarBefore << " " << c.Space << " -> " << c.Width;
    }
}

// The row is read a machine word at a time where it holds eight bytes of the open run's colour.
// Rows of long runs of both colours, of every length and alignment, read the same as pixel by
// pixel: the runs, their ratios, the open last run, the totals and the content sum.
TEST(BarcodeBarRuns, WordSkipsReadTheSameAsPixelByPixel) {
    std::mt19937 random(27);
    for (int trial = 0; trial < 400; ++trial) {
        const auto stride = static_cast<std::size_t>(1 + random() % 48);
        std::vector<std::uint8_t> row(stride);
        // Long runs (whole words of one colour), with now and then a byte of mixed pixels.
        std::size_t i = 0;
        while (i < stride) {
            const std::uint8_t fill = random() % 2 == 0 ? 0x00 : 0xFF;
            const std::size_t length = std::min<std::size_t>(stride - i, random() % 20);
            for (std::size_t k = 0; k < length; ++k)
                row[i++] = fill;
            if (i < stride) row[i++] = static_cast<std::uint8_t>(random());
        }

        TRowRuns expected;
        bool colourIsInk = (row[0] & 0x80u) == 0;
        std::int32_t run = 0;
        for (const std::uint8_t byte : row) {
            if (byte != 0xFF && ((byte ^ (byte >> 1)) & 1u) == 0) expected.ContentSum += byte;
            for (int bit = 7; bit >= 0; --bit) {
                const bool ink = ((byte >> bit) & 1u) == 0;
                if (ink != colourIsInk) {
                    AddRun(expected.Runs, colourIsInk, run, expected.PreviousWidth);
                    (colourIsInk ? expected.InkTotal : expected.BackgroundTotal) += run;
                    colourIsInk = ink;
                    run = 0;
                }
                ++run;
            }
        }

        TRowRuns read;
        ReadRowRuns(row, read);
        ASSERT_EQ(read.Runs.size(), expected.Runs.size()) << "trial " << trial;
        for (std::size_t k = 0; k < read.Runs.size(); ++k) {
            EXPECT_EQ(read.Runs[k].Width, expected.Runs[k].Width) << "trial " << trial << " run " << k;
            EXPECT_EQ(read.Runs[k].IsBar, expected.Runs[k].IsBar) << "trial " << trial << " run " << k;
            EXPECT_EQ(read.Runs[k].Ratio, expected.Runs[k].Ratio) << "trial " << trial << " run " << k;
        }
        EXPECT_EQ(read.LastWidth, run) << "trial " << trial;
        EXPECT_EQ(read.LastIsBar, colourIsInk) << "trial " << trial;
        EXPECT_EQ(read.PreviousWidth, expected.PreviousWidth) << "trial " << trial;
        EXPECT_EQ(read.InkTotal, expected.InkTotal) << "trial " << trial;
        EXPECT_EQ(read.BackgroundTotal, expected.BackgroundTotal) << "trial " << trial;
        EXPECT_EQ(read.ContentSum, expected.ContentSum) << "trial " << trial;
    }
}

} // namespace
} // namespace pv
