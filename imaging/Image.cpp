/*
 * Checks page sizes against the shared caps, allocates blank pages and clears bilevel row padding;
 * Blank calls CheckPageSize first, so a forged size fails before any buffer is reserved.
 */
#include "Image.h"

namespace pv::imaging {

void CheckPageSize(int64_t width, int64_t height, PixelKind kind) {
    switch (pagelimits::CheckPageSize(width, height, BitsPerPixel(kind))) {
    case pagelimits::PageSize::Acceptable:
        return;
    case pagelimits::PageSize::Empty:
        Fail(PvErrCorruptImage);
    case pagelimits::PageSize::TooLarge:
        Fail(PvErrTooLarge);
    }
}

Image Image::Blank(int32_t width, int32_t height, PixelKind kind) {
    CheckPageSize(width, height, kind);
    Image image;
    image.width = width;
    image.height = height;
    image.kind = kind;
    image.stride = RowBytes(kind, width);
    // A 0 bit is white on a bilevel page, and 255 is white for grey and RGB.
    image.pixels.assign(image.stride * static_cast<size_t>(height), kind == PixelKind::Bilevel ? 0 : 255);
    return image;
}

void ClearBilevelPadding(Image& image) {
    if (image.kind != PixelKind::Bilevel || image.width % 8 == 0) return;
    // For width 10, width % 8 is 2 and the mask is 0xC0, which keeps the two real pixels of the
    // last byte.
    const auto mask = static_cast<uint8_t>(0xFF << (8 - image.width % 8));
    const size_t last = image.stride - 1;
    for (int32_t y = 0; y < image.height; ++y)
        image.Row(y)[last] &= mask;
}

} // namespace pv::imaging
