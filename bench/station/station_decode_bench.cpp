// The whole decoding step on a 50-page 300-dpi generated batch (pages per second), beside its
// two parts measured alone in the same run: the engine's page search of the same pages held in
// memory (row step 3, false positive 12) and the Group 4 page write of every page into the
// same folder. Goal: the step costs at most 1.3 times the sum of the two.
#include "DecodeImages.h"
#include "ImagingLibrary.h"
#include "PageCorpus.h"
#include "PageFiles.h"
#include "PageIO.h"
#include "PageSearch.h"
#include "SetupFile.h"
#include "SetupTemplate.h"
#include "StationEngines.h"
#include "StationStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kPages = 50;

// One-time fixture shared by all three benchmarks through TheBatch: a temporary configuration
// tree, the setup loaded from a written pagevane.inf, the generated pages held in memory and also
// written as one Group 4 TIFF, and the imaging library loaded from beside the executable.
struct Batch {
    QTemporaryDir root;
    QString config;
    pv::setupinformation setup;
    QString file;
    std::vector<pv::PageBuffer> pages;
    pv::ImagingLibrary imaging;

    Batch() {
        config = root.path() + QLatin1Char('/');
        for (const char* sub :
             {"Scan", "Problems", "Decoded", "BKPImages", "fax/list", "Remote", "Images", "Media"})
            QDir().mkpath(config + QLatin1String(sub));
        QStringList lines = pv::DefaultSetupLines(config);
        // Replaces the third '|' field of every line that begins with the record number and a '|'.
        // For example, set(1, v) turns "1|a|old" into "1|a|v" but leaves "13|..." alone, because
        // the pipe is part of the prefix. A matching line must have at least three fields, and a
        // record with no line is left unchanged.
        const auto set = [&lines](int record, const QString& value) {
            for (QString& line : lines)
                if (line.startsWith(QString::number(record) + QLatin1Char('|'))) {
                    QStringList f = line.split(QLatin1Char('|'));
                    f[2] = value;
                    line = f.join(QLatin1Char('|'));
                }
        };
        set(1, config + "Scan/");
        set(5, config + "Images/****....");
        set(7, config + "Media/");
        set(13, QStringLiteral("1,20"));
        set(15, QString::number(0xF0840000u)); // four symbologies, target then whole page, turn upright
        set(16, QStringLiteral("SINGLE"));
        set(26, QStringLiteral("3"));
        set(27, QStringLiteral("12"));
        // The lines are written to disk and read back through the station's own loader, so every
        // benchmark runs on the setup as the station parses it. An unusable setup aborts the run.
        pv::WriteSetupLines(config + "pagevane.inf", lines);
        const pv::StationSetupLoad load = pv::LoadStationSetup(config + "pagevane.inf", config, {});
        if (!load.usable) qFatal("setup: %s", qPrintable(load.message));
        setup = load.setup;

        using pv::corpus::Variant;
        const std::vector<pv::corpus::PageRecipe> recipes = pv::corpus::PlanCorpus(
            2026, {300},
            {Variant::Clean, Variant::Skew1, Variant::Speckle, Variant::UpsideDown, Variant::Turned90},
            kPages / 5);
        for (const auto& recipe : recipes)
            pages.push_back(pv::corpus::MakePage(recipe).page);
        // These pointers stay valid only because `pages` is not changed after this loop.
        std::vector<const pv::PageBuffer*> pointers;
        for (const auto& page : pages)
            pointers.push_back(&page);
        file = setup.scanDirectory + QStringLiteral("tkimageset.tif");
        std::string error;
        if (!pv::WriteTiffG4(file.toStdString(), pointers, &error)) qFatal("batch: %s", error.c_str());
        // The library folder is the executable's own folder, which needs the QCoreApplication that
        // main creates before any benchmark runs.
        imaging.SetLibraryFolder(QCoreApplication::applicationDirPath());
        imaging.EnsureImagingLibrary();
        if (!imaging.IsLoaded()) qFatal("libpvScanLib.so is not beside the benchmark");
    }

    // Deletes plain and hidden files from the decoded and problems folders, so each timed pass
    // starts from empty output folders. Names are appended directly to the folder paths, so those
    // paths must end in a separator.
    void EmptyOutputFolders() const {
        for (const QString& folder : {setup.decodedDirectory, setup.problemsDirectory})
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                QFile::remove(folder + name);
    }
};

Batch& TheBatch() {
    static Batch batch;
    return batch;
}

// The engines and the decoder are built once, outside the timed loop. Only Decode itself is timed.
// "decoded" counts the pages of the last iteration that came out Decoded.
void BM_DecodeStep(benchmark::State& state) {
    Batch& b = TheBatch();
    pv::StationEngines engines;
    pv::InitStationEngines(engines, b.setup);
    pv::DecodeImages decoder(pv::DecodeEnvironment{b.setup, b.imaging, engines, {}, {}, {}, {}});
    int decoded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.EmptyOutputFolders();
        state.ResumeTiming();
        const pv::DecodeBatchResult result = decoder.Decode(pv::DecodeSource{b.file, true});
        decoded = 0;
        for (const auto& page : result.pages)
            decoded += page.outcome == pv::DecodedPage::Outcome::Decoded ? 1 : 0;
    }
    // Items are iterations times kPages, not the number of pages the corpus actually produced.
    state.SetItemsProcessed(state.iterations() * kPages);
    state.counters["decoded"] = decoded;
}
BENCHMARK(BM_DecodeStep)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// Searches each in-memory page with the main engine, with no file reading or writing, as the
// engine part of the decode step.
void BM_EngineAlone(benchmark::State& state) {
    Batch& b = TheBatch();
    pv::StationEngines engines;
    pv::InitStationEngines(engines, b.setup);
    for (auto _ : state)
        for (const auto& page : b.pages) {
            const pv::PageBitmap view = page.view();
            benchmark::DoNotOptimize(pv::Search(engines.main, &view, 100));
        }
    state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_EngineAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// Copies each page of the batch file into its own file in the decoded folder. A failed write marks
// the benchmark as errored, but the loop still writes the remaining pages.
void BM_Group4WriteAlone(benchmark::State& state) {
    Batch& b = TheBatch();
    for (auto _ : state) {
        state.PauseTiming();
        b.EmptyOutputFolders();
        state.ResumeTiming();
        for (int page = 0; page < kPages; ++page) {
            const QString path = b.setup.decodedDirectory + QStringLiteral("page%1.tif").arg(page);
            if (b.imaging.WriteTiffPage(b.file, path, page, 0, 0, 0, 0, 0) != 0)
                state.SkipWithError("write failed");
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages);
}
BENCHMARK(BM_Group4WriteAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
