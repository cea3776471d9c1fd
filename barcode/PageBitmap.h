#pragma once
// The page as the barcode engine reads it: a bottom-up bitmap of one bit per pixel.
//
// The first row in storage is the bottom row of the paper, 0 is ink (bar) and 1 is
// background (space), the leftmost pixel of a byte is bit 7, and every row is padded to
// a multiple of 32 bits with background bits. A search of "the last n percent of the rows
// in storage order" therefore covers the top n percent of the paper, where request forms
// carry their barcodes. Every program hands its pages to the engine through this one
// layout; the builders for files and memory pages live in barcode/io.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace pv {

// Bytes per stored row: ((width + 31) div 32) × 4.
constexpr std::size_t PageStride(int width) noexcept {
    return width > 0 ? (static_cast<std::size_t>(width) + 31) / 32 * 4 : 0;
}

// A non-owning view over page bits. An empty view (no bits) is a page without an image;
// a bit depth other than 1 is a page the engine refuses.
struct PageBitmap {
    const std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0; // bytes per stored row
    int bitDepth = 1;

    bool empty() const noexcept { return bits == nullptr || width <= 0 || height <= 0; }

    // Row by storage index, 0 = bottom row of the paper.
    const std::uint8_t* storageRow(int index) const noexcept {
        return bits + stride * static_cast<std::size_t>(index);
    }
    // Row counted from the top of the paper, 0 = top row.
    const std::uint8_t* paperRow(int y) const noexcept { return storageRow(height - 1 - y); }

    // True when the pixel at column x of paper row y (0 = top) is ink.
    bool isInk(int x, int y) const noexcept {
        const std::uint8_t byte = paperRow(y)[x >> 3];
        return ((byte >> (7 - (x & 7))) & 1u) == 0;
    }
};

// The owner of one page's bits in the engine's layout, with the scan resolution that the
// document type rules need. A new page is all background, padding included.
class PageBuffer {
public:
    PageBuffer() = default;
    PageBuffer(int width, int height, double xDpi = 0, double yDpi = 0)
        : width_(width > 0 && height > 0 ? width : 0), height_(width > 0 && height > 0 ? height : 0),
          stride_(PageStride(width_)), xDpi_(xDpi), yDpi_(yDpi),
          bits_(stride_ * static_cast<std::size_t>(height_), std::uint8_t{0xFF}) {}

    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    std::size_t stride() const noexcept { return stride_; }
    double xDpi() const noexcept { return xDpi_; }
    double yDpi() const noexcept { return yDpi_; }
    void setResolution(double xDpi, double yDpi) noexcept {
        xDpi_ = xDpi;
        yDpi_ = yDpi;
    }
    bool empty() const noexcept { return bits_.empty(); }

    PageBitmap view() const noexcept {
        return PageBitmap{bits_.empty() ? nullptr : bits_.data(), width_, height_, stride_, 1};
    }

    std::span<const std::uint8_t> bytes() const noexcept { return bits_; }

    std::uint8_t* storageRow(int index) noexcept {
        return bits_.data() + stride_ * static_cast<std::size_t>(index);
    }
    std::uint8_t* paperRow(int y) noexcept { return storageRow(height_ - 1 - y); }
    const std::uint8_t* paperRow(int y) const noexcept {
        return bits_.data() + stride_ * static_cast<std::size_t>(height_ - 1 - y);
    }

    // Pixel access in paper coordinates (0,0 = top left); out-of-page access is ignored
    // on writes and reads as background.
    bool isInk(int x, int y) const noexcept {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
        return ((paperRow(y)[x >> 3] >> (7 - (x & 7))) & 1u) == 0;
    }
    void setInk(int x, int y, bool ink) noexcept {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
        std::uint8_t& byte = paperRow(y)[x >> 3];
        const auto mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
        byte = ink ? static_cast<std::uint8_t>(byte & ~mask) : static_cast<std::uint8_t>(byte | mask);
    }
    // Fills the rectangle [x0, x1) × [y0, y1) in paper coordinates, clipped to the page.
    void fillRect(int x0, int y0, int x1, int y1, bool ink) noexcept {
        for (int y = y0 < 0 ? 0 : y0; y < y1 && y < height_; ++y)
            for (int x = x0 < 0 ? 0 : x0; x < x1 && x < width_; ++x)
                setInk(x, y, ink);
    }

    // Sets every padding bit of every row to background. The engine reads whole rows
    // including their padding, so stray ink there would be read as a bar.
    void clearPadding() noexcept {
        const int used = width_ & 7;
        const std::size_t fullBytes = static_cast<std::size_t>(width_) / 8;
        for (int r = 0; r < height_; ++r) {
            std::uint8_t* row = storageRow(r);
            std::size_t b = fullBytes;
            if (used != 0) {
                row[b] = static_cast<std::uint8_t>(row[b] | (0xFFu >> used));
                ++b;
            }
            for (; b < stride_; ++b)
                row[b] = 0xFF;
        }
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::size_t stride_ = 0;
    double xDpi_ = 0;
    double yDpi_ = 0;
    std::vector<std::uint8_t> bits_;
};

} // namespace pv
