// Builders of the engine's page bitmap from real TIFF and PNG files and from memory pages.
#include "PageIO.h"

#include "../support/TempDir.h"

#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

// A 37-pixel mono row packs into 5 bytes, with 3 spare bits in byte 4. The engine's stride for it
// is 8 bytes, so bytes 5..7 are also padding.
constexpr int kWidth = 37; // not a multiple of 8 or 32: every builder must fill the padding
constexpr int kHeight = 11;

// A pattern with ink in both corners of the top row, so that a flipped or mirrored page shows.
bool Ink(int x, int y) {
    // Besides the two corners, the modulo term inks roughly one pixel in five, so rows and columns
    // differ from each other.
    return (x == 0 && y == 0) || (x == kWidth - 1 && y == 0) || (x * 7 + y * 3) % 5 == 0;
}

// The reference page is drawn with setInk, which stores the top row last and leaves padding as
// background.
pv::PageBuffer Expected() {
    pv::PageBuffer page(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            page.setInk(x, y, Ink(x, y));
    return page;
}

// The whole byte buffers are compared, padding included. A builder that leaves padding inked or
// stores rows top-down fails here, even where isInk would agree.
void ExpectSamePage(const pv::PageLoad& load, const std::string& what) {
    ASSERT_TRUE(load.ok()) << what << ": " << load.error;
    const pv::PageBuffer expected = Expected();
    ASSERT_EQ(load.page.width(), kWidth) << what;
    ASSERT_EQ(load.page.height(), kHeight) << what;
    EXPECT_TRUE(std::equal(expected.bytes().begin(), expected.bytes().end(), load.page.bytes().begin(),
                           load.page.bytes().end()))
        << what << ": bits differ (padding must be background, first stored row the bottom of the paper)";
}

// Writes one uncompressed page in the given sample layout, top row first.
void WriteTiffPage(TIFF* t, std::uint16_t bits, std::uint16_t samples, std::uint16_t photometric,
                   std::uint16_t orientation) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // A single uncompressed strip holds every row, so the scanlines below must be written in order
    // from row 0.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
    // A bilevel row is (37+7)/8 = 5 bytes. An 8-bit row is 37 bytes per sample, for example 111
    // for RGB.
    const std::size_t rowBytes = bits == 1 ? (kWidth + 7) / 8 : static_cast<std::size_t>(kWidth) * samples;
    std::vector<std::uint8_t> line(rowBytes);
    for (int row = 0; row < kHeight; ++row) {
        // With ORIENTATION_BOTLEFT, stored row 0 carries paper row 10, so the loader must honour
        // the orientation tag to get the same page.
        const int y = orientation == ORIENTATION_BOTLEFT ? kHeight - 1 - row : row;
        std::fill(line.begin(), line.end(), std::uint8_t{0});
        for (int x = 0; x < kWidth; ++x) {
            const bool ink = Ink(x, y);
            if (bits == 1) {
                // In min-is-white a set bit is ink. In min-is-black a set bit is background, so
                // the same picture is stored with its bits inverted.
                const bool set = photometric == PHOTOMETRIC_MINISWHITE ? ink : !ink;
                // Bit 7 is the leftmost pixel: x = 36 lands in byte 4 with mask 0x80 >> 4 = 0x08.
                // The bits after the width stay 0 from the fill.
                if (set) line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            } else {
                // Dark grey ink on light grey paper, so the threshold matters.
                const std::uint8_t level = ink ? 60 : 200;
                for (int s = 0; s < samples; ++s)
                    line[static_cast<std::size_t>(x) * samples + s] = level;
            }
        }
        // TIFFWriteScanline returns -1 on failure; sample 0 is the only plane because the samples
        // are contiguous.
        ASSERT_GE(TIFFWriteScanline(t, line.data(), static_cast<std::uint32_t>(row), 0), 0);
    }
    // Each TIFFWriteDirectory call closes the current page and starts the next, so each call of
    // this function appends one page.
    ASSERT_TRUE(TIFFWriteDirectory(t));
}

struct TiffCase {
    const char* name;
    std::uint16_t bits, samples, photometric, orientation;
};

TEST(PageIO, TiffPagesOfEveryLayoutGiveTheSameBitmap) {
    // Page i of the file is written from cases[i], which lets the loop below name each page by its
    // case.
    const TiffCase cases[] = {
        {"bilevel min-is-white", 1, 1, PHOTOMETRIC_MINISWHITE, ORIENTATION_TOPLEFT},
        {"bilevel min-is-black", 1, 1, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT},
        {"bilevel stored bottom-up", 1, 1, PHOTOMETRIC_MINISWHITE, ORIENTATION_BOTLEFT},
        {"grey", 8, 1, PHOTOMETRIC_MINISBLACK, ORIENTATION_TOPLEFT},
        {"rgb", 8, 3, PHOTOMETRIC_RGB, ORIENTATION_TOPLEFT},
    };
    pvtest::TempDir dir;
    // All layouts as pages of one multi-page file: each page is found by its index.
    const std::string path = dir.file("layouts.tif").toStdString();
    {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        for (const auto& c : cases)
            WriteTiffPage(t, c.bits, c.samples, c.photometric, c.orientation);
        TIFFClose(t);
    }
    std::string error;
    // The page count must equal the number of directories written, here 5.
    ASSERT_EQ(pv::TiffPageCount(path, &error), static_cast<int>(std::size(cases))) << error;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        ExpectSamePage(pv::LoadTiffPage(path, i), cases[i].name);
}

TEST(PageIO, Group4RoundTripKeepsEveryPageAndItsResolution) {
    pvtest::TempDir dir;
    const std::string path = dir.file("g4.tif").toStdString();
    pv::PageBuffer first = Expected();
    // The two pages differ in size and resolution, so the writer must keep both per page.
    first.setResolution(200, 200);
    pv::PageBuffer second(kWidth + 40, kHeight + 5, 300, 300);
    // A block of ink gives the second page content of its own to compare after the round trip.
    second.fillRect(3, 2, 50, 4, true);
    std::string error;
    ASSERT_TRUE(pv::WriteTiffG4(path, {&first, &second}, &error)) << error;
    // The writer goes through a ".part" file beside the target; after success none may be left
    // behind.
    EXPECT_FALSE(std::ifstream(path + ".part").good()) << "the temporary file is renamed into place";

    // PageFileCount and LoadPageFile must recognise the G4 file as a TIFF and report both pages.
    ASSERT_EQ(pv::PageFileCount(path, &error), 2) << error;
    ExpectSamePage(pv::LoadPageFile(path, 0), "G4 page 1");
    const pv::PageLoad back = pv::LoadTiffPage(path, 1);
    ASSERT_TRUE(back.ok()) << back.error;
    // The 300 dpi of the second page must survive the write. Its bits are then compared against
    // the in-memory original, padding included.
    EXPECT_DOUBLE_EQ(back.page.yDpi(), 300);
    EXPECT_TRUE(std::equal(second.bytes().begin(), second.bytes().end(), back.page.bytes().begin(),
                           back.page.bytes().end()));
}

// The simplified libpng API needs the control structure zeroed and its version set before use.
// PNG_IMAGE_SIZE gives width × channels × height bytes for rows packed top-down.
bool WritePng(const std::string& path, std::uint32_t format) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = format;
    const int channels = static_cast<int>(PNG_IMAGE_PIXEL_CHANNELS(format));
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < channels; ++c) {
                // In RGBA the alpha is the last channel: ink is opaque (255) and paper fully
                // transparent (0), while the colour bytes still carry 40 or 220.
                const bool alpha = (format & PNG_FORMAT_FLAG_ALPHA) && c == channels - 1;
                // With alpha, the paper is transparent and must read as white.
                const std::uint8_t value = alpha ? (Ink(x, y) ? 255 : 0) : (Ink(x, y) ? 40 : 220);
                pixels[(static_cast<std::size_t>(y) * kWidth + x) * channels + c] = value;
            }
    // The zero arguments mean no 16-to-8-bit conversion and a packed row stride. The call returns
    // nonzero on success.
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

TEST(PageIO, PngFilesAreThresholded) {
    const struct {
        const char* name;
        std::uint32_t format;
    } cases[] = {
        {"grey", PNG_FORMAT_GRAY}, {"rgb", PNG_FORMAT_RGB}, {"rgba on transparent paper", PNG_FORMAT_RGBA}};
    pvtest::TempDir dir;
    for (const auto& c : cases) {
        // Spaces become underscores, so the RGBA case is written as
        // "rgba_on_transparent_paper.png".
        const std::string path =
            dir.file(QString::fromLatin1(c.name).replace(' ', '_') + ".png").toStdString();
        ASSERT_TRUE(WritePng(path, c.format)) << c.name;
        ExpectSamePage(pv::LoadPageFile(path, 0), c.name);
        // A PNG always counts as a single page.
        EXPECT_EQ(pv::PageFileCount(path), 1);
    }
}

TEST(PageIO, MemoryPagesOfEveryFormat) {
    // Two row orders times five formats give ten memory pages, each compared against the same
    // reference.
    for (const bool bottomUp : {false, true}) {
        for (const auto format : {pv::PixelFormat::Mono1InkZero, pv::PixelFormat::Mono1InkOne,
                                  pv::PixelFormat::Grey8, pv::PixelFormat::Rgb24, pv::PixelFormat::Rgba32}) {
            const std::size_t bpp = format == pv::PixelFormat::Rgb24    ? 3
                                    : format == pv::PixelFormat::Rgba32 ? 4
                                                                        : 1;
            const bool mono =
                format == pv::PixelFormat::Mono1InkZero || format == pv::PixelFormat::Mono1InkOne;
            // The 3 extra bytes make the strides 8 for mono, 40 for Grey8, 114 for Rgb24 and 151
            // for Rgba32.
            const std::size_t stride = (mono ? (kWidth + 7) / 8 : kWidth * bpp) + 3; // callers may pad rows
            // Garbage in the caller's padding bytes must not reach the page.
            std::vector<std::uint8_t> pixels(stride * kHeight, mono ? 0x5A : 0);
            for (int y = 0; y < kHeight; ++y) {
                // When bottomUp is set, paper row y is stored at buffer row kHeight-1-y.
                std::uint8_t* row =
                    pixels.data() + stride * static_cast<std::size_t>(bottomUp ? kHeight - 1 - y : y);
                // Only the 5 pixel bytes are cleared; the 3 padding bytes keep their 0x5A.
                if (mono) std::fill(row, row + (kWidth + 7) / 8, std::uint8_t{0});
                for (int x = 0; x < kWidth; ++x) {
                    const bool ink = Ink(x, y);
                    if (mono) {
                        // In Mono1InkZero a set bit is background, so ink is a cleared bit.
                        const bool set = format == pv::PixelFormat::Mono1InkZero ? !ink : ink;
                        if (set) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
                    } else {
                        // Every byte of the pixel, alpha included for Rgba32, gets the same
                        // near-black or near-white level.
                        for (std::size_t c = 0; c < bpp; ++c)
                            row[x * bpp + c] = ink ? 10 : 250;
                    }
                }
                // Bits 2..0 of byte 4 stand for pixels 37..39. Setting them in Mono1InkOne, and
                // leaving them 0 in Mono1InkZero, makes them read as ink in both formats, so the
                // builder has to replace them with background itself.
                if (mono) // bits beyond the width in the last byte are garbage too
                    row[kWidth / 8] = static_cast<std::uint8_t>(
                        row[kWidth / 8] | (format == pv::PixelFormat::Mono1InkZero ? 0x00 : 0x07));
            }
            // The fields are, in order: pixels, width, height, row stride in bytes, format,
            // bottom-up flag, then horizontal and vertical dpi.
            pv::MemoryPage source{pixels.data(), kWidth, kHeight, stride, format, bottomUp, 200, 200};
            ExpectSamePage(pv::PageFromMemory(source), "memory format " +
                                                           std::to_string(static_cast<int>(format)) +
                                                           (bottomUp ? " bottom-up" : " top-down"));
        }
    }
}

TEST(PageIO, BadInputGivesAClearError) {
    pvtest::TempDir dir;
    const std::string text = dir.write("notes.tif", "this is not an image").toStdString();
    const std::string missing = dir.file("missing.tif").toStdString();
    const std::string fakePng =
        dir.write("broken.png", QByteArray("\x89PNG\r\n\x1a\n-broken-", 17)).toStdString();
    pv::PageBuffer page = Expected();
    const std::string good = dir.file("good.tif").toStdString();
    // A valid one-page file makes index 1 a page past the end rather than an unreadable file.
    ASSERT_TRUE(pv::WriteTiffG4(good, {&page}));

    const struct {
        std::string what;
        pv::PageLoad load;
    } cases[] = {
        {"text file", pv::LoadPageFile(text, 0)},      {"missing file", pv::LoadPageFile(missing, 0)},
        {"broken png", pv::LoadPageFile(fakePng, 0)},  {"page past the end", pv::LoadPageFile(good, 1)},
        {"negative page", pv::LoadTiffPage(good, -1)}, {"second page of a png", pv::LoadPageFile(fakePng, 1)},
    };
    // A failed load must also leave its page empty, so no half-built page can reach a caller.
    for (const auto& c : cases) {
        EXPECT_FALSE(c.load.ok()) << c.what;
        EXPECT_TRUE(c.load.page.empty()) << c.what;
    }
    // -1 is the count reported for a file that is no TIFF.
    EXPECT_EQ(pv::TiffPageCount(text), -1);
    std::string error;
    EXPECT_EQ(pv::PageFileCount(missing, &error), -1);
    // The error text has to name the file it failed on.
    EXPECT_NE(error.find("missing.tif"), std::string::npos) << error;

    const std::uint8_t pixel = 0;
    // A stride of 0 is shorter than the 8 bytes of one Grey8 row.
    EXPECT_FALSE(pv::PageFromMemory({&pixel, 8, 1, 0, pv::PixelFormat::Grey8}).ok())
        << "stride shorter than a row";
    EXPECT_FALSE(pv::PageFromMemory({nullptr, 8, 1, 8, pv::PixelFormat::Grey8}).ok());
    // 2^20 × 2^20 pixels is 2^40, a size the builder must refuse.
    EXPECT_FALSE(pv::PageFromMemory({&pixel, 1 << 20, 1 << 20, 1 << 20, pv::PixelFormat::Grey8}).ok())
        << "too large";
    // An empty list of pages is refused.
    EXPECT_FALSE(pv::WriteTiffG4(dir.file("none.tif").toStdString(), {}));
}

TEST(PageIO, GreyCopyForOtherDecodersIsTopDown) {
    const pv::PageBuffer page = Expected();
    // The result has one byte per pixel with no padding: paper row y starts at y × width, ink is 0
    // and background 255.
    const std::vector<std::uint8_t> grey = pv::ToGreyTopDown(page.view());
    ASSERT_EQ(grey.size(), static_cast<std::size_t>(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            ASSERT_EQ(grey[static_cast<std::size_t>(y) * kWidth + x], Ink(x, y) ? 0 : 255) << x << "," << y;
}

} // namespace

namespace {

// Where the top left, top right and bottom left corners of a W x H page land after a turn.
struct TurnCase {
    int degrees;
    int width, height;            // of the turned page
    int topLeftX, topLeftY;       // old top left corner
    int topRightX, topRightY;     // old top right corner
    int bottomLeftX, bottomLeftY; // old bottom left corner
};

} // namespace

// A 90-degree clockwise turn maps old (x,y) to (H-1-y, x) on an H × W page. For example, the top
// left (0,0) goes to (10,0), and the bottom left (0,10) goes to (0,0).
TEST(PageIO, TurnedPageTurnsClockwiseByQuartersLikeThePageWriter) {
    constexpr int W = 37, H = 11;
    // Different x and y resolutions show whether a quarter turn swaps them.
    pv::PageBuffer page(W, H, 200, 300);
    page.setInk(0, 0, true);     // top left
    page.setInk(W - 1, 0, true); // top right
    page.setInk(0, H - 1, true); // bottom left
    const std::vector<TurnCase> cases = {
        {90, H, W, H - 1, 0, H - 1, W - 1, 0, 0},      {-270, H, W, H - 1, 0, H - 1, W - 1, 0, 0},
        {-90, H, W, 0, W - 1, 0, 0, H - 1, W - 1},     {270, H, W, 0, W - 1, 0, 0, H - 1, W - 1},
        {180, W, H, W - 1, H - 1, 0, H - 1, W - 1, 0}, {0, W, H, 0, 0, W - 1, 0, 0, H - 1},
        {360, W, H, 0, 0, W - 1, 0, 0, H - 1},
    };
    for (const TurnCase& c : cases) {
        const pv::PageBuffer turned = pv::TurnedPage(page, c.degrees);
        ASSERT_EQ(turned.width(), c.width) << c.degrees;
        ASSERT_EQ(turned.height(), c.height) << c.degrees;
        EXPECT_TRUE(turned.isInk(c.topLeftX, c.topLeftY)) << c.degrees;
        EXPECT_TRUE(turned.isInk(c.topRightX, c.topRightY)) << c.degrees;
        EXPECT_TRUE(turned.isInk(c.bottomLeftX, c.bottomLeftY)) << c.degrees;
        int ink = 0;
        for (int y = 0; y < turned.height(); ++y)
            for (int x = 0; x < turned.width(); ++x)
                ink += turned.isInk(x, y) ? 1 : 0;
        EXPECT_EQ(ink, 3) << c.degrees << ": a turn moves pixels, it neither adds nor drops one";
        // Since W ≠ H, a quarter turn is recognised by the width changing.
        const bool quarter = c.width != W;
        EXPECT_EQ(turned.xDpi(), quarter ? 300 : 200) << c.degrees;
        EXPECT_EQ(turned.yDpi(), quarter ? 200 : 300) << c.degrees;
        // Padding stays background: the engine reads whole rows.
        pv::PageBuffer padded = turned;
        padded.clearPadding();
        EXPECT_TRUE(std::equal(padded.bytes().begin(), padded.bytes().end(), turned.bytes().begin(),
                               turned.bytes().end()))
            << c.degrees;
    }
    // A turn back undoes a turn.
    const pv::PageBuffer back = pv::TurnedPage(pv::TurnedPage(page, 90), -90);
    EXPECT_TRUE(
        std::equal(back.bytes().begin(), back.bytes().end(), page.bytes().begin(), page.bytes().end()));
    // A turn that is not a multiple of 90 degrees gives an empty page.
    EXPECT_TRUE(pv::TurnedPage(page, 45).empty()) << "only quarter turns";
}
