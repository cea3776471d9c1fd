// Storing one image: its ImageData row (new SeqNumber read back by the insert) and its
// ImageEvents row, in one transaction, on SQLite and on PostgreSQL. Items per second is the
// number of images stored per second on one connection.

#include "BenchServer.h"
#include "DataLink.h"
#include "DatabaseConnection.h"
#include "ImageDataModule.h"
#include "SqlScript.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// config is declared before module, so the module is destroyed first while its folder still
// exists; a non-empty error makes StoreImages skip the benchmark.
struct BenchDatabase {
    QTemporaryDir config;
    std::unique_ptr<pv::TImageDataModule> module;
    QString error;
};

// Builds the connection description, creates the schema over a separately named connection, writes
// the description into the config folder, and then connects the module, which is given that
// folder.
std::unique_ptr<BenchDatabase> Prepare(pv::DatabaseKind kind) {
    auto b = std::make_unique<BenchDatabase>();
    pv::DataLinkDescription link;
    link.kind = kind;
    if (kind == pv::DatabaseKind::SQLite) {
        link.database = b->config.filePath(QStringLiteral("bench.db"));
    } else {
        QFile portFile(qEnvironmentVariable("PV_PG_PORT_FILE"));
        // Without the file named by PV_PG_PORT_FILE, the PostgreSQL benchmark is skipped with this
        // message.
        if (!portFile.open(QIODevice::ReadOnly)) {
            b->error =
                QStringLiteral("no PostgreSQL server: set PV_PG_PORT_FILE (run_store_insert_bench.sh does)");
            return b;
        }
        link.host = QStringLiteral("127.0.0.1");
        link.port = QString::fromLatin1(portFile.readAll()).trimmed().toInt();
        link.user = QStringLiteral("postgres");
        link.database = QStringLiteral("pvbench_%1").arg(QCoreApplication::applicationPid());
        // The database is dropped and then created, so a database left by an earlier process with
        // the same pid starts empty.
        if (!pvbench::RunOnServer(link.port, QStringLiteral("drop database if exists %1").arg(link.database),
                                  &b->error) ||
            !pvbench::RunOnServer(link.port, QStringLiteral("create database %1").arg(link.database),
                                  &b->error))
            return b;
    }
    {
        pv::OpenOptions create;
        // Lets the open create the SQLite file in the temporary folder.
        create.createSqliteFile = true;
        QSqlDatabase db = pv::OpenDataLinkConnection(link, QStringLiteral("bench-schema"), create, &b->error);
        if (db.isOpen()) {
            const pv::ScriptResult r = pv::RunCreationScripts(db);
            if (!r.ok) b->error = r.error;
        }
        db.close();
    }
    // This is called after the block ends, so no QSqlDatabase handle to "bench-schema" is still
    // alive when the connection is removed, as Qt requires.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-schema"));
    // A failure to open or to run the creation scripts stops here, before any link file or module
    // exists.
    if (!b->error.isEmpty()) return b;
    QFile udl(b->config.filePath(QString::fromLatin1(pv::kDataLinkFileName)));
    udl.open(QIODevice::WriteOnly);
    udl.write(pv::DataLinkText(link));
    udl.close();
    const QString dir = b->config.path() + QLatin1Char('/');
    b->module = std::make_unique<pv::TImageDataModule>(pv::ModuleFolders{[dir] { return dir; }, dir});
    if (!b->module->EnsureConnected()) b->error = b->module->LastDatabaseError();
    return b;
}

void StoreImages(benchmark::State& state, pv::DatabaseKind kind) {
    const std::unique_ptr<BenchDatabase> b = Prepare(kind);
    if (!b->error.isEmpty()) {
        state.SkipWithError(b->error.toUtf8().constData());
        return;
    }
    pv::TImageDataModule& m = *b->module;
    // The dialect's Returning clause makes the insert yield the new SeqNumber, which
    // ExecReturningKey reads back.
    m.SetFileImageSQL(QStringLiteral("insert into Imagedata (ReqID, DocDefn, FileFormat, Scantime, ViewTime,"
                                     " RemoteViewTime, ScannerID, BarcodeData, SentToSystem) values (:QReqID,"
                                     " :QDocDefn, :QFileFormat, :QScantime, :QViewTime, :QRemoteViewTime,"
                                     " :QScannerID, :QBarcodeData, :QSenttoSystem)") +
                      m.Dialect()->Returning(QStringLiteral("SeqNumber")));
    m.SetFileImageEventSQL(
        QStringLiteral("insert into ImageEvents (SeqNumber, EventType, ImageSystemUser, DomainUser,"
                       " EventTime) values (:QSeqNumber, 1, :QImageSystemUser, :QDomainUser,"
                       " :QScantime2)"));
    const QDateTime now = QDateTime::currentDateTime();
    qint64 n = 0;
    // Each iteration stores one image in its own transaction: the image row, then the event row
    // keyed by its SeqNumber, then the commit. ReqIDs run R0, R1 and so on, one per iteration.
    for (auto _ : state) {
        pv::TModuleTransaction transaction(m);
        m.FileImageDataQuery.SetParam(QStringLiteral("QReqID"), QStringLiteral("R%1").arg(n++));
        m.FileImageDataQuery.SetParam(QStringLiteral("QDocDefn"), QStringLiteral("A01S1"));
        m.FileImageDataQuery.SetParam(QStringLiteral("QFileFormat"), QStringLiteral("tif"));
        m.FileImageDataQuery.SetParam(QStringLiteral("QScantime"), now);
        m.FileImageDataQuery.SetParam(QStringLiteral("QViewTime"), now);
        m.FileImageDataQuery.SetParam(QStringLiteral("QRemoteViewTime"), now);
        m.FileImageDataQuery.SetParam(QStringLiteral("QScannerID"), QStringLiteral("S1"));
        m.FileImageDataQuery.SetParam(QStringLiteral("QBarcodeData"), QStringLiteral("12345678:\r\n"));
        m.FileImageDataQuery.SetParam(QStringLiteral("QSenttoSystem"), true);
        const qlonglong seq = m.FileImageDataQuery.ExecReturningKey();
        m.FileImageEventQuery.SetParam(QStringLiteral("QSeqNumber"), seq);
        m.FileImageEventQuery.SetParam(QStringLiteral("QImageSystemUser"), QStringLiteral("Default"));
        m.FileImageEventQuery.SetParam(QStringLiteral("QDomainUser"), QStringLiteral("SCANNER"));
        m.FileImageEventQuery.SetParam(QStringLiteral("QScantime2"), now);
        m.FileImageEventQuery.ExecSQL();
        transaction.Commit();
    }
    // Each iteration stores one image, so items per second is images per second.
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(StoreImages, SQLite, pv::DatabaseKind::SQLite)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(StoreImages, PostgreSQL, pv::DatabaseKind::PostgreSQL)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

int main(int argc, char** argv) {
    // The application object exists before any benchmark opens a database and lasts until every
    // benchmark has finished.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
