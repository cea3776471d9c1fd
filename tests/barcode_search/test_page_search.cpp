// The page search on generated pages: messages, searched rows, the false-positive rule,
// stop-after-first, result forms, pages read upside down, page measures and allocations.
#include "PageSearch.h"

#include "../support/AllocationCounter.h"
#include "PageCorpus.h"

#include <gtest/gtest.h>

namespace {

using namespace pv;
using corpus::Symbology;

constexpr std::uint32_t kAllFour =
    BarcodeOption::Code128 | BarcodeOption::Code25 | BarcodeOption::Code39 | BarcodeOption::Codabar;

// A context set up as the test program sets it up by default, reading all four symbologies.
TKCodabar Ready(std::uint32_t options = kAllFour, int lineStep = 1) {
    TKCodabar c;
    EXPECT_FALSE(Init(c, 1, 4, 5, 7, 8, 10, 11, 15, 5, 10, 800, options));
    c.LineStep = lineStep;
    return c;
}

// A white page with one symbol whose bars cover paper rows [top, top + height).
PageBuffer PageWithSymbol(Symbology symbology, const std::string& text, int top, int height,
                          int pageHeight = 400, int module = 3) {
    PageBuffer page(1216, pageHeight, 300, 300);
    std::string error;
    const std::vector<int> runs = corpus::SymbolRuns(symbology, text, module, module * 3, &error);
    EXPECT_FALSE(runs.empty()) << error;
    corpus::DrawRuns(page, runs, 100, top, height);
    return page;
}

std::string Searched(TKCodabar& c, const PageBuffer& page, int percent = 100) {
    const PageBitmap view = page.view();
    return Search(c, &view, percent);
}

TEST(PageSearch, MessagesForContextsAndImagesThatCannotBeSearched) {
    const PageBuffer page = PageWithSymbol(Symbology::Code39, "ABC123", 10, 40);
    TKCodabar never;
    EXPECT_EQ(Searched(never, page), "0:Init not called");

    TKCodabar invalid;
    EXPECT_TRUE(Init(invalid, 1, 4, 5, 7, 8, 10, 11, 15, 5, 10, 800, 0x1000000)) << "no symbology bit";
    EXPECT_EQ(Searched(invalid, page), "0:Init not called");

    TKCodabar c = Ready();
    EXPECT_EQ(Search(c, nullptr, 100), "") << "no bitmap: no message";
    const PageBitmap empty{};
    EXPECT_EQ(Search(c, &empty, 100), "0:No Image defined");
    PageBitmap grey = page.view();
    grey.bitDepth = 8;
    EXPECT_EQ(Search(c, &grey, 100), "0:Not a monochrome Image");
    EXPECT_EQ(ResultCount(c), 0);

    Done(c);
    EXPECT_EQ(Searched(c, page), "0:Init not called") << "a context needs a new Init after Done";
}

TEST(PageSearch, InitRefusesInconsistentSettingsAndKeepsAnEarlierMark) {
    const struct {
        const char* what;
        std::uint8_t narrowLow, narrowHigh, wideLow, wideHigh;
        std::int32_t limit;
        std::uint32_t options;
        bool invalid;
    } cases[] = {
        {"defaults", 1, 4, 5, 7, 800, kAllFour, false},
        {"options below bit 25", 1, 4, 5, 7, 800, 0x1FFFFFF, true},
        {"narrow high below narrow low", 4, 3, 5, 7, 800, kAllFour, true},
        {"narrow high above wide low", 1, 6, 5, 7, 800, kAllFour, true},
        {"wide low above wide high", 1, 4, 8, 7, 800, kAllFour, true},
        {"limit 0", 1, 4, 5, 7, 0, kAllFour, true},
        {"narrow high equal to wide low", 1, 5, 5, 7, 1, kAllFour, false},
    };
    for (const auto& c : cases) {
        TKCodabar fresh;
        EXPECT_EQ(Init(fresh, c.narrowLow, c.narrowHigh, c.wideLow, c.wideHigh, 8, 10, 11, 15, 5, 10, c.limit,
                       c.options),
                  c.invalid)
            << c.what;
        EXPECT_EQ(fresh.InitMark, c.invalid ? "" : "InitOK") << c.what;
    }
    TKCodabar reused = Ready();
    EXPECT_TRUE(Init(reused, 4, 3, 5, 7, 8, 10, 11, 15, 5, 10, 800, kAllFour));
    EXPECT_EQ(reused.InitMark, "InitOK") << "an earlier valid Init stays in force";
    EXPECT_EQ(reused.LineStep, 1);
    EXPECT_EQ(reused.RowThreshold, 800);
    TKCodabar white;
    Init(white, 1, 4, 5, 7, 8, 10, 11, 15, 5, 10, 800, kAllFour | BarcodeOption::BackgroundIsWhite);
    EXPECT_EQ(white.RowThreshold, 400);
}

TEST(PageSearch, PercentSearchesTheTopOfThePaper) {
    // Symbol near the top of the paper (paper rows 20..69 of 400), then near the bottom.
    const PageBuffer top = PageWithSymbol(Symbology::Code39, "TOP123", 20, 50);
    const PageBuffer bottom = PageWithSymbol(Symbology::Code39, "LOW456", 330, 50);
    const struct {
        const PageBuffer* page;
        int percent;
        int found;
    } cases[] = {
        {&top, 100, 1},
        {&top, 30, 1},
        {&top, 14, 1} /* paper rows 0..55 hold the upper 36 rows of the symbol */,
        {&top, 4, 0} /* paper rows 0..15 are above it */,
        {&bottom, 30, 0},
        {&bottom, 100, 1},
        {&bottom, 150, 1} /* clamped to 100 */,
        {&top, -10, 0} /* clamped to 0: no rows */,
    };
    for (const auto& c : cases) {
        TKCodabar ctx = Ready();
        Searched(ctx, *c.page, c.percent);
        EXPECT_EQ(ResultCount(ctx), c.found)
            << "percent " << c.percent << (c.page == &top ? " top" : " bottom");
    }
}

TEST(PageSearch, TargetZonesOf14And33PercentCoverTheFirstSymbolOfAForm) {
    // Generated A4 forms carry their first symbol in the top 14 percent of the paper.
    for (const int dpi : {200, 300}) {
        for (std::uint64_t seed = 11; seed <= 13; ++seed) {
            corpus::PageRecipe recipe;
            recipe.seed = seed;
            recipe.dpi = dpi;
            recipe.module = 3;
            const corpus::CorpusPage page = corpus::MakePage(recipe);
            ASSERT_EQ(page.symbols.size(), 1u);
            for (const int percent : {14, 33}) {
                TKCodabar c = Ready(kAllFour, 3);
                Searched(c, page.page, percent);
                EXPECT_EQ(ResultCount(c), 1)
                    << dpi << " dpi, seed " << seed << ", " << percent << "%: " << page.symbols[0].text;
            }
        }
    }
}

// Number of scanned rows (storage rows r with r mod step = 0) among the paper rows [top, top + h).
int ScannedRows(int pageHeight, int top, int h, int step) {
    int n = 0;
    for (int y = top; y < top + h; ++y)
        n += (pageHeight - y) % step == 0 ? 1 : 0;
    return n;
}

// The rows a text must be read on are counted on the scanned rows. A first read on a scanned
// row with a row step above 1 has the rows the step skips around it read as well, which can
// give a symbol crossed by one scanned row its second read, never the scanned rows it needs.
TEST(PageSearch, ATextIsAcceptedOnlyAfterEnoughRowsAndNeverAtItsFirstRead) {
    const struct {
        int height, falsePositiveLines, step;
    } cases[] = {{1, 1, 1}, {2, 1, 1}, {5, 6, 1}, {6, 6, 1}, {9, 12, 3}, {12, 12, 3}, {14, 12, 3}, {3, 1, 3},
                 {6, 1, 3}, {1, 1, 3}, {2, 1, 3}, {4, 1, 3}, {4, 12, 3}, {2, 1, 10},  {1, 1, 10}};
    for (const auto& c : cases) {
        for (const int top : {100, 101, 102}) {
            const PageBuffer page = PageWithSymbol(Symbology::Code128, "RQ:4711=A", top, c.height);
            TKCodabar ctx = Ready(kAllFour, c.step);
            ctx.FalsePositiveLines = c.falsePositiveLines;
            Searched(ctx, page);
            const int rows = ScannedRows(page.height(), top, c.height, c.step);
            const int required = std::max(1, c.falsePositiveLines / c.step);
            // One scanned row and a second row of the symbol within the skipped rows around it.
            const bool bandRead = c.step > 1 && rows == 1 && c.height >= 2;
            const bool accepted = rows >= required && (rows >= 2 || bandRead);
            EXPECT_EQ(ResultCount(ctx), accepted ? 1 : 0)
                << c.height << " rows high at " << top << ", step " << c.step << ", " << rows << " scanned, "
                << required << " required";
        }
    }
}

// A strip four rows tall (interleaved 2 of 5 at two pixels per module) read at row step 3 is
// accepted wherever it lies, and the band rows leave the page measures as the scanned rows
// make them.
TEST(PageSearch, AShortStripIsReadWhereverTheRowStepCrossesIt) {
    for (int top = 100; top < 103; ++top) {
        PageBuffer page(1216, 400, 300, 300);
        std::string error;
        const std::vector<int> runs = corpus::SymbolRuns(Symbology::Interleaved25, "24681357", 2, 5, &error);
        ASSERT_FALSE(runs.empty()) << error;
        corpus::DrawRuns(page, runs, 100, top, 4);
        TKCodabar ctx = Ready(kAllFour, 3);
        EXPECT_EQ(Searched(ctx, page), "1 barcodes found : 24681357:") << top;
        const int scanned = ScannedRows(page.height(), top, 4, 3);
        EXPECT_EQ(ctx.LastContentRow - ctx.FirstContentRow, 3 * (scanned - 1)) << top;
    }
}

TEST(PageSearch, StopAfterFirstCountsExactlyOneBarcode) {
    PageBuffer page(1216, 600, 300, 300);
    const std::pair<Symbology, std::string> symbols[] = {
        {Symbology::Code39, "FIRST1"}, {Symbology::Code128, "SECOND:2"}, {Symbology::Codabar, "A123456A"}};
    int top = 20;
    for (const auto& [symbology, text] : symbols) {
        corpus::DrawRuns(page, corpus::SymbolRuns(symbology, text, 3, 9), 100, top, 60);
        top += 200;
    }
    TKCodabar all = Ready();
    const std::string every = Searched(all, page);
    EXPECT_EQ(ResultCount(all), 3) << every;
    EXPECT_EQ(every.rfind("3 barcodes found : ", 0), 0u) << every;

    TKCodabar first = Ready(kAllFour | BarcodeOption::StopAfterFirst);
    const std::string one = Searched(first, page);
    EXPECT_EQ(ResultCount(first), 1);
    EXPECT_EQ(one.rfind("1 barcodes found : ", 0), 0u) << one;
    // Rows are searched in storage order, from the bottom of the paper: the Codabar comes first.
    EXPECT_EQ(one, "1 barcodes found : 123456:");
}

TEST(PageSearch, ResultFormsAndPagesReadUpsideDown) {
    const PageBuffer page = PageWithSymbol(Symbology::Code39, "ABC123", 30, 60);
    TKCodabar c = Ready();
    EXPECT_EQ(Searched(c, page), "1 barcodes found : ABC123:");
    EXPECT_EQ(ResultText(c), "\r\n\r\n\r\n\r\nABC123:\r\n");
    EXPECT_EQ(ResultField(c, 5, 1, 6), "N");
    EXPECT_EQ(ResultField(c, 5, 1, 4), "*ABC123*");

    const PageBuffer turned = TurnedPage(PageWithSymbol(Symbology::Codabar, "C12345C", 30, 60), 180);
    TKCodabar u = Ready();
    EXPECT_EQ(Searched(u, turned), "1 barcodes found : 12345:");
    EXPECT_EQ(u.Results.Texts(6), (TSlotTexts{"^C12345C"})) << "stored with \"^\": read right to left";
    EXPECT_EQ(ResultField(u, 6, 1, 6), "Y");
    EXPECT_EQ(ResultField(u, 6, 1, 1), "12345");
    EXPECT_EQ(ResultField(u, 6, 1, 2), "C");
    EXPECT_EQ(ResultText(u), "\r\n\r\n\r\n\r\n\r\n12345:");
    EXPECT_EQ(AcceptedList(u, 1), "12345");
    EXPECT_EQ(AcceptedTexts(u, 1), (std::vector<std::string>{"12345"}));
}

TEST(PageSearch, TextsWithSeparatorsAreAcceptedAndRemovedWhole) {
    PageBuffer page(1216, 400, 300, 300);
    corpus::DrawRuns(page, corpus::SymbolRuns(Symbology::Code128, "AB:CD", 3, 0), 100, 20, 60);
    corpus::DrawRuns(page, corpus::SymbolRuns(Symbology::Code128, "AB", 3, 0), 100, 150, 60);
    corpus::DrawRuns(page, corpus::SymbolRuns(Symbology::Code128, "X=Y-3", 3, 0), 100, 280, 60);
    TKCodabar c = Ready();
    c.MinDigits = 1;
    Searched(c, page);
    EXPECT_EQ(ResultCount(c), 3) << ResultText(c);
    RemoveResult(c, "AB");
    EXPECT_EQ(c.Results.Texts(3), (TSlotTexts{"X=Y-3", "AB:CD"}));
    // The list form keeps each text whole, separators and all; only a pattern drops one.
    EXPECT_EQ(AcceptedTexts(c, 1), (std::vector<std::string>{"X=Y-3", "AB:CD"}));
    c.Patterns.SetListA("AB");
    EXPECT_EQ(AcceptedTexts(c, 1), (std::vector<std::string>{"AB:CD"}));
    EXPECT_EQ(AcceptedList(c, 1), "AB:CD");
    c.Patterns.SetListA("");
    TKCodabar other = Ready();
    CopyResults(other, c.Results.All());
    EXPECT_EQ(ResultText(other), ResultText(c));
    ClearResults(c);
    EXPECT_EQ(ResultCount(c), 0);
}

TEST(PageSearch, PageMeasuresOfAStripedBlock) {
    // 2-pixel stripes (2 ink, 2 paper) in x 100..299, paper rows 50..149, on a 384 × 200 page.
    PageBuffer page(384, 200);
    for (int y = 50; y < 150; ++y)
        for (int x = 100; x < 300; ++x)
            page.setInk(x, y, (x - 100) % 4 < 2);
    TKCodabar c = Ready();
    EXPECT_EQ(Searched(c, page), "No barcode found");
    EXPECT_EQ(c.FirstContentRow, 51) << "storage rows count from the bottom of the paper";
    EXPECT_EQ(c.SecondContentRow, 53) << "one block of more than five rows";
    EXPECT_EQ(c.LastContentRow, 150);
    EXPECT_EQ(c.LeftMargin, 100);
    EXPECT_EQ(c.RightMargin, 86);
    EXPECT_DOUBLE_EQ(c.AspectRatio, (384.0 - 100 - 86) / (150 - 51));
    EXPECT_DOUBLE_EQ(c.Coverage, 100.0 / 384.0);
    EXPECT_EQ(c.ImageWidth, 384);
    EXPECT_EQ(c.ImageHeight, 200);

    const PageBuffer blank(384, 200);
    TKCodabar b = Ready();
    EXPECT_EQ(Searched(b, blank), "No barcode found");
    EXPECT_EQ(b.Coverage, 0.0) << "no counted pixels";
    EXPECT_EQ(b.FirstContentRow, -1);
    EXPECT_EQ(b.AspectRatio, 0.0);
}

// A symbol alone on its rows can have a content sum below the threshold: bytes of solid ink
// add 0 and bytes that end at an edge are not added at all. Its rows are still content: the
// symbol is read, and it lies inside the content extent that the station crops to.
TEST(PageSearch, RowsCrossingOnlyADenseSymbolAreContent) {
    PageBuffer page(1216, 200, 200, 200);
    std::string error;
    const std::vector<int> runs = corpus::SymbolRuns(Symbology::Codabar, "D5967029D", 2, 6, &error);
    ASSERT_FALSE(runs.empty()) << error;
    corpus::DrawRuns(page, runs, 643, 60, 80);
    TRowRuns row;
    ReadRowRuns(std::span<const std::uint8_t>(page.paperRow(100), page.stride()), row);
    ASSERT_LE(row.ContentSum, 800u) << "the fixture must stay below the content threshold";

    TKCodabar c = Ready();
    EXPECT_EQ(Searched(c, page), "1 barcodes found : 5967029:");
    EXPECT_EQ(c.FirstContentRow, 200 - 140 + 1);
    EXPECT_EQ(c.LastContentRow, 200 - 60);
    EXPECT_EQ(c.LeftMargin, 643);
}

// Pages turned by a known small angle: the sign of SkewAngle follows the direction of the
// turn (counter-clockwise on paper gives a negative angle, clockwise a positive one). The
// size of the angle does not follow the turn: see the note of the page search.
TEST(PageSearch, SkewAngleSignFollowsTheDirectionOfTheTurn) {
    for (const int dpi : {200, 300}) {
        for (const double angle : {1.0, 3.0, -1.0, -3.0}) {
            corpus::PageRecipe recipe;
            recipe.seed = 77 + static_cast<std::uint64_t>(angle + 10) + static_cast<std::uint64_t>(dpi);
            recipe.dpi = dpi;
            recipe.module = 2;
            recipe.variant = std::abs(angle) < 2 ? corpus::Variant::Skew1 : corpus::Variant::Skew3;
            recipe.angle = angle;
            const corpus::CorpusPage page = corpus::MakePage(recipe);
            TKCodabar c = Ready(kAllFour, 3);
            Searched(c, page.page);
            if (angle > 0)
                EXPECT_LT(c.SkewAngle, 0) << dpi << " dpi, turned " << angle << " degrees counter-clockwise";
            else
                EXPECT_GT(c.SkewAngle, 0) << dpi << " dpi, turned " << -angle << " degrees clockwise";
        }
    }
}

TEST(PageSearch, PartialBarcodesMessage) {
    // A Code 39 symbol whose middle is wiped out: its start and stop are seen, nothing decodes.
    PageBuffer page = PageWithSymbol(Symbology::Code39, "PARTIAL9", 40, 60);
    page.fillRect(250, 0, 330, 400, false);
    TKCodabar c = Ready();
    EXPECT_EQ(Searched(c, page),
              "Partial barcodes detected!!! Detection resolution may be too low or image too dark");
    EXPECT_GT(c.StartsFound, 0);
    EXPECT_GT(c.StopsFound, 0);
}

TEST(PageSearch, DiagnosticsAreCollectedOnlyWhenAsked) {
    const PageBuffer page = PageWithSymbol(Symbology::Code39, "ABC123", 30, 6);
    TKCodabar quiet = Ready();
    Searched(quiet, page);
    EXPECT_TRUE(quiet.StatsLog.empty());
    EXPECT_TRUE(quiet.LetterLog.empty());
    TKCodabar loud = Ready();
    loud.Diagnostics = true;
    Searched(loud, page);
    EXPECT_NE(loud.StatsLog.find(" BAR  : "), std::string::npos) << loud.StatsLog;
    // Row of the first scanned symbol row (storage order), four digits.
    EXPECT_EQ(loud.StatsLog.rfind("0365 ", 0), 0u) << loud.StatsLog.substr(0, 40);
    EXPECT_NE(loud.LetterLog.find("365 bSbsBsBsb"), std::string::npos) << loud.LetterLog.substr(0, 80);
    EXPECT_EQ(loud.ReadLog[4].substr(0, 9), "ABC123\t0\r");
}

TEST(PageSearch, NothingIsAllocatedPerRow) {
    // The same symbol 60 and 600 rows high: after a first search, searching either page
    // allocates the same (a few texts and the message), however many rows it reads.
    const PageBuffer low = PageWithSymbol(Symbology::Code128, "ROWS:1234", 50, 60, 800);
    const PageBuffer high = PageWithSymbol(Symbology::Code128, "ROWS:1234", 50, 600, 800);
    TKCodabar c = Ready();
    Searched(c, high);
    Searched(c, low);
    std::size_t lowCount = 0, highCount = 0;
    {
        pvtest::AllocationScope scope;
        Searched(c, low);
        lowCount = scope.Allocations();
    }
    {
        pvtest::AllocationScope scope;
        Searched(c, high);
        highCount = scope.Allocations();
    }
    EXPECT_EQ(ResultCount(c), 1);
    EXPECT_EQ(highCount, lowCount) << "ten times the rows, more allocations";
    EXPECT_LE(highCount, 8u);
}

} // namespace
