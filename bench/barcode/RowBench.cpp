// Row analysis and decoding, in nanoseconds per pixel of row: the run measurement alone, and
// the whole row (runs, width classes, candidates, letters, the four decoders) on rows that
// carry a real symbol from libzint, on a row of background and on random noise.

#include <benchmark/benchmark.h>
#include <zint.h>

#include <random>
#include <string>
#include <vector>

#include "ZintRows.h"

namespace {

constexpr std::uint32_t kAllSymbologies = 0xF0000000u;

// A page-wide row (2480 pixels: A4 at 300 dpi) with the symbol in the middle of it.
std::vector<std::uint8_t> PageRow(int symbology, const std::string& data, int ppm) {
    std::vector<int> widths = pv::test::RenderWidths(symbology, data, ppm);
    int used = 0;
    for (const int w : widths)
        used += w;
    const int margin = std::max(0, (2480 - used) / 2);
    widths.front() += margin;
    widths.back() += margin;
    return pv::test::PackRow(widths);
}

std::vector<std::uint8_t> NoiseRow(std::size_t bytes) {
    std::mt19937 random(42);
    std::vector<std::uint8_t> row(bytes);
    for (auto& b : row)
        b = static_cast<std::uint8_t>(random());
    return row;
}

void SetPixels(benchmark::State& state, const std::vector<std::uint8_t>& row) {
    // A rate counter inverted: seconds per pixel, shown by the benchmark in its own units (ns).
    const auto pixels = static_cast<double>(row.size() * 8);
    state.counters["per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * pixels,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(
        static_cast<std::int64_t>(state.iterations() * static_cast<std::int64_t>(pixels)));
}

void RunsOnly(benchmark::State& state, const std::vector<std::uint8_t>& row) {
    pv::TRowRuns runs;
    for (auto _ : state) {
        pv::ReadRowRuns(row, runs);
        pv::CloseLastRun(runs);
        benchmark::DoNotOptimize(runs.Runs.data());
    }
    SetPixels(state, row);
}

void WholeRow(benchmark::State& state, const std::vector<std::uint8_t>& row) {
    pv::test::TRowReader reader(kAllSymbologies, 1, 40);
    std::size_t reads = 0;
    for (auto _ : state)
        reads += reader.Read(row).size();
    benchmark::DoNotOptimize(reads);
    SetPixels(state, row);
}

void BM_Runs_Code128(benchmark::State& s) {
    RunsOnly(s, PageRow(BARCODE_CODE128, "REQ-20260412-0042", static_cast<int>(s.range(0))));
}
void BM_Row_Code128(benchmark::State& s) {
    WholeRow(s, PageRow(BARCODE_CODE128, "REQ-20260412-0042", static_cast<int>(s.range(0))));
}
void BM_Row_Code39(benchmark::State& s) {
    WholeRow(s, PageRow(BARCODE_CODE39, "LAB4711", static_cast<int>(s.range(0))));
}
void BM_Row_Code25(benchmark::State& s) {
    WholeRow(s, PageRow(BARCODE_C25INTER, "12345678", static_cast<int>(s.range(0))));
}
void BM_Row_Codabar(benchmark::State& s) {
    WholeRow(s, PageRow(BARCODE_CODABAR, "A40156A", static_cast<int>(s.range(0))));
}
void BM_Row_Background(benchmark::State& s) {
    WholeRow(s, std::vector<std::uint8_t>(312, 0xFF));
}
void BM_Runs_Noise(benchmark::State& s) {
    RunsOnly(s, NoiseRow(312));
}
void BM_Row_Noise(benchmark::State& s) {
    WholeRow(s, NoiseRow(312));
}

BENCHMARK(BM_Runs_Code128)->Arg(2)->Arg(4);
BENCHMARK(BM_Row_Code128)->Arg(2)->Arg(4);
BENCHMARK(BM_Row_Code39)->Arg(2)->Arg(4);
BENCHMARK(BM_Row_Code25)->Arg(2)->Arg(4);
BENCHMARK(BM_Row_Codabar)->Arg(2)->Arg(4);
BENCHMARK(BM_Row_Background);
BENCHMARK(BM_Runs_Noise);
BENCHMARK(BM_Row_Noise);

} // namespace

BENCHMARK_MAIN();
