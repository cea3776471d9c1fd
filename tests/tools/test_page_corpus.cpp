// The page corpus: deterministic pages whose symbols a real decoder reads, defects that
// move the ink the way they claim to, and a ground truth file that keeps every text.
#include "CorpusTruth.h"
#include "PageCorpus.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace pv::corpus;

TEST(PageCorpus, SameSeedSamePage) {
    PageRecipe recipe;
    recipe.seed = 42;
    recipe.symbolCount = 2;
    const CorpusPage a = MakePage(recipe);
    const CorpusPage b = MakePage(recipe);
    ASSERT_TRUE(a.error.empty()) << a.error;
    ASSERT_EQ(a.symbols.size(), 2u);
    EXPECT_TRUE(std::ranges::equal(a.page.bytes(), b.page.bytes()));
    recipe.seed = 43;
    EXPECT_FALSE(std::ranges::equal(a.page.bytes(), MakePage(recipe).page.bytes()));
}

TEST(PageCorpus, PlanCoversEveryVariantWithModulesOneToFour) {
    const auto recipes = PlanCorpus(7, {200, 300}, {Variant::Clean, Variant::Skew3, Variant::NoBarcode}, 4);
    ASSERT_EQ(recipes.size(), 24u);
    for (std::size_t i = 0; i < recipes.size(); ++i) {
        const PageRecipe& r = recipes[i];
        EXPECT_EQ(r.module, 1 + static_cast<int>(i % 4));
        EXPECT_EQ(r.symbolCount == 0, r.variant == Variant::NoBarcode);
        if (r.variant == Variant::Skew3) {
            EXPECT_DOUBLE_EQ(std::abs(r.angle), 3.0);
        }
    }
}

// The print variants came after the scanner variants: planned together with them, the
// scanner variants' pages stay those planned without them, and the print variants' own pages
// have modules of 2 to 4 pixels (the sub-pixel variant scales them down to 1.5).
TEST(PageCorpus, PrintVariantsLeaveTheScannerVariantsPagesAsTheyWere) {
    const std::vector<Variant> scanner{Variant::Clean, Variant::Skew1, Variant::NoBarcode};
    const std::vector<Variant> both{Variant::Clean,       Variant::Skew1,       Variant::NoBarcode,
                                    Variant::Spread,      Variant::TooLong,     Variant::GaussBlur,
                                    Variant::UnevenLight, Variant::BlackBorder, Variant::DamagedCodabar};
    const auto alone = PlanCorpus(9, {200, 300}, scanner, 3);
    std::vector<PageRecipe> mixed;
    for (const PageRecipe& r : PlanCorpus(9, {200, 300}, both, 3)) {
        if (r.variant >= Variant::Spread) {
            EXPECT_GE(r.module, 2);
            EXPECT_GE(r.symbolCount, 1);
        } else {
            mixed.push_back(r);
        }
    }
    ASSERT_EQ(mixed.size(), alone.size());
    for (std::size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(mixed[i].seed, alone[i].seed) << i;
        EXPECT_EQ(mixed[i].module, alone[i].module) << i;
        EXPECT_EQ(mixed[i].symbolCount, alone[i].symbolCount) << i;
    }
    // Each print variant has a stream of its own: the later ones leave the earlier ones' pages.
    const auto earlier = PlanCorpus(9, {200, 300}, {Variant::Spread, Variant::TooLong}, 3);
    std::vector<PageRecipe> earlierMixed;
    for (const PageRecipe& r : PlanCorpus(9, {200, 300}, both, 3))
        if (r.variant == Variant::Spread || r.variant == Variant::TooLong) earlierMixed.push_back(r);
    ASSERT_EQ(earlierMixed.size(), earlier.size());
    for (std::size_t i = 0; i < earlier.size(); ++i)
        EXPECT_EQ(earlierMixed[i].seed, earlier[i].seed) << i;
}

// A damaged Codabar symbol differs from the drawn one by one fault inside a data character:
// one narrow space as wide as a wide element, two bars and the narrow space between them as one
// bar, or one bar and its space missing. Its start and stop characters and the gaps between
// characters are untouched, and every kind of fault is drawn.
TEST(PageCorpus, DamagedCodabarHasOneFaultInsideItsData) {
    constexpr int kModule = 3, kWide = 8;
    const std::vector<int> drawn = SymbolRuns(Symbology::Codabar, "A31415926B", kModule, kWide);
    ASSERT_GE(drawn.size(), 10u * 8u - 1u);
    Rng rng(5);
    int widened = 0, merged = 0, cut = 0;
    for (int i = 0; i < 60; ++i) {
        const std::vector<int> damaged = DamagedCodabar(drawn, kModule, kWide, rng);
        ASSERT_GE(damaged.size(), 16u);
        // The frame characters and the quiet zone test of a reader see the symbol as drawn.
        EXPECT_TRUE(std::equal(drawn.begin(), drawn.begin() + 8, damaged.begin())) << i;
        EXPECT_TRUE(std::equal(drawn.end() - 8, drawn.end(), damaged.end() - 8)) << i;
        std::size_t k = 0;
        while (k < damaged.size() && damaged[k] == drawn[k])
            ++k;
        ASSERT_LT(k, damaged.size()) << i << ": no fault";
        if (damaged.size() == drawn.size()) {
            EXPECT_EQ(k % 2, 1u) << "a space";
            EXPECT_EQ(drawn[k], kModule);
            EXPECT_EQ(damaged[k], kWide);
            EXPECT_NE((k - 8) % 8, 7u) << "not a gap between characters";
            EXPECT_TRUE(std::equal(drawn.begin() + k + 1, drawn.end(), damaged.begin() + k + 1));
            ++widened;
        } else {
            ASSERT_EQ(damaged.size() + 2, drawn.size()) << i;
            // Past the fault the runs are those drawn, two places on.
            EXPECT_TRUE(std::equal(damaged.begin() + k + 1, damaged.end(), drawn.begin() + k + 3)) << i;
            if (damaged[k] == drawn[k] + drawn[k + 1] + drawn[k + 2]) {
                EXPECT_EQ(k % 2, 0u) << "a bar";
                EXPECT_EQ(drawn[k + 1], kModule);
                ++merged;
            } else {
                EXPECT_EQ(damaged[k], drawn[k + 2]) << i << ": a bar and its space cut out";
                ++cut;
            }
        }
    }
    EXPECT_GT(widened, 0);
    EXPECT_GT(merged, 0);
    EXPECT_GT(cut, 0);
}

// Another renderer's symbol: GNU barcode's widths as ghostscript rasterises them, the module
// asked for in pixels, and the runs of one row from the first bar to the last.
TEST(PageCorpus, RendererRunsAreAnotherRenderersSymbol) {
    if (RendererRuns(Symbology::Code39, "LAB4711", 3.0, 300).empty())
        GTEST_SKIP() << "GNU barcode and ghostscript are not installed (tools/setup.sh installs them)";
    const struct {
        Symbology symbology;
        const char* text;
        std::size_t runs;
        int modules; // at scale 1, GNU barcode's wide elements three modules
    } cases[] = {
        {Symbology::Code39, "LAB4711", 9 * 10 - 1, 9 * 16 - 1},
        {Symbology::Interleaved25, "12345678", 4 + 4 * 10 + 3, 4 + 4 * 18 + 5},
        {Symbology::Codabar, "A31415926B", 10 * 8 - 1, 0},
    };
    for (const auto& c : cases) {
        for (const double module : {1.75, 2.5, 4.0}) {
            std::string error;
            const std::vector<int> runs = RendererRuns(c.symbology, c.text, module, 300, &error);
            ASSERT_TRUE(error.empty()) << error;
            EXPECT_EQ(runs.size(), c.runs) << c.text << " at " << module;
            if (c.modules == 0) continue;
            int total = 0;
            for (const int r : runs)
                total += r;
            // The ink GNU barcode takes from each bar and the rounding of both ends: about a module.
            EXPECT_NEAR(total, c.modules * module, module + 1.0) << c.text << " at " << module;
        }
    }
}

// A black border runs down the whole of one side, and each symbol stands beside it with 5 to
// 10 modules of background between.
TEST(PageCorpus, BlackBorderReachesIntoTheQuietZone) {
    for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        PageRecipe recipe;
        recipe.seed = seed;
        recipe.dpi = 200;
        recipe.module = 2;
        recipe.symbolCount = 2;
        recipe.variant = Variant::BlackBorder;
        const CorpusPage page = MakePage(recipe);
        ASSERT_TRUE(page.error.empty()) << page.error;
        ASSERT_FALSE(page.symbols.empty());
        const pv::PageBuffer& p = page.page;
        const bool left = p.isInk(0, 0);
        EXPECT_NE(left, p.isInk(p.width() - 1, 0)) << "one side only";
        for (int y = 0; y < p.height(); y += 97)
            EXPECT_TRUE(p.isInk(left ? 0 : p.width() - 1, y)) << "seed " << seed << " row " << y;
        for (const Symbol& s : page.symbols) {
            const int y = s.y + s.height / 2;
            // Background from the symbol's outer edge towards the border, then the border.
            const int step = left ? -1 : 1;
            int x = left ? s.x - 1 : s.x + s.width;
            int gap = 0;
            while (x >= 0 && x < p.width() && !p.isInk(x, y)) {
                ++gap;
                x += step;
            }
            EXPECT_TRUE(x >= 0 && x < p.width()) << "seed " << seed << ": the border is met";
            EXPECT_GE(gap, 5 * recipe.module - 1) << "seed " << seed;
            EXPECT_LE(gap, 10 * recipe.module) << "seed " << seed;
        }
    }
}

// The grey rendering: a Gaussian blur, then one threshold for the whole rectangle; light that
// falls off across it spreads the edges at its dim end; the page outside the rectangle stays.
TEST(PageCorpus, GreyThresholdBlursAndLightsTheRectangleAlone) {
    pv::PageBuffer page(120, 10);
    for (int x = 10; x < 110; x += 10)
        page.fillRect(x, 0, x + 4, 10, true); // 4-pixel bars, 6-pixel spaces
    page.fillRect(0, 0, 2, 10, true);         // outside the rectangle
    const auto width = [](const pv::PageBuffer& p, int from) {
        int w = 0;
        for (int x = from - 3; x < from + 7; ++x)
            w += p.isInk(x, 5) ? 1 : 0;
        return w;
    };
    pv::PageBuffer light = page, dark = page, uneven = page;
    GreyThreshold(light, 5, 0, 115, 10, 1.2, 1.0, 1.0, 80);
    GreyThreshold(dark, 5, 0, 115, 10, 1.2, 1.0, 1.0, 180);
    GreyThreshold(uneven, 5, 0, 115, 10, 1.2, 1.0, 0.6, 110);
    EXPECT_LT(width(light, 50), 4) << "a low threshold thins the bars";
    EXPECT_GT(width(dark, 50), 4) << "a high one thickens them";
    EXPECT_GT(width(uneven, 100), width(uneven, 10)) << "the dim end's bars spread";
    EXPECT_FALSE(uneven.isInk(107, 5)) << "the dim paper stays above the threshold";
    for (const pv::PageBuffer* p : {&light, &dark, &uneven}) {
        EXPECT_TRUE(p->isInk(0, 5) && p->isInk(1, 5) && !p->isInk(2, 5)) << "outside the rectangle";
    }
}

// Codabar pairs are framed by two different letters; a too-long page lists none of its
// numbers as expected; a short strip is 4 to 15 rows.
TEST(PageCorpus, PrintVariantsDrawWhatTheyName) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        PageRecipe recipe;
        recipe.seed = seed;
        recipe.module = 2;
        recipe.symbolCount = 2;
        recipe.variant = Variant::Pairs;
        const CorpusPage pairs = MakePage(recipe);
        ASSERT_FALSE(pairs.symbols.empty());
        for (const Symbol& s : pairs.symbols) {
            EXPECT_EQ(s.symbology, Symbology::Codabar);
            EXPECT_NE(s.text.front(), s.text.back()) << s.text;
        }
        recipe.variant = Variant::Short;
        for (const Symbol& s : MakePage(recipe).symbols) {
            EXPECT_GE(s.height, 4);
            EXPECT_LE(s.height, 15);
        }
        recipe.variant = Variant::TooLong;
        const CorpusPage tooLong = MakePage(recipe);
        EXPECT_TRUE(tooLong.symbols.empty());
    }
}

TEST(PageCorpus, A4AtBothResolutionsWithTheFirstSymbolInTheTop14Percent) {
    for (const int dpi : {200, 300}) {
        PageRecipe recipe;
        recipe.dpi = dpi;
        recipe.seed = 5;
        const CorpusPage page = MakePage(recipe);
        EXPECT_EQ(page.page.width(), dpi == 200 ? 1654 : 2481);
        EXPECT_EQ(page.page.height(), dpi == 200 ? 2338 : 3507);
        ASSERT_EQ(page.symbols.size(), 1u);
        const Symbol& s = page.symbols[0];
        EXPECT_LE(s.y + s.height, page.page.height() * 14 / 100) << dpi;
        EXPECT_TRUE(page.page.isInk(s.x, s.y + s.height / 2)) << "the symbol starts with a bar";
        EXPECT_FALSE(page.page.isInk(s.x - 1, s.y + s.height / 2)) << "quiet zone before the symbol";
    }
}

// Where a pixel of ink moved to under each page defect.
TEST(PageCorpus, DefectsTurnTheInkAsNamed) {
    pv::PageBuffer page(200, 100);
    page.fillRect(20, 50, 180, 52, true); // a horizontal rule across the middle
    page.setInk(0, 0, true);

    const pv::PageBuffer ccw = Rotated(page, 3.0);
    auto firstInkRow = [](const pv::PageBuffer& p, int x) {
        for (int y = 0; y < p.height(); ++y)
            if (p.isInk(x, y)) return y;
        return -1;
    };
    // Counter-clockwise on paper: the rule's right end rises, its left end drops.
    EXPECT_LT(firstInkRow(ccw, 170), firstInkRow(ccw, 30) - 5);
    const pv::PageBuffer cw = Rotated(page, -3.0);
    EXPECT_GT(firstInkRow(cw, 170), firstInkRow(cw, 30) + 5);

    const pv::PageBuffer flipped = pv::TurnedPage(page, 180);
    EXPECT_TRUE(flipped.isInk(199, 99));
    EXPECT_FALSE(flipped.isInk(0, 0));

    const pv::PageBuffer turned = pv::TurnedPage(page, 90);
    ASSERT_EQ(turned.width(), 100);
    ASSERT_EQ(turned.height(), 200);
    EXPECT_TRUE(turned.isInk(99, 0)) << "top left goes to top right";
    EXPECT_TRUE(turned.isInk(48, 100)) << "a horizontal rule becomes a vertical one";
}

TEST(PageCorpus, BlurKeepsWideBarsAndThresholdDecidesThinOnes) {
    pv::PageBuffer page(40, 10);
    page.fillRect(5, 0, 6, 10, true);   // 1 pixel line
    page.fillRect(20, 0, 23, 10, true); // 3 pixel bar
    pv::PageBuffer light = page, dark = page;
    BlurAndThreshold(light, 100);
    BlurAndThreshold(dark, 200);
    EXPECT_FALSE(light.isInk(5, 5)) << "a one-pixel line fades under a light threshold";
    EXPECT_TRUE(dark.isInk(5, 5)) << "and stays under a dark one";
    EXPECT_TRUE(light.isInk(21, 5));
    EXPECT_TRUE(light.isInk(20, 5));
    EXPECT_FALSE(light.isInk(19, 5)) << "a light threshold does not widen bars";
    EXPECT_TRUE(dark.isInk(19, 5)) << "a dark one does";
}

TEST(PageCorpus, SymbolRunsFollowTheModuleAndWideWidths) {
    std::string error;
    const std::vector<int> c39 = SymbolRuns(Symbology::Code39, "AB12", 2, 5, &error);
    ASSERT_FALSE(c39.empty()) << error;
    // *AB12* is six characters of nine elements with a gap between them.
    EXPECT_EQ(c39.size(), 6u * 9 + 5);
    for (const int r : c39)
        EXPECT_TRUE(r == 2 || r == 5) << r;
    const std::vector<int> c128 = SymbolRuns(Symbology::Code128, "X:=1", 3, 0, &error);
    ASSERT_FALSE(c128.empty()) << error;
    for (const int r : c128)
        EXPECT_TRUE(r % 3 == 0 && r >= 3 && r <= 12) << r;
    EXPECT_TRUE(SymbolRuns(Symbology::Interleaved25, "12AB", 2, 6, &error).empty())
        << "letters cannot be encoded";
    EXPECT_FALSE(error.empty());
}

TEST(CorpusTruth, RoundTripKeepsTextsWithSeparators) {
    pvtest::TempDir dir;
    std::vector<TruthPage> pages(2);
    pages[0] = {"a4_200_clean.tif",
                1,
                200,
                Variant::Clean,
                2,
                0,
                {{Symbology::Code128, "AB:12=X"}, {Symbology::Codabar, "A12:34A"}}};
    pages[1] = {"a4_300_skew1.tif", 3, 300, Variant::Skew1, 4, -1, {}};
    const std::string path = dir.file("truth.tsv").toStdString();
    ASSERT_TRUE(WriteTruth(path, pages));
    std::vector<TruthPage> back;
    std::string error;
    ASSERT_TRUE(ReadTruth(path, back, &error)) << error;
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(FormatTruthLine(back[0]), FormatTruthLine(pages[0]));
    EXPECT_EQ(back[0].symbols[0].text, "AB:12=X");
    EXPECT_EQ(back[1].variant, Variant::Skew1);
    EXPECT_DOUBLE_EQ(back[1].angle, -1);

    for (const char* bad :
         {"f.tif\t1\t200\tclean\t2", "f.tif\tx\t200\tclean\t2\t0", "f.tif\t1\t200\tfoggy\t2\t0",
          "f.tif\t1\t200\tclean\t2\t0\tQR\tabc", "f.tif\t1\t200\tclean\t2\t0\tCode39"}) {
        TruthPage page;
        EXPECT_FALSE(ParseTruthLine(bad, page)) << bad;
    }
    EXPECT_FALSE(ReadTruth(dir.file("missing.tsv").toStdString(), back, &error));
}

} // namespace
