// One intake pass (every file taken, converted page by page into the batch, decoded and
// deleted) over 200 generated 300-dpi pages, as 200 single-page files and as 20 files of ten
// pages, beside the decoding of the same pages from a ready batch in the same run (pages per
// second). Goal: the intake costs under 10 % more than decoding the ready batch.
#include "DecodeImages.h"
#include "FaxIntake.h"
#include "ImagingLibrary.h"
#include "PageCorpus.h"
#include "PageIO.h"
#include "SetupFile.h"
#include "SetupTemplate.h"
#include "StationEngines.h"
#include "StationStartup.h"
#include "StationState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// 200 pages make 200 single-page files, or 20 files of kPagesPerFile pages.
constexpr int kPages = 200;
constexpr int kPagesPerFile = 10;

// A whole station in a temporary folder: its folder tree, its setup file, the 200 pages in memory,
// the ready batch and the imaging library. TheStation builds it once, and all three benchmarks
// share it.
struct Station {
    QTemporaryDir root;
    QString config;
    pv::setupinformation setup;
    QString batch;
    std::vector<pv::PageBuffer> pages;
    pv::ImagingLibrary imaging;

    // The setup must be written and loaded before the pages, because the batch goes into
    // setup.scanDirectory.
    Station() {
        config = root.path() + QLatin1Char('/');
        for (const char* sub :
             {"Scan", "Problems", "Decoded", "BKPImages", "fax/list", "Remote", "Images", "Media"})
            QDir().mkpath(config + QLatin1String(sub));
        QStringList lines = pv::DefaultSetupLines(config);
        // Replaces the third '|' field of every line whose record number matches. "1|" is never
        // found in "13|...", because the prefix needs the '|' right after the number. When no line
        // matches, nothing changes.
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
        set(8, config + "fax/*.tif");
        set(13, QStringLiteral("1,20"));
        set(15, QString::number(0xF0840000u));
        set(16, QStringLiteral("SINGLE"));
        pv::WriteSetupLines(config + "pagevane.inf", lines);
        const pv::StationSetupLoad load = pv::LoadStationSetup(config + "pagevane.inf", config, {});
        // qFatal aborts the benchmark when the written setup cannot be used.
        if (!load.usable) qFatal("setup: %s", qPrintable(load.message));
        setup = load.setup;

        using pv::corpus::Variant;
        // Seed 2026 at 300 dpi in three variants, with kPages / 3 + 1 = 67 per variant. The loop
        // keeps the first 200 pages.
        const auto recipes = pv::corpus::PlanCorpus(
            2026, {300}, {Variant::Clean, Variant::Skew1, Variant::UpsideDown}, kPages / 3 + 1);
        for (const auto& recipe : recipes) {
            if (static_cast<int>(pages.size()) == kPages) break;
            pages.push_back(pv::corpus::MakePage(recipe).page);
        }
        // The ready batch holds all 200 pages and is written once. Only the intake files are
        // written again on each iteration.
        batch = setup.scanDirectory + QStringLiteral("ready.tif");
        Write(batch, 0, kPages);
        // The imaging library is looked for in the benchmark's own folder.
        imaging.SetLibraryFolder(QCoreApplication::applicationDirPath());
        imaging.EnsureImagingLibrary();
        if (!imaging.IsLoaded()) qFatal("libpvScanLib.so is not beside the benchmark");
    }

    // Writes pages [first, first + count) as one Group 4 file. The range must lie inside `pages`.
    void Write(const QString& path, int first, int count) const {
        std::vector<const pv::PageBuffer*> pointers;
        for (int i = first; i < first + count; ++i)
            pointers.push_back(&pages[static_cast<std::size_t>(i)]);
        std::string error;
        if (!pv::WriteTiffG4(path.toStdString(), pointers, &error)) qFatal("pages: %s", error.c_str());
        // Left alone for a minute: quiet for the intake.
        struct timespec old {};
        ::clock_gettime(CLOCK_REALTIME, &old);
        // Both access and modification times are set 60 seconds back. Flag 0 follows symbolic
        // links.
        old.tv_sec -= 60;
        const struct timespec times[2] = {old, old};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    }

    // Names the files by their first page: FAX_0000.tif to FAX_0199.tif for single pages, or
    // FAX_0000.tif, FAX_0010.tif and so on. 200 is a multiple of both 1 and 10, so every file
    // holds a full count.
    void Drop(int pagesPerFile) const {
        for (int first = 0; first < kPages; first += pagesPerFile)
            Write(setup.faxFolder + QStringLiteral("FAX_%1.tif").arg(first, 4, 10, QLatin1Char('0')), first,
                  pagesPerFile);
    }

    // Each iteration starts with empty output folders. `folder + name` relies on the folder paths
    // ending in '/'.
    void EmptyOutputFolders() const {
        for (const QString& folder : {setup.decodedDirectory, setup.problemsDirectory})
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                QFile::remove(folder + name);
    }
};

Station& TheStation() {
    static Station station;
    return station;
}

void BM_DecodeReadyBatch(benchmark::State& state) {
    Station& s = TheStation();
    // Engines and decoder are made before the timed loop, so only Decode is measured.
    pv::StationEngines engines;
    pv::InitStationEngines(engines, s.setup);
    pv::DecodeImages decoder(pv::DecodeEnvironment{s.setup, s.imaging, engines, {}, {}, {}, {}});
    for (auto _ : state) {
        state.PauseTiming();
        s.EmptyOutputFolders();
        state.ResumeTiming();
        const pv::DecodeBatchResult result = decoder.Decode(pv::DecodeSource{s.batch, true});
        // A batch that decodes to fewer than 200 pages marks the run as failed instead of
        // reporting a fast time.
        if (static_cast<int>(result.pages.size()) != kPages) state.SkipWithError("pages missing");
    }
    // Counts 200 items per iteration, so the report gives pages per second.
    state.SetItemsProcessed(state.iterations() * kPages);
}
// Real time, because the decoding reads and writes files, and two iterations because each one
// handles 200 pages.
BENCHMARK(BM_DecodeReadyBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void IntakePass(benchmark::State& state, int pagesPerFile) {
    Station& s = TheStation();
    pv::StationEngines engines;
    pv::InitStationEngines(engines, s.setup);
    pv::DecodeImages decoder(pv::DecodeEnvironment{s.setup, s.imaging, engines, {}, {}, {}, {}});
    pv::StationState flags;
    // The intake hands every batch it builds to the same Decode call that the ready-batch
    // benchmark uses, so the difference between the two is the intake's own conversion and file
    // handling.
    pv::FaxIntake intake(pv::FaxIntakeEnvironment{s.setup,
                                                  flags,
                                                  s.imaging,
                                                  {},
                                                  [&decoder](const QString& batch) {
                                                      return decoder.Decode(pv::DecodeSource{batch, true});
                                                  },
                                                  {},
                                                  10,
                                                  true});
    for (auto _ : state) {
        state.PauseTiming();
        s.EmptyOutputFolders();
        // The files are dropped and ProcessNow is raised while the timer is paused, so Run finds
        // work waiting at once.
        s.Drop(pagesPerFile);
        flags.ProcessNow = true;
        state.ResumeTiming();
        intake.Run();
        state.PauseTiming();
        // The check is untimed. Any .tif left in the intake folder means the pass did not take
        // every file.
        if (!QDir(s.setup.faxFolder).entryList({QStringLiteral("*.tif")}, QDir::Files).isEmpty())
            state.SkipWithError("files left in the intake folder");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPages);
}

void BM_IntakeSinglePageFiles(benchmark::State& state) {
    IntakePass(state, 1);
}
BENCHMARK(BM_IntakeSinglePageFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_IntakeTenPageFiles(benchmark::State& state) {
    IntakePass(state, kPagesPerFile);
}
BENCHMARK(BM_IntakeTenPageFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
