#pragma once
// The one size-limit policy of every page reader (the imaging library and the barcode page
// adapter): a forged or absurd header is refused before anything is allocated, and no
// reader holds more than kMaxDecodedBytes in any one decoded buffer.

#include <cstdint>

namespace pv::pagelimits {

inline constexpr std::int64_t kMaxDimension = std::int64_t{1} << 20;    // pixels on either side
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 27;       // 134 million pixels
inline constexpr std::int64_t kMaxDecodedBytes = std::int64_t{1} << 29; // 512 MiB

// Bytes of one row of `width` pixels at `bitsPerPixel` (1, 8 or 24), packed.
constexpr std::int64_t RowBytes(std::int64_t width, int bitsPerPixel) noexcept {
    return (width * bitsPerPixel + 7) / 8;
}

enum class PageSize {
    Acceptable,
    Empty,   // a side of zero (or negative) pixels
    TooLarge // over one of the limits
};

// The verdict on a page of width x height pixels that decodes to `bitsPerPixel` (1 for
// black and white, 8 for grey, 24 for colour).
constexpr PageSize CheckPageSize(std::int64_t width, std::int64_t height, int bitsPerPixel) noexcept {
    if (width <= 0 || height <= 0) return PageSize::Empty;
    if (width > kMaxDimension || height > kMaxDimension || width * height > kMaxPixels)
        return PageSize::TooLarge;
    if (RowBytes(width, bitsPerPixel) * height > kMaxDecodedBytes) return PageSize::TooLarge;
    return PageSize::Acceptable;
}

// Rows of a band of `width` pixels at `bytesPerPixel` that fit in `budget` bytes, rounded down
// to a multiple of `unit` rows (a strip's or tile's height) but never below one unit nor
// above `height`.
constexpr std::int64_t BandRows(std::int64_t width, std::int64_t bytesPerPixel, std::int64_t unit,
                                std::int64_t height, std::int64_t budget) noexcept {
    if (unit < 1) unit = 1;
    const std::int64_t rowBytes = width * bytesPerPixel > 0 ? width * bytesPerPixel : 1;
    std::int64_t rows = budget / rowBytes / unit * unit;
    if (rows < unit) rows = unit;
    return rows < height ? rows : height;
}

} // namespace pv::pagelimits
