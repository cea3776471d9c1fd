// libFuzzer target: the information reader and both buffer conversions on
// arbitrary bytes. The first eight bytes choose the conversion arguments.
//
//   cmake --preset fuzz && cmake --build --preset fuzz --target imaging_fuzz
//   build/fuzz/bin/imaging_fuzz -max_total_time=600 tests/imaging/fuzz_corpus

#include "pvScanLib.h"

#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const PvGuid kPng{
    {0xF4, 0xFA, 0x7C, 0x1B, 0x3F, 0x71, 0x3C, 0x47, 0xBB, 0xCD, 0x61, 0x37, 0x42, 0x5F, 0xAE, 0xAF}};

// Includes the process id so parallel fuzzing jobs sharing /tmp do not overwrite each other's
// scratch file.
std::u16string ScratchPath() {
    const std::string path = "/tmp/pv-imaging-fuzz-" + std::to_string(getpid()) + ".img";
    return std::u16string(path.begin(), path.end());
}

// Same two-attempt protocol as the tests, but it starts with a 64-byte buffer and length 64, so
// small outputs finish in one call. Results are dropped because the fuzzer only looks for crashes
// and sanitizer reports.
void Convert(const uint8_t* image, size_t size, const PvGuid* format, const int32_t p[10]) {
    std::vector<uint8_t> buffer(64);
    uint8_t* data = buffer.data();
    int64_t length = static_cast<int64_t>(buffer.size());
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int32_t code =
            format ? imgBufferToAnyTypeBuffer(image, static_cast<int64_t>(size), &data, &length, format, p[0],
                                              p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9])
                   : imgBufferToTifTypeBufferEX(image, static_cast<int64_t>(size), &data, &length, p[0], p[1],
                                                p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]);
        if (code != PvBufferTooSmall) return;
        buffer.assign(static_cast<size_t>(length), 0);
        // Re-read the pointer after assign, which may reallocate.
        data = buffer.data();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs shorter than the eight argument bytes are skipped.
    if (size < 8) return 0;
    // Eight entries so data[0] & 7 always indexes in range; INT_MAX probes the depth check.
    static const int32_t depths[] = {0, 1, 8, 24, INT_MAX, 0, 1, 3};
    // Rotation runs from -180 to 180 in 45-degree steps, e.g. data[3] = 5 gives 45. The crop
    // applies only when bit 7 of data[4] is set, giving left and top 0..63 and right and bottom
    // 8..263. Scale is 1..150 only when the top two bits of data[5] are set, and it shares data[7]
    // with the bottom edge.
    const int32_t p[10] = {depths[data[0] & 7],
                           data[1] & 3,
                           data[2],
                           0,
                           (data[3] % 9) * 45 - 180,
                           data[4] & 0x80 ? data[4] & 0x3F : 0,
                           data[4] & 0x80 ? data[5] & 0x3F : 0,
                           data[4] & 0x80 ? 8 + data[6] : 0,
                           data[4] & 0x80 ? 8 + data[7] : 0,
                           (data[5] & 0xC0) == 0xC0 ? 1 + (data[7] % 150) : 0};
    const uint8_t* image = data + 8;
    const size_t imageSize = size - 8;

    // Computed once per process; each input overwrites the same file before the information call
    // reads it.
    static const std::u16string scratch = ScratchPath();
    if (FILE* f = std::fopen(std::string(scratch.begin(), scratch.end()).c_str(), "wb")) {
        std::fwrite(image, 1, imageSize, f);
        std::fclose(f);
        TImageFormatInfo info{};
        imageFileInfo(scratch.c_str(), &info, 0);
    }
    Convert(image, imageSize, &kPng, p);
    Convert(image, imageSize, nullptr, p);
    return 0;
}
