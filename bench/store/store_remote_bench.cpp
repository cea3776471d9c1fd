// Remote images per second: a remote scanner's stored images sent into RemoteImage
// (SendRemoteImages, 50 per call, a batch of the cycle's size per transaction) and received
// by a scan server (ReceiveRemoteImages: one claiming transaction per batch of images, backup
// and view copies flushed together, each folder once, rows committed), beside a plain copy of
// the same files flushed with fsync, in one run. Pages are single-page Group 4 TIFF files of a
// folder (run_remote_bench.sh splits pvpagegen's pages). Wall time, and this process's
// processor time (the database server's is not counted).
//
//   store_remote_bench --pages DIR --scanlib DIR [--count N] [--batch N[,N...]] [--rounds N]
//
// --batch: the receiver's images per transaction, one row each (the cycle's own by default).
// --rounds: the copy and the exchanges measured in turn this many times (default 1). The
// disk's own rate drifts between runs and within one, so each exchange is set against the
// copy of its own round ("of copy": its images/s as a share of that copy's), and the last
// table gives each row's median over the rounds.
//
// SQLite always; PostgreSQL when PV_PG_PORT_FILE names the port of a running server
// (run_remote_bench.sh starts one with fsync on).
#include "AtomicFile.h"
#include "BenchServer.h"
#include "ImageDataModule.h"
#include "ImagingLibrary.h"
#include "StorageCycle.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

struct Rates {
    double sendSeconds = 0;
    double receiveSeconds = 0;
    double sendCpu = 0;
    double receiveCpu = 0;
};

// This process's processor time in seconds.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

pv::setupinformation StationSetup(const QString& folder, const QString& id, pv::OperatingMode mode) {
    pv::setupinformation setup;
    setup.decodedDirectory = folder + QStringLiteral("decoded/");
    setup.remoteScannerDirectory = QString::fromLatin1(pv::kDriveDisabled);
    setup.viewImageStore = folder + QStringLiteral("store/");
    setup.viewImagePattern = QStringLiteral("***....");
    setup.backupDestination = folder + QStringLiteral("backup/");
    setup.scannerID = id;
    setup.viewableImageSize = 100;
    setup.backupImageSize = 100;
    setup.mode = mode;
    for (const QString& f : {setup.decodedDirectory, setup.viewImageStore, setup.backupDestination})
        QDir().mkpath(f);
    return setup;
}

std::unique_ptr<pv::StorageCycle> Cycle(pv::TImageDataModule& module, pv::ImagingLibrary& imaging,
                                        const pv::setupinformation& setup, const QString& config,
                                        QStringList& log, int batchSize) {
    pv::StorageCycleContext context;
    if (batchSize > 0) context.batchSize = batchSize;
    context.setup = std::make_shared<const pv::setupinformation>(setup);
    context.isService = true;
    context.configDirectory = config;
    auto cycle = std::make_unique<pv::StorageCycle>(module, imaging, context);
    cycle->onLogEvent = [&log](const QString& line) { log << line; };
    return cycle;
}

qlonglong Scalar(pv::TImageDataModule& module, const QString& sql) {
    pv::TModuleQuery& q = module.AdminQuery;
    q.SetSQL(sql);
    q.ClearParams();
    q.Open();
    const qlonglong value = q.Eof() ? -1 : q.Query()->value(0).toLongLong();
    q.Close();
    return value;
}

// The remote scanner's images (rows and backup copies) are prepared outside the timing; the
// sending and the receiving are timed.
Rates Exchange(pv::DatabaseKind kind, const QStringList& pages, const QString& root,
               pv::ImagingLibrary& imaging, int batchSize, QString* error) {
    Rates rates;
    const QString config =
        root + (kind == pv::DatabaseKind::SQLite ? QStringLiteral("sqlite") : QStringLiteral("postgres")) +
        QStringLiteral("-%1/").arg(batchSize);
    QDir(config).removeRecursively();
    QDir().mkpath(config);
    const QString database =
        QStringLiteral("pvremotebench_%1_%2").arg(QCoreApplication::applicationPid()).arg(batchSize);
    *error = pvbench::PrepareDatabase(kind, config, database);
    if (!error->isEmpty()) return rates;
    const pv::setupinformation r1 =
        StationSetup(config + QStringLiteral("R1/"), QStringLiteral("R1"), pv::OperatingMode::Remote);
    const pv::setupinformation s1 =
        StationSetup(config + QStringLiteral("S1/"), QStringLiteral("S1"), pv::OperatingMode::ScanServer);
    pv::TImageDataModule module(pv::ModuleFolders{[config] { return config; }, {}});
    if (!module.EnsureConnected()) {
        *error = module.LastDatabaseError();
        return rates;
    }
    {
        pv::TModuleTransaction transaction(module);
        pv::TModuleQuery& q = module.AdminQuery;
        q.SetSQL(
            QStringLiteral("insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, RemoteViewTime,"
                           " ScannerID, SentToSystem) values (:QReqID, 'AR1', 'tif', :QT, :QT, 'R1', 1)"));
        for (int i = 0; i < pages.size(); ++i) {
            const QString reqId = QString::number(6000000 + i);
            QFile::copy(pages[i], r1.backupDestination + reqId + QStringLiteral("~AR1.tif"));
            q.ClearParams();
            q.SetParam(QStringLiteral("QReqID"), reqId);
            q.SetParam(QStringLiteral("QT"), QDateTime::currentDateTime());
            q.ExecSQL();
        }
        transaction.Commit();
    }
    QStringList log;
    auto sender = Cycle(module, imaging, r1, config, log, 0);
    auto receiver = Cycle(module, imaging, s1, config, log, batchSize);
    const auto waiting = [&] { return Scalar(module, QStringLiteral("select count(*) from RemoteImage")); };
    const auto notSent = [&] {
        return Scalar(module,
                      QStringLiteral("select count(*) from ImageData where ViewTime is null and SeqNumber"
                                     " not in (select SeqNumber from RemoteImage)"));
    };
    QElapsedTimer timer;
    timer.start();
    double cpu = CpuSeconds();
    for (int round = 0; notSent() > 0 && round < pages.size(); ++round)
        sender->SendRemoteImages();
    rates.sendSeconds = timer.nsecsElapsed() / 1e9;
    rates.sendCpu = CpuSeconds() - cpu;
    timer.restart();
    cpu = CpuSeconds();
    for (int round = 0; waiting() > 0 && round < pages.size(); ++round)
        receiver->ReceiveRemoteImages();
    rates.receiveSeconds = timer.nsecsElapsed() / 1e9;
    rates.receiveCpu = CpuSeconds() - cpu;
    const qlonglong received =
        Scalar(module, QStringLiteral("select count(*) from ImageData where ViewTime is"
                                      " not null"));
    if (received != pages.size())
        *error = QStringLiteral("%1 of %2 images received: %3")
                     .arg(received)
                     .arg(pages.size())
                     .arg(log.join(QLatin1Char('|')));
    module.CloseConnection();
    if (kind == pv::DatabaseKind::PostgreSQL) {
        QFile portFile(qEnvironmentVariable("PV_PG_PORT_FILE"));
        if (portFile.open(QIODevice::ReadOnly)) {
            QString ignored;
            pvbench::RunOnServer(QString::fromLatin1(portFile.readAll()).trimmed().toInt(),
                                 QStringLiteral("drop database if exists ") + database, &ignored);
        }
    }
    QDir(config).removeRecursively();
    return rates;
}

// The same files copied with fsync (temporary file, fsync, rename) into one folder.
double CopySeconds(const QStringList& pages, const QString& root) {
    const QString out = root + QStringLiteral("copy/");
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QElapsedTimer timer;
    timer.start();
    int n = 0;
    for (const QString& page : pages)
        pv::CopyFileAtomic(page, out + QStringLiteral("%1.tif").arg(n++));
    pv::SyncFolder(out);
    const double seconds = timer.nsecsElapsed() / 1e9;
    QDir(out).removeRecursively();
    return seconds;
}

// One row of a round: images/s, MB/s, wall and processor seconds and, beside the copy's own
// row, the share of the round's copy rate.
void Row(const QString& name, int images, qint64 bytes, double seconds, double cpu, double copySeconds) {
    std::printf("%-58s %9.1f %8.2f %8.2f %8.2f %7.0f %%\n", qPrintable(name), images / seconds,
                bytes / 1e6 / seconds, seconds, cpu, 100.0 * copySeconds / seconds);
}

double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString pagesDir, scanlib;
    int count = 300;
    QList<int> batchSizes = {pv::StorageCycleContext().batchSize};
    int rounds = 1;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--pages")) pagesDir = args[i + 1];
        if (args[i] == QLatin1String("--scanlib")) scanlib = args[i + 1];
        if (args[i] == QLatin1String("--count")) count = args[i + 1].toInt();
        if (args[i] == QLatin1String("--rounds")) rounds = std::max(1, args[i + 1].toInt());
        if (args[i] == QLatin1String("--batch")) {
            batchSizes.clear();
            for (const QString& size : args[i + 1].split(QLatin1Char(',')))
                if (size.toInt() > 0) batchSizes << size.toInt();
        }
    }
    QStringList pages;
    qint64 bytes = 0;
    for (const QString& name : QDir(pagesDir).entryList({QStringLiteral("*.tif")}, QDir::Files, QDir::Name)) {
        if (pages.size() >= count) break;
        pages << QDir(pagesDir).filePath(name);
        bytes += QFileInfo(pages.last()).size();
    }
    if (pages.isEmpty()) {
        std::fprintf(stderr, "store_remote_bench: no pages in %s\n", qPrintable(pagesDir));
        return 1;
    }
    pv::ImagingLibrary& imaging = pv::ImagingLibrary::Instance();
    if (!scanlib.isEmpty()) imaging.SetLibraryFolder(scanlib);
    const QString root = QDir::currentPath() + QStringLiteral("/remote-bench-%1/").arg(app.applicationPid());
    QDir().mkpath(root);
    std::printf("%d images, %.1f KB each on average; %d round(s)\n", int(pages.size()),
                bytes / 1024.0 / pages.size(), rounds);
    const char* header = "%-58s %9s %8s %8s %8s %9s\n";
    // Each row's images/s and share of its round's copy, over the rounds, in the order first run.
    QStringList names;
    QHash<QString, QList<double>> rates, shares;
    const int n = int(pages.size());
    const auto record = [&](const QString& name, double seconds, double cpu, double copySeconds) {
        Row(name, n, bytes, seconds, cpu, copySeconds);
        if (!names.contains(name)) names << name;
        rates[name] << n / seconds;
        shares[name] << 100.0 * copySeconds / seconds;
    };
    int status = 0;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("\nround %d\n", round);
        std::printf(header, "", "images/s", "MB/s", "wall s", "cpu s", "of copy");
        const double copyCpu = CpuSeconds();
        const double copySeconds = CopySeconds(pages, root);
        record(QStringLiteral("plain copy, fsync each file"), copySeconds, CpuSeconds() - copyCpu,
               copySeconds);
        // PostgreSQL right after the copy it is set against.
        for (const pv::DatabaseKind kind : {pv::DatabaseKind::PostgreSQL, pv::DatabaseKind::SQLite}) {
            if (kind == pv::DatabaseKind::PostgreSQL && qEnvironmentVariableIsEmpty("PV_PG_PORT_FILE"))
                continue;
            for (const int batchSize : batchSizes) {
                QString error;
                const Rates exchanged = Exchange(kind, pages, root, imaging, batchSize, &error);
                const QString name = (kind == pv::DatabaseKind::SQLite ? QStringLiteral("SQLite")
                                                                       : QStringLiteral("PostgreSQL")) +
                                     QStringLiteral(" (batch %1)").arg(batchSize);
                if (!error.isEmpty()) {
                    std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(error.left(2000)));
                    status = 1;
                    continue;
                }
                record(name + QStringLiteral(": sent (RemoteImage insert)"), exchanged.sendSeconds,
                       exchanged.sendCpu, copySeconds);
                record(name + QStringLiteral(": received (claim, 2 files, commit)"), exchanged.receiveSeconds,
                       exchanged.receiveCpu, copySeconds);
                record(name + QStringLiteral(": sent and received"),
                       exchanged.sendSeconds + exchanged.receiveSeconds,
                       exchanged.sendCpu + exchanged.receiveCpu, copySeconds);
            }
        }
        std::fflush(stdout);
    }
    if (rounds > 1) {
        std::printf("\nmedian of %d rounds\n", rounds);
        std::printf(header, "", "images/s", "", "", "", "of copy");
        for (const QString& name : names)
            std::printf("%-58s %9.1f %8s %8s %8s %7.0f %%\n", qPrintable(name), Median(rates[name]), "", "",
                        "", Median(shares[name]));
    }
    QDir(root).removeRecursively();
    return status;
}
