// JPEG reading through libjpeg. Errors leave by longjmp, so the state the reader
// fills lives outside the jumping frame (see PngCodec.cpp).

#include "Codecs.h"

#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>

namespace pv::imaging {
namespace {

// The error manager must be the first member: libjpeg holds only a jpeg_error_mgr pointer, and
// ErrorExit casts it back to reach the jump buffer.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}
void QuietOutput(j_common_ptr) {}
// Warnings about damaged pixel data (a truncated file, a corrupt entropy
// segment) stop the decoding: a damaged page is an error, not a silently grey
// picture. Other warnings (stray bytes between markers, an unusual JFIF version)
// are harmless and ignored.
void EmitMessage(j_common_ptr info, int level) {
    // Negative levels are warnings; zero and above are trace messages, which are dropped.
    if (level >= 0) return;
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
        ErrorExit(info);
    default:
        break;
    }
}

struct ReadState {
    PageInfo info;
    Image image;
    int32_t error = PvOk;
};

// Holds the libjpeg state outside RunRead's frame, so the destructor runs whether RunRead returns
// normally or jumps back.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    Decompressor() {
        cinfo.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = ErrorExit;
        errors.base.output_message = QuietOutput;
        errors.base.emit_message = EmitMessage;
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

double Dpi(const jpeg_decompress_struct& c, bool horizontal) {
    const double v = horizontal ? c.X_density : c.Y_density;
    // Unit 1 is dots per inch and unit 2 dots per centimetre, so 100 per centimetre gives 254 dpi;
    // any other unit reports 0.
    if (c.density_unit == 1) return v;
    if (c.density_unit == 2) return v * 2.54;
    return 0;
}

bool RunRead(Decompressor* d, ByteView bytes, ReadState* s, bool decode) {
    // setjmp returns nonzero when ErrorExit jumps back; if no check below set the error, the
    // caller reports PvErrCorruptImage.
    if (setjmp(d->errors.jump)) return false;
    jpeg_create_decompress(&d->cinfo);
    // Caps libjpeg's working memory at the decoded-buffer limit.
    d->cinfo.mem->max_memory_to_use = static_cast<long>(kMaxDecodedBytes);
    jpeg_mem_src(&d->cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d->cinfo, TRUE);
    jpeg_decompress_struct& c = d->cinfo;
    s->info.width = static_cast<int32_t>(c.image_width);
    s->info.height = static_cast<int32_t>(c.image_height);
    s->info.bitsPerPixel = 8 * c.num_components;
    s->info.compression = 7; // JPEG
    s->info.xDpi = Dpi(c, true);
    s->info.yDpi = Dpi(c, false);
    const bool grey = c.jpeg_color_space == JCS_GRAYSCALE;
    s->info.kind = grey ? PixelKind::Grey : PixelKind::Rgb;
    // Info stops here, after reading only the header; the size checks below run only when
    // decoding.
    if (!decode) return true;
    if (c.jpeg_color_space == JCS_CMYK || c.jpeg_color_space == JCS_YCCK) {
        s->error = PvErrUnsupportedImage;
        return false;
    }
    const int64_t w = c.image_width, h = c.image_height;
    if (w <= 0 || h <= 0 || w > kMaxDimension || h > kMaxDimension || w * h > kMaxPixels ||
        w * h * (grey ? 1 : 3) > kMaxDecodedBytes) {
        // A zero size is corrupt; any other size that reaches here exceeds a cap.
        s->error = w <= 0 || h <= 0 ? PvErrCorruptImage : PvErrTooLarge;
        return false;
    }
    // libjpeg converts the stored colour space to these outputs, so every row is one or three
    // bytes per pixel, matching RowBytes.
    c.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&c);
    s->image.width = static_cast<int32_t>(w);
    s->image.height = static_cast<int32_t>(h);
    s->image.kind = s->info.kind;
    s->image.stride = RowBytes(s->info.kind, s->image.width);
    s->image.pixels.resize(s->image.stride * static_cast<size_t>(h));
    // Rows are read one at a time, straight into the page buffer at output_scanline times the
    // stride.
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = s->image.pixels.data() + static_cast<size_t>(c.output_scanline) * s->image.stride;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    return true;
}

class JpegSource final : public SourceImage {
public:
    explicit JpegSource(ByteView bytes) : bytes_(bytes) {}
    int64_t Kind() const override { return PvKindJpeg; }
    int32_t PageCount() override { return 1; }
    // Each call parses the header again from the bytes; nothing is cached between Info and Decode.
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
        state.image.xDpi = state.info.xDpi;
        state.image.yDpi = state.info.yDpi;
        return std::move(state.image);
    }

private:
    void Read(ReadState& state, bool decode) {
        Decompressor d;
        if (!RunRead(&d, bytes_, &state, decode)) Fail(state.error != PvOk ? state.error : PvErrCorruptImage);
    }
    // A view, not a copy: the caller's bytes must outlive this source.
    ByteView bytes_;
};

} // namespace

std::unique_ptr<SourceImage> OpenJpeg(ByteView bytes) {
    return std::make_unique<JpegSource>(bytes);
}

} // namespace pv::imaging
