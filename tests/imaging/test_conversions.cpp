// Conversions on real files: pages, sizes, resolutions and compressions read back
// with libtiff, PNG output decoded back, turns, crops and scale percentages.

#include "ImageFiles.h"
#include "LibraryCalls.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

using namespace pvtest;

namespace {

// Full path of name inside dir, as a std::string for the helpers.
std::string Path(const TempDir& dir, const char* name) {
    return dir.file(QString::fromUtf8(name)).toStdString();
}

// A three-page batch: two black-and-white pages and a grey one, 200 dpi.
struct Batch {
    TempDir dir;
    std::string path = Path(dir, "batch.tif");
    // Each picture comes from its seed, so the same seed gives the same page to compare against.
    Pixmap page0 = TextPage(401, 303, 21);
    Pixmap page1 = TextPage(250, 120, 22);
    Pixmap page2 = GreyRamp(96, 64);
    Batch() {
        WriteTiff(path, {{page0, TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 200},
                         {page1, TiffLayout::Bilevel, COMPRESSION_CCITTFAX3, 200},
                         {page2, TiffLayout::Grey, COMPRESSION_LZW, 200}});
    }
};

TEST(TiffOutput, ScalingCopyKeepsEveryPageItsDepthAndScalesTheResolution) {
    Batch batch;
    const std::string out = Path(batch.dir, "view.tif");
    // PV_DEPTH_KEEP_SOURCE with page 0 copies all three pages; scale is the last Params field,
    // here 50 percent.
    ASSERT_EQ(FileToTiff(batch.path, out, {PV_DEPTH_KEEP_SOURCE, 0, 0, 0, 0, 0, 0, 0, 0, 50}), 0);
    const auto pages = ReadTiff(out);
    ASSERT_EQ(pages.size(), 3u);
    // Halving rounds half sizes up: 401 becomes 201, 303 becomes 152 and 250 becomes 125. Both
    // black-and-white pages come out G4 even though page 1 was G3, the grey page stays 8-bit LZW,
    // and 200 dpi becomes 100.
    const struct {
        uint32_t width, height;
        uint16_t bits, compression;
    } expected[] = {{201, 152, 1, COMPRESSION_CCITTFAX4},
                    {125, 60, 1, COMPRESSION_CCITTFAX4},
                    {48, 32, 8, COMPRESSION_LZW}};
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].width, expected[i].width) << "page " << i;
        EXPECT_EQ(pages[i].height, expected[i].height) << "page " << i;
        EXPECT_EQ(pages[i].bitsPerSample, expected[i].bits) << "page " << i;
        EXPECT_EQ(pages[i].compression, expected[i].compression) << "page " << i;
        EXPECT_FLOAT_EQ(pages[i].xDpi, 100.f) << "page " << i;
        EXPECT_FLOAT_EQ(pages[i].yDpi, 100.f) << "page " << i;
    }
}

TEST(TiffOutput, PageWriteTakesOnePageAndWritesItBlackAndWhite) {
    Batch batch;
    // Depth 1 with a page index writes only that page. The grey page is expected as Threshold of
    // its samples at 128, and the 200 dpi is kept.
    struct Case {
        int32_t page;
        Pixmap expected;
    } cases[] = {{0, batch.page0}, {1, batch.page1}, {2, Threshold(batch.page2)}};
    for (const Case& c : cases) {
        const std::string out = Path(batch.dir, "page.tif");
        ASSERT_EQ(FileToTiff(batch.path, out, {1, c.page}), 0) << c.page;
        const auto pages = ReadTiff(out);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4);
        EXPECT_EQ(pages[0].bitsPerSample, 1);
        EXPECT_FLOAT_EQ(pages[0].xDpi, 200.f);
        EXPECT_EQ(pages[0].pixmap, c.expected) << "page " << c.page;
    }
    // Pages are numbered from 0, so 3 is one past the last of three pages, and a negative index is
    // refused too.
    EXPECT_EQ(FileToTiff(batch.path, Path(batch.dir, "x.tif"), {1, 3}), PvErrPageOutOfRange);
    EXPECT_EQ(FileToTiff(batch.path, Path(batch.dir, "x.tif"), {1, -1}), PvErrPageOutOfRange);
}

TEST(TiffOutput, FileCallErrorsLeaveNoDestination) {
    Batch batch;
    const std::string out = Path(batch.dir, "out.tif");
    // A missing source, a refused angle and a folder that does not exist each fail with their own
    // code.
    EXPECT_EQ(FileToTiff(Path(batch.dir, "missing.tif"), out, {1}), PvErrReadFile);
    EXPECT_EQ(FileToTiff(batch.path, out, {1, 0, 0, 0, 45}), PvErrBadRotation);
    EXPECT_EQ(FileToTiff(batch.path, Path(batch.dir, "no/such/folder/out.tif"), {1}), PvErrWriteFile);
    // Afterwards the folder holds only the batch file, so no failed call left a partial out.tif.
    EXPECT_EQ(batch.dir.entries(), QStringList{QStringLiteral("batch.tif")});
}

TEST(TiffOutput, DepthsGiveTheirLayouts) {
    Batch batch;
    const auto source = ReadBytes(batch.path);
    // Each case names a depth and a page. Depth 1 turns the grey page into 1-bit G4, 8 and 24
    // expand the black-and-white page to LZW grey or three-sample RGB, and depth 0 keeps each
    // page's own layout.
    const struct {
        int32_t depth;
        int32_t page;
        uint16_t bits, samples, compression;
    } cases[] = {{1, 2, 1, 1, COMPRESSION_CCITTFAX4},
                 {8, 0, 8, 1, COMPRESSION_LZW},
                 {24, 0, 8, 3, COMPRESSION_LZW},
                 {0, 0, 1, 1, COMPRESSION_CCITTFAX4},
                 {0, 2, 8, 1, COMPRESSION_LZW}};
    for (const auto& c : cases) {
        const Output out = ToTiff(source, {c.depth, c.page});
        ASSERT_EQ(out.code, 0) << c.depth;
        const auto pages = ReadTiff(out.bytes);
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].bitsPerSample, c.bits) << c.depth;
        EXPECT_EQ(pages[0].samplesPerPixel, c.samples) << c.depth;
        EXPECT_EQ(pages[0].compression, c.compression) << c.depth;
    }
    // These depths, including a negative one, get PvErrBadDepth.
    for (int32_t bad : {2, 4, 16, 32, -1})
        EXPECT_EQ(ToTiff(source, {bad}).code, PvErrBadDepth) << bad;
}

TEST(PngOutput, DecodesBackToTheSourcePage) {
    Batch batch;
    const auto source = ReadBytes(batch.path);
    // With depth 0 the PNG keeps the page's depth: the two black-and-white pages decode at bit
    // depth 1 and the grey page at 8, each matching the source samples exactly.
    const struct {
        int32_t page;
        int bitDepth;
        Pixmap expected;
    } cases[] = {{0, 1, batch.page0}, {1, 1, batch.page1}, {2, 8, batch.page2}};
    for (const auto& c : cases) {
        const Output out = ToPng(source, {0, c.page});
        ASSERT_EQ(out.code, 0);
        const PngRead png = DecodePngFile(out.bytes);
        EXPECT_EQ(png.bitDepth, c.bitDepth) << c.page;
        // PNG stores resolution per metre, so 200 dpi comes back only within rounding, hence the
        // 0.5 tolerance.
        EXPECT_NEAR(png.xDpi, 200, 0.5) << c.page;
        EXPECT_EQ(png.pixmap, c.expected) << c.page;
    }
}

// --- turning ---

Pixmap Turn(const Pixmap& p) { // clockwise quarter turn
    // The output swaps width and height, and source (x, y) lands at column height - 1 - y of row
    // x. For example, in a 3 x 2 page the top-left pixel (0, 0) moves to (1, 0), the top-right
    // corner of the 2 x 3 result.
    Pixmap out{p.height, p.width, p.channels, std::vector<uint8_t>(p.samples.size())};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < p.channels; ++c)
                out.samples[(static_cast<size_t>(x) * out.width + (p.height - 1 - y)) * p.channels + c] =
                    p.At(x, y, c);
    return out;
}

TEST(Rotation, QuarterTurnsAreClockwiseAndFourOfThemGiveTheOriginal) {
    TempDir dir;
    const Pixmap text = TextPage(45, 23, 31); // odd sizes: padding bits matter
    const Pixmap colour = ColourBlocks(13, 7);
    const std::string textPath = Path(dir, "text.tif");
    const std::string colourPath = Path(dir, "colour.tif");
    WriteTiff(textPath, {{text, TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300}});
    WriteTiff(colourPath, {{colour, TiffLayout::Rgb, COMPRESSION_NONE, 300}});
    // Each pass feeds the previous output back in, so after four 90-degree conversions the page
    // must be the original again, including the padding bits of 45-pixel rows.
    for (const auto& [path, original] : {std::pair{textPath, text}, std::pair{colourPath, colour}}) {
        std::vector<uint8_t> bytes = ReadBytes(path);
        Pixmap expected = original;
        for (int turn = 1; turn <= 4; ++turn) {
            const Output out = ToTiff(bytes, {0, 0, 0, 0, 90});
            ASSERT_EQ(out.code, 0);
            bytes = out.bytes;
            expected = Turn(expected);
            EXPECT_EQ(ReadTiff(bytes)[0].pixmap, expected) << path << " after " << turn << " turns";
        }
        EXPECT_EQ(ReadTiff(bytes)[0].pixmap, original);
        // Every angle that names the same turn gives the same page.
        const auto once = ReadBytes(path);
        // 270, -90 and 630 (270 + 360) all name the same three-quarter turn.
        const Pixmap by270 = ReadTiff(ToTiff(once, {0, 0, 0, 0, 270}).bytes)[0].pixmap;
        EXPECT_EQ(ReadTiff(ToTiff(once, {0, 0, 0, 0, -90}).bytes)[0].pixmap, by270);
        EXPECT_EQ(ReadTiff(ToTiff(once, {0, 0, 0, 0, 630}).bytes)[0].pixmap, by270);
        // 180 equals two single turns, and 360 equals no turn.
        EXPECT_EQ(ReadTiff(ToTiff(once, {0, 0, 0, 0, 180}).bytes)[0].pixmap, Turn(Turn(original)));
        EXPECT_EQ(ReadTiff(ToTiff(once, {0, 0, 0, 0, 360}).bytes)[0].pixmap, original);
    }
}

TEST(Rotation, OtherAnglesAreRefusedAndQuarterTurnsSwapTheResolution) {
    TempDir dir;
    const std::string path = Path(dir, "fax.tif");
    // Written by hand with libtiff so the page has unequal resolutions, 204 x 98 dpi, which a
    // quarter turn must swap.
    TIFF* t = TIFFOpen(path.c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 98.f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // Under min-is-white a set bit is black, so 0x80 inks the leftmost pixel of each 16-pixel row.
    uint8_t row[2] = {0x80, 0};
    for (uint32_t y = 0; y < 8; ++y)
        TIFFWriteScanline(t, row, y, 0);
    TIFFClose(t);
    const auto bytes = ReadBytes(path);
    const auto turned = ReadTiff(ToTiff(bytes, {0, 0, 0, 0, 90}).bytes);
    EXPECT_FLOAT_EQ(turned[0].xDpi, 98.f);
    EXPECT_FLOAT_EQ(turned[0].yDpi, 204.f);
    // Only multiples of 90 are accepted; 91 and 359 are one degree away from valid angles.
    for (int32_t angle : {45, 1, -30, 91, 359})
        EXPECT_EQ(ToTiff(bytes, {0, 0, 0, 0, angle}).code, PvErrBadRotation) << angle;
}

// --- cropping and scaling ---

TEST(Crop, RectanglesGiveTheirSizeAndContent) {
    TempDir dir;
    const Pixmap text = TextPage(100, 80, 41);
    const std::string path = Path(dir, "text.tif");
    WriteTiff(path, {{text, TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300}});
    const auto bytes = ReadBytes(path);
    // Right and bottom are exclusive, so (10, 5, 60, 45) gives 50 x 40. An all-zero rectangle
    // means the whole page. Edges past the page are clipped, so (90, 70, 200, 300) gives 10 x 10,
    // and negative edges clamp to 0, so (-20, -5, 7, 9) gives 7 x 9. Empty results are refused:
    // zero width, right before left, or left at the page width of 100.
    const struct {
        int32_t left, top, right, bottom;
        int width, height; // 0: error
    } cases[] = {{0, 0, 0, 0, 100, 80},  {10, 5, 60, 45, 50, 40},    {3, 0, 100, 80, 97, 80},
                 {0, 0, 1, 1, 1, 1},     {90, 70, 200, 300, 10, 10}, {-20, -5, 7, 9, 7, 9},
                 {50, 10, 50, 20, 0, 0}, {60, 10, 40, 20, 0, 0},     {100, 0, 120, 80, 0, 0}};
    for (const auto& c : cases) {
        const Output out = ToTiff(bytes, {0, 0, 0, 0, 0, c.left, c.top, c.right, c.bottom});
        if (c.width == 0) {
            EXPECT_EQ(out.code, PvErrBadCrop) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
            continue;
        }
        ASSERT_EQ(out.code, 0);
        const Pixmap got = ReadTiff(out.bytes)[0].pixmap;
        ASSERT_EQ(got.width, c.width);
        ASSERT_EQ(got.height, c.height);
        // Content is checked against the source shifted by the clamped top-left corner.
        const int x0 = std::max(c.left, 0), y0 = std::max(c.top, 0);
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x)
                ASSERT_EQ(got.At(x, y), text.At(x0 + x, y0 + y)) << x << "," << y;
    }
}

TEST(Scale, PercentagesGiveTheExpectedSizes) {
    TempDir dir;
    const std::string path = Path(dir, "a4.tif");
    WriteTiff(path, {{TextPage(2480, 3508, 51), TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300}});
    const auto bytes = ReadBytes(path);
    // Sizes round to nearest: 33 percent of 2480 x 3508 is 818.4 x 1157.64, giving 818 x 1158, and
    // 1 percent is 24.8 x 35.08, giving 25 x 35. A scale of 0 leaves the size unchanged, like 100.
    const struct {
        int32_t percent;
        int width, height;
    } cases[] = {{25, 620, 877}, {50, 1240, 1754},  {33, 818, 1158}, {10, 248, 351},
                 {1, 25, 35},    {100, 2480, 3508}, {0, 2480, 3508}, {150, 3720, 5262}};
    for (const auto& c : cases) {
        const Output out = ToPng(bytes, {0, 0, 0, 0, 0, 0, 0, 0, 0, c.percent});
        ASSERT_EQ(out.code, 0) << c.percent;
        const PngRead png = DecodePngFile(out.bytes);
        EXPECT_EQ(png.pixmap.width, c.width) << c.percent;
        EXPECT_EQ(png.pixmap.height, c.height) << c.percent;
        // Resolution scales with the percentage, with 0 counting as 100; for example, 150 percent
        // of 300 dpi is 450.
        EXPECT_NEAR(png.xDpi, 300.0 * (c.percent ? c.percent : 100) / 100, 0.5) << c.percent;
    }
    // Negative percentages and 10001 get PvErrBadScale.
    for (int32_t bad : {-1, -50, 10001})
        EXPECT_EQ(ToPng(bytes, {0, 0, 0, 0, 0, 0, 0, 0, 0, bad}).code, PvErrBadScale) << bad;
}

TEST(Scale, AreaAveragingGivesTheMeanOfTheCoveredArea) {
    // Writes source as an uncompressed one-page TIFF, black-and-white or grey, scales it to PNG by
    // percent and returns the decoded pixels.
    const auto scaled = [](const Pixmap& source, bool bilevel, int32_t percent) {
        TempDir dir;
        const std::string path = Path(dir, "s.tif");
        WriteTiff(path, {{source, bilevel ? TiffLayout::Bilevel : TiffLayout::Grey, COMPRESSION_NONE, 300}});
        const Output out = ToPng(ReadBytes(path), {0, 0, 0, 0, 0, 0, 0, 0, 0, percent});
        EXPECT_EQ(out.code, 0);
        return DecodePngFile(out.bytes).pixmap;
    };
    // Each 2 x 2 block of the checker holds two black and two white pixels, a mean of 510 / 4 =
    // 127.5.
    const Pixmap checker{4, 2, 1, {0, 255, 0, 255, 255, 0, 255, 0}};
    EXPECT_EQ(scaled(checker, true, 50), (Pixmap{2, 1, 1, {127, 127}})) << "half ink rounds to 127";
    const Pixmap quarterInk{2, 2, 1, {0, 255, 255, 255}};
    EXPECT_EQ(scaled(quarterInk, true, 50), (Pixmap{1, 1, 1, {191}})) << "255 * 3/4 = 191.25";
    const Pixmap greyRow{4, 1, 1, {0, 100, 200, 255}};
    // Halving a 4 x 1 row keeps height 1: (0 + 100) / 2 = 50, and (200 + 255) / 2 = 227.5, which
    // is expected as 228.
    EXPECT_EQ(scaled(greyRow, false, 50), (Pixmap{2, 1, 1, {50, 228}}));
    // Three pixels at 67 percent give two. The first covers pixel 0 and half of pixel 1, so 127.5
    // / 1.5 = 85.
    const Pixmap thirds{3, 1, 1, {0, 255, 0}};
    EXPECT_EQ(scaled(thirds, false, 67), (Pixmap{2, 1, 1, {85, 85}}))
        << "each output pixel covers 1.5 source pixels";
    const Pixmap dot{1, 1, 1, {77}};
    // Enlarging one pixel to 3 x 3 repeats its value with no blending.
    EXPECT_EQ(scaled(dot, false, 300), (Pixmap{3, 3, 1, std::vector<uint8_t>(9, 77)}));
    // The bilevel fast path and the grey path agree on a real page.
    const Pixmap page = TextPage(333, 251, 61);
    // At 37 percent each output pixel covers a fractional area, so the two input layouts must
    // agree beyond the simple cases above.
    const Pixmap fromBits = scaled(page, true, 37);
    const Pixmap fromGrey = scaled(page, false, 37);
    EXPECT_EQ(fromBits, fromGrey);
}

TEST(Scale, ScalingCopyOfABlackAndWhitePageStaysBlackAndWhite) {
    TempDir dir;
    const Pixmap page = TextPage(200, 100, 71);
    const std::string path = Path(dir, "p.tif");
    WriteTiff(path, {{page, TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300}});
    // With keep-source depth at 200 percent, the page must stay 1-bit G4 with each pixel doubled,
    // not area-averaged into grey.
    const auto pages =
        ReadTiff(ToTiff(ReadBytes(path), {PV_DEPTH_KEEP_SOURCE, 0, 0, 0, 0, 0, 0, 0, 0, 200}).bytes);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].bitsPerSample, 1);
    EXPECT_EQ(pages[0].compression, COMPRESSION_CCITTFAX4);
    ASSERT_EQ(pages[0].width, 400u);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            ASSERT_EQ(pages[0].pixmap.At(x, y), page.At(x / 2, y / 2)) << "doubling repeats each pixel";
}

TEST(Pipeline, CropsThenTurnsThenScales) {
    TempDir dir;
    const Pixmap text = TextPage(120, 60, 81);
    const std::string path = Path(dir, "t.tif");
    WriteTiff(path, {{text, TiffLayout::Bilevel, COMPRESSION_CCITTFAX4, 300}});
    // Crop 100 x 40 at (10, 10), turn to 40 x 100, scale to 50 %: 20 x 50.
    const Output out = ToPng(ReadBytes(path), {0, 0, 0, 0, 90, 10, 10, 110, 50, 50});
    ASSERT_EQ(out.code, 0);
    const Pixmap png = DecodePngFile(out.bytes).pixmap;
    EXPECT_EQ(png.width, 20);
    EXPECT_EQ(png.height, 50);
}

} // namespace
