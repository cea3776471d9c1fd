#pragma once
// Test images: one-bit Group 4 TIFF pages as the decoding writes them.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <vector>

namespace pvtest {

// A one-bit Group 4 page of `width` x `height` pixels at `dpi`, as decoding writes them.
inline void WriteTiff(const QString& path, int width, int height, int dpi) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    std::vector<unsigned char> row(size_t((width + 7) / 8), 0);
    for (int y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        if (y % 10 == 0) row[size_t(y / 10) % row.size()] = 0xF0;
        TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tif);
}

} // namespace pvtest
