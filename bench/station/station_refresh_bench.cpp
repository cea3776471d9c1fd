// The folder counting of one status refresh (Images Scanned, Problems, Images Decoded) with
// 10,000 files in each counted folder, beside a bare count of the same folders' entries
// (opendir/readdir, every entry, no masks) in the same run. Goal: within 2x of the bare count.
#include "StatusRefresh.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <dirent.h>

namespace {

constexpr int kFilesPerFolder = 10000;

struct Folders {
    QTemporaryDir root;
    pv::setupinformation setup;
    Folders() {
        const QString base = root.path() + QLatin1Char('/');
        setup.mode = pv::OperatingMode::Remote; // no database count: the folders alone
        setup.scanDirectory = base + "scan/";
        setup.problemsDirectory = base + "problems/";
        setup.decodedDirectory = base + "decoded/";
        setup.backupDestination = QStringLiteral("Drive Disabled");
        for (const QString& folder : {setup.scanDirectory, setup.problemsDirectory, setup.decodedDirectory}) {
            QDir().mkpath(folder);
            for (int i = 0; i < kFilesPerFolder; ++i) {
                // Mostly TIFF pages, some bitmaps and sidecars, as a busy station holds them.
                const char* ext = i % 10 == 0 ? ".bmp" : (i % 10 == 1 ? ".scn" : ".tif");
                QFile f(folder + QString("%1~ADEMO%2").arg(1000000 + i).arg(QLatin1String(ext)));
                f.open(QIODevice::WriteOnly);
            }
        }
    }
};

Folders& TheFolders() {
    static Folders folders;
    return folders;
}

void BM_StatusRefreshFolderCounts(benchmark::State& state) {
    Folders& f = TheFolders();
    pv::StatusRefresh refresh(nullptr, {});
    for (auto _ : state) {
        const pv::StatusCounters& c = refresh.Refresh(f.setup);
        benchmark::DoNotOptimize(c.decoded.text.size());
    }
}
BENCHMARK(BM_StatusRefreshFolderCounts)->Unit(benchmark::kMillisecond);

void BM_BareDirectoryCount(benchmark::State& state) {
    Folders& f = TheFolders();
    const QByteArray folders[] = {f.setup.scanDirectory.toLocal8Bit(),
                                  f.setup.problemsDirectory.toLocal8Bit(),
                                  f.setup.decodedDirectory.toLocal8Bit()};
    for (auto _ : state) {
        long entries = 0;
        for (const QByteArray& folder : folders) {
            DIR* dir = opendir(folder.constData());
            if (!dir) continue;
            while (readdir(dir))
                ++entries;
            closedir(dir);
        }
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_BareDirectoryCount)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
