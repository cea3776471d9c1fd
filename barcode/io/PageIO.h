#pragma once
// Builders of the engine's page bitmap from image files and memory pages, and the one
// Group 4 TIFF writer used by the page corpus tools. Bad input is an error result, never
// a crash: sizes are checked before anything is allocated, by the limits every page reader
// shares (PageLimits.h). Black-and-white TIFF pages are read as bits; grey and colour pages
// a row or a band of rows at a time, never as a whole-page colour raster.

#include "PageBitmap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pv {

// A loaded page, or the reason why there is none.
struct PageLoad {
    PageBuffer page;
    std::string error;
    bool thresholded = false; // a grey or colour page, reduced to ink and background
    bool ok() const noexcept { return error.empty(); }
};

// Grey level below which a pixel of a grey or colour page counts as ink.
inline constexpr int kDefaultInkThreshold = 128;

// Number of pages (directories) of a TIFF file; -1 with error set when it cannot be read.
int TiffPageCount(const std::string& path, std::string* error = nullptr);

// Page `index` (0 = first) of a TIFF file: bilevel pages are taken as they are (either
// photometric convention), grey and colour pages are thresholded at `threshold`.
PageLoad LoadTiffPage(const std::string& path, int index, int threshold = kDefaultInkThreshold);

// A PNG file, of any colour type, thresholded at `threshold`.
PageLoad LoadPngPage(const std::string& path, int threshold = kDefaultInkThreshold);

// Page `index` of a TIFF file, or the only page of a PNG file, chosen by the file's content.
PageLoad LoadPageFile(const std::string& path, int index = 0, int threshold = kDefaultInkThreshold);

// Page count of a TIFF or PNG file (1 for PNG); -1 with error set when it cannot be read.
int PageFileCount(const std::string& path, std::string* error = nullptr);

// The pixel layouts a caller may hand over from memory.
enum class PixelFormat {
    Mono1InkZero, // 1 bit per pixel, leftmost pixel in bit 7, 0 = ink
    Mono1InkOne,  // 1 bit per pixel, leftmost pixel in bit 7, 1 = ink
    Grey8,        // 1 byte per pixel, 0 = black
    Rgb24,        // 3 bytes per pixel
    Rgba32,       // 4 bytes per pixel, alpha ignored
};

// A page held in memory by its caller, rows top-down unless `bottomUp` is set.
struct MemoryPage {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0; // bytes per row as the caller stores it
    PixelFormat format = PixelFormat::Grey8;
    bool bottomUp = false;
    double xDpi = 0;
    double yDpi = 0;
};

PageLoad PageFromMemory(const MemoryPage& source, int threshold = kDefaultInkThreshold);

// Writes the pages as one multi-page, Group 4 compressed TIFF file (MINISWHITE, top row
// first, as scanners write them). The file appears under its name only when complete.
bool WriteTiffG4(const std::string& path, const std::vector<const PageBuffer*>& pages,
                 std::string* error = nullptr);

// Makes a finished file visible under its name: flushes `partial` to disk and renames it
// to `path`, so a reader never sees half a file. False when the rename fails.
bool CommitPartialFile(const std::string& partial, const std::string& path);

// The page turned by a multiple of 90 degrees clockwise (negative turns counter-clockwise),
// the same direction the imaging library's page writer turns by; other angles give an
// empty page. A quarter turn swaps the width and height and the two resolutions. Every
// turn of a page goes through here: the page corpus, the decoding's sideways search and
// the problem view.
PageBuffer TurnedPage(const PageBuffer& page, int degreesClockwise);

// The page as 8-bit grey, top row first (0 = ink, 255 = background), for decoders that
// read grey images.
std::vector<std::uint8_t> ToGreyTopDown(const PageBitmap& page);

} // namespace pv
