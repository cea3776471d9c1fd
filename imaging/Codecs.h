#pragma once
// Decoders and encoders of the formats the library reads and writes.

#include "Image.h"

#include <memory>

namespace pv::imaging {

struct PageInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0; // as stored
    int32_t compression = 1;  // TIFF numbering: 1 none, 3 G3, 4 G4, 5 LZW, 7 JPEG, 8 Deflate, 32773 PackBits
    double xDpi = 0;
    double yDpi = 0;
    PixelKind kind = PixelKind::Bilevel; // what the page decodes to
};

// One open source image of any supported format.
class SourceImage {
public:
    virtual ~SourceImage() = default;
    virtual int64_t Kind() const = 0; // PvImageKind
    virtual int32_t PageCount() = 0;
    virtual PageInfo Info(int32_t page) = 0;
    virtual Image Decode(int32_t page) = 0;
};

// Recognises the format by its signature; throws PvErrUnsupportedFormat otherwise.
// The bytes must outlive the returned object.
std::unique_ptr<SourceImage> OpenSource(ByteView bytes);

std::unique_ptr<SourceImage> OpenTiff(ByteView bytes);
std::unique_ptr<SourceImage> OpenPng(ByteView bytes);
std::unique_ptr<SourceImage> OpenJpeg(ByteView bytes);
std::unique_ptr<SourceImage> OpenBmp(ByteView bytes);

// TIFF: CCITT Group 4 for bilevel pages, LZW with horizontal prediction otherwise;
// one page per image, resolution tags when the resolution is known.
Bytes EncodeTiff(const std::vector<Image>& pages);
// PNG: 1-bit grey, 8-bit grey or 8-bit RGB, with pHYs when the resolution is known.
Bytes EncodePng(const Image& image);

// Bits per pixel and pixel format identifier reported for a decoded kind.
PvGuid PixelFormatOf(PixelKind kind);

} // namespace pv::imaging
