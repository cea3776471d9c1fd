#pragma once
// One-bit Group 4 pages as decoding leaves them in the Decoded Directory, for the tests of
// the storage cycle, the station's workers and batch run, and the storage service.

#include <QFile>
#include <QString>

#include <tiffio.h>
#include <utime.h>

#include <cstdint>
#include <ctime>
#include <vector>

namespace pvtest {

struct DecodedPageSpec {
    int width = 256;
    int height = 300;
    float dpi = 100.0f;
    unsigned char ink = 0x0F; // the byte drawn on every row but each `period`-th
    int period = 3;
    bool noise = false; // random rows: large after compression too
};

// Writes the page, aged a minute so that the storage cycle's settle time has passed.
// False when the file cannot be written.
inline bool WriteDecodedPage(const QString& path, const DecodedPageSpec& spec = {}) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, spec.dpi);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, spec.dpi);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.height);
    std::vector<unsigned char> row(std::size_t(spec.width / 8), 0);
    std::uint32_t state = 12345;
    bool ok = true;
    for (int y = 0; ok && y < spec.height; ++y) {
        row[std::size_t(y) % row.size()] = (y % spec.period) ? spec.ink : 0;
        if (spec.noise)
            for (unsigned char& byte : row) {
                state = state * 1103515245u + 12345u;
                byte = static_cast<unsigned char>(state >> 16);
            }
        ok = TIFFWriteScanline(tif, row.data(), std::uint32_t(y), 0) == 1;
    }
    TIFFClose(tif);
    const time_t t = time(nullptr) - 60;
    utimbuf times{t, t};
    return ok && utime(QFile::encodeName(path).constData(), &times) == 0;
}

// Whether every row of the file's first page decodes.
inline bool TiffDecodes(const QString& path) {
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) return false;
    std::uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    std::vector<unsigned char> row(std::size_t(TIFFScanlineSize(tif)));
    bool ok = height > 0;
    for (std::uint32_t y = 0; ok && y < height; ++y)
        ok = TIFFReadScanline(tif, row.data(), y, 0) == 1;
    TIFFClose(tif);
    return ok;
}

} // namespace pvtest
