/*
 * Crops, turns and changes the depth of pages. Each operation takes the page by value and returns
 * it untouched when the request changes nothing. New pages come from Image::Blank, which checks
 * the caps and starts white, so the operations write only ink or samples and carry the resolution
 * over. Bilevel rows are bit-packed with the most significant bit first; Ink, SetInk and CopyBits
 * address single bits, and the code relies on the padding bits after a row's last pixel being
 * clear.
 */
#include "Operations.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pv::imaging {
namespace {

// Pixel x lies in byte x / 8 at bit 7 - x % 8, so x = 10 is byte 1 with mask 0x20.
bool Ink(const uint8_t* row, int32_t x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}
void SetInk(uint8_t* row, int32_t x) {
    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
}

Image SameKind(const Image& page, int32_t width, int32_t height) {
    Image out = Image::Blank(width, height, page.kind);
    out.xDpi = page.xDpi;
    out.yDpi = page.yDpi;
    return out;
}

size_t PixelBytes(PixelKind kind) {
    return kind == PixelKind::Rgb ? 3 : 1;
}

// Copies a run of bilevel pixels starting at bit `from` of src into dst from bit 0.
void CopyBits(const uint8_t* src, int32_t from, int32_t count, uint8_t* dst) {
    const int shift = from & 7;
    const uint8_t* s = src + (from >> 3);
    const int32_t bytes = (count + 7) / 8;
    if (shift == 0) {
        std::memcpy(dst, s, static_cast<size_t>(bytes));
    } else {
        // The last source byte may lie past the run; read it only when it exists.
        const int32_t available = (from + count + 7) / 8 - (from >> 3);
        for (int32_t i = 0; i < bytes; ++i) {
            const uint8_t next = i + 1 < available ? s[i + 1] : 0;
            dst[i] = static_cast<uint8_t>((s[i] << shift) | (next >> (8 - shift)));
        }
    }
    // Clears the bits past the run so the destination keeps zero padding; with count 10 the last
    // byte keeps mask 0xC0.
    if (count % 8) dst[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - count % 8));
}

// Builds a table of each byte with its bit order reversed, so 0x01 maps to 0x80 and 0x03 to 0xC0.
std::array<uint8_t, 256> MakeBitReverse() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint8_t r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= static_cast<uint8_t>(0x80 >> b);
        table[static_cast<size_t>(i)] = r;
    }
    return table;
}

} // namespace

Image Crop(Image page, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (left == 0 && top == 0 && right == 0 && bottom == 0) return page;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, page.width);
    bottom = std::min(bottom, page.height);
    // The rectangle is clamped first, so one that overlaps the page only in part is cut; on a page
    // 100 wide, right 150 becomes 100.
    if (left >= right || top >= bottom) Fail(PvErrBadCrop);
    if (left == 0 && top == 0 && right == page.width && bottom == page.height) return page;
    Image out = SameKind(page, right - left, bottom - top);
    for (int32_t y = 0; y < out.height; ++y) {
        const uint8_t* src = page.Row(top + y);
        if (page.kind == PixelKind::Bilevel)
            CopyBits(src, left, out.width, out.Row(y));
        else
            std::memcpy(out.Row(y), src + static_cast<size_t>(left) * PixelBytes(page.kind), out.stride);
    }
    return out;
}

Image Rotate(Image page, int32_t degrees) {
    if (degrees % 90 != 0) Fail(PvErrBadRotation);
    // Normalises to 0 through 3 clockwise quarters: -90 gives 3 and 450 gives 1.
    const int quarter = ((degrees / 90) % 4 + 4) % 4;
    if (quarter == 0) return page;
    const bool swap = quarter != 2;
    Image out = SameKind(page, swap ? page.height : page.width, swap ? page.width : page.height);
    if (swap) std::swap(out.xDpi, out.yDpi);
    const int32_t w = page.width, h = page.height;

    if (page.kind == PixelKind::Bilevel) {
        if (quarter == 2) {
            static const std::array<uint8_t, 256> reverse = MakeBitReverse();
            // Reverse each row's bytes and bits, then drop the padding that moved to the front.
            const int32_t pad = static_cast<int32_t>(page.stride * 8) - w;
            Bytes reversed(page.stride + 1);
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* src = page.Row(y);
                for (size_t i = 0; i < page.stride; ++i)
                    reversed[i] = reverse[src[page.stride - 1 - i]];
                reversed[page.stride] = 0;
                // A half turn also flips the rows, so source row y lands at h - 1 - y.
                CopyBits(reversed.data(), pad, w, out.Row(h - 1 - y));
            }
            return out;
        }
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = page.Row(y);
            for (int32_t xb = 0; xb < static_cast<int32_t>(page.stride); ++xb) {
                if (src[xb] == 0) continue; // white bytes need no work: pages are mostly white
                // The bound w skips the padding bits of the last byte.
                for (int32_t x = xb * 8; x < std::min(w, xb * 8 + 8); ++x) {
                    if (!Ink(src, x)) continue;
                    if (quarter == 1)
                        SetInk(out.Row(x), h - 1 - y); // clockwise: (x, y) -> (h-1-y, x)
                    else
                        SetInk(out.Row(w - 1 - x), y); // counter-clockwise: (x, y) -> (y, w-1-x)
                }
            }
        }
        return out;
    }

    const size_t n = PixelBytes(page.kind);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = page.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            int32_t ox = 0, oy = 0;
            switch (quarter) {
            case 1:
                ox = h - 1 - y;
                oy = x;
                break;
            case 2:
                ox = w - 1 - x;
                oy = h - 1 - y;
                break;
            default:
                ox = y;
                oy = w - 1 - x;
                break;
            }
            std::memcpy(out.Row(oy) + static_cast<size_t>(ox) * n, src + static_cast<size_t>(x) * n, n);
        }
    }
    return out;
}

Image ConvertDepth(Image page, int32_t depth, PixelKind sourceKind) {
    PixelKind target = page.kind;
    switch (depth) {
    case 0:
        return page;
    case PV_DEPTH_KEEP_SOURCE:
        target = sourceKind;
        break;
    case 1:
        target = PixelKind::Bilevel;
        break;
    case 8:
        target = PixelKind::Grey;
        break;
    case 24:
        target = PixelKind::Rgb;
        break;
    default:
        Fail(PvErrBadDepth);
    }
    // When the page already has the requested kind, no conversion is done, for example depth 8 on
    // a grey page.
    if (target == page.kind) return page;
    Image out = Image::Blank(page.width, page.height, target);
    out.xDpi = page.xDpi;
    out.yDpi = page.yDpi;
    if (page.kind == PixelKind::Grey && target == PixelKind::Bilevel) {
        // The common case (a scaled black-and-white page going back to black and
        // white): eight pixels per output byte.
        for (int32_t y = 0; y < page.height; ++y) {
            const uint8_t* src = page.Row(y);
            uint8_t* dst = out.Row(y);
            for (int32_t x = 0; x < page.width; x += 8) {
                uint8_t byte = 0;
                const int32_t n = std::min(8, page.width - x);
                for (int32_t i = 0; i < n; ++i)
                    byte |= static_cast<uint8_t>((src[x + i] < 128) << (7 - i));
                // Stores the whole byte at once; n stops at the page width, so the padding bits
                // stay zero.
                dst[x >> 3] = byte;
            }
        }
        return out;
    }
    for (int32_t y = 0; y < page.height; ++y) {
        const uint8_t* src = page.Row(y);
        uint8_t* dst = out.Row(y);
        for (int32_t x = 0; x < page.width; ++x) {
            // Each pixel is first expanded to both grey and RGB, then written in the target kind.
            uint8_t grey = 0, r = 0, g = 0, b = 0;
            switch (page.kind) {
            case PixelKind::Bilevel:
                grey = r = g = b = Ink(src, x) ? 0 : 255;
                break;
            case PixelKind::Grey:
                grey = r = g = b = src[x];
                break;
            case PixelKind::Rgb:
                r = src[3 * x];
                g = src[3 * x + 1];
                b = src[3 * x + 2];
                // Weighted luma with rounding: pure red 255 gives (76245 + 500) / 1000 = 76.
                grey = static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
                break;
            }
            switch (target) {
            case PixelKind::Bilevel:
                // The threshold is 128, so grey 127 becomes ink and 128 stays white; the blank
                // page is all white, so only ink is set.
                if (grey < 128) SetInk(dst, x);
                break;
            case PixelKind::Grey:
                dst[x] = grey;
                break;
            case PixelKind::Rgb:
                dst[3 * x] = r;
                dst[3 * x + 1] = g;
                dst[3 * x + 2] = b;
                break;
            }
        }
    }
    return out;
}

} // namespace pv::imaging
