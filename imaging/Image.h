#pragma once
// In-memory page image and the library's internal error type.

#include "PageLimits.h"
#include "pvScanLib.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pv::imaging {

// Caps that keep a forged header from causing a huge allocation: a page may hold
// at most kMaxPixels pixels and no decoded buffer may exceed kMaxDecodedBytes. They are
// the limits every page reader shares (PageLimits.h).
inline constexpr int64_t kMaxDimension = pagelimits::kMaxDimension;
inline constexpr int64_t kMaxPixels = pagelimits::kMaxPixels;
inline constexpr int64_t kMaxDecodedBytes = pagelimits::kMaxDecodedBytes;
inline constexpr int64_t kMaxSourceBytes = int64_t{1} << 30; // 1 GiB

// Thrown inside the library, turned into its result code at the entry points.
struct ImagingError {
    int32_t code;
};

[[noreturn]] inline void Fail(int32_t code) {
    throw ImagingError{code};
}

enum class PixelKind : uint8_t {
    Bilevel, // 1 bit per pixel, packed, leftmost pixel in bit 7, 1 = ink (black)
    Grey,    // 8 bits, 0 = black, 255 = white
    Rgb      // 3 x 8 bits, R G B
};

inline int BitsPerPixel(PixelKind kind) {
    return kind == PixelKind::Bilevel ? 1 : kind == PixelKind::Grey ? 8 : 24;
}

inline size_t RowBytes(PixelKind kind, int32_t width) {
    const auto w = static_cast<size_t>(width);
    return kind == PixelKind::Bilevel ? (w + 7) / 8 : kind == PixelKind::Grey ? w : w * 3;
}

// Checks a page size against the caps; throws PvErrTooLarge (or PvErrCorruptImage
// for a zero or negative size).
void CheckPageSize(int64_t width, int64_t height, PixelKind kind);

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    PixelKind kind = PixelKind::Bilevel;
    size_t stride = 0;           // bytes per row, rows are tightly packed
    std::vector<uint8_t> pixels; // stride * height bytes
    double xDpi = 0;             // 0 when unknown
    double yDpi = 0;

    // Allocates a blank (white) page after checking the caps.
    static Image Blank(int32_t width, int32_t height, PixelKind kind);

    uint8_t* Row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * stride; }
    const uint8_t* Row(int32_t y) const { return pixels.data() + static_cast<size_t>(y) * stride; }
};

// Clears the padding bits after the last pixel of every row of a bilevel page, so
// that whole-byte operations never see stray ink.
void ClearBilevelPadding(Image& image);

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

} // namespace pv::imaging
