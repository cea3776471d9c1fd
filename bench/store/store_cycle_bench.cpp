// Pages stored per second by one storage cycle, beside the physical limit measured in the
// same run on the same files: each page copied with fsync into two folders and its source
// deleted. Pages are TIFF files of a folder (pvpagegen's 300 dpi A4 Group 4 pages).
//
//   store_cycle_bench --pages DIR --scanlib DIR [--count N] [--sizes 100:100,75:100]
//
// SQLite always; PostgreSQL when PV_PG_PORT_FILE names the port of a running server
// (run_store_cycle_bench.sh starts one with fsync on).
#include "AtomicFile.h"
#include "BenchServer.h"
#include "DataLink.h"
#include "DatabaseConnection.h"
#include "ImageDataModule.h"
#include "ImagingLibrary.h"
#include "SqlScript.h"
#include "StorageCycle.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <QDirIterator>

#include <cstdio>
#include <sys/time.h>
#include <tiffio.h>
#include <utime.h>
#include <vector>

namespace {

// The database name carries the process id and run number, so each CycleRate call gets its own
// database; for example, pid 4242 on run 3 gives pvcyclebench_4242_3.
QString PrepareDatabase(pv::DatabaseKind kind, const QString& config, int run) {
    return pvbench::PrepareDatabase(
        kind, config, QStringLiteral("pvcyclebench_%1_%2").arg(QCoreApplication::applicationPid()).arg(run));
}

// Copies the pages into `decoded` as stored-image names, aged so the cycle takes them.
void Stage(const QStringList& pages, const QString& decoded) {
    int n = 0;
    for (const QString& page : pages) {
        const QString target = decoded + QStringLiteral("%1~A.tif").arg(3000000 + n++);
        QFile::copy(page, target);
        // Each file's access and modification times are set to one minute before the moment it is
        // staged.
        const time_t t = time(nullptr) - 60;
        utimbuf times{t, t};
        utime(QFile::encodeName(target).constData(), &times);
    }
}

// Measures the filesystem on its own: every staged page is copied into p-view and p-backup and
// then removed from p-decoded, and each of the three folders is synced after every step. That
// makes six operations per page, and staging happens before the timer starts.
double PhysicalLimit(const QStringList& pages, const QString& root) {
    const QString decoded = root + QStringLiteral("p-decoded/"), a = root + QStringLiteral("p-view/"),
                  b = root + QStringLiteral("p-backup/");
    for (const QString& f : {decoded, a, b})
        QDir().mkpath(f);
    Stage(pages, decoded);
    // The names are listed after staging, so the timed loop works only on the files actually
    // present.
    const QStringList staged = QDir(decoded).entryList(QDir::Files);
    QElapsedTimer timer;
    timer.start();
    for (const QString& name : staged) {
        pv::CopyFileNoReplace(decoded + name, a + name);
        pv::SyncFolder(a);
        pv::CopyFileNoReplace(decoded + name, b + name);
        pv::SyncFolder(b);
        QFile::remove(decoded + name);
        pv::SyncFolder(decoded);
    }
    // For example, 40 pages in 2 s give 20 pages/s.
    return staged.size() / (timer.nsecsElapsed() / 1e9);
}

double CycleRate(pv::DatabaseKind kind, const QStringList& pages, const QString& root, int view, int backup,
                 pv::ImagingLibrary& imaging, int run, QString* error) {
    // Each run gets its own configN folder, so its decoded, store and backup files never mix with
    // another run's or with PhysicalLimit's p- folders.
    const QString config = root + QStringLiteral("config%1/").arg(run);
    QDir().mkpath(config);
    *error = PrepareDatabase(kind, config, run);
    if (!error->isEmpty()) return 0;
    pv::setupinformation setup;
    setup.decodedDirectory = config + QStringLiteral("decoded/");
    // The remote scanner directory is set to the disabled marker, so only the pages staged in
    // decoded are offered to the cycle.
    setup.remoteScannerDirectory = QString::fromLatin1(pv::kDriveDisabled);
    setup.viewImageStore = config + QStringLiteral("store/");
    setup.viewImagePattern = QStringLiteral("***....");
    setup.backupDestination = config + QStringLiteral("backup/");
    setup.scannerID = QStringLiteral("B1");
    // These sizes come from one --sizes pair; "75:100" gives view 75 and backup 100.
    setup.viewableImageSize = view;
    setup.backupImageSize = backup;
    for (const QString& f : {setup.decodedDirectory, setup.viewImageStore, setup.backupDestination})
        QDir().mkpath(f);
    Stage(pages, setup.decodedDirectory);
    pv::TImageDataModule module(pv::ModuleFolders{[config] { return config; }, {}});
    pv::StorageCycleContext context;
    context.setup = std::make_shared<const pv::setupinformation>(setup);
    context.isService = true;
    // A settle time of zero together with the one-minute-old files lets DoStorage take every page
    // in a single call.
    context.settleSeconds = 0;
    context.configDirectory = config;
    pv::StorageCycle cycle(module, imaging, context);
    QStringList log;
    cycle.onLogEvent = [&log](const QString& line) { log << line; };
    // The connection is made after the cycle is built; if it fails, the run returns 0 with the
    // module's error.
    if (!module.EnsureConnected()) {
        *error = module.LastDatabaseError();
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    // Only this single storage cycle is timed; staging and connecting come before it.
    cycle.DoStorage();
    const double seconds = timer.nsecsElapsed() / 1e9;
    // Success is judged by the decoded folder being empty. Any file left there becomes an error
    // carrying the whole log joined with '|', and main then prints that error in place of the
    // rate.
    const int left = QDir(setup.decodedDirectory).entryList(QDir::Files).size();
    if (left != 0)
        *error = QStringLiteral("%1 pages not stored: %2").arg(left).arg(log.join(QLatin1Char('|')));
    // The rate uses every page, not just those actually stored.
    return pages.size() / seconds;
}

// Times only the scaling to view percent, writing to conv/, with no copies or database work, to
// set beside the full cycle.
double ViewConversionRate(const QStringList& pages, const QString& root, int view,
                          pv::ImagingLibrary& imaging) {
    const QString out = root + QStringLiteral("conv/");
    QDir().mkpath(out);
    QElapsedTimer timer;
    timer.start();
    int n = 0;
    for (const QString& page : pages)
        imaging.ScaleTiffFile(page, out + QStringLiteral("%1.tif").arg(n++), view);
    return pages.size() / (timer.nsecsElapsed() / 1e9);
}

// Splits the multi-page files of pvpagegen into single-page Group 4 files, as decoding
// writes them. The names of the pages written.
QStringList SplitPages(const QString& folder, const QString& out, int count) {
    QStringList pages;
    QDir().mkpath(out);
    QDirIterator it(folder, {QStringLiteral("*.tif")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext() && pages.size() < count) {
        TIFF* in = TIFFOpen(QFile::encodeName(it.next()).constData(), "r");
        // Files that libtiff cannot open are skipped.
        if (!in) continue;
        do {
            uint32_t width = 0, height = 0;
            // These start at 300 dpi and keep that value when a page has no resolution tag.
            float xres = 300, yres = 300;
            TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
            TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
            TIFFGetField(in, TIFFTAG_XRESOLUTION, &xres);
            TIFFGetField(in, TIFFTAG_YRESOLUTION, &yres);
            // Names are numbered by pages written so far, so page0.tif, page1.tif and so on run on
            // across source files.
            const QString path = out + QStringLiteral("page%1.tif").arg(pages.size());
            TIFF* o = TIFFOpen(QFile::encodeName(path).constData(), "w");
            TIFFSetField(o, TIFFTAG_IMAGEWIDTH, width);
            TIFFSetField(o, TIFFTAG_IMAGELENGTH, height);
            TIFFSetField(o, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(o, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(o, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            TIFFSetField(o, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            TIFFSetField(o, TIFFTAG_XRESOLUTION, xres);
            TIFFSetField(o, TIFFTAG_YRESOLUTION, yres);
            TIFFSetField(o, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            // Each page is written as a single strip of all its rows, one bit per pixel,
            // compressed with Group 4.
            TIFFSetField(o, TIFFTAG_ROWSPERSTRIP, height);
            // The row buffer is sized from the input page's scanline.
            std::vector<unsigned char> row(size_t(TIFFScanlineSize(in)));
            for (uint32_t y = 0; y < height; ++y) {
                TIFFReadScanline(in, row.data(), y, 0);
                TIFFWriteScanline(o, row.data(), y, 0);
            }
            TIFFClose(o);
            pages << path;
        } while (pages.size() < count && TIFFReadDirectory(in));
        TIFFClose(in);
    }
    return pages;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto value = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const QString pagesDir = value(QStringLiteral("--pages"), {});
    // 40 pages by default.
    const int count = value(QStringLiteral("--count"), QStringLiteral("40")).toInt();
    const QStringList sizes =
        value(QStringLiteral("--sizes"), QStringLiteral("100:100,75:100")).split(QLatin1Char(','));
    pv::ImagingLibrary imaging;
    // The imaging library must load from --scanlib; it is used for both the storage cycles and
    // view conversion.
    if (pagesDir.isEmpty() || !imaging.LoadImagingLibrary(value(QStringLiteral("--scanlib"), {}))) {
        std::fprintf(stderr,
                     "usage: store_cycle_bench --pages DIR --scanlib DIR [--count N] [--sizes V:B,...]\n");
        return 1;
    }
    QTemporaryDir scratch(QDir::currentPath() + QStringLiteral("/store-cycle-bench-XXXXXX"));
    const QString root = scratch.path() + QLatin1Char('/');
    const QStringList pages = SplitPages(pagesDir, root + QStringLiteral("pages/"), count);
    if (pages.isEmpty()) {
        std::fprintf(stderr, "no .tif pages under %s\n", qPrintable(pagesDir));
        return 1;
    }
    // The limit is measured once before the cycles and serves as the base of every "of limit"
    // share.
    const double limit = PhysicalLimit(pages, root);
    std::printf("pages: %lld (%s)\n", static_cast<long long>(pages.size()), qPrintable(pagesDir));
    std::printf("physical limit (2 copies with fsync, source deleted): %.1f pages/s\n", limit);
    std::printf("%-10s %-7s %12s %10s\n", "database", "sizes", "pages/s", "of limit");
    int run = 0;
    // Every database and size pair gets a new run number, and with it its own config folder and
    // database name.
    for (const pv::DatabaseKind kind : {pv::DatabaseKind::SQLite, pv::DatabaseKind::PostgreSQL}) {
        for (const QString& size : sizes) {
            QString error;
            const double rate =
                CycleRate(kind, pages, root, size.section(QLatin1Char(':'), 0, 0).toInt(),
                          size.section(QLatin1Char(':'), 1, 1).toInt(), imaging, ++run, &error);
            const char* name = kind == pv::DatabaseKind::SQLite ? "SQLite" : "PostgreSQL";
            if (!error.isEmpty()) {
                std::printf("%-10s %-7s %s\n", name, qPrintable(size), qPrintable(error));
                continue;
            }
            // The share of the limit: 12 pages/s against a limit of 20 prints 60%.
            std::printf("%-10s %-7s %12.1f %9.0f%%\n", name, qPrintable(size), rate, 100.0 * rate / limit);
        }
    }
    for (const QString& size : sizes) {
        // Only the view part of each pair is used, for example 75 from "75:100".
        const int view = size.section(QLatin1Char(':'), 0, 0).toInt();
        std::printf("view conversion alone at %d%%: %.1f pages/s\n", view,
                    ViewConversionRate(pages, root, view, imaging));
    }
    return 0;
}
