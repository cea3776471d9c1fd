/*
 * Loads pages from TIFF files, PNG files or caller memory into one-bit-per-pixel PageBuffer pages,
 * in which a set bit is paper and a clear bit is ink. It also writes pages back as a Group 4 TIFF
 * and converts or turns pages. LoadPageFile and PageFileCount pick PNG by the file's signature and
 * treat every other file as TIFF. Each TIFF open gets its own TiffMessages collector, so the first
 * libtiff error can be added to the returned error text. A TIFF page is read by one of three paths
 * chosen from its tags, and grey or colour input is thresholded. Writing goes to a ".part" file
 * that is synced and renamed into place only after every page is written.
 */
#include "PageIO.h"

#include "PageLimits.h"
#include "TiffRows.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace pv {
namespace {

// libtiff reports through callbacks; each open file gets its own message collector.
struct TiffMessages {
    // The first error reported for the file, already formatted; later errors are dropped.
    std::string first;
};

// Formats only the first error, prefixed with the module name when there is one; vsnprintf cuts
// longer messages to 511 characters.
int CollectTiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
    auto* messages = static_cast<TiffMessages*>(user);
    if (messages->first.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        messages->first = module ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;
}

// Warnings are swallowed, so they never show up in an error text.
int IgnoreTiffWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Caps every single allocation libtiff makes at pagelimits::kMaxDecodedBytes and sends errors into
// messages, which must outlive the handle because the handler keeps its address. Returns null when
// the open fails.
TiffPtr OpenTiff(const std::string& path, const char* mode, TiffMessages& messages) {
    std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(pagelimits::kMaxDecodedBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), CollectTiffError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreTiffWarning, nullptr);
    return TiffPtr(TIFFOpenExt(path.c_str(), mode, options.get()));
}

// For example "a.tif: cannot open as TIFF (module: message)", where the bracket appears only when
// libtiff reported an error.
std::string TiffFailure(const std::string& path, const TiffMessages& messages, const char* what) {
    std::string text = path + ": " + what;
    if (!messages.first.empty()) text += " (" + messages.first + ")";
    return text;
}

// The page we build is one bit per pixel; a file is judged by what it decodes to.
bool SizeAcceptable(std::int64_t width, std::int64_t height, int bitsPerPixel = 1) {
    // The limit is judged on the decoded pixels, so the same dimensions can pass at 1 bit per
    // pixel and fail at 24.
    return pagelimits::CheckPageSize(width, height, bitsPerPixel) == pagelimits::PageSize::Acceptable;
}

// Integer weights in thousandths that sum to 1000, so white stays 255; pure red (255,0,0) gives
// 76245/1000 = 76.
int Luminance(unsigned r, unsigned g, unsigned b) {
    return static_cast<int>((r * 299 + g * 587 + b * 114) / 1000);
}

// A black-and-white page, from its strips or tiles, never widened beyond its own bits;
// MINISWHITE stores ink as 1 and is inverted.
bool ReadBilevel(TIFF* tif, PageBuffer& page, bool inkIsOne) {
    // Bits are packed eight per byte, so a width of 10 takes 2 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(page.width()) + 7) / 8;
    const auto read = tiffrows::ReadBilevelRows(
        tif, static_cast<std::uint32_t>(page.width()), static_cast<std::uint32_t>(page.height()),
        [&](std::uint32_t y, const std::uint8_t* bits) {
            std::uint8_t* row = page.paperRow(static_cast<int>(y));
            for (std::size_t b = 0; b < rowBytes; ++b)
                row[b] = inkIsOne ? static_cast<std::uint8_t>(~bits[b]) : bits[b];
        });
    // Runs even when the read failed, before the result is tested.
    page.clearPadding();
    return read == tiffrows::RowsRead::Ok;
}

// 8-bit grey or RGB in strips, stored top row first: one scanline at a time.
bool ReadGreyOrRgbScanlines(TIFF* tif, PageBuffer& page, int samples, bool whiteIsZero, int threshold) {
    const auto width = static_cast<std::size_t>(page.width());
    // A scanline must be exactly width times samples bytes; any other layout fails here instead of
    // overrunning the line buffer.
    if (TIFFScanlineSize64(tif) != width * static_cast<std::size_t>(samples)) return false;
    std::vector<std::uint8_t> line(width * static_cast<std::size_t>(samples));
    for (int y = 0; y < page.height(); ++y) {
        if (TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) < 0) return false;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = line.data() + x * static_cast<std::size_t>(samples);
            // MINISWHITE grey stores 0 as white, so it is flipped; RGB goes through Luminance.
            const int lum = samples == 1 ? (whiteIsZero ? 255 - p[0] : p[0]) : Luminance(p[0], p[1], p[2]);
            // Only dark pixels are written, which relies on a new PageBuffer being all paper, as
            // PageFromMemory also does.
            if (lum < threshold) page.setInk(static_cast<int>(x), y, true);
        }
    }
    return true;
}

// Any other page: libtiff decodes a band of rows at a time to RGBA, which is thresholded.
bool ReadThresholded(TIFF* tif, PageBuffer& page, int threshold) {
    const auto read = tiffrows::ReadRgbaRows(
        tif, static_cast<std::uint32_t>(page.width()), static_cast<std::uint32_t>(page.height()),
        [&](std::uint32_t y, const std::uint32_t* pixels) {
            for (int x = 0; x < page.width(); ++x) {
                const std::uint32_t p = pixels[x];
                const unsigned a = TIFFGetA(p);
                // Transparent parts are read as lying on white paper.
                const int lum = (Luminance(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)) * static_cast<int>(a) +
                                 255 * (255 - static_cast<int>(a))) /
                                255;
                if (lum < threshold) page.setInk(x, static_cast<int>(y), true);
            }
        });
    return read == tiffrows::RowsRead::Ok;
}

double ResolutionInDpi(TIFF* tif, ttag_t tag) {
    float value = 0;
    std::uint16_t unit = RESUNIT_INCH;
    // A missing resolution tag gives 0, meaning unknown.
    if (!TIFFGetField(tif, tag, &value)) return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Pixels per centimetre become dots per inch, so 118.11 gives about 300.
    if (unit == RESUNIT_CENTIMETER) return value * 2.54;
    return unit == RESUNIT_NONE ? 0 : value;
}

bool HasSignature(const std::string& path, const char* magic, std::size_t length) {
    // The file is closed by fclose on every return.
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return false;
    char head[8] = {};
    // A file shorter than length bytes does not match; length must not exceed the 8-byte buffer.
    return std::fread(head, 1, length, f.get()) == length && std::memcmp(head, magic, length) == 0;
}

bool IsPng(const std::string& path) {
    // The standard eight-byte PNG file signature.
    return HasSignature(path, "\x89PNG\r\n\x1a\n", 8);
}

} // namespace

int TiffPageCount(const std::string& path, std::string* error) {
    TiffMessages messages;
    TiffPtr tif = OpenTiff(path, "r", messages);
    if (!tif) {
        if (error) *error = TiffFailure(path, messages, "cannot open as TIFF");
        return -1;
    }
    // Each directory of the file is one page.
    const tdir_t count = TIFFNumberOfDirectories(tif.get());
    return static_cast<int>(count);
}

PageLoad LoadTiffPage(const std::string& path, int index, int threshold) {
    PageLoad result;
    TiffMessages messages;
    TiffPtr tif = OpenTiff(path, "r", messages);
    if (!tif) {
        result.error = TiffFailure(path, messages, "cannot open as TIFF");
        return result;
    }
    // index is 0-based, while the messages count pages from 1.
    if (index < 0 || !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(index))) {
        result.error = path + ": page " + std::to_string(index + 1) + " not found";
        return result;
    }
    std::uint32_t width = 0, height = 0;
    // These values are used when a tag is absent.
    std::uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE,
                  orientation = ORIENTATION_TOPLEFT;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
    // A page without a photometric tag is read as MINISWHITE.
    if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
    const bool greyScale = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    const bool bilevel = bits == 1 && samples == 1 && greyScale;
    // The same verdict as the imaging library's: by the pixels the page decodes to.
    const int decodedBits = bilevel ? 1 : greyScale && samples == 1 ? 8 : 24;
    if (!SizeAcceptable(width, height, decodedBits)) {
        result.error = path + ": page " + std::to_string(index + 1) + " has an unusable size " +
                       std::to_string(width) + "x" + std::to_string(height);
        return result;
    }
    result.page = PageBuffer(static_cast<int>(width), static_cast<int>(height),
                             ResolutionInDpi(tif.get(), TIFFTAG_XRESOLUTION),
                             ResolutionInDpi(tif.get(), TIFFTAG_YRESOLUTION));
    // Only 8-bit, stripped, top-left, contiguous grey or RGB pages can be read scanline by
    // scanline; everything else goes through the RGBA path.
    const bool plainLines = bits == 8 && !TIFFIsTiled(tif.get()) && orientation == ORIENTATION_TOPLEFT &&
                            planar == PLANARCONFIG_CONTIG &&
                            ((samples == 1 && greyScale) || (samples == 3 && photometric == PHOTOMETRIC_RGB));
    bool read = false;
    // The flag is set for every page that was not already black and white.
    result.thresholded = !bilevel;
    if (bilevel)
        read = ReadBilevel(tif.get(), result.page, photometric == PHOTOMETRIC_MINISWHITE);
    else if (plainLines)
        read = ReadGreyOrRgbScanlines(tif.get(), result.page, samples, photometric == PHOTOMETRIC_MINISWHITE,
                                      threshold);
    else
        read = ReadThresholded(tif.get(), result.page, threshold);
    if (!read) {
        // A failed page is replaced by an empty one, so a partly read page is never returned.
        result.page = PageBuffer();
        result.error =
            TiffFailure(path, messages, ("cannot decode page " + std::to_string(index + 1)).c_str());
    }
    return result;
}

PageLoad LoadPngPage(const std::string& path, int threshold) {
    PageLoad result;
    png_image image;
    // The simplified libpng API expects the structure zeroed, with only its version set, before
    // begin_read.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        result.error = path + ": cannot open as PNG (" + image.message + ")";
        return result;
    }
    // The size is checked before the grey buffer is allocated.
    if (!SizeAcceptable(image.width, image.height, 8)) { // decoded to 8-bit grey
        png_image_free(&image);
        result.error =
            path + ": unusable size " + std::to_string(image.width) + "x" + std::to_string(image.height);
        return result;
    }
    image.format = PNG_FORMAT_GRAY;
    // With the format set to grey, PNG_IMAGE_SIZE is one byte per pixel.
    std::vector<std::uint8_t> grey(PNG_IMAGE_SIZE(image));
    png_color white{255, 255, 255};
    // Transparent pixels are composited onto white, and a row stride of 0 asks for tightly packed
    // rows.
    if (!png_image_finish_read(&image, &white, grey.data(), 0, nullptr)) {
        result.error = path + ": cannot decode PNG (" + image.message + ")";
        png_image_free(&image);
        return result;
    }
    MemoryPage source;
    source.pixels = grey.data();
    source.width = static_cast<int>(image.width);
    source.height = static_cast<int>(image.height);
    // The grey rows are packed, so the stride equals the width.
    source.stride = image.width;
    source.format = PixelFormat::Grey8;
    // grey stays alive until this call has built its own page from it.
    return PageFromMemory(source, threshold);
}

PageLoad LoadPageFile(const std::string& path, int index, int threshold) {
    if (IsPng(path)) {
        // A PNG holds one page, so any index other than 0 is reported as not found.
        if (index != 0) {
            PageLoad result;
            result.error = path + ": page " + std::to_string(index + 1) + " not found";
            return result;
        }
        return LoadPngPage(path, threshold);
    }
    return LoadTiffPage(path, index, threshold);
}

int PageFileCount(const std::string& path, std::string* error) {
    if (IsPng(path)) {
        // The whole PNG is decoded with the default threshold only to confirm that it loads.
        PageLoad probe = LoadPngPage(path);
        if (!probe.ok()) {
            if (error) *error = probe.error;
            return -1;
        }
        return 1;
    }
    return TiffPageCount(path, error);
}

PageLoad PageFromMemory(const MemoryPage& source, int threshold) {
    PageLoad result;
    // Memory pages are size-checked at 1 bit per pixel, whatever their format.
    if (source.pixels == nullptr || !SizeAcceptable(source.width, source.height)) {
        result.error = "memory page: no pixels or an unusable size";
        return result;
    }
    const std::size_t w = static_cast<std::size_t>(source.width);
    std::size_t minStride = w;
    switch (source.format) {
    case PixelFormat::Mono1InkZero:
    case PixelFormat::Mono1InkOne:
        // A width of 10 needs 2 bytes per mono row, 10 for grey, 30 for RGB and 40 for RGBA.
        minStride = (w + 7) / 8;
        break;
    case PixelFormat::Grey8:
        minStride = w;
        break;
    case PixelFormat::Rgb24:
        minStride = w * 3;
        break;
    case PixelFormat::Rgba32:
        minStride = w * 4;
        break;
    }
    if (source.stride < minStride) {
        result.error = "memory page: row stride " + std::to_string(source.stride) + " is shorter than a row";
        return result;
    }
    PageBuffer page(source.width, source.height, source.xDpi, source.yDpi);
    for (int y = 0; y < source.height; ++y) {
        // bottomUp sources store the last image row first.
        const int sourceRow = source.bottomUp ? source.height - 1 - y : y;
        const std::uint8_t* src = source.pixels + source.stride * static_cast<std::size_t>(sourceRow);
        std::uint8_t* dst = page.paperRow(y);
        switch (source.format) {
        case PixelFormat::Mono1InkZero:
            // This format already stores ink as 0, so bytes are copied unchanged.
            std::memcpy(dst, src, minStride);
            break;
        case PixelFormat::Mono1InkOne:
            for (std::size_t b = 0; b < minStride; ++b)
                dst[b] = static_cast<std::uint8_t>(~src[b]);
            break;
        case PixelFormat::Grey8:
        case PixelFormat::Rgb24:
        case PixelFormat::Rgba32: {
            const std::size_t step = source.format == PixelFormat::Grey8   ? 1
                                     : source.format == PixelFormat::Rgb24 ? 3
                                                                           : 4;
            for (int x = 0; x < source.width; ++x) {
                const std::uint8_t* p = src + step * static_cast<std::size_t>(x);
                // For Rgba32 the fourth byte, alpha, is not read.
                const int lum = step == 1 ? p[0] : Luminance(p[0], p[1], p[2]);
                if (lum < threshold)
                    dst[x >> 3] = static_cast<std::uint8_t>(dst[x >> 3] & ~(0x80u >> (x & 7)));
            }
            break;
        }
        }
    }
    page.clearPadding();
    result.page = std::move(page);
    return result;
}

bool WriteTiffG4(const std::string& path, const std::vector<const PageBuffer*>& pages, std::string* error) {
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        // Every failure removes the ".part" file, including the failures that happen before it
        // exists.
        std::remove((path + ".part").c_str());
        return false;
    };
    if (pages.empty()) return fail(path + ": no pages to write");
    const std::string partial = path + ".part";
    TiffMessages messages;
    {
        TiffPtr tif = OpenTiff(partial, "w", messages);
        if (!tif) return fail(TiffFailure(path, messages, "cannot create"));
        const auto count = static_cast<std::uint16_t>(pages.size());
        for (std::uint16_t n = 0; n < count; ++n) {
            const PageBuffer& page = *pages[n];
            if (page.empty()) return fail(path + ": page " + std::to_string(n + 1) + " is empty");
            TIFF* t = tif.get();
            TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(page.width()));
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(page.height()));
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            // Each page is written as a single Group 4 strip in MINISWHITE, with ink as 1.
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(page.height()));
            // Page numbers are 0-based, together with the total count.
            TIFFSetField(t, TIFFTAG_PAGENUMBER, n, count);
            if (page.xDpi() > 0 && page.yDpi() > 0) {
                TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
                TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(page.xDpi()));
                TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(page.yDpi()));
            }
            const std::size_t rowBytes = (static_cast<std::size_t>(page.width()) + 7) / 8;
            std::vector<std::uint8_t> line(rowBytes);
            for (int y = 0; y < page.height(); ++y) {
                const std::uint8_t* row = page.paperRow(y);
                for (std::size_t b = 0; b < rowBytes; ++b)
                    line[b] = static_cast<std::uint8_t>(~row[b]);
                if (TIFFWriteScanline(t, line.data(), static_cast<std::uint32_t>(y), 0) < 0)
                    return fail(TiffFailure(path, messages, "cannot write"));
            }
            if (!TIFFWriteDirectory(t)) return fail(TiffFailure(path, messages, "cannot write"));
        }
    }
    if (!CommitPartialFile(partial, path)) return fail(path + ": cannot rename the finished file into place");
    return true;
}

bool CommitPartialFile(const std::string& partial, const std::string& path) {
    // The finished file is flushed to disk before the rename. If the open fails, the sync is
    // skipped and the rename is still tried.
    const int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

std::vector<std::uint8_t> ToGreyTopDown(const PageBitmap& page) {
    // An empty page gives an empty vector; otherwise there is one byte per pixel, 255 for paper
    // and 0 for ink.
    if (page.empty()) return {};
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(page.width) *
                                   static_cast<std::size_t>(page.height));
    for (int y = 0; y < page.height; ++y) {
        const std::uint8_t* row = page.paperRow(y);
        std::uint8_t* out = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(page.width);
        for (int x = 0; x < page.width; ++x)
            out[x] = ((row[x >> 3] >> (7 - (x & 7))) & 1u) ? 255 : 0;
    }
    return grey;
}

PageBuffer TurnedPage(const PageBuffer& page, int degreesClockwise) {
    if (degreesClockwise % 90 != 0) return {};
    // The turn is normalised to 0 to 3 quarter turns, so -90 gives ((-1)%4+4)%4 = 3, the same as
    // 270; angles that are not multiples of 90 return an empty page.
    const int quarters = ((degreesClockwise / 90) % 4 + 4) % 4;
    const int w = page.width(), h = page.height();
    // No turn returns a copy of the page.
    if (quarters == 0) return page;
    const bool quarter = quarters % 2 == 1;
    // Quarter turns swap the width with the height and the x resolution with the y resolution.
    PageBuffer out =
        quarter ? PageBuffer(h, w, page.yDpi(), page.xDpi()) : PageBuffer(w, h, page.xDpi(), page.yDpi());
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = page.paperRow(y);
        for (int x = 0; x < w; ++x) {
            if (((row[x >> 3] >> (7 - (x & 7))) & 1u) != 0) continue; // background
            switch (quarters) {
            case 1: // clockwise: the left edge becomes the top
                // Maps (x,y) to (h-1-y, x); with w=4 and h=2, pixel (0,0) goes to (1,0), the
                // top-right of the 2-wide result.
                out.setInk(h - 1 - y, x, true);
                break;
            case 2:
                out.setInk(w - 1 - x, h - 1 - y, true);
                break;
            default: // counter-clockwise: the right edge becomes the top
                // Maps (x,y) to (y, w-1-x), so the top-right pixel (w-1,0) lands at (0,0).
                out.setInk(y, w - 1 - x, true);
                break;
            }
        }
    }
    return out;
}

} // namespace pv
