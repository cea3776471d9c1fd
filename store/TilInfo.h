#pragma once
// TilInfo: the batch information record the station hands to decoding and storage: what
// the last scanned batch (or the image being stored) is like, and how the next batch is
// scanned. The defaults are those of a batch nothing is known about: black and white at
// 300 dpi through the feeder.
#include <QString>

namespace pv {

struct TilInfo {
    // The first six are what the storage cycle reads from the image it stores.
    int width = 0;  // pixels
    int height = 0; // pixels
    int bitsPerPixel = 0;
    int pageCount = 0;
    int compression = 0;   // TIFF numbering
    int yResolution = 300; // pixels per inch
    int xResolution = 300; // pixels per inch
    double widthCm = 0;    // width / resolution * 2.54
    double heightCm = 0;   // height / resolution * 2.54
    qint64 size = 0;       // bytes
    int colourDepth = 1;   // bits
    int currentPage = 0;
    QString compressionName;
    bool readFromFile = false;
    QString fileName;
    QString batchFileName;
    int coloursDetected = 2;
    int colourCount = 2;
    QString lastBatchText; // "Colour Depth ..." shown beside the scan buttons
    bool useFeeder = true;
    int feederMode = 0; // 0 unset, 1 no feeder, 2 feeder
    int reservedA = 6;
    int reservedB = 3;
    int writeResolutionCode = 1; // 1 black and white
    int scanColourTypeCode = 1;  // 1 monochrome

    // The resolution a batch is scanned at: the record's, or 300 dpi when it holds none.
    int ScanResolution() const { return yResolution > 0 ? yResolution : 300; }
};

} // namespace pv
