/*
 * Builds and decodes test images. Generators fill a Pixmap with row-major, channel-interleaved
 * samples of 1 or 3 channels: a text-like page, a grey ramp or colour blocks. Threshold turns any
 * of them into pure 0/255 grey. The encoders write a Pixmap as multi-page TIFF in several layouts,
 * or as PNG, JPEG or BMP bytes. The TIFF and PNG readers turn files back into a Pixmap along with
 * header fields such as bit depth and resolution, so tests can compare what a writer stored.
 * ReadTiff from bytes goes through a temporary file written by WriteBytes.
 */
#include "ImageFiles.h"

#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace pvtest {

// Starts white and draws rows of black "words" whose pixels are about four in five black. The same
// seed always gives the same page, since mt19937 is deterministic. Example: height 400 gives
// lineHeight 10, so text lines start at y = 10, 30, … up to 380, each inked for 7 rows.
Pixmap TextPage(int width, int height, unsigned seed) {
    Pixmap p{width, height, 1, std::vector<uint8_t>(static_cast<size_t>(width) * height, 255)};
    std::mt19937 rng(seed);
    const int lineHeight = std::max(4, height / 40);
    for (int top = lineHeight; top + lineHeight < height; top += 2 * lineHeight) {
        int x = width / 20;
        while (x < width - width / 20) {
            // Word width runs from 2 to max(3, width/12)+1; for width 600 that is 2..51. A word
            // near the right margin is clipped only at the page edge.
            const int word = 2 + static_cast<int>(rng() % std::max(3, width / 12));
            for (int y = top; y < top + lineHeight * 3 / 4; ++y)
                for (int i = x; i < std::min(width, x + word); ++i)
                    if ((rng() % 5) != 0) p.samples[static_cast<size_t>(y) * width + i] = 0;
            x += word + 1 + static_cast<int>(rng() % 4);
        }
    }
    return p;
}

// Each pixel is (7x + 13y) mod 256. For example, x=10 and y=1 gives 83, so neighbouring pixels
// always differ.
Pixmap GreyRamp(int width, int height) {
    Pixmap p{width, height, 1, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            p.samples[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>((x * 7 + y * 13) % 256);
    return p;
}

// Red steps every 4 columns, green every 4 rows and blue every 3 along the diagonals, each
// wrapping at 256. For example, x=8 gives red 80.
Pixmap ColourBlocks(int width, int height) {
    Pixmap p{width, height, 3, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* s = &p.samples[(static_cast<size_t>(y) * width + x) * 3];
            s[0] = static_cast<uint8_t>((x / 4) * 40 % 256);
            s[1] = static_cast<uint8_t>((y / 4) * 60 % 256);
            s[2] = static_cast<uint8_t>(((x + y) / 3) * 30 % 256);
        }
    return p;
}

// Colour pixels are reduced with 299/587/114 weights, rounded by the +500 before dividing by 1000.
// Example: (200,100,50) gives 124700/1000 = 124, which becomes 0. Values from 128 up become 255.
Pixmap Threshold(const Pixmap& pixmap) {
    Pixmap out{pixmap.width, pixmap.height, 1, {}};
    for (int y = 0; y < pixmap.height; ++y)
        for (int x = 0; x < pixmap.width; ++x) {
            int grey = pixmap.At(x, y);
            if (pixmap.channels == 3)
                grey =
                    (299 * pixmap.At(x, y, 0) + 587 * pixmap.At(x, y, 1) + 114 * pixmap.At(x, y, 2) + 500) /
                    1000;
            out.samples.push_back(grey < 128 ? 0 : 255);
        }
    return out;
}

// Each spec becomes one TIFF directory. Its tags must all be set before the first scanline, and
// each page records its index n out of the total. An open or scanline failure throws.
void WriteTiff(const std::string& path, const std::vector<TiffPageSpec>& pages) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) throw std::runtime_error("cannot write " + path);
    for (size_t n = 0; n < pages.size(); ++n) {
        const TiffPageSpec& spec = pages[n];
        const Pixmap& p = spec.pixmap;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
        TIFFSetField(t, TIFFTAG_COMPRESSION, spec.compression);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, spec.dpi);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, spec.dpi);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(n), static_cast<uint16_t>(pages.size()));
        std::vector<uint8_t> row;
        // CCITT G4 pages are written as one strip holding the whole page, and every other
        // compression uses 16-row strips.
        const uint32_t rowsPerStrip = spec.compression == COMPRESSION_CCITTFAX4 ? p.height : 16;
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
        std::vector<uint16_t> map(256);
        switch (spec.layout) {
        // With MINISWHITE a set bit means black, so Bilevel sets bits for dark pixels.
        // BilevelMinIsBlack sets them for light pixels instead.
        case TiffLayout::Bilevel:
        case TiffLayout::BilevelMinIsBlack:
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                         spec.layout == TiffLayout::Bilevel ? PHOTOMETRIC_MINISWHITE
                                                            : PHOTOMETRIC_MINISBLACK);
            break;
        case TiffLayout::Grey:
        case TiffLayout::GreyMinIsWhite:
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                         spec.layout == TiffLayout::Grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_MINISWHITE);
            break;
        // The colour-map values are 16-bit, so i*17 (0..255) is scaled by 257. Entry 15 of red,
        // for example, becomes 65535.
        case TiffLayout::Palette: {
            // 4-bit palette of 16 colours; the pixmap's grey value picks the entry.
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 4);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
            std::vector<uint16_t> r(16), g(16), b(16);
            for (int i = 0; i < 16; ++i) {
                r[i] = static_cast<uint16_t>(i * 17 * 257);
                g[i] = static_cast<uint16_t>((15 - i) * 17 * 257);
                b[i] = static_cast<uint16_t>((i % 4) * 85 * 257);
            }
            TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
            break;
        }
        case TiffLayout::Rgb:
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            break;
        }
        for (int y = 0; y < p.height; ++y) {
            // The buffer is re-zeroed for every row at the size libtiff reports, because the
            // bilevel and palette cases only OR bits into it.
            row.assign(static_cast<size_t>(TIFFScanlineSize(t)), 0);
            for (int x = 0; x < p.width; ++x) {
                switch (spec.layout) {
                case TiffLayout::Bilevel:
                    // Bits are packed most significant first. Example: x=9 lands in byte 1 with
                    // mask 0x40.
                    if (p.At(x, y) < 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    break;
                case TiffLayout::BilevelMinIsBlack:
                    if (p.At(x, y) >= 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                    break;
                case TiffLayout::Grey:
                    row[x] = p.At(x, y);
                    break;
                case TiffLayout::GreyMinIsWhite:
                    row[x] = static_cast<uint8_t>(255 - p.At(x, y));
                    break;
                case TiffLayout::Palette:
                    // The top 4 bits of the grey pick the entry, and even x goes in the high
                    // nibble. Example: grey 200 at x=0 gives 12<<4 = 0xC0.
                    row[x / 2] |= static_cast<uint8_t>((p.At(x, y) >> 4) << ((x % 2) ? 0 : 4));
                    break;
                case TiffLayout::Rgb:
                    for (int c = 0; c < 3; ++c)
                        row[x * 3 + c] = p.At(x, y, c);
                    break;
                }
            }
            if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0)
                throw std::runtime_error("scanline");
        }
        // Closes the current page so the next loop pass starts a new directory.
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

namespace {

// Visits every directory until TIFFReadDirectory fails and closes the handle itself. Missing
// size-related tags take libtiff defaults, while resolutions keep whatever TiffPageRead starts
// with. Pixels go through libtiff's RGBA conversion, which handles any layout, turned to top-left
// order. Pages with fewer than 3 samples per pixel keep only the red value as their single
// channel.
std::vector<TiffPageRead> ReadOpenTiff(TIFF* t) {
    std::vector<TiffPageRead> pages;
    do {
        TiffPageRead page;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &page.width);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &page.height);
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &page.bitsPerSample);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &page.samplesPerPixel);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &page.compression);
        TIFFGetField(t, TIFFTAG_XRESOLUTION, &page.xDpi);
        TIFFGetField(t, TIFFTAG_YRESOLUTION, &page.yDpi);
        std::vector<uint32_t> raster(static_cast<size_t>(page.width) * page.height);
        if (!TIFFReadRGBAImageOriented(t, page.width, page.height, raster.data(), ORIENTATION_TOPLEFT, 0))
            throw std::runtime_error("unreadable page");
        const int channels = page.samplesPerPixel >= 3 ? 3 : 1;
        page.pixmap = Pixmap{static_cast<int>(page.width), static_cast<int>(page.height), channels, {}};
        for (uint32_t v : raster) {
            page.pixmap.samples.push_back(static_cast<uint8_t>(TIFFGetR(v)));
            if (channels == 3) {
                page.pixmap.samples.push_back(static_cast<uint8_t>(TIFFGetG(v)));
                page.pixmap.samples.push_back(static_cast<uint8_t>(TIFFGetB(v)));
            }
        }
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return pages;
}

} // namespace

std::vector<TiffPageRead> ReadTiff(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) throw std::runtime_error("cannot read " + path);
    return ReadOpenTiff(t);
}

// mkstemp only reserves a unique name. The descriptor is closed and the bytes are written through
// the path, read, then the file is removed.
std::vector<TiffPageRead> ReadTiff(const std::vector<uint8_t>& bytes) {
    char name[] = "/tmp/pvtest-tiff-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp");
    close(fd);
    WriteBytes(name, bytes);
    auto pages = ReadTiff(std::string(name));
    std::remove(name);
    return pages;
}

// With alpha, an opaque 255 follows every pixel, turning grey into GA and RGB into RGBA. The first
// write call has no buffer and only reports the size needed. The second writes, and the vector is
// trimmed to the size actually used.
std::vector<uint8_t> EncodePngFile(const Pixmap& p, bool withAlpha) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.width);
    image.height = static_cast<png_uint_32>(p.height);
    std::vector<uint8_t> samples = p.samples;
    if (withAlpha) {
        // Opaque alpha channel: the picture must come through unchanged.
        samples.clear();
        for (size_t i = 0; i < p.samples.size(); i += static_cast<size_t>(p.channels)) {
            samples.insert(samples.end(), p.samples.begin() + static_cast<long>(i),
                           p.samples.begin() + static_cast<long>(i) + p.channels);
            samples.push_back(255);
        }
        image.format = p.channels == 3 ? PNG_FORMAT_RGBA : PNG_FORMAT_GA;
    } else {
        image.format = p.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    }
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, nullptr);
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, samples.data(), 0, nullptr))
        throw std::runtime_error("png write");
    out.resize(size);
    return out;
}

// Reads the header with the low-level API for bit depth, colour type and pHYs, then decodes the
// pixels again with the simple API. Only xDpi is filled: pixels per metre times 0.0254, so 11811
// gives about 300.
PngRead DecodePngFile(const std::vector<uint8_t>& bytes) {
    PngRead result;
    // Header fields first (bit depth and pHYs), then the pixels through the simple API.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    struct Reader {
        const std::vector<uint8_t>* bytes;
        size_t at;
    } reader{&bytes, 0};
    // libpng errors, including png_error from the reader below on a short buffer, jump back here.
    // The structs are then freed and an exception is thrown.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("png header");
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (r->at + n > r->bytes->size()) png_error(p, "short");
        std::copy_n(r->bytes->data() + r->at, n, out);
        r->at += n;
    });
    png_read_info(png, info);
    result.bitDepth = png_get_bit_depth(png, info);
    const bool colour = png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR;
    png_uint_32 rx = 0, ry = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER) result.xDpi = rx * 0.0254;
    png_destroy_read_struct(&png, &info, nullptr);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        throw std::runtime_error("png begin");
    // The header's colour flag picks RGB or GRAY, so the Pixmap's channel count matches the file.
    image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
    result.pixmap = Pixmap{static_cast<int>(image.width), static_cast<int>(image.height), colour ? 3 : 1, {}};
    result.pixmap.samples.resize(PNG_IMAGE_SIZE(image));
    // Samples as stored: no gamma conversion of grey values.
    if (!png_image_finish_read(&image, nullptr, result.pixmap.samples.data(), 0, nullptr))
        throw std::runtime_error("png finish");
    return result;
}

// Compresses into a libjpeg memory buffer at quality 95. density_unit 1 marks the densities as
// dots per inch. Rows are read from the samples at next_scanline. The buffer libjpeg allocated is
// copied out and released with free.
std::vector<uint8_t> EncodeJpegFile(const Pixmap& p, int dpi) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(p.width);
    c.image_height = static_cast<JDIMENSION>(p.height);
    c.input_components = p.channels;
    c.in_color_space = p.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    c.density_unit = 1;
    c.X_density = c.Y_density = static_cast<UINT16>(dpi);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row =
            const_cast<uint8_t*>(&p.samples[static_cast<size_t>(c.next_scanline) * p.width * p.channels]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return bytes;
}

// Rows are padded to 4 bytes. At 1 bpp, width 10 takes (10+31)/32*4 = 4 bytes; at 24 bpp it takes
// (240+31)/32*4 = 32. The pixel data starts after the 14-byte file header, the 40-byte info header
// and, for 1 bpp, an 8-byte two-entry palette.
std::vector<uint8_t> EncodeBmpFile(const Pixmap& p, int bpp, int dpi) {
    const size_t rowBytes = ((static_cast<size_t>(p.width) * bpp + 31) / 32) * 4;
    const size_t paletteBytes = bpp == 1 ? 8 : 0;
    const size_t offset = 14 + 40 + paletteBytes;
    std::vector<uint8_t> b(offset + rowBytes * p.height, 0);
    auto put32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, static_cast<uint32_t>(offset));
    put32(14, 40);
    put32(18, static_cast<uint32_t>(p.width));
    // A positive height means bottom-up rows. The compression field at offset 30 is left 0, so the
    // data is uncompressed.
    put32(22, static_cast<uint32_t>(p.height)); // bottom-up
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bpp);
    // Stored in pixels per metre. 300 dpi gives 11811.02 + 0.5, which truncates to 11811.
    put32(38, static_cast<uint32_t>(dpi / 0.0254 + 0.5));
    put32(42, static_cast<uint32_t>(dpi / 0.0254 + 0.5));
    if (bpp == 1) {
        put32(54, 0x00000000); // index 0 black
        put32(58, 0x00FFFFFF); // index 1 white
    }
    for (int y = 0; y < p.height; ++y) {
        // Picture row y is written to file row height-1-y, so y=0 lands last.
        uint8_t* row = &b[offset + rowBytes * static_cast<size_t>(p.height - 1 - y)];
        for (int x = 0; x < p.width; ++x) {
            if (bpp == 1) {
                if (p.At(x, y) >= 128) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            } else {
                // Bytes are stored blue, green, red. A grey pixmap uses channel 0 for all three.
                row[3 * x] = p.At(x, y, p.channels == 3 ? 2 : 0);
                row[3 * x + 1] = p.At(x, y, p.channels == 3 ? 1 : 0);
                row[3 * x + 2] = p.At(x, y, 0);
            }
        }
    }
    return b;
}

// Returns an empty vector if the file cannot be opened, and nothing reports the failure.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates any existing file, and a failed open goes unreported.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace pvtest
