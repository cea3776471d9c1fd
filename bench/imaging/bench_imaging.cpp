// One A4 page at 300 dpi (2480 x 3508, CCITT Group 4), converted three ways:
//   PNG at 25 %, PNG at 50 % (area averaging into grey), and a 50 % TIFF that
//   stays black and white (Group 4), each by libpvScanLib.so, libvips and
//   ImageMagick on the same bytes, with the same zlib level (3) for the PNGs.
//
//   cmake --preset bench && cmake --build --preset bench --target bench_imaging
//   build/bench/bin/bench_imaging

#include "pvScanLib.h"

#include <Magick++.h>
#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <vips/vips.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 210 mm and 297 mm at 300 dpi: 210 / 25.4 * 300 ≈ 2480 and 297 / 25.4 * 300 ≈ 3508.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

// The format identifier handed to imgBufferToAnyTypeBuffer for every PNG job.
const PvGuid kPng{
    {0xF4, 0xFA, 0x7C, 0x1B, 0x3F, 0x71, 0x3C, 0x47, 0xBB, 0xCD, 0x61, 0x37, 0x42, 0x5F, 0xAE, 0xAF}};

// A typed-looking page: lines of words made of glyph-sized blocks, a frame and a
// barcode-like strip, about 6 % ink, written as a Group 4 TIFF.
std::vector<uint8_t> MakeA4Page() {
    // Rounds up to whole bytes. Here 2480 / 8 gives exactly 310 bytes per row.
    const size_t stride = (kWidth + 7) / 8;
    std::vector<uint8_t> bits(stride * kHeight, 0);
    auto ink = [&](int x, int y) {
        // Bits are packed most significant first, so x = 0 is 0x80 and x = 9 is 0x40 of byte 1.
        // Under MINISWHITE a set bit is black.
        bits[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    };
    // A fixed seed makes the same page on every run, so the results can be compared.
    std::mt19937 rng(2024);
    // A text line every 60 rows, from y = 150 up to 150 rows short of the bottom.
    for (int y = 150; y < kHeight - 150; y += 60) {
        int x = 180;
        while (x < kWidth - 300) {
            // 2 to 10 letters per word. Each letter is 20 pixels wide with a 6-pixel gap (x +=
            // 26), and the words are 30 more pixels apart.
            const int letters = 2 + static_cast<int>(rng() % 9);
            for (int l = 0; l < letters; ++l, x += 26) {
                // Letter heights run from 18 to 33, and every letter ends on the same baseline,
                // row y + 33.
                const int h = 18 + static_cast<int>(rng() % 16);
                for (int yy = y + 34 - h; yy < y + 34; ++yy)
                    for (int xx = x; xx < x + 20; ++xx)
                        if ((xx + yy + static_cast<int>(rng() % 3)) % 4 != 0 || yy == y + 33) ink(xx, yy);
            }
            x += 30;
        }
    }
    // A frame of two 4-pixel-thick rules, at rows 100–103 and kHeight-104 to kHeight-101.
    for (int x = 100; x < kWidth - 100; ++x)
        for (int t = 0; t < 4; ++t) {
            ink(x, 100 + t);
            ink(x, kHeight - 104 + t);
        }
    // Bars every 9 pixels over rows 20–79, each 1 to 4 pixels wide according to x % 4.
    for (int x = 300; x < 1100; x += 9)
        for (int y = 20; y < 80; ++y)
            for (int w = 0; w < 1 + (x % 4); ++w)
                ink(x + w, y);

    // mkstemp rewrites the XXXXXX in place, so the name must be a writable array.
    char name[] = "/tmp/pv-bench-a4-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp");
    TIFF* t = TIFFFdOpen(fd, name, "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    // The whole image is one strip, so the single TIFFWriteEncodedStrip call encodes all 310 *
    // 3508 bytes.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.f);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.f);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFWriteEncodedStrip(t, 0, bits.data(), static_cast<tmsize_t>(bits.size()));
    TIFFClose(t);
    std::vector<uint8_t> bytes;
    // The file is read back into memory and deleted, so every benchmark decodes from the same
    // bytes and not from disk.
    if (FILE* f = std::fopen(name, "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    std::remove(name);
    return bytes;
}

const std::vector<uint8_t>& Page() {
    // Built once, on first use. main calls Page() before any benchmark runs, so building the page
    // is never timed.
    static const std::vector<uint8_t> page = MakeA4Page();
    return page;
}

// --- libpvScanLib.so, through its C entry points ---

enum class Job { Png25, Png50, Tiff50 };

// Writes into the caller's buffer and returns the byte count that the call leaves in `length`. Any
// non-zero code throws, including a buffer too small for the result.
size_t PvScanLibConvert(Job job, std::vector<uint8_t>& out) {
    const auto& page = Page();
    uint8_t* data = out.data();
    int64_t length = static_cast<int64_t>(out.size());
    // The scale is a percentage, 25 or 50.
    const int32_t scale = job == Job::Png25 ? 25 : 50;
    const int32_t code =
        job == Job::Tiff50
            ? imgBufferToTifTypeBufferEX(page.data(), static_cast<int64_t>(page.size()), &data, &length,
                                         PV_DEPTH_KEEP_SOURCE, 0, 0, 0, 0, 0, 0, 0, 0, scale)
            : imgBufferToAnyTypeBuffer(page.data(), static_cast<int64_t>(page.size()), &data, &length, &kPng,
                                       0, 0, 0, 0, 0, 0, 0, 0, 0, scale);
    if (code != 0) throw std::runtime_error("pvScanLib error " + std::to_string(code));
    return static_cast<size_t>(length);
}

void BM_PvScanLib(benchmark::State& state, Job job) {
    // 16 << 20 is 16 MiB, allocated once outside the loop so allocation is not timed.
    std::vector<uint8_t> out(16 << 20);
    size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = PvScanLibConvert(job, out));
    // The size reported is that of the last iteration.
    state.counters["out_kB"] = static_cast<double>(bytes) / 1024;
}

// The programs' own sequence: first call with length 0 ("-99"), then the retry.
void BM_PvScanLibTwoCalls(benchmark::State& state, Job job) {
    // Unlike BM_PvScanLib, this times the buffer allocation and the size query as well. The first
    // call passes length 0. On PvBufferTooSmall, `length` holds the size needed, and the buffer is
    // grown to it for the second call.
    const auto& page = Page();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.assign(page.size(), 0);
        uint8_t* data = out.data();
        int64_t length = 0;
        int32_t code =
            imgBufferToAnyTypeBuffer(page.data(), static_cast<int64_t>(page.size()), &data, &length, &kPng, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, job == Job::Png25 ? 25 : 50);
        if (code == PvBufferTooSmall) {
            out.assign(static_cast<size_t>(length), 0);
            data = out.data();
            code = imgBufferToAnyTypeBuffer(page.data(), static_cast<int64_t>(page.size()), &data, &length,
                                            &kPng, 0, 0, 0, 0, 0, 0, 0, 0, 0, job == Job::Png25 ? 25 : 50);
        }
        if (code != 0) state.SkipWithError("conversion failed");
    }
}

// --- libvips ---

size_t VipsConvert(Job job) {
    const auto& page = Page();
    // An empty option string lets libvips find the format from the bytes.
    VipsImage* in = vips_image_new_from_buffer(page.data(), page.size(), "", nullptr);
    if (!in) throw std::runtime_error(vips_error_buffer());
    // vips_shrink averages 4 × 4 boxes for 25 % and 2 × 2 boxes for 50 %.
    const double shrink = job == Job::Png25 ? 4 : 2;
    VipsImage* small = nullptr;
    if (vips_shrink(in, &small, shrink, shrink, nullptr)) throw std::runtime_error(vips_error_buffer());
    void* buffer = nullptr;
    size_t length = 0;
    int failed = 0;
    if (job == Job::Tiff50) {
        VipsImage* bilevel = nullptr;
        // moreeq turns the grey image into 0 and 255, which the 1-bit save then packs. xres and
        // yres are in pixels per millimetre, and 150 / 25.4 is 150 dpi, half of the source. `||`
        // skips the save when the threshold fails.
        failed = vips_moreeq_const1(small, &bilevel, 128, nullptr) ||
                 vips_tiffsave_buffer(bilevel, &buffer, &length, "compression",
                                      VIPS_FOREIGN_TIFF_COMPRESSION_CCITTFAX4, "bitdepth", 1, "xres",
                                      150 / 25.4, "yres", 150 / 25.4, nullptr);
        if (bilevel) g_object_unref(bilevel);
    } else {
        failed = vips_pngsave_buffer(small, &buffer, &length, "compression", 3, nullptr);
    }
    if (failed) throw std::runtime_error(vips_error_buffer());
    // Only the length is kept, and the encoded bytes are freed at once.
    g_free(buffer);
    g_object_unref(small);
    g_object_unref(in);
    return length;
}

void BM_Vips(benchmark::State& state, Job job) {
    size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = VipsConvert(job));
    state.counters["out_kB"] = static_cast<double>(bytes) / 1024;
}

// --- ImageMagick ---

size_t MagickConvert(Job job) {
    const auto& page = Page();
    Magick::Blob in(page.data(), page.size());
    Magick::Image image(in);
    const int percent = job == Job::Png25 ? 25 : 50;
    // 2480 * 25 / 100 = 620 by 877 at 25 %, and 1240 by 1754 at 50 %.
    Magick::Geometry size(kWidth * percent / 100, kHeight * percent / 100);
    // aspect(true) makes the image take exactly this size instead of fitting it inside the box.
    size.aspect(true);
    image.scale(size); // box averaging
    Magick::Blob out;
    if (job == Job::Tiff50) {
        // 65535 / 2 = 32767.5, so pixels at or below the middle grey go one way and brighter
        // pixels go the other.
        image.threshold(65535.0 / 2); // half of the Q16 quantum range
        image.type(Magick::BilevelType);
        image.compressType(Magick::Group4Compression);
        image.magick("TIFF");
    } else {
        image.type(Magick::GrayscaleType);
        image.depth(8);
        image.quality(30); // zlib level 3
        image.magick("PNG");
    }
    image.write(&out);
    return out.length();
}

void BM_Magick(benchmark::State& state, Job job) {
    size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = MagickConvert(job));
    state.counters["out_kB"] = static_cast<double>(bytes) / 1024;
}

// Each job is registered for the three libraries in a row, so their results sit side by side.
BENCHMARK_CAPTURE(BM_PvScanLib, Png25, Job::Png25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Vips, Png25, Job::Png25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Magick, Png25, Job::Png25)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PvScanLib, Png50, Job::Png50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Vips, Png50, Job::Png50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Magick, Png50, Job::Png50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PvScanLib, Tiff50, Job::Tiff50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Vips, Tiff50, Job::Tiff50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Magick, Tiff50, Job::Tiff50)->Unit(benchmark::kMillisecond);
// The two-call sequence always asks for PNG, so it is registered for one job only.
BENCHMARK_CAPTURE(BM_PvScanLibTwoCalls, Png25, Job::Png25)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0])) return 1;
    vips_cache_set_max(0); // every iteration converts afresh
    Magick::InitializeMagick(argv[0]);
    std::printf("A4 page: %dx%d, %zu bytes of Group 4 TIFF\n", kWidth, kHeight, Page().size());
    // Initialize takes out the benchmark's own flags, and the page size above is printed before it
    // runs.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // libvips is shut down only after every benchmark is done with it.
    vips_shutdown();
    return 0;
}
