// bench_png_inprocess FILE THREADS SECONDS SCALE: converts FILE to PNG at SCALE percent
// through ImagingLibrary::GetImageAsPNG on THREADS threads for SECONDS seconds and prints
// the conversions per second. The library is looked for in the program's folder.

#include "ImagingLibrary.h"

#include <QBuffer>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_png_inprocess FILE THREADS SECONDS SCALE\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int threads = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]);
    const int scale = std::atoi(argv[4]);
    // One binding is shared by the probe and all worker threads.
    auto& binding = pv::ImagingLibrary::Instance();

    // A single conversion before timing makes sure the file converts; its PNG size is printed as
    // "bytes".
    QBuffer probe;
    probe.open(QIODevice::ReadWrite);
    if (const int32_t r = binding.GetImageAsPNG(file, probe, 0, scale, 0); r != 0) {
        std::fprintf(stderr, "conversion failed: %d at %s\n", r, qPrintable(pv::ImagingLibrary::LastStep()));
        return 1;
    }

    std::atomic<long> done{0};
    std::atomic<long> failed{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t) {
        // Each worker converts into a fresh buffer until stop is set, counting a result of 0 as
        // done and any other as failed.
        workers.emplace_back([&] {
            while (!stop.load()) {
                QBuffer png;
                png.open(QIODevice::ReadWrite);
                (binding.GetImageAsPNG(file, png, 0, scale, 0) == 0 ? done : failed)++;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop = true;
    for (auto& w : workers)
        w.join();
    // Elapsed time runs from before the threads start to after the join, so it includes startup
    // and the conversions still running when stop was set.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("conversions/s %.1f\nconversions %ld\nfailed %ld\nseconds %.2f\nbytes %lld\n", done / elapsed,
                done.load(), failed.load(), elapsed, static_cast<long long>(probe.size()));
    // Exits with 1 when any conversion failed.
    return failed == 0 ? 0 : 1;
}
