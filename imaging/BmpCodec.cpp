// Windows bitmap reading: uncompressed 1, 4, 8, 24 and 32 bits per pixel (32 with
// or without bit-field masks), bottom-up or top-down. Compressed bitmaps (RLE)
// are reported as an unsupported variant.

#include "Codecs.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace pv::imaging {
namespace {

uint32_t U32(ByteView b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// The 16-bit counterpart of U32; both bytes are promoted to int before the shift, so the high byte
// is not lost.
uint16_t U16(ByteView b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

struct Rgb {
    uint8_t r, g, b;
};

// Holds the header as Decode needs it, so Decode never reads header bytes again: height is always
// positive, and the row order is kept in topDown.
struct Header {
    int64_t width = 0;
    int64_t height = 0; // positive
    bool topDown = false;
    uint16_t bpp = 0;
    uint32_t compression = 0;
    uint64_t dataOffset = 0;
    double xDpi = 0, yDpi = 0;
    std::vector<Rgb> palette;
    // These defaults serve 32-bit pixels without bit fields: red comes from the third byte, green
    // from the second, blue from the first. ParseHeader replaces them only for kBitFields.
    std::array<uint32_t, 3> masks{0x00FF0000u, 0x0000FF00u, 0x000000FFu};
};

constexpr uint32_t kRgb = 0, kBitFields = 3;

// Parses both the 12-byte OS/2 core header (16-bit sizes, no compression or resolution) and
// Windows headers of 40 to 1024 bytes, and throws on any bad header. The 26-byte minimum covers
// every core field read.
Header ParseHeader(ByteView b) {
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') Fail(PvErrCorruptImage);
    Header h;
    h.dataOffset = U32(b, 10);
    const uint32_t infoSize = U32(b, 14);
    if (infoSize == 12) { // OS/2 core header
        h.width = U16(b, 18);
        h.height = U16(b, 20);
        h.bpp = U16(b, 24);
    } else {
        if (infoSize < 40 || b.size() < 14 + static_cast<size_t>(infoSize) || infoSize > 1024)
            Fail(PvErrCorruptImage);
        h.width = static_cast<int32_t>(U32(b, 18));
        const auto height = static_cast<int32_t>(U32(b, 22));
        // A negative height marks a top-down bitmap. The absolute value is taken in 64 bits, so
        // INT32_MIN does not overflow.
        h.topDown = height < 0;
        h.height = std::abs(static_cast<int64_t>(height));
        h.bpp = U16(b, 28);
        h.compression = U32(b, 30);
        // Converts pixels per metre to dots per inch and rounds: 11811 × 0.0254 = 299.9994 → 300.
        // A negative value on either axis clears both.
        h.xDpi = std::round(static_cast<int32_t>(U32(b, 38)) * 0.0254);
        h.yDpi = std::round(static_cast<int32_t>(U32(b, 42)) * 0.0254);
        if (h.xDpi < 0 || h.yDpi < 0) h.xDpi = h.yDpi = 0;
        if (h.compression == kBitFields) {
            // The masks are always read at offset 54: right after a 40-byte header, or in the mask
            // fields of a longer one.
            const size_t maskAt = 14 + 40; // after the 40-byte header, or inside a longer one
            if (b.size() < maskAt + 12) Fail(PvErrCorruptImage);
            h.masks = {U32(b, maskAt), U32(b, maskAt + 4), U32(b, maskAt + 8)};
        }
    }
    if (h.width <= 0 || h.height <= 0) Fail(PvErrCorruptImage);
    // Only uncompressed data is decoded. Bit fields are accepted only at 32 bits per pixel, so RLE
    // and 16-bit bit-field images fail as unsupported.
    if (h.compression != kRgb && !(h.compression == kBitFields && h.bpp == 32)) Fail(PvErrUnsupportedImage);
    if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 24 && h.bpp != 32) Fail(PvErrUnsupportedImage);
    if (h.bpp <= 8) {
        const bool core = infoSize == 12;
        // A count of 0, or one above 2^bpp, means a full table: 8 bpp with a count of 0 gives 256
        // entries. Core headers have no count field.
        uint32_t colours = core ? 0 : U32(b, 46);
        if (colours == 0 || colours > (1u << h.bpp)) colours = 1u << h.bpp;
        // Core palettes hold 3-byte entries; Windows palettes hold 4 bytes (blue, green, red,
        // reserved).
        const size_t entry = core ? 3 : 4;
        // The palette follows the header, and also follows the 12 mask bytes when a 40-byte header
        // uses bit fields.
        size_t at = 14 + infoSize + (h.compression == kBitFields && infoSize == 40 ? 12 : 0);
        if (b.size() < at + entry * colours) Fail(PvErrCorruptImage);
        for (uint32_t i = 0; i < colours; ++i, at += entry)
            h.palette.push_back({b[at + 2], b[at + 1], b[at]});
        // Padding to 2^bpp entries with black lets Decode look up any index without a range check.
        // The padding is grey, so it never changes KindOf's result.
        h.palette.resize(size_t{1} << h.bpp, Rgb{0, 0, 0});
    }
    return h;
}

// Rounded integer luma with weights 0.299, 0.587 and 0.114: white gives (255000 + 500) / 1000 =
// 255.
uint8_t Luma(Rgb c) {
    return static_cast<uint8_t>((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000);
}

// Bitmaps above 8 bpp decode to RGB. Palette bitmaps decode to grey when every entry is grey, and
// to bilevel when they are also 1 bpp.
PixelKind KindOf(const Header& h) {
    if (h.bpp > 8) return PixelKind::Rgb;
    const bool grey =
        std::all_of(h.palette.begin(), h.palette.end(), [](Rgb c) { return c.r == c.g && c.g == c.b; });
    if (h.bpp == 1 && grey) return PixelKind::Bilevel;
    return grey ? PixelKind::Grey : PixelKind::Rgb;
}

// Scales the masked field to 8 bits. Fields of 8 or more bits keep their top 8 bits; narrower
// fields are stretched. A 5-bit mask 0x7C00 gives shift 10 and max 31, so 31 becomes 255 and 16
// becomes 131.
uint8_t FromMask(uint32_t value, uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const uint32_t v = (value & mask) >> shift;
    const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    return static_cast<uint8_t>(bits >= 8 ? v >> (bits - 8) : v * 255 / max);
}

class BmpSource final : public SourceImage {
public:
    explicit BmpSource(ByteView bytes) : bytes_(bytes), header_(ParseHeader(bytes)) {}
    int64_t Kind() const override { return PvKindBmp; }
    int32_t PageCount() override { return 1; }

    PageInfo Info(int32_t page) override {
        if (page != 0) Fail(PvErrPageOutOfRange);
        PageInfo info;
        info.width = static_cast<int32_t>(header_.width);
        info.height = static_cast<int32_t>(std::min<int64_t>(header_.height, INT32_MAX));
        info.bitsPerPixel = header_.bpp;
        info.compression = 1;
        info.xDpi = header_.xDpi;
        info.yDpi = header_.yDpi;
        info.kind = KindOf(header_);
        return info;
    }

    Image Decode(int32_t page) override {
        const PageInfo info = Info(page);
        const Header& h = header_;
        CheckPageSize(h.width, h.height, info.kind);
        // Rows are padded to a multiple of 4 bytes: width 3 at 24 bpp needs 9 bytes but is stored
        // as 12, and width 10 at 1 bpp is stored as 4.
        const uint64_t rowBytes = ((static_cast<uint64_t>(h.width) * h.bpp + 31) / 32) * 4;
        // The offset is checked first so that the subtraction cannot wrap. Together the two checks
        // keep every row read below inside bytes_.
        if (h.dataOffset > bytes_.size() ||
            rowBytes * static_cast<uint64_t>(h.height) > bytes_.size() - h.dataOffset)
            Fail(PvErrCorruptImage);
        Image image = Image::Blank(info.width, info.height, info.kind);
        // ink[i] is 1 for a palette entry darker than mid-grey (luma below 128). Only entries 0
        // and 1 are filled, since bilevel occurs only at 1 bpp.
        std::array<uint8_t, 256> ink{}; // bilevel: palette index -> ink
        if (info.kind == PixelKind::Bilevel)
            for (size_t i = 0; i < 2; ++i)
                ink[i] = Luma(h.palette[i]) < 128 ? 1 : 0;
        for (int64_t row = 0; row < h.height; ++row) {
            const uint8_t* src = bytes_.data() + h.dataOffset + static_cast<uint64_t>(row) * rowBytes;
            // Bottom-up files store the last image row first, so file row 0 goes to y = height -
            // 1.
            const auto y = static_cast<int32_t>(h.topDown ? row : h.height - 1 - row);
            uint8_t* dst = image.Row(y);
            for (int32_t x = 0; x < info.width; ++x) {
                Rgb c{};
                uint32_t index = 0;
                switch (h.bpp) {
                case 1:
                    // Bits are taken most significant first: x = 9 reads bit 6 of byte 1.
                    index = (src[x >> 3] >> (7 - (x & 7))) & 1;
                    break;
                case 4:
                    // The high nibble holds the even pixel.
                    index = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
                    break;
                case 8:
                    index = src[x];
                    break;
                case 24:
                    // Each pixel is stored as blue, green, red.
                    c = {src[3 * x + 2], src[3 * x + 1], src[3 * x]};
                    break;
                default: {
                    const uint32_t v = static_cast<uint32_t>(src[4 * x]) |
                                       static_cast<uint32_t>(src[4 * x + 1]) << 8 |
                                       static_cast<uint32_t>(src[4 * x + 2]) << 16 |
                                       static_cast<uint32_t>(src[4 * x + 3]) << 24;
                    c = {FromMask(v, h.masks[0]), FromMask(v, h.masks[1]), FromMask(v, h.masks[2])};
                }
                }
                // For palette bitmaps the entry replaces c; index is always below 2^bpp, which is
                // the palette's size.
                if (h.bpp <= 8) c = h.palette[index];
                switch (info.kind) {
                case PixelKind::Bilevel:
                    // Only ink pixels set a bit, packed most significant first like the source.
                    if (ink[index]) dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                    break;
                case PixelKind::Grey:
                    dst[x] = c.r;
                    break;
                case PixelKind::Rgb:
                    dst[3 * x] = c.r;
                    dst[3 * x + 1] = c.g;
                    dst[3 * x + 2] = c.b;
                    break;
                }
            }
        }
        image.xDpi = h.xDpi;
        image.yDpi = h.yDpi;
        return image;
    }

private:
    ByteView bytes_;
    Header header_;
};

} // namespace

// The constructor parses the header at once, so a corrupt or unsupported header throws here rather
// than on the first Info or Decode.
std::unique_ptr<SourceImage> OpenBmp(ByteView bytes) {
    return std::make_unique<BmpSource>(bytes);
}

} // namespace pv::imaging
