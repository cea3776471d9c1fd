// The two TIFF readers (the barcode page adapter and the imaging library) under their one
// limit policy: the same files are accepted and refused by both, a refused header allocates
// nothing large, black-and-white pages are read as bits in every strip and tile layout, and
// grey pages a band at a time, never as a whole-page RGBA raster. Every file is written with
// libtiff here.

#include "ImageFiles.h"
#include "LibraryCalls.h"
#include "PageIO.h"
#include "PageLimits.h"
#include "TiffRows.h"

#include "../support/AllocationCounter.h"
#include "../support/TempDir.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using pv::tiffrows::FlipsFor;

using LargestAllocation = pvtest::LargestAllocationScope;

// An asymmetric picture: a block in the top left corner and diagonal lines, so that a page
// read flipped, mirrored or with a tile out of place shows.
bool Ink(std::uint32_t x, std::uint32_t y) {
    return (x < 5 && y < 3) || (x * 7 + y * 3) % 11 == 0;
}
std::uint8_t Grey(std::uint32_t x, std::uint32_t y) {
    return Ink(x, y) ? 40 : static_cast<std::uint8_t>(160 + (x + y) % 90);
}

struct Layout {
    const char* name;
    std::uint16_t bits = 1;
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint32_t rowsPerStrip = 0; // 0: the whole page in one strip
    std::uint32_t tileWidth = 0;    // tiled when not 0
    std::uint32_t tileLength = 0;
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
};

// Writes one page of width x height in the layout. With `pixels` false only the first strip
// or tile holds data (libtiff writes no directory without one): a file whose header is all
// that a reader may look at.
void WritePage(const std::string& path, const Layout& l, std::uint32_t width, std::uint32_t height,
               bool pixels = true) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, l.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, l.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, l.compression);
    TIFFSetField(t, TIFFTAG_ORIENTATION, l.orientation);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
    if (l.tileWidth != 0) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, l.tileWidth);
        TIFFSetField(t, TIFFTAG_TILELENGTH, l.tileLength);
    } else if (pixels) {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip != 0 ? l.rowsPerStrip : height);
    } else {
        const std::uint32_t rowBytes = l.bits == 1 ? (width + 7) / 8 : width;
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, std::max<std::uint32_t>(1, 8192 / rowBytes));
    }
    if (!pixels) {
        std::vector<std::uint8_t> first(
            static_cast<std::size_t>(l.tileWidth != 0 ? TIFFTileSize(t) : TIFFStripSize(t)));
        ASSERT_GE(l.tileWidth != 0
                      ? TIFFWriteTile(t, first.data(), 0, 0, 0, 0)
                      : TIFFWriteEncodedStrip(t, 0, first.data(), static_cast<tmsize_t>(first.size())),
                  0);
    } else {
        // The page as stored: stored pixel (x, y) shows at its upright place.
        const pv::tiffrows::Flips flips = FlipsFor(l.orientation);
        const std::size_t rowBytes = l.bits == 1 ? (width + 7) / 8 : width;
        std::vector<std::uint8_t> stored(rowBytes * height, 0);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t ux = flips.horizontal ? width - 1 - x : x;
                const std::uint32_t uy = flips.vertical ? height - 1 - y : y;
                std::uint8_t* row = stored.data() + rowBytes * y;
                if (l.bits == 8) {
                    const std::uint8_t g = Grey(ux, uy);
                    row[x] = l.photometric == PHOTOMETRIC_MINISWHITE ? static_cast<std::uint8_t>(255 - g) : g;
                } else if (Ink(ux, uy) == (l.photometric == PHOTOMETRIC_MINISWHITE)) {
                    row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (0x80u >> (x % 8)));
                }
            }
        if (l.tileWidth == 0) {
            for (std::uint32_t y = 0; y < height; ++y)
                ASSERT_GE(TIFFWriteScanline(t, stored.data() + rowBytes * y, y, 0), 0) << l.name;
        } else {
            const std::size_t tileRowBytes = l.bits == 1 ? (l.tileWidth + 7) / 8 : l.tileWidth;
            std::vector<std::uint8_t> tile(tileRowBytes * l.tileLength);
            for (std::uint32_t top = 0; top < height; top += l.tileLength)
                for (std::uint32_t left = 0; left < width; left += l.tileWidth) {
                    std::fill(tile.begin(), tile.end(), std::uint8_t{0});
                    for (std::uint32_t r = 0; r < l.tileLength && top + r < height; ++r)
                        for (std::uint32_t c = 0; c < l.tileWidth && left + c < width; ++c) {
                            const std::uint8_t* from = stored.data() + rowBytes * (top + r);
                            std::uint8_t* to = tile.data() + tileRowBytes * r;
                            if (l.bits == 8)
                                to[c] = from[left + c];
                            else if ((from[(left + c) / 8] >> (7 - (left + c) % 8)) & 1u)
                                to[c / 8] = static_cast<std::uint8_t>(to[c / 8] | (0x80u >> (c % 8)));
                        }
                    ASSERT_GE(TIFFWriteTile(t, tile.data(), left, top, 0, 0), 0) << l.name;
                }
        }
    }
    ASSERT_TRUE(TIFFWriteDirectory(t));
    TIFFClose(t);
}

// The page through the imaging library, converted to TIFF at its own depth, and the
// largest allocation the conversion made.
struct ImagingRead {
    pvtest::Output output;
    std::size_t largest = 0;
};
ImagingRead ReadWithImagingLibrary(const std::string& path) {
    const std::vector<std::uint8_t> bytes = pvtest::ReadBytes(path);
    LargestAllocation watch;
    ImagingRead read;
    read.output = pvtest::ToTiff(bytes, {PV_DEPTH_KEEP_SOURCE});
    read.largest = watch.Bytes();
    return read;
}

struct AdapterRead {
    pv::PageLoad load;
    std::size_t largest = 0;
};
AdapterRead ReadWithPageAdapter(const std::string& path) {
    LargestAllocation watch;
    AdapterRead read;
    read.load = pv::LoadTiffPage(path, 0);
    read.largest = watch.Bytes();
    return read;
}

TEST(PageReaderLimits, BothRefuseTheSameOversizedHeadersWithoutALargeAllocation) {
    constexpr std::size_t kSmall = 1 << 20;
    const Layout g4{"1-bit G4", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4};
    const Layout grey{"grey", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW};
    const Layout tiled{"1-bit tiled", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 0, 256, 256};
    const struct {
        Layout layout;
        std::uint32_t width, height;
    } cases[] = {
        // Over the pixel limit, under twice of it: a 1 GiB RGBA raster for the grey page.
        {g4, 16384, 8193},         {grey, 16384, 8193},
        {tiled, 12000, 12000},     {g4, (1u << 20) + 1, 8}, // one side too long
        {grey, 8, (1u << 20) + 1},
    };
    static_assert(std::int64_t{16384} * 8193 > pv::pagelimits::kMaxPixels);
    pvtest::TempDir dir;
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.layout.name) + " " + std::to_string(c.width) + " x " + std::to_string(c.height);
        const std::string path = dir.file(QStringLiteral("big.tif")).toStdString();
        WritePage(path, c.layout, c.width, c.height, false);

        const AdapterRead adapter = ReadWithPageAdapter(path);
        EXPECT_FALSE(adapter.load.ok()) << what;
        EXPECT_NE(adapter.load.error.find("has an unusable size " + std::to_string(c.width) + "x" +
                                          std::to_string(c.height)),
                  std::string::npos)
            << what << ": " << adapter.load.error;
        EXPECT_LT(adapter.largest, kSmall) << what;

        const ImagingRead imaging = ReadWithImagingLibrary(path);
        EXPECT_EQ(imaging.output.code, PvErrTooLarge) << what;
        EXPECT_LT(imaging.largest, kSmall) << what;
    }
}

TEST(PageReaderLimits, BothAcceptAPageOfExactlyTheLimit) {
    // 2^27 pixels of white paper in Group 4 (a few kilobytes on disk): read by both.
    pvtest::TempDir dir;
    const std::string path = dir.file(QStringLiteral("limit.tif")).toStdString();
    {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16384u);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 8192u);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8192u);
        const std::vector<std::uint8_t> white(16384 / 8, 0);
        for (std::uint32_t y = 0; y < 8192; ++y)
            ASSERT_GE(TIFFWriteScanline(t, const_cast<std::uint8_t*>(white.data()), y, 0), 0);
        TIFFClose(t);
    }
    static_assert(std::int64_t{16384} * 8192 == pv::pagelimits::kMaxPixels);
    const AdapterRead adapter = ReadWithPageAdapter(path);
    ASSERT_TRUE(adapter.load.ok()) << adapter.load.error;
    EXPECT_EQ(adapter.load.page.width(), 16384);
    EXPECT_EQ(adapter.load.page.height(), 8192);
    EXPECT_LT(adapter.largest, std::size_t{16384} * 8192 / 4) << "read as bits: 16 MiB, not one byte a pixel";
    const ImagingRead imaging = ReadWithImagingLibrary(path);
    EXPECT_EQ(imaging.output.code, PvOk);
    EXPECT_LT(imaging.largest, std::size_t{16384} * 8192 / 4);
}

void ExpectUprightBits(const pv::PageBuffer& page, std::uint32_t width, std::uint32_t height,
                       const std::string& what) {
    ASSERT_EQ(page.width(), static_cast<int>(width)) << what;
    ASSERT_EQ(page.height(), static_cast<int>(height)) << what;
    int wrong = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            if (page.isInk(static_cast<int>(x), static_cast<int>(y)) != Ink(x, y)) ++wrong;
    EXPECT_EQ(wrong, 0) << what;
}

void ExpectUprightPixmap(const pvtest::Pixmap& pixmap, std::uint32_t width, std::uint32_t height,
                         bool greyLevels, const std::string& what) {
    ASSERT_EQ(pixmap.width, static_cast<int>(width)) << what;
    ASSERT_EQ(pixmap.height, static_cast<int>(height)) << what;
    int wrong = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t got = pixmap.At(static_cast<int>(x), static_cast<int>(y));
            if (greyLevels ? got != Grey(x, y) : (got < 128) != Ink(x, y)) ++wrong;
        }
    EXPECT_EQ(wrong, 0) << what;
}

TEST(PageReaderLimits, BlackAndWhitePagesReadAsBitsInStripsAndTiles) {
    // 1003 x 701: no side a multiple of 8, 16 or a tile, so partial tiles and padding are read.
    constexpr std::uint32_t kW = 1003, kH = 701;
    const Layout layouts[] = {
        {"one G4 strip", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4},
        {"strips of 64 rows, min-is-black", 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, 64},
        {"tiles 16 x 16", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 0, 16, 16},
        {"tiles 256 x 128 packbits, min-is-black", 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS, 0, 256,
         128},
        {"tiles stored bottom-up", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 0, 64, 64,
         ORIENTATION_BOTLEFT},
        {"tiles stored mirrored", 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, 0, 64, 32,
         ORIENTATION_TOPRIGHT},
        {"tiles turned half", 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 0, 32, 64, ORIENTATION_BOTRIGHT},
    };
    // A 1-bit page read as bits needs an eighth of a byte a pixel (the imaging library's
    // largest buffer here is its Group 4 output); a grey copy would take one, RGBA four.
    constexpr std::size_t kBitsBound = std::size_t{kW} * kH / 2;
    pvtest::TempDir dir;
    for (const Layout& l : layouts) {
        const std::string path = dir.file(QStringLiteral("page.tif")).toStdString();
        WritePage(path, l, kW, kH);

        const AdapterRead adapter = ReadWithPageAdapter(path);
        ASSERT_TRUE(adapter.load.ok()) << l.name << ": " << adapter.load.error;
        ExpectUprightBits(adapter.load.page, kW, kH, std::string("page adapter, ") + l.name);
        EXPECT_LT(adapter.largest, kBitsBound) << "page adapter, " << l.name;

        // The imaging library keeps strips as stored; its tiles come upright, as they always did.
        if (l.orientation != ORIENTATION_TOPLEFT && l.tileWidth == 0) continue;
        const ImagingRead imaging = ReadWithImagingLibrary(path);
        ASSERT_EQ(imaging.output.code, PvOk) << l.name;
        EXPECT_LT(imaging.largest, kBitsBound) << "imaging library, " << l.name;
        const auto pages = pvtest::ReadTiff(imaging.output.bytes);
        ASSERT_EQ(pages.size(), 1u) << l.name;
        EXPECT_EQ(pages[0].bitsPerSample, 1) << l.name << ": still black and white";
        ExpectUprightPixmap(pages[0].pixmap, kW, kH, false, std::string("imaging library, ") + l.name);
    }
}

TEST(PageReaderLimits, GreyPagesAreReadABandAtATime) {
    // 3000 x 2000 grey: a whole-page RGBA raster would be 24 MB, more than one band may hold.
    constexpr std::uint32_t kW = 3000, kH = 2000;
    static_assert(std::int64_t{kW} * kH * 4 > pv::tiffrows::kRgbaBandBytes);
    const Layout layouts[] = {
        {"grey strips", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 16},
        {"grey tiles", 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, 0, 256, 256},
        {"grey tiles, min-is-white, bottom-up", 8, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, 0, 128, 64,
         ORIENTATION_BOTLEFT},
    };
    pvtest::TempDir dir;
    for (const Layout& l : layouts) {
        const std::string path = dir.file(QStringLiteral("grey.tif")).toStdString();
        WritePage(path, l, kW, kH);

        const AdapterRead adapter = ReadWithPageAdapter(path);
        ASSERT_TRUE(adapter.load.ok()) << l.name << ": " << adapter.load.error;
        ExpectUprightBits(adapter.load.page, kW, kH, std::string("page adapter, ") + l.name);
        EXPECT_LE(adapter.largest, static_cast<std::size_t>(pv::tiffrows::kRgbaBandBytes)) << l.name;

        if (l.orientation != ORIENTATION_TOPLEFT && l.tileWidth == 0) continue;
        const ImagingRead imaging = ReadWithImagingLibrary(path);
        ASSERT_EQ(imaging.output.code, PvOk) << l.name;
        EXPECT_LE(imaging.largest, static_cast<std::size_t>(pv::tiffrows::kRgbaBandBytes)) << l.name;
        const auto pages = pvtest::ReadTiff(imaging.output.bytes);
        ASSERT_EQ(pages.size(), 1u) << l.name;
        ExpectUprightPixmap(pages[0].pixmap, kW, kH, true, std::string("imaging library, ") + l.name);
    }
}

} // namespace
