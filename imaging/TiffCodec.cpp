// TIFF reading and writing through libtiff, entirely in memory.

#include "Codecs.h"
#include "TiffRows.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace pv::imaging {
namespace {

// Swallows every libtiff message. Returning 1 tells libtiff that the message was handled, so no
// process-wide handler prints it. The failure itself still reaches this code as a failed libtiff
// call.
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// Counts warnings, so that damage reported while pixel data decodes (a premature
// end of a fax strip, a line of the wrong length) fails the page instead of
// leaving a silently blank part.
int CountingHandler(TIFF*, void* counter, const char*, const char*, va_list) {
    // The counter is the int handed to MakeOptions as user data. Each decode path zeroes it before
    // reading and fails the page if it is nonzero afterwards.
    ++*static_cast<int*>(counter);
    return 1;
}

// Read-only memory stream handed to libtiff; mapping it avoids any copy.
struct ReadStream {
    ByteView bytes;
    // A seek may leave this past the end of the bytes; ReadProc then returns 0.
    uint64_t position = 0;
};

// Copies at most what remains after position. For example, with 100 bytes, position 90 and a
// request for 20, it copies 10, moves to 100 and returns 10; the short count tells libtiff the
// data has ended.
tmsize_t ReadProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* s = static_cast<ReadStream*>(h);
    if (size < 0 || s->position >= s->bytes.size()) return 0;
    const auto n = std::min<uint64_t>(static_cast<uint64_t>(size), s->bytes.size() - s->position);
    std::memcpy(buffer, s->bytes.data() + s->position, n);
    s->position += n;
    return static_cast<tmsize_t>(n);
}
// The read stream is opened with "r", so any write attempt is refused with -1.
tmsize_t NoWriteProc(thandle_t, void*, tmsize_t) {
    return -1;
}
// The position is set from SEEK_SET, SEEK_CUR or SEEK_END without clamping; reads beyond the end
// then return 0 bytes through ReadProc.
toff_t ReadSeekProc(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<ReadStream*>(h);
    uint64_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->bytes.size() : 0;
    s->position = base + offset;
    return s->position;
}
// Nothing to release: the streams belong to TiffSource or to EncodeTiff, not to libtiff.
int CloseProc(thandle_t) {
    return 0;
}
toff_t ReadSizeProc(thandle_t h) {
    return static_cast<ReadStream*>(h)->bytes.size();
}
// Exposes the same memory the stream reads from, so libtiff can decode strips in place; the
// const_cast only satisfies the callback signature.
int MapProc(thandle_t h, void** base, toff_t* size) {
    auto* s = static_cast<ReadStream*>(h);
    *base = const_cast<uint8_t*>(s->bytes.data());
    *size = s->bytes.size();
    return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

// Growable memory stream for writing.
struct WriteStream {
    Bytes data;
    uint64_t position = 0;
};

// Lets libtiff read back bytes it has already written, with the same clamping as ReadProc but over
// the growing buffer.
tmsize_t WriteReadProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* s = static_cast<WriteStream*>(h);
    if (size < 0 || s->position >= s->data.size()) return 0;
    const auto n = std::min<uint64_t>(static_cast<uint64_t>(size), s->data.size() - s->position);
    std::memcpy(buffer, s->data.data() + s->position, n);
    s->position += n;
    return static_cast<tmsize_t>(n);
}
// Grows the buffer to cover position + size, and resize zero-fills any gap left by an earlier
// seek. For example, size 10, position 8 and a 5-byte write give end 13, a resize to 13, position
// 13 and a return of 5. Output beyond kMaxDecodedBytes returns -1, which WritePage reports as
// PvErrInternal.
tmsize_t WriteProc(thandle_t h, void* buffer, tmsize_t size) {
    auto* s = static_cast<WriteStream*>(h);
    if (size < 0) return -1;
    const uint64_t end = s->position + static_cast<uint64_t>(size);
    if (end > static_cast<uint64_t>(kMaxDecodedBytes)) return -1;
    if (end > s->data.size()) s->data.resize(end);
    std::memcpy(s->data.data() + s->position, buffer, static_cast<size_t>(size));
    s->position = end;
    return size;
}
// Seeking past the end is allowed; the next WriteProc fills the gap with zeros.
toff_t WriteSeekProc(thandle_t h, toff_t offset, int whence) {
    auto* s = static_cast<WriteStream*>(h);
    uint64_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? s->data.size() : 0;
    s->position = base + offset;
    return s->position;
}
toff_t WriteSizeProc(thandle_t h) {
    return static_cast<WriteStream*>(h)->data.size();
}
// Returning 0 keeps libtiff from mapping the write stream, whose size changes while pages are
// written.
int NoMapProc(thandle_t, void**, toff_t*) {
    return 0;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// Caps any single libtiff allocation at kMaxDecodedBytes, so a header that claims huge strips
// fails instead of allocating. Errors are always silenced. Warnings are counted only when a
// counter is given (reading) and are silenced otherwise (writing). Callers free the options as
// soon as TIFFClientOpenExt returns.
std::unique_ptr<TIFFOpenOptions, OptionsDeleter> MakeOptions(int* warnings = nullptr) {
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) Fail(PvErrOutOfMemory);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxDecodedBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), QuietHandler, nullptr);
    if (warnings)
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), CountingHandler, warnings);
    else
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), QuietHandler, nullptr);
    return options;
}

double DpiOf(float value, uint16_t unit) {
    // `!(value > 0)` also catches NaN. Zero means unknown resolution.
    if (!(value > 0) || value > 1e6f) return 0;
    // Centimetre values become inches, so 118.11 pixels per cm gives about 300 dpi; any other unit
    // is returned unchanged.
    return unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
}

class TiffSource final : public SourceImage {
public:
    // stream_ and warnings_ are declared before tif_, so they are built first and destroyed after
    // TIFFClose, which may still call the stream callbacks.
    explicit TiffSource(ByteView bytes) : stream_{bytes, 0} {
        auto options = MakeOptions(&warnings_);
        tif_.reset(TIFFClientOpenExt("memory", "r", &stream_, ReadProc, NoWriteProc, ReadSeekProc, CloseProc,
                                     ReadSizeProc, MapProc, UnmapProc, options.get()));
        // Opening reads the header and first directory, so unreadable data fails here, before any
        // page is asked for.
        if (!tif_) Fail(PvErrCorruptImage);
    }

    int64_t Kind() const override { return PvKindTiff; }

    // Walks the directory chain once and caches the count, clamped to the int32 range. A file with
    // no directory counts as corrupt.
    int32_t PageCount() override {
        if (pageCount_ < 0) {
            const tdir_t n = TIFFNumberOfDirectories(tif_.get());
            pageCount_ = static_cast<int32_t>(std::min<tdir_t>(n, std::numeric_limits<int32_t>::max()));
            if (pageCount_ == 0) Fail(PvErrCorruptImage);
        }
        return pageCount_;
    }

    // Besides returning the page description, sets plainStrips_ and invert_ for the selected page.
    // Decode calls this first, so the decode paths always see flags for the right page.
    PageInfo Info(int32_t page) override {
        Select(page);
        TIFF* t = tif_.get();
        uint32_t width = 0, height = 0;
        uint16_t bps = 1, spp = 1, photometric = 0, compression = COMPRESSION_NONE, unit = RESUNIT_INCH;
        float xres = 0, yres = 0;
        if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height))
            Fail(PvErrCorruptImage);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
        TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
        // Without a photometric tag, three or more samples are taken as RGB and anything else as
        // min-is-white.
        if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
            photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
        // Resolution tags are optional; when absent they stay 0 and DpiOf reports unknown.
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);

        PageInfo info;
        // The clamp keeps widths above the int32 range from turning negative in the cast.
        info.width = static_cast<int32_t>(std::min<uint32_t>(width, std::numeric_limits<int32_t>::max()));
        info.height = static_cast<int32_t>(std::min<uint32_t>(height, std::numeric_limits<int32_t>::max()));
        // Bits per pixel as stored: 8 bits per sample with 3 samples gives 24.
        info.bitsPerPixel = bps * spp;
        info.compression = compression;
        info.xDpi = DpiOf(xres, unit);
        info.yDpi = DpiOf(yres, unit);
        const bool bilevel = bps == 1 && spp == 1 &&
                             (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
        uint16_t planar = PLANARCONFIG_CONTIG, extra = 0;
        uint16_t* extraTypes = nullptr;
        TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
        // The extra-samples tag fills a count and a type array; only the count is used, to exclude
        // RGB with alpha from the fast path.
        TIFFGetFieldDefaulted(t, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
        const bool grey8 = bps == 8 && spp == 1 &&
                           (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
        const bool rgb8 = bps == 8 && spp == 3 && extra == 0 && photometric == PHOTOMETRIC_RGB &&
                          planar == PLANARCONFIG_CONTIG;
        // Tiled pages never use DecodeStrips, even with a plain layout.
        plainStrips_ = (bilevel || grey8 || rgb8) && !TIFFIsTiled(t);
        // Bilevel pages hold 1 for ink, grey pages 0 for black.
        invert_ = bilevel ? photometric == PHOTOMETRIC_MINISBLACK : photometric == PHOTOMETRIC_MINISWHITE;
        if (bilevel)
            info.kind = PixelKind::Bilevel;
        else if (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK)
            info.kind = PixelKind::Grey;
        else if (photometric == PHOTOMETRIC_PALETTE)
            info.kind = GreyPalette(bps) ? PixelKind::Grey : PixelKind::Rgb;
        else
            info.kind = PixelKind::Rgb;
        return info;
    }

    Image Decode(int32_t page) override {
        const PageInfo info = Info(page);
        // A compression scheme not built into libtiff is reported as unsupported, not corrupt.
        if (!TIFFIsCODECConfigured(static_cast<uint16_t>(info.compression))) Fail(PvErrUnsupportedImage);
        CheckPageSize(info.width, info.height, info.kind);
        // Plain strip layouts decode directly. Other bilevel pages, such as tiled ones, go through
        // DecodeBilevelRows, and everything else through the RGBA reader.
        Image image = plainStrips_                      ? DecodeStrips(info)
                      : info.kind == PixelKind::Bilevel ? DecodeBilevelRows(info)
                                                        : DecodeViaRgba(info);
        image.xDpi = info.xDpi;
        image.yDpi = info.yDpi;
        return image;
    }

private:
    // Calls TIFFSetDirectory only when the page changes. current_ starts at 0 because opening
    // already reads the first directory.
    void Select(int32_t page) {
        if (page < 0 || page >= PageCount()) Fail(PvErrPageOutOfRange);
        if (page != current_) {
            if (!TIFFSetDirectory(tif_.get(), static_cast<tdir_t>(page))) Fail(PvErrCorruptImage);
            current_ = page;
        }
    }

    bool GreyPalette(uint16_t bps) {
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        // Depths above 8 are refused before the table is indexed. For depth 4 the loop checks 16
        // entries.
        if (bps > 8 || !TIFFGetField(tif_.get(), TIFFTAG_COLORMAP, &r, &g, &b)) return false;
        for (int i = 0; i < (1 << bps); ++i)
            if (r[i] >> 8 != g[i] >> 8 || g[i] >> 8 != b[i] >> 8) return false;
        return true;
    }

    // The fast path for black-and-white pages: strips decode straight into the
    // packed page, whatever their compression.
    // The fast path for the plain layouts (black and white, 8-bit grey, 8-bit RGB
    // in strips): strips decode straight into the page, whatever their compression.
    Image DecodeStrips(const PageInfo& info) {
        TIFF* t = tif_.get();
        // When libtiff's scanline size differs from the packed page row, strips cannot land
        // directly in the page, so the slower path is taken.
        if (TIFFScanlineSize64(t) != static_cast<uint64_t>(RowBytes(info.kind, info.width)))
            return info.kind == PixelKind::Bilevel ? DecodeBilevelRows(info) : DecodeViaRgba(info);
        Image image = Image::Blank(info.width, info.height, info.kind);
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // A missing or oversized rows-per-strip value becomes the page height (one strip), and
        // zero becomes 1.
        rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, static_cast<uint32_t>(info.height));
        const uint32_t strips = TIFFNumberOfStrips(t);
        // Rounds up: height 100 with 30 rows per strip needs 4 strips, the last holding 10 rows.
        const uint32_t needed = (static_cast<uint32_t>(info.height) + rowsPerStrip - 1) / rowsPerStrip;
        if (strips < needed) Fail(PvErrCorruptImage);
        for (uint32_t s = 0; s < needed; ++s) {
            const uint32_t firstRow = s * rowsPerStrip;
            const uint32_t rows =
                std::min<uint32_t>(rowsPerStrip, static_cast<uint32_t>(info.height) - firstRow);
            const auto size = static_cast<tmsize_t>(image.stride * rows);
            // Reset per strip, so a warning raised while this strip decodes fails the page even
            // when the byte count is right.
            warnings_ = 0;
            // A count other than the full strip size means the strip data ended early.
            if (TIFFReadEncodedStrip(t, s, image.Row(static_cast<int32_t>(firstRow)), size) != size ||
                warnings_ != 0)
                Fail(PvErrCorruptImage);
        }
        // Inversion runs once over the whole buffer after every strip is in place.
        if (invert_)
            for (auto& byte : image.pixels)
                byte = static_cast<uint8_t>(~byte);
        if (image.kind == PixelKind::Bilevel) ClearBilevelPadding(image);
        return image;
    }

    // Black and white in tiles: read as bits, tile row by tile row, never widened.
    Image DecodeBilevelRows(const PageInfo& info) {
        Image image = Image::Blank(info.width, info.height, PixelKind::Bilevel);
        warnings_ = 0;
        const auto read = tiffrows::ReadBilevelRows(
            tif_.get(), static_cast<uint32_t>(info.width), static_cast<uint32_t>(info.height),
            [&](uint32_t y, const uint8_t* bits) {
                uint8_t* dst = image.Row(static_cast<int32_t>(y));
                for (size_t b = 0; b < image.stride; ++b)
                    dst[b] = invert_ ? static_cast<uint8_t>(~bits[b]) : bits[b];
            });
        // Unsupported layouts get their own result code, separate from damaged data.
        if (read == tiffrows::RowsRead::Unsupported) Fail(PvErrUnsupportedImage);
        if (read != tiffrows::RowsRead::Ok || warnings_ != 0) Fail(PvErrCorruptImage);
        ClearBilevelPadding(image);
        return image;
    }

    // Every other layout goes through libtiff's RGBA reader, which knows palettes,
    // bit depths, tiles, planes and colour spaces, one band of rows at a time.
    Image DecodeViaRgba(const PageInfo& info) {
        // Anything that is not RGB decodes to 8-bit grey.
        const PixelKind kind = info.kind == PixelKind::Rgb ? PixelKind::Rgb : PixelKind::Grey;
        Image image = Image::Blank(info.width, info.height, kind);
        auto over_white = [](uint32_t c, uint32_t a) {
            // Blends each channel onto white: c = 100 with a = 128 gives (12800 + 32385) / 255 =
            // 177. Full alpha keeps c, and zero alpha gives 255.
            return static_cast<uint8_t>((c * a + 255 * (255 - a)) / 255);
        };
        warnings_ = 0;
        const auto read =
            tiffrows::ReadRgbaRows(tif_.get(), static_cast<uint32_t>(info.width),
                                   static_cast<uint32_t>(info.height), [&](uint32_t y, const uint32_t* src) {
                                       uint8_t* dst = image.Row(static_cast<int32_t>(y));
                                       for (int32_t x = 0; x < info.width; ++x) {
                                           const uint32_t p = src[x];
                                           const uint32_t a = TIFFGetA(p);
                                           if (kind == PixelKind::Grey) {
                                               // Grey output keeps the red channel only; grey pages
                                               // and grey palettes have equal channels.
                                               dst[x] = over_white(TIFFGetR(p), a);
                                           } else {
                                               dst[3 * x] = over_white(TIFFGetR(p), a);
                                               dst[3 * x + 1] = over_white(TIFFGetG(p), a);
                                               dst[3 * x + 2] = over_white(TIFFGetB(p), a);
                                           }
                                       }
                                   });
        if (read == tiffrows::RowsRead::Unsupported) Fail(PvErrUnsupportedImage);
        if (read != tiffrows::RowsRead::Ok || warnings_ != 0) Fail(PvErrCorruptImage);
        return image;
    }

    ReadStream stream_;
    int warnings_ = 0;
    TiffHandle tif_;
    // -1 until PageCount first runs.
    int32_t pageCount_ = -1;
    // Index of the directory libtiff currently has selected.
    int32_t current_ = 0;
    bool plainStrips_ = false; // the current page decodes through DecodeStrips
    bool invert_ = false;
};

// Tags are written only when both resolutions are positive, always in inches; otherwise the page
// carries no resolution.
void SetResolution(TIFF* t, const Image& page) {
    if (page.xDpi > 0 && page.yDpi > 0) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(page.xDpi));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(page.yDpi));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    }
}

// number is the zero-based page index. Single-page files carry no page tags.
void WritePage(TIFF* t, const Image& page, uint16_t number, uint16_t count) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (count > 1) {
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, number, count);
    }
    SetResolution(t, page);
    uint32_t rowsPerStrip = 0;
    if (page.kind == PixelKind::Bilevel) {
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // Min-is-white lets the packed bits, 1 for ink, be written unchanged.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        // For bilevel pages, the write loop below runs once.
        rowsPerStrip = static_cast<uint32_t>(page.height); // one strip: the usual fax layout
    } else {
        const bool grey = page.kind == PixelKind::Grey;
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, grey ? 1 : 3);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        // About 64 KiB per strip: a 3000-byte stride gives 21 rows, and a stride above 64 KiB
        // gives 1.
        rowsPerStrip = static_cast<uint32_t>(std::max<size_t>(1, (64 * 1024) / page.stride));
    }
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    const auto strips = (static_cast<uint32_t>(page.height) + rowsPerStrip - 1) / rowsPerStrip;
    for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t first = s * rowsPerStrip;
        const uint32_t rows = std::min<uint32_t>(rowsPerStrip, static_cast<uint32_t>(page.height) - first);
        // libtiff's predictor works in place, so each strip is written from a copy.
        auto* data = const_cast<uint8_t*>(page.Row(static_cast<int32_t>(first)));
        Bytes copy;
        // Only pages using the predictor need the copy; bilevel rows are passed as they are.
        if (page.kind != PixelKind::Bilevel) {
            copy.assign(data, data + page.stride * rows);
            data = copy.data();
        }
        if (TIFFWriteEncodedStrip(t, s, data, static_cast<tmsize_t>(page.stride * rows)) < 0)
            Fail(PvErrInternal);
    }
    // Completes this page's directory so the next WritePage starts a new one.
    if (!TIFFWriteDirectory(t)) Fail(PvErrInternal);
}

} // namespace

std::unique_ptr<SourceImage> OpenTiff(ByteView bytes) {
    return std::make_unique<TiffSource>(bytes);
}

Bytes EncodeTiff(const std::vector<Image>& pages) {
    // The page count must fit the 16-bit page number tag, and an empty list produces no file.
    if (pages.empty() || pages.size() > 65535) Fail(PvErrInvalidArgument);
    WriteStream stream;
    auto options = MakeOptions();
    TiffHandle tif(TIFFClientOpenExt("memory", "w", &stream, WriteReadProc, WriteProc, WriteSeekProc,
                                     CloseProc, WriteSizeProc, NoMapProc, UnmapProc, options.get()));
    if (!tif) Fail(PvErrInternal);
    const auto count = static_cast<uint16_t>(pages.size());
    for (uint16_t i = 0; i < count; ++i)
        WritePage(tif.get(), pages[i], i, count);
    tif.reset(); // flushes the last directory into the stream
    // The buffer's size is the furthest byte WriteProc reached.
    return std::move(stream.data);
}

} // namespace pv::imaging
