// Document detection: row signatures, their finishing and merging, the line distance, the
// page picture built during a search, and the comparison of two pages.
#include "DocumentDetection.h"

#include "PageCorpus.h"
#include "PageSearch.h"

#include <gtest/gtest.h>

namespace {

using namespace pv;

constexpr std::int32_t kBar = TDocumentDetection::kBarFlag;

TEST(DocumentDetection, RowSignatureDrawsSpacesSolidBarsAndThinEnds) {
    // Half the content width blank, half one bar: columns 1–16 blank, 17–33 solid, and the last
    // column holds the bar's remaining 2 % (a thin mark).
    EXPECT_EQ(RowSignature({50, 50 + kBar}, 100), std::string(16, ' ') + std::string(17, '+') + ":");
    // Nothing but background.
    EXPECT_EQ(RowSignature({100}, 100), std::string(34, ' '));
    // A bar of 1 % inside the first column (100 to 299 ten-thousandths) marks it ":"; the
    // columns no run reached are blank after finishing.
    EXPECT_EQ(RowSignature({1, 1 + kBar}, 100), ":" + std::string(33, ' '));
    EXPECT_EQ(RowSignature({1, 1 + kBar}, 0), std::string(34, ' ')) << "no content width";
}

TEST(DocumentDetection, FinishingReplacesLeftToRightWithoutOverlaps) {
    const std::string blank(34, ' ');
    const struct {
        std::string in, out;
    } cases[] = {
        {" o o" + blank.substr(4), " | o" + blank.substr(4)},
        {"---" + blank.substr(3), "++-" + blank.substr(3)},
        {"EEE" + blank.substr(3), blank},
        {"||:" + blank.substr(3), "|::" + blank.substr(3)},
        {"o " + blank.substr(2), "| " + blank.substr(2)},
        {blank.substr(2) + "o ", blank.substr(2) + "| "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FinishSignature(c.in), c.out) << '"' << c.in << '"';
}

TEST(DocumentDetection, MergingKeepsTheStrongerCharacter) {
    const struct {
        std::string accumulated, line, merged;
    } cases[] = {
        {" ", "o", "o"}, {"+", ":", "+"}, {":", "|", "|"},
        {"o", " ", "o"}, {"-", "+", "+"}, {" o:", "+ :", "+o:"},
    };
    for (const auto& c : cases) {
        std::string a = c.accumulated;
        MergeSignature(a, c.line);
        EXPECT_EQ(a, c.merged) << '"' << c.accumulated << "\" + \"" << c.line << '"';
    }
}

TEST(DocumentDetection, LineDistanceWeighsCharactersAndTheirColumn) {
    EXPECT_EQ(LineDistance("+", ""), 130) << "trunc((1/34 + 1) × 127); y padded with blanks";
    EXPECT_EQ(LineDistance("o", "|"), 0) << "equal weights";
    EXPECT_EQ(LineDistance(":", "o"), 70) << "27 xor 95 = 68, × 35/34";
    EXPECT_EQ(LineDistance(" +", " +"), 0);
    EXPECT_EQ(LineDistance(" ", " -"), 0) << "only the length of x counts";
    EXPECT_EQ(LineDistance(" -", "  "), static_cast<std::int64_t>((2.0 / 34 + 1) * 127));
}

// A text page without barcodes, searched with document detection on.
TKCodabar Detected(const PageBuffer& page) {
    TKCodabar c;
    EXPECT_FALSE(Init(c, 1, 4, 5, 7, 8, 10, 11, 15, 5, 10, 800, BarcodeOption::Code128));
    c.LineStep = 1;
    c.DetectDocument = true;
    const PageBitmap view = page.view();
    Search(c, &view, 100);
    return c;
}

PageBuffer TextPage(std::uint64_t seed, int shiftDown = 0) {
    corpus::PageRecipe recipe;
    recipe.seed = seed;
    recipe.dpi = 200;
    recipe.variant = corpus::Variant::NoBarcode;
    recipe.symbolCount = 0;
    const PageBuffer page = corpus::MakePage(recipe).page;
    PageBuffer shifted(page.width(), page.height(), page.xDpi(), page.yDpi());
    for (int y = 0; y + shiftDown < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (page.isInk(x, y)) shifted.setInk(x, y + shiftDown, true);
    return shifted;
}

TEST(DocumentDetection, SearchBuildsAboutAHundredLinesAndBlankRowsGetTheirEdgeMarks) {
    const TKCodabar c = Detected(TextPage(11));
    const std::size_t lines = c.Detection.Signatures().size();
    EXPECT_GE(lines, 100u);
    EXPECT_LE(lines, 140u) << "rows are merged in groups";
    for (const std::string& line : c.Detection.Signatures()) {
        EXPECT_EQ(line.size(), 34u);
        EXPECT_EQ(line.find_first_not_of(" o:|-+"), std::string::npos) << line;
    }
    // A blank row between the first and the last content row: the margins, a 2-pixel mark at
    // each edge of the content, the content between.
    bool sawBlank = false;
    const std::span<const TIntegerArray> rows = c.Detection.Rows();
    for (std::int32_t r = c.FirstContentRow; r < c.LastContentRow && !sawBlank; ++r) {
        const TIntegerArray& row = rows[static_cast<std::size_t>(r - 1)];
        if (row.size() != 5) continue;
        sawBlank = true;
        EXPECT_EQ(row[1], 2 + kBar);
        EXPECT_EQ(row[3], 2 + kBar);
        EXPECT_EQ(row[0] + row[2] + row[4], c.ImageWidth)
            << "the margins known when the row was scanned, the content between";
        EXPECT_GE(row[0], c.LeftMargin);
        EXPECT_GE(row[4], c.RightMargin);
    }
    EXPECT_TRUE(sawBlank);

    // Off, the search keeps no picture, and a new search drops the old one.
    TKCodabar off = Detected(TextPage(11));
    off.DetectDocument = false;
    const PageBuffer page = TextPage(12);
    const PageBitmap view = page.view();
    Search(off, &view, 100);
    EXPECT_TRUE(off.Detection.Signatures().empty());
}

TEST(DocumentDetection, FewerThanAHundredRowsKeepOneLinePerRow) {
    TDocumentDetection d;
    for (std::int32_t r = 1; r <= 40; ++r) {
        d.AddElement(false, r, 10);
        d.AddElement(true, r, 5 + r);
        d.AddElement(false, r, 85 - r);
    }
    d.AnalysePage(100, 0, 0, 40, 1, 0);
    EXPECT_EQ(d.Signatures().size(), 40u);
    EXPECT_EQ(d.CompareWith(d.Signatures()), 0.0) << "fewer than 100 lines: no comparison";
}

// 120 rows whose one bar moves along the row: 120 distinct lines.
TDocumentDetection Staircase(int step) {
    TDocumentDetection d;
    for (std::int32_t r = 1; r <= 120; ++r) {
        const std::int32_t at = (r * step) % 90;
        d.AddElement(false, r, 2 + at);
        d.AddElement(true, r, 6);
        d.AddElement(false, r, 92 - at);
    }
    d.AnalysePage(100, 0, 0, 120, 1, 0);
    return d;
}

TEST(DocumentDetection, ComparisonOfIdenticalShiftedAndDifferentPages) {
    TDocumentDetection page = Staircase(7);
    ASSERT_EQ(page.Signatures().size(), 120u);
    EXPECT_DOUBLE_EQ(page.CompareWith(page.Signatures()), 1.0);
    EXPECT_EQ(page.SkipCount(), 0);

    for (const int shift : {1, 4}) {
        std::vector<std::string> lower(static_cast<std::size_t>(shift), std::string(34, ' '));
        lower.insert(lower.end(), page.Signatures().begin(), page.Signatures().end() - shift);
        EXPECT_GT(page.CompareWith(lower), 0.99) << "the same page " << shift << " lines lower";
        EXPECT_EQ(page.SkipCount(), 0);
    }
    EXPECT_LT(page.CompareWith(Staircase(11).Signatures()), 0.9) << "another page";

    // Real pages: the picture is drawn from the content's own extent, so the same page fed a
    // little lower is the same picture; another page is not.
    TKCodabar text = Detected(TextPage(21));
    EXPECT_DOUBLE_EQ(text.Detection.CompareWith(Detected(TextPage(21)).Detection.Signatures()), 1.0);
    EXPECT_EQ(text.Detection.SkipCount(), 0);
    EXPECT_GT(text.Detection.CompareWith(Detected(TextPage(21, 12)).Detection.Signatures()), 0.95);
    EXPECT_LT(text.Detection.CompareWith(Detected(TextPage(22)).Detection.Signatures()), 0.95);
}

} // namespace
