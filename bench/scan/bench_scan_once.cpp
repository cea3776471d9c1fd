// One batch through the station's scan path (SANE, the option table, the batch file
// writer), without the thread or the window, for the scan benchmark:
//
//   bench_scan_once DEVICE BITS DPI WIDTH_MM HEIGHT_MM PICTURE standard|uncompressed OUT.tif
//   [serial|open-only]
//
// "serial" encodes on the scanning thread instead of the encoder thread; "open-only" starts
// SANE and opens the device, then ends without scanning (the benchmark's start-up cost).
//
// Prints the page count; exit 1 when the batch did not complete.
#include "SaneBackend.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const QString mode = argc == 10 ? QString::fromLocal8Bit(argv[9]) : QString();
    if (argc != 9 &&
        !(argc == 10 && (mode == QLatin1String("serial") || mode == QLatin1String("open-only")))) {
        std::fprintf(stderr, "usage: bench_scan_once DEVICE BITS DPI WIDTH_MM HEIGHT_MM PICTURE "
                             "standard|uncompressed OUT.tif [serial|open-only]\n");
        return 2;
    }
    pv::ScanRequest request;
    request.device = QString::fromLocal8Bit(argv[1]);
    request.outputBits = std::atoi(argv[2]);
    request.resolution = std::atoi(argv[3]);
    request.widthMm = std::atof(argv[4]);
    request.heightMm = std::atof(argv[5]);
    request.options = {{QStringLiteral("test-picture"), QString::fromLocal8Bit(argv[6])}};
    request.compression = QString::fromLocal8Bit(argv[7]) == QLatin1String("uncompressed")
                              ? pv::BatchCompression::Uncompressed
                              : pv::BatchCompression::Standard;
    request.workFile = QString::fromLocal8Bit(argv[8]);
    request.useFeeder = true;
    if (mode == QLatin1String("serial")) request.threading = pv::BatchTiffWriter::Threading::Serial;

    pv::SaneSession session;
    QString error;
    auto device = pv::SaneDevice::Open(request.device, &error);
    if (!device) {
        std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (mode == QLatin1String("open-only")) return 0;
    const pv::ScanResult result = pv::RunScanBatch(*device, request, {});
    std::printf("%d\n", result.pages);
    if (result.outcome != pv::ScanResult::Outcome::Complete) {
        std::fprintf(stderr, "%s\n", result.error.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
