// Barcode page benchmark: every reader on every page of a generated corpus, with per
// resolution and variant the pages read correctly, the false readings, and the median and
// 95th-percentile time per page.
//
//   bench_barcode_pages --corpus DIR [--row-step N] [--false-positive N] [--passes N] [--details] [--reader
//   NAME] [--cpu-time] [benchmark flags]
//
// --details lists, after the table, every page a reader missed or misread; --reader NAME
// runs one reader alone (ZXing-cpp, ZBar or PageVane); --false-positive N sets the rows our
// engine must read a text on (1, the test program's setting, unless given; the station uses 12).
// --cpu-time reports the reading thread's processor time instead of wall-clock time: on a
// machine shared with other work it changes far less with the load.
//
// Pages are loaded and converted for each decoder before any timing; the times are those of
// the decoder calls alone. A reader is one more entry in Readers().

#include "CorpusBench.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>

namespace {

using namespace pv::bench;

std::vector<ReaderEntry> Readers(const pv::readers::ReaderSettings& settings) {
    return {
        // The packaged ZXing-cpp 1.4 keeps its assertions: it runs in a child, so an abort loses one page.
        {"ZXing-cpp", [settings] { return pv::readers::MakeZXingReader(settings); }, true},
        {"ZBar", [settings] { return pv::readers::MakeZBarReader(settings); }, false},
        {"PageVane", [settings] { return pv::readers::MakeEngineReader(settings); }, false},
    };
}

struct Row {
    std::string group, reader;
    GroupFigures figures;
};

} // namespace

int main(int argc, char** argv) {
    std::string corpusDir;
    pv::readers::ReaderSettings settings;
    int passes = 3;
    bool details = false;
    bool cpuTime = false;
    std::string only; // a reader name: run that reader alone
    // Our flags first; the rest goes to Google Benchmark.
    std::vector<char*> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--corpus") == 0 && hasValue)
            corpusDir = argv[++i];
        else if (std::strcmp(argv[i], "--row-step") == 0 && hasValue)
            settings.rowStep = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--false-positive") == 0 && hasValue)
            settings.falsePositiveLines = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--passes") == 0 && hasValue)
            passes = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--reader") == 0 && hasValue)
            only = argv[++i];
        else if (std::strcmp(argv[i], "--details") == 0)
            details = true;
        else if (std::strcmp(argv[i], "--cpu-time") == 0)
            cpuTime = true;
        else
            rest.push_back(argv[i]);
    }
    if (corpusDir.empty()) {
        std::cerr << "usage: bench_barcode_pages --corpus DIR [--row-step N] [--false-positive N] [--passes "
                     "N] [--details] [--reader NAME] [--cpu-time] [benchmark flags]\n"
                     "make a corpus first with: pvpagegen --out DIR\n";
        return 2;
    }
    std::vector<CorpusGroup> groups;
    std::string error;
    if (!LoadCorpus(corpusDir, groups, &error)) {
        std::cerr << "bench_barcode_pages: " << error << '\n';
        return 2;
    }

    std::vector<ReaderEntry> readers = Readers(settings);
    if (!only.empty()) {
        std::erase_if(readers, [&only](const ReaderEntry& e) { return e.name != only; });
        if (readers.empty()) {
            std::cerr << "bench_barcode_pages: no reader is called " << only << '\n';
            return 2;
        }
    }
    std::vector<Row> rows;
    for (const CorpusGroup& group : groups) {
        for (const ReaderEntry& entry : readers) {
            const std::string name = group.label() + "/" + entry.name;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [&group, &entry, &rows, passes, cpuTime](benchmark::State& state) {
                                             auto reader = entry.make();
                                             GroupFigures figures;
                                             for (auto _ : state) {
                                                 figures = RunGroup(entry, *reader, group, passes, cpuTime);
                                                 double total = 0;
                                                 for (const double ms : figures.milliseconds)
                                                     total += ms;
                                                 state.SetIterationTime(total / 1000.0 / passes);
                                             }
                                             state.counters["pages"] = figures.pages;
                                             state.counters["correct"] = figures.correct;
                                             state.counters["false"] = figures.falseReadings;
                                             state.counters["crashed"] = figures.crashed;
                                             state.counters["median_ms"] = figures.median();
                                             state.counters["p95_ms"] = figures.p95();
                                             rows.push_back({group.label(), entry.name, figures});
                                         })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    int benchArgc = static_cast<int>(rest.size());
    benchmark::Initialize(&benchArgc, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-20s %-10s %6s %8s %6s %9s %8s %10s %8s\n", "group", "reader", "pages", "correct",
                "false", "pages-fp", "crashed", "median_ms", "p95_ms");
    for (const Row& r : rows)
        std::printf("%-20s %-10s %6d %8d %6d %9d %8d %10.2f %8.2f\n", r.group.c_str(), r.reader.c_str(),
                    r.figures.pages, r.figures.correct, r.figures.falseReadings, r.figures.pagesWithFalse,
                    r.figures.crashed, r.figures.median(), r.figures.p95());
    if (details) {
        std::printf("\npages missed or misread\n");
        for (const Row& r : rows)
            for (const std::string& line : r.figures.details)
                std::printf("%-20s %-10s %s\n", r.group.c_str(), r.reader.c_str(), line.c_str());
    }
    return 0;
}
