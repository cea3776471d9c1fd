// PNG reading and writing through libpng, entirely in memory.
//
// libpng reports errors by longjmp. The functions that call it keep every C++
// object they touch outside the jump's frame (in a state object reached through a
// pointer), so that no destructor is skipped and no local is left indeterminate.

#include "Codecs.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace pv::imaging {
namespace {

// Warnings are dropped. Errors jump back to the setjmp in RunRead or RunWrite, because libpng's
// error callback must not return.
void QuietWarning(png_structp, png_const_charp) {}
[[noreturn]] void QuietError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Everything RunRead fills lives here, in the caller's frame, so a longjmp out of RunRead leaves
// it valid; position is the read offset into bytes.
struct ReadState {
    ByteView bytes;
    size_t position = 0;
    PageInfo info;
    int colourType = 0;
    int bitDepth = 0;
    Image image;
    std::vector<png_bytep> rows;
    int32_t error = PvOk;
};

void ReadData(png_structp png, png_bytep out, size_t length) {
    auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
    // position never passes the size, so the subtraction cannot wrap; a request for more than
    // remains raises a libpng error, which is reported as a corrupt image.
    if (length > s->bytes.size() - s->position) png_error(png, "truncated");
    std::memcpy(out, s->bytes.data() + s->position, length);
    s->position += length;
}

// Frees libpng's read and info structures on every exit from Read, including when Fail throws.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

double DpiFromPhys(png_structp png, png_infop info, bool horizontal) {
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (!png_get_pHYs(png, info, &x, &y, &unit) || unit != PNG_RESOLUTION_METER) return 0;
    // pHYs counts pixels per metre, so 11811 times 0.0254 rounds to 300 dpi; any other unit, or a
    // missing chunk, gives 0.
    return std::round((horizontal ? x : y) * 0.0254);
}

// Reads the header (and with decode the pixels) into state; returns false after
// a libpng error.
bool RunRead(PngReader* r, ReadState* s, bool decode) {
    // Returns false after png_error or QuietError jumps here; the error stays PvOk unless a cap
    // check below set it.
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_set_read_fn(r->png, s, ReadData);
    // libpng then rejects headers wider or taller than the dimension cap, and any chunk allocation
    // above 64 MiB.
    png_set_user_limits(r->png, static_cast<png_uint_32>(kMaxDimension),
                        static_cast<png_uint_32>(kMaxDimension));
    png_set_chunk_malloc_max(r->png, 64u << 20);
    png_read_info(r->png, r->info);
    png_uint_32 width = 0, height = 0;
    png_get_IHDR(r->png, r->info, &width, &height, &s->bitDepth, &s->colourType, nullptr, nullptr, nullptr);
    s->info.width = static_cast<int32_t>(width);
    s->info.height = static_cast<int32_t>(height);
    s->info.bitsPerPixel = s->bitDepth * png_get_channels(r->png, r->info);
    s->info.compression = 8; // Deflate
    s->info.xDpi = DpiFromPhys(r->png, r->info, true);
    s->info.yDpi = DpiFromPhys(r->png, r->info, false);
    const bool grey = (s->colourType & PNG_COLOR_MASK_COLOR) == 0;
    // Only 1-bit grey without transparency stays bilevel; with a tRNS chunk it takes the RGBA
    // path, so transparent pixels are composited over white.
    if (grey && s->bitDepth == 1 && !png_get_valid(r->png, r->info, PNG_INFO_tRNS))
        s->info.kind = PixelKind::Bilevel;
    else if (grey)
        s->info.kind = PixelKind::Grey;
    else
        s->info.kind = PixelKind::Rgb;
    if (!decode) return true;

    // This is checked before any pixel allocation, because width and height can each pass the
    // dimension cap while their product does not.
    if (static_cast<int64_t>(width) * height > kMaxPixels) {
        s->error = PvErrTooLarge;
        return false;
    }
    // Bilevel rows keep one bit per pixel; every other kind is transformed below to 8-bit RGBA,
    // four bytes per pixel, which is the layout FromRgba walks.
    if (s->info.kind == PixelKind::Bilevel) {
        png_set_invert_mono(r->png); // PNG 0 is black; ink is 1 here
    } else {
        png_set_expand(r->png); // palette to RGB, low grey depths to 8 bits, tRNS to alpha
        png_set_strip_16(r->png);
        if (grey) png_set_gray_to_rgb(r->png); // composited below, then folded back to grey
        png_set_add_alpha(r->png, 0xFF, PNG_FILLER_AFTER);
    }
    const int passes = png_set_interlace_handling(r->png);
    // Updates the info so that png_get_rowbytes reports the row size after the transforms, not the
    // stored size.
    png_read_update_info(r->png, r->info);
    const size_t rowBytes = png_get_rowbytes(r->png, r->info);
    // The cap applies to the transformed rows, which are four bytes per pixel unless the page is
    // bilevel.
    if (static_cast<int64_t>(rowBytes) * height > kMaxDecodedBytes) {
        s->error = PvErrTooLarge;
        return false;
    }
    s->image.width = s->info.width;
    s->image.height = s->info.height;
    s->image.kind = s->info.kind;
    s->image.stride = rowBytes;
    s->image.pixels.resize(rowBytes * height);
    s->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        s->rows[y] = s->image.pixels.data() + static_cast<size_t>(y) * rowBytes;
    (void)passes;
    png_read_image(r->png, s->rows.data());
    png_read_end(r->png, nullptr);
    return true;
}

// Folds the RGBA rows that libpng produced into grey or RGB over white.
Image FromRgba(const Image& rgba, PixelKind kind) {
    Image out = Image::Blank(rgba.width, rgba.height, kind);
    for (int32_t y = 0; y < rgba.height; ++y) {
        const uint8_t* s = rgba.Row(y);
        uint8_t* d = out.Row(y);
        for (int32_t x = 0; x < rgba.width; ++x, s += 4) {
            const uint32_t a = s[3];
            // Blends over white: c = 0 with alpha 128 gives 255 * 127 / 255 = 127, and alpha 255
            // keeps c.
            auto over = [a](uint32_t c) { return static_cast<uint8_t>((c * a + 255 * (255 - a)) / 255); };
            if (kind == PixelKind::Grey) {
                // Grey input was expanded with R = G = B, so the red sample is the grey value.
                d[x] = over(s[0]);
            } else {
                d[3 * x] = over(s[0]);
                d[3 * x + 1] = over(s[1]);
                d[3 * x + 2] = over(s[2]);
            }
        }
    }
    return out;
}

class PngSource final : public SourceImage {
public:
    explicit PngSource(ByteView bytes) : bytes_(bytes) {}
    int64_t Kind() const override { return PvKindPng; }
    int32_t PageCount() override { return 1; }

    PageInfo Info(int32_t page) override {
        if (page != 0) Fail(PvErrPageOutOfRange);
        ReadState state;
        Read(state, false);
        return state.info;
    }

    Image Decode(int32_t page) override {
        if (page != 0) Fail(PvErrPageOutOfRange);
        ReadState state;
        Read(state, true);
        Image image = state.info.kind == PixelKind::Bilevel ? std::move(state.image)
                                                            : FromRgba(state.image, state.info.kind);
        // Clears the bits after each row's last pixel, because the decoded rows need not hold them
        // as zero.
        if (image.kind == PixelKind::Bilevel) ClearBilevelPadding(image);
        image.xDpi = state.info.xDpi;
        image.yDpi = state.info.yDpi;
        return image;
    }

private:
    void Read(ReadState& state, bool decode) {
        state.bytes = bytes_;
        PngReader reader;
        reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
        if (!reader.png) Fail(PvErrOutOfMemory);
        reader.info = png_create_info_struct(reader.png);
        if (!reader.info) Fail(PvErrOutOfMemory);
        // Fail throws only after RunRead has returned, so no exception crosses the setjmp frame.
        if (!RunRead(&reader, &state, decode)) Fail(state.error != PvOk ? state.error : PvErrCorruptImage);
        // Only decoding checks the size caps; Info returns the header's size as it is.
        if (decode) CheckPageSize(state.info.width, state.info.height, state.info.kind);
    }

    ByteView bytes_;
};

// --- writing ---

struct WriteState {
    // Grows as libpng hands over compressed output through WriteData.
    Bytes out;
};

void WriteData(png_structp png, png_bytep data, size_t length) {
    auto* s = static_cast<WriteState*>(png_get_io_ptr(png));
    s->out.insert(s->out.end(), data, data + length);
}
void FlushData(png_structp) {}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

bool RunWrite(PngWriter* w, WriteState* s, const Image* image) {
    if (setjmp(png_jmpbuf(w->png))) return false;
    png_set_write_fn(w->png, s, WriteData, FlushData);
    // Document pages are mostly flat: the Up filter with run-length deflate at a
    // low level is both faster and smaller here than the default filter search.
    png_set_compression_level(w->png, 3);
    png_set_compression_strategy(w->png, Z_RLE);
    png_set_filter(w->png, PNG_FILTER_TYPE_BASE,
                   image->kind == PixelKind::Bilevel ? PNG_FILTER_NONE : PNG_FILTER_UP);
    const int colour = image->kind == PixelKind::Rgb ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    const int depth = image->kind == PixelKind::Bilevel ? 1 : 8;
    png_set_IHDR(w->png, w->info, static_cast<png_uint_32>(image->width),
                 static_cast<png_uint_32>(image->height), depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // pHYs is written only when both resolutions are known; 300 dpi is stored as 11811 pixels per
    // metre.
    if (image->xDpi > 0 && image->yDpi > 0)
        png_set_pHYs(w->png, w->info, static_cast<png_uint_32>(std::lround(image->xDpi / 0.0254)),
                     static_cast<png_uint_32>(std::lround(image->yDpi / 0.0254)), PNG_RESOLUTION_METER);
    png_write_info(w->png, w->info);
    // Ink is stored as 1 but black in PNG is 0, so libpng inverts each row as it writes it.
    if (image->kind == PixelKind::Bilevel) png_set_invert_mono(w->png);
    // A bilevel stride of (width + 7) / 8 matches a 1-bit PNG row, so each Row is passed as it is.
    for (int32_t y = 0; y < image->height; ++y)
        png_write_row(w->png, image->Row(y));
    png_write_end(w->png, w->info);
    return true;
}

} // namespace

std::unique_ptr<SourceImage> OpenPng(ByteView bytes) {
    return std::make_unique<PngSource>(bytes);
}

Bytes EncodePng(const Image& image) {
    WriteState state;
    // Reserves a quarter of the raw size plus 1024 bytes as a starting guess; the vector still
    // grows if the output is larger.
    state.out.reserve(image.pixels.size() / 4 + 1024);
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (!writer.png) Fail(PvErrOutOfMemory);
    writer.info = png_create_info_struct(writer.png);
    if (!writer.info) Fail(PvErrOutOfMemory);
    // A libpng error while writing an already valid page is reported as PvErrInternal.
    if (!RunWrite(&writer, &state, &image)) Fail(PvErrInternal);
    return std::move(state.out);
}

} // namespace pv::imaging
