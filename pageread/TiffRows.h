#pragma once
// Reading a TIFF page's rows without expanding the whole page, shared by the page readers.
// Black-and-white pages are read from their strips or tiles as packed bits; every other
// layout goes through libtiff's RGBA reader one band of strips or tiles at a time, so that
// no reader holds a four-byte-per-pixel copy of a whole page.
//
// Rows reach the caller upright: the page's orientation is applied as libtiff's own RGBA
// reader applies it (the transposed orientations read as their untransposed counterparts).

#include "PageLimits.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pv::tiffrows {

// The most a band of the RGBA reader holds, unless one strip or tile row is taller.
inline constexpr std::int64_t kRgbaBandBytes = std::int64_t{16} << 20;

struct Flips {
    bool horizontal = false;
    bool vertical = false;
};

inline Flips FlipsFor(std::uint16_t orientation) {
    switch (orientation) {
    case ORIENTATION_TOPRIGHT:
    case ORIENTATION_RIGHTTOP:
        return {true, false};
    case ORIENTATION_BOTRIGHT:
    case ORIENTATION_RIGHTBOT:
        return {true, true};
    case ORIENTATION_BOTLEFT:
    case ORIENTATION_LEFTBOT:
        return {false, true};
    default:
        return {};
    }
}

inline Flips FlipsOf(TIFF* tif) {
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    return FlipsFor(orientation);
}

enum class RowsRead {
    Ok,
    Unsupported, // a layout the reader does not know
    Failed       // the data cannot be decoded
};

namespace detail {

inline bool Bit(const std::uint8_t* bits, std::size_t x) {
    return ((bits[x >> 3] >> (7 - (x & 7))) & 1u) != 0;
}
inline void SetBit(std::uint8_t* bits, std::size_t x) {
    bits[x >> 3] = static_cast<std::uint8_t>(bits[x >> 3] | (0x80u >> (x & 7)));
}

// Copies `count` pixels of a packed row to bit offset `at` of another.
inline void CopyBits(const std::uint8_t* from, std::uint8_t* to, std::size_t at, std::size_t count) {
    if (at % 8 == 0) {
        std::memcpy(to + at / 8, from, (count + 7) / 8);
        return;
    }
    for (std::size_t x = 0; x < count; ++x)
        if (Bit(from, x)) SetBit(to, at + x);
}

} // namespace detail

// Reads a page of one bit per pixel, in strips or in tiles, and calls row(y, bits) once for
// every row: y counts from the top of the upright page, bits holds the row packed (leftmost
// pixel in bit 7) with the values as stored (the photometric interpretation is the
// caller's). Bits after the last pixel are 0. Only a row, or one row of tiles, is held.
template <class RowFn>
RowsRead ReadBilevelRows(TIFF* tif, std::uint32_t width, std::uint32_t height, RowFn&& row) {
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 7) / 8;
    const Flips flips = FlipsOf(tif);
    const auto padMask = static_cast<std::uint8_t>(width % 8 == 0 ? 0xFF : 0xFF << (8 - width % 8));
    std::vector<std::uint8_t> mirrored(flips.horizontal ? rowBytes : 0);
    const auto deliver = [&](std::uint32_t stored, std::uint8_t* bits) {
        bits[rowBytes - 1] &= padMask;
        const std::uint32_t y = flips.vertical ? height - 1 - stored : stored;
        if (!flips.horizontal) {
            row(y, static_cast<const std::uint8_t*>(bits));
            return;
        }
        std::fill(mirrored.begin(), mirrored.end(), std::uint8_t{0});
        for (std::size_t x = 0; x < width; ++x)
            if (detail::Bit(bits, x)) detail::SetBit(mirrored.data(), width - 1 - x);
        row(y, static_cast<const std::uint8_t*>(mirrored.data()));
    };

    if (!TIFFIsTiled(tif)) {
        // Strips, one scanline at a time (a fax page is often one strip of the whole page).
        if (TIFFScanlineSize64(tif) != rowBytes) return RowsRead::Unsupported;
        std::vector<std::uint8_t> line(rowBytes);
        for (std::uint32_t stored = 0; stored < height; ++stored) {
            if (TIFFReadScanline(tif, line.data(), stored, 0) < 0) return RowsRead::Failed;
            deliver(stored, line.data());
        }
        return RowsRead::Ok;
    }

    std::uint32_t tileWidth = 0, tileLength = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
    const tmsize_t tileSize = TIFFTileSize(tif);
    const auto tileRowBytes = static_cast<tmsize_t>((static_cast<std::size_t>(tileWidth) + 7) / 8);
    if (tileWidth == 0 || tileLength == 0 || tileSize != tileRowBytes * static_cast<tmsize_t>(tileLength))
        return RowsRead::Unsupported;
    const std::uint32_t bandRows = std::min(tileLength, height);
    std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileSize));
    std::vector<std::uint8_t> band(rowBytes * bandRows);
    for (std::uint32_t top = 0; top < height; top += tileLength) {
        const std::uint32_t rows = std::min(tileLength, height - top);
        std::fill(band.begin(), band.end(), std::uint8_t{0});
        for (std::uint32_t left = 0; left < width; left += tileWidth) {
            if (TIFFReadTile(tif, tile.data(), left, top, 0, 0) != tileSize) return RowsRead::Failed;
            const std::uint32_t columns = std::min(tileWidth, width - left);
            for (std::uint32_t r = 0; r < rows; ++r)
                detail::CopyBits(tile.data() + static_cast<std::size_t>(tileRowBytes) * r,
                                 band.data() + rowBytes * r, left, columns);
        }
        for (std::uint32_t r = 0; r < rows; ++r)
            deliver(top + r, band.data() + rowBytes * r);
    }
    return RowsRead::Ok;
}

// Reads any page libtiff's RGBA reader knows (palettes, bit depths, tiles, planes, colour
// spaces) one band of whole strips or tile rows at a time, and calls row(y, pixels) for every
// row: y counts from the top of the upright page, pixels are the row's RGBA words (TIFFGetR
// and the like) from left to right.
template <class RowFn>
RowsRead ReadRgbaRows(TIFF* tif, std::uint32_t width, std::uint32_t height, RowFn&& row,
                      std::int64_t bandBytes = kRgbaBandBytes) {
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) return RowsRead::Unsupported;
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tif, 0, message)) return RowsRead::Unsupported;
    struct End {
        TIFFRGBAImage* image;
        ~End() { TIFFRGBAImageEnd(image); }
    } end{&image};
    // libtiff flips nothing when asked for the page's own orientation; the rows are turned here.
    const Flips flips = FlipsFor(image.orientation);
    image.req_orientation = image.orientation;

    std::uint32_t unit = 1;
    if (TIFFIsTiled(tif))
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &unit);
    else
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<std::uint32_t>(unit, 1, height);
    const auto bandRows = static_cast<std::uint32_t>(pagelimits::BandRows(width, 4, unit, height, bandBytes));
    if (static_cast<std::int64_t>(width) * bandRows * 4 > pagelimits::kMaxDecodedBytes)
        return RowsRead::Failed;
    std::vector<std::uint32_t> band(static_cast<std::size_t>(width) * bandRows);
    for (std::uint32_t top = 0; top < height; top += bandRows) {
        const std::uint32_t rows = std::min(bandRows, height - top);
        image.row_offset = static_cast<int>(top);
        image.col_offset = 0;
        if (!TIFFRGBAImageGet(&image, band.data(), width, rows)) return RowsRead::Failed;
        for (std::uint32_t r = 0; r < rows; ++r) {
            std::uint32_t* pixels = band.data() + static_cast<std::size_t>(width) * r;
            if (flips.horizontal) std::reverse(pixels, pixels + width);
            const std::uint32_t stored = top + r;
            row(flips.vertical ? height - 1 - stored : stored, static_cast<const std::uint32_t*>(pixels));
        }
    }
    return RowsRead::Ok;
}

} // namespace pv::tiffrows
