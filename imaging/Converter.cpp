/*
 * Turns encoded image bytes into TIFF or PNG bytes, and fills the information record. Convert
 * validates the arguments and picks a decoder from the leading signature bytes. It then passes
 * each selected page through decode, crop, rotation, scaling and depth conversion, in that order,
 * before encoding. PNG output and ordinary TIFF output carry only the requested page; the
 * keep-source depth converts every page and fails once their pixel bytes together exceed
 * kMaxDecodedBytes. ReadInformation calls only Info on page 0, never Decode.
 */
#include "Converter.h"

#include "Operations.h"

namespace pv::imaging {
namespace {

Image ConvertPage(SourceImage& source, int32_t index, const ConversionParameters& p) {
    Image page = source.Decode(index);
    // The kind is taken before cropping, rotating and scaling replace page, so ConvertDepth still
    // gets the decoded page's kind.
    const PixelKind sourceKind = page.kind;
    page = Crop(std::move(page), p.cropLeft, p.cropTop, p.cropRight, p.cropBottom);
    page = Rotate(std::move(page), p.rotation);
    page = Scale(std::move(page), p.scale);
    return ConvertDepth(std::move(page), p.depth, sourceKind);
}

} // namespace

void ValidateParameters(const ConversionParameters& p) {
    // Negative multiples such as -90 also pass, since their remainder is 0.
    if (p.rotation % 90 != 0) Fail(PvErrBadRotation);
    if (p.scale < 0 || p.scale > 10000) Fail(PvErrBadScale);
    if (p.depth != 0 && p.depth != 1 && p.depth != 8 && p.depth != 24 && p.depth != PV_DEPTH_KEEP_SOURCE)
        Fail(PvErrBadDepth);
    // Only the lower bound can be checked here. The upper bound needs the page count, which
    // Convert checks after opening the source.
    if (p.page < 0) Fail(PvErrPageOutOfRange);
}

Bytes Convert(ByteView bytes, const ConversionParameters& p, OutputFormat format) {
    ValidateParameters(p);
    auto source = OpenSource(bytes);
    const int32_t count = source->PageCount();
    if (p.page >= count) Fail(PvErrPageOutOfRange);
    if (format == OutputFormat::Png) return EncodePng(ConvertPage(*source, p.page, p));
    std::vector<Image> pages;
    if (p.depth == PV_DEPTH_KEEP_SOURCE) {
        // The limit is checked after each page, so conversion stops as soon as the running total
        // passes it rather than after every page is decoded.
        int64_t total = 0;
        for (int32_t i = 0; i < count; ++i) {
            pages.push_back(ConvertPage(*source, i, p));
            total += static_cast<int64_t>(pages.back().pixels.size());
            if (total > kMaxDecodedBytes) Fail(PvErrTooLarge);
        }
    } else {
        pages.push_back(ConvertPage(*source, p.page, p));
    }
    return EncodeTiff(pages);
}

void ReadInformation(ByteView bytes, TImageFormatInfo& info) {
    auto source = OpenSource(bytes);
    const int32_t count = source->PageCount();
    const PageInfo first = source->Info(0);
    info.BitsPerPixel = first.bitsPerPixel;
    info.Compression = first.compression;
    info.PageCount = count;
    info.Width = first.width;
    info.Height = first.height;
    // Adding 0.5 before truncation rounds to the nearest integer: 299.6 dpi is reported as 300.
    info.XResolution = static_cast<uint32_t>(first.xDpi + 0.5);
    info.YResolution = static_cast<uint32_t>(first.yDpi + 0.5);
    info.PixelFormat = PixelFormatOf(first.kind);
    info.TextReference = 0;
    info.Unused = 0;
    info.ImageKind = source->Kind();
}

PvGuid PixelFormatOf(PixelKind kind) {
    // The imaging component's pixel format identifiers share one base and differ
    // in the last byte: 0x05 black and white, 0x08 8-bit grey, 0x0D 24-bit RGB.
    PvGuid guid{
        {0x24, 0xC3, 0xDD, 0x6F, 0x03, 0x4E, 0xFE, 0x4B, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D, 0xC9, 0x00}};
    guid.bytes[15] = kind == PixelKind::Bilevel ? 0x05 : kind == PixelKind::Grey ? 0x08 : 0x0D;
    return guid;
}

std::unique_ptr<SourceImage> OpenSource(ByteView b) {
    // Compares only the leading bytes; input shorter than the signature never matches.
    auto starts = [b](std::initializer_list<uint8_t> sig) {
        return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
    };
    // Matches classic TIFF (42) and BigTIFF (43), each in little-endian and big-endian byte order.
    if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42}) || starts({'I', 'I', 43, 0}) ||
        starts({'M', 'M', 0, 43}))
        return OpenTiff(b);
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return OpenPng(b);
    if (starts({0xFF, 0xD8, 0xFF})) return OpenJpeg(b);
    if (starts({'B', 'M'})) return OpenBmp(b);
    Fail(PvErrUnsupportedFormat);
}

} // namespace pv::imaging
