// Images archived per second by the archiving step (rows on SQLite), signing off and on,
// over the backup copies given; run_archive_bench.sh measures the peers (openssl cms -sign
// per file with zip -9 into archives of 100, and zip -9 alone) on the same files.
//
//   store_archive_bench --pages DIR [--count N] [--store DIR --serial HEX --email ADDRESS]
//
// Signing is measured only when a certificate store is given.
#include "BenchServer.h"
#include "ImageDataModule.h"
#include "ImagingLibrary.h"
#include "StorageCycle.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

struct Rate {
    double imagesPerSecond = 0;
    double megabytesPerSecond = 0;
    double wallSeconds = 0;
    double processorSeconds = 0; // user and system time of all the process's threads
    QString error;
};

double ProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Archives `pages` (copied in as backup copies with waiting rows) with the archiving step
// until no image waits.
Rate Archive(const QStringList& pages, qint64 bytes, const QString& root, bool sign, const QString& store,
             const QString& serial, const QString& email) {
    // The fields stay zero on every early return, and main then prints only the error; if images
    // are left unarchived, the wall and processor times are set but both rates stay zero.
    Rate rate;
    // main passes the same root to both runs, so emptying it first means the signed run starts
    // with none of the unsigned run's database, backup copies or archives.
    QDir(root).removeRecursively();
    const QString config = root + QStringLiteral("config/");
    const QString backup = root + QStringLiteral("backup/");
    const QString media = root + QStringLiteral("media/Disc1/");
    for (const QString& folder : {config, backup, media, root + QStringLiteral("store/")})
        QDir().mkpath(folder);
    // The database must be prepared in config before the module connects; a failure ends the run
    // with its message as the error.
    rate.error = pvbench::PrepareDatabase(pv::DatabaseKind::SQLite, config, QStringLiteral("bench.db"));
    if (!rate.error.isEmpty()) return rate;
    pv::TImageDataModule module(pv::ModuleFolders{[config] { return config; }, {}});
    if (!module.EnsureConnected()) {
        rate.error = module.LastDatabaseError();
        return rate;
    }
    {
        QSqlDatabase db = module.Connection();
        db.transaction();
        QSqlQuery insert(db);
        // ZipName is not in the column list, so every new row starts with it null; that is the
        // column counted afterwards to find images still waiting. ScannerID 'B1' matches
        // setup.scannerID below.
        insert.prepare(QStringLiteral("insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, ViewTime,"
                                      " RemoteViewTime, ScannerID, SentToSystem) values (?, 'A', 'tif',"
                                      " current_timestamp, current_timestamp, current_timestamp, 'B1', 1)"));
        int n = 0;
        for (const QString& page : pages) {
            // ReqIDs count up from 9000000: the third page (n = 2) gets 9000002, and its copy is
            // named 9000002~A.tif, pairing the file with its row by ReqID and DocDefn 'A'.
            const QString reqId = QString::number(9000000 + n++);
            QFile::copy(page, backup + reqId + QStringLiteral("~A.tif"));
            // Binds this page's ReqID to the statement's only placeholder before each exec.
            insert.addBindValue(reqId);
            insert.exec();
        }
        db.commit();
    }
    pv::setupinformation setup;
    setup.viewImageStore = root + QStringLiteral("store/");
    setup.viewImagePattern = QStringLiteral("***....");
    setup.backupDestination = backup;
    setup.cdWriterDrive = media;
    setup.scannerID = QStringLiteral("B1");
    setup.mode = pv::OperatingMode::Single;
    // Only signWithCertificate changes between the two runs; the store, serial and email are
    // passed on as given, empty when not supplied.
    setup.signWithCertificate = sign;
    setup.certificateStore = store;
    setup.certificateSerialNumber = serial;
    setup.certificateEmail = email;
    pv::StorageCycleContext context;
    context.setup = std::make_shared<const pv::setupinformation>(setup);
    context.configDirectory = config;
    const QString tables = root + QStringLiteral("mounts");
    // The temporary QFile is closed when the statement ends, leaving an empty file whose path
    // serves as all three media paths.
    QFile(tables).open(QIODevice::WriteOnly);
    context.mediaPaths = {tables, tables, tables};
    pv::StorageCycle cycle(module, pv::ImagingLibrary::Instance(), context);
    QString lastLine;
    // Only the most recent log line is kept, to explain a run that leaves images unarchived.
    cycle.onLogEvent = [&lastLine](const QString& line) { lastLine = line; };
    QElapsedTimer timer;
    timer.start();
    // Both clocks start after the copying and inserts, so only the archiving loop is measured.
    const double processorStart = ProcessorSeconds();
    // The loop is capped at pages/50 + 4 steps (24 for 1000 pages) so that it ends even if
    // BackupAnyFiles stops making progress; it stops early once nothing is left to write.
    for (int step = 0; step < pages.size() / 50 + 4; ++step) {
        cycle.BackupAnyFiles();
        if (!cycle.MoreToWrite()) break;
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    rate.processorSeconds = ProcessorSeconds() - processorStart;
    rate.wallSeconds = seconds;
    QSqlQuery left(module.Connection());
    // Any row whose ZipName is still null counts as not archived; the count and the last log line
    // become the error.
    left.exec(QStringLiteral("select count(*) from ImageData where ZipName is null"));
    if (left.next() && left.value(0).toInt() != 0) {
        rate.error = QStringLiteral("%1 images not archived: %2").arg(left.value(0).toInt()).arg(lastLine);
        return rate;
    }
    // For example, 1000 images totalling 50e6 bytes in 10 s give 100 images/s and 5 MB/s.
    rate.imagesPerSecond = double(pages.size()) / seconds;
    rate.megabytesPerSecond = double(bytes) / 1e6 / seconds;
    return rate;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Returns the argument that follows name, or the fallback when name is absent or is the last
    // argument.
    const auto value = [&](const QString& name, const QString& fallback) {
        const qsizetype i = args.indexOf(name);
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
    };
    const QString pagesDir = value(QStringLiteral("--pages"), {});
    // A count that is not a number becomes 0, so no pages are collected.
    const int count = value(QStringLiteral("--count"), QStringLiteral("1000")).toInt();
    const QString store = value(QStringLiteral("--store"), {});
    if (pagesDir.isEmpty()) {
        std::fprintf(stderr, "usage: store_archive_bench --pages DIR [--count N] [--store DIR --serial HEX "
                             "--email ADDRESS]\n");
        return 1;
    }
    QStringList pages;
    qint64 bytes = 0;
    QDirIterator it(pagesDir, {QStringLiteral("*.tif")}, QDir::Files, QDirIterator::Subdirectories);
    // This collects .tif files from all subfolders until count is reached, adding up their sizes.
    // Sorting afterwards fixes the order in which ReqIDs are given out.
    while (it.hasNext() && pages.size() < count) {
        pages << it.next();
        bytes += it.fileInfo().size();
    }
    pages.sort();
    // The scratch folder is created under the current directory and removed when main returns.
    QTemporaryDir scratch(QDir::currentPath() + QStringLiteral("/store-archive-bench-XXXXXX"));
    std::printf("images: %lld, %.1f MB\n", static_cast<long long>(pages.size()), double(bytes) / 1e6);
    std::printf("%-34s %10s %8s %8s %8s\n", "archiving step (rows on SQLite)", "images/s", "MB/s", "wall s",
                "cpu s");
    for (const bool sign : {false, true}) {
        // The unsigned run always happens; the signed run happens only when --store names a
        // certificate store.
        if (sign && store.isEmpty()) continue;
        const Rate rate =
            Archive(pages, bytes, scratch.path() + QStringLiteral("/run/"), sign, store,
                    value(QStringLiteral("--serial"), {}), value(QStringLiteral("--email"), {}));
        const char* name = sign ? "signed (SHA-256)" : "unsigned";
        if (!rate.error.isEmpty())
            std::printf("%-34s %s\n", name, qPrintable(rate.error));
        else
            std::printf("%-34s %10.1f %8.2f %8.2f %8.2f\n", name, rate.imagesPerSecond,
                        rate.megabytesPerSecond, rate.wallSeconds, rate.processorSeconds);
    }
    return 0;
}
