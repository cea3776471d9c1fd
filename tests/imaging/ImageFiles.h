#pragma once
// Real image files for the imaging tests, written and read back with libtiff,
// libpng and libjpeg directly (never through the library under test).

#include <cstdint>
#include <string>
#include <vector>

namespace pvtest {

// A page as plain samples: 1 (grey) or 3 (RGB) channels, 0 = black, 255 = white.
struct Pixmap {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<uint8_t> samples;

    uint8_t At(int x, int y, int c = 0) const {
        return samples[(static_cast<size_t>(y) * width + x) * channels + c];
    }
    bool operator==(const Pixmap&) const = default;
};

// Deterministic test pictures.
Pixmap TextPage(int width, int height, unsigned seed); // black and white "text" lines
Pixmap GreyRamp(int width, int height);
Pixmap ColourBlocks(int width, int height);

enum class TiffLayout { Bilevel, BilevelMinIsBlack, Grey, GreyMinIsWhite, Palette, Rgb };

struct TiffPageSpec {
    Pixmap pixmap;
    TiffLayout layout = TiffLayout::Bilevel;
    uint16_t compression = 1; // libtiff COMPRESSION_*
    float dpi = 300;
};

void WriteTiff(const std::string& path, const std::vector<TiffPageSpec>& pages);

struct TiffPageRead {
    uint32_t width = 0, height = 0;
    uint16_t bitsPerSample = 0, samplesPerPixel = 0, compression = 0;
    float xDpi = 0, yDpi = 0;
    Pixmap pixmap; // grey when samplesPerPixel is 1, else RGB
};
std::vector<TiffPageRead> ReadTiff(const std::string& path);
std::vector<TiffPageRead> ReadTiff(const std::vector<uint8_t>& bytes);

std::vector<uint8_t> EncodePngFile(const Pixmap& pixmap, bool withAlpha = false);
struct PngRead {
    Pixmap pixmap; // grey or RGB as stored
    int bitDepth = 0;
    double xDpi = 0;
};
PngRead DecodePngFile(const std::vector<uint8_t>& bytes);

std::vector<uint8_t> EncodeJpegFile(const Pixmap& pixmap, int dpi);
std::vector<uint8_t> EncodeBmpFile(const Pixmap& pixmap, int bitsPerPixel, int dpi); // 1 or 24

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// Converts a pixmap to bilevel samples (0 or 255) by threshold at 128.
Pixmap Threshold(const Pixmap& pixmap);

} // namespace pvtest
