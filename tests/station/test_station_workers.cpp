// The station's work off the window thread, on a real database (SQLite and the PostgreSQL
// fixture): the status refresh's counts and the storage cycle each run on a worker thread
// with its own database module and report by signals; the storage cycle honours the
// single-runner lock and does nothing once the station closes; decoding runs on a worker
// whose own module reads the document definitions, and reports every page by signals.
#include "DatabaseTestBase.h"
#include "DecodeFixture.h"
#include "DecodeRunner.h"
#include "DecodedPageFile.h"
#include "ImagingLibrary.h"
#include "SingleRunnerLock.h"
#include "StationState.h"
#include "StatusRefreshRunner.h"
#include "StorageRunner.h"
#include "TempDir.h"
#include "UnfinishedBatch.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

#include <tiffio.h>
#include <utime.h>

namespace {

using pvtest::S;

// A one-bit Group 4 page as decoding leaves it, aged so that the cycle takes it.
void WritePage(const QString& path) {
    // ASSERT_TRUE inside a void helper returns only from this helper, so the calling test goes on
    // after a failed write.
    ASSERT_TRUE(pvtest::WriteDecodedPage(path)) << path.toStdString();
}

// Lets queued signals reach this (the window's) thread until `done` holds or 60 s pass.
bool ProcessUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired()) {
        // Worker threads report by queued signals, so this thread must process events for them to
        // arrive; the short sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    // Checking again after the loop lets the caller tell a timeout from success.
    return done();
}

class StationWorkersTest : public pvtest::DatabaseTestBase {
protected:
    void SetUp() override {
        DatabaseTestBase::SetUp();
        // If the base fixture failed fatally, for example with no database, the folders and setup
        // are not built.
        if (HasFatalFailure()) return;
        for (const char* sub : {"scan", "problems", "decoded", "store", "backup", "media"})
            QDir().mkpath(folders.file(sub));
        setup.scanDirectory = folders.folder() + "scan/";
        setup.problemsDirectory = folders.folder() + "problems/";
        setup.decodedDirectory = folders.folder() + "decoded/";
        // No remote scanner folder is used; the drive-disabled marker stands in its place.
        setup.remoteScannerDirectory = QString::fromLatin1(pv::kDriveDisabled);
        setup.viewImageStore = folders.folder() + "store/";
        // With this pattern, the storage test expects the page 1234567~A.tif under store/123/.
        setup.viewImagePattern = "***....";
        setup.backupDestination = folders.folder() + "backup/";
        setup.cdWriterDrive = folders.folder() + "media/";
        setup.scannerID = "T1";
        setup.viewableImageSize = 100;
        setup.backupImageSize = 100;
        setup.mode = pv::OperatingMode::Single;
        const QString config = db->ConfigDir();
        // Each runner builds its own database module from these folders; the configuration folder
        // is captured by value, so the lambda does not depend on db staying alive.
        moduleFolders = pv::ModuleFolders{[config] { return config; }, db->ProgramDir()};
        state.SetupUsable = true;
        state.DebugMode = true;
        // The imaging library folder comes from the build definition PV_SCANLIB_DIR.
        pv::ImagingLibrary::Instance().SetLibraryFolder(QStringLiteral(PV_SCANLIB_DIR));
    }
    // Each call hands the worker its own copy of the setup, so changes made to setup afterwards do
    // not reach a worker that is already running.
    std::shared_ptr<const pv::setupinformation> Snapshot() const {
        return std::make_shared<const pv::setupinformation>(setup);
    }
    qlonglong Rows() { return Scalar("select count(*) from ImageData").toLongLong(); }

    // Runs one storage cycle through the runner; its log lines, and whether every line
    // came from a thread other than this one.
    QStringList Store(pv::StorageRunner& runner, bool* offThisThread) {
        QStringList lines;
        bool finished = false;
        *offThisThread = true;
        QThread* here = QThread::currentThread();
        QObject receiver;
        // A direct connection runs the slot on the thread that emits, which is how the check above
        // sees where each line came from.
        QObject::connect(
            &runner, &pv::StorageRunner::LogLine, &receiver,
            [&](const QString& line) {
                lines << line;
                if (QThread::currentThread() == here) *offThisThread = false;
            },
            Qt::DirectConnection);
        // The receiver lives on this thread, so Finished arrives queued and only while
        // ProcessUntil pumps events.
        QObject::connect(&runner, &pv::StorageRunner::Finished, &receiver, [&] { finished = true; });
        EXPECT_TRUE(runner.Start(Snapshot()));
        EXPECT_TRUE(ProcessUntil([&] { return finished; }));
        return lines;
    }

    pvtest::TempDir folders;
    pv::setupinformation setup;
    pv::ModuleFolders moduleFolders;
    pv::StationState state;
};

TEST_P(StationWorkersTest, TheCountsAreMadeOnAWorkerAndArriveAsTheWindowShowsThem) {
    folders.write("problems/p.tif", "x");
    folders.write("decoded/d1.tif", "x");
    folders.write("decoded/d2.bmp", "x");
    // One viewed row from this station with SentToSystem set, so the backup counter shows "1".
    Exec("insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, ViewTime, ScannerID, SentToSystem)"
         " values ('R1', 'A', 'tif', :QScan, :QView, 'T1', 1)",
         {{"QScan", Now()}, {"QView", Now()}});
    // The expected counts are made here on the test thread, with the fixture's own module and no
    // log callback.
    const pv::StatusCounters expected = pv::StatusRefresh(module.get(), {}).Refresh(setup);
    ASSERT_EQ(expected.backup.text, "1");

    pv::StatusRefreshRunner runner(moduleFolders);
    QThread* madeOn = nullptr;
    std::optional<pv::StatusCounters> shown;
    QObject receiver;
    // The direct connection records the emitting thread; the second, default connection copies the
    // counters once they are delivered to this thread.
    QObject::connect(
        &runner, &pv::StatusRefreshRunner::Refreshed, &receiver,
        [&](const pv::StatusCounters&) { madeOn = QThread::currentThread(); }, Qt::DirectConnection);
    QObject::connect(&runner, &pv::StatusRefreshRunner::Refreshed, &receiver,
                     [&](const pv::StatusCounters& c) { shown = c; });
    runner.Request(Snapshot());
    ASSERT_TRUE(ProcessUntil([&] { return shown.has_value(); }));
    EXPECT_NE(madeOn, nullptr);
    EXPECT_NE(madeOn, QThread::currentThread());
    EXPECT_EQ(shown->scanned, expected.scanned);
    EXPECT_EQ(shown->decoded, expected.decoded);
    EXPECT_EQ(shown->backup, expected.backup);
    EXPECT_EQ(shown->problems, expected.problems);
    EXPECT_EQ(shown->decoded.text, "2");
}

TEST_P(StationWorkersTest, TheStorageCycleRunsOnAWorkerAndHonoursTheLock) {
    WritePage(folders.file("decoded/1234567~A.tif"));
    pv::StorageRunner runner(moduleFolders, state);
    bool offThisThread = false;
    {
        // Another process on this machine holds the cycle's lock: this cycle does nothing.
        const pv::SingleRunnerLock held(db->ConfigDir() + pv::SingleRunnerLock::kFileName);
        ASSERT_TRUE(held.held()) << S(held.error());
        const QStringList lines = Store(runner, &offThisThread);
        // The refusal is logged exactly once as an "SF-3 " line, no row is written, and the page
        // stays where it is.
        EXPECT_EQ(lines.filter("SF-3 ").size(), 1) << S(lines.join('\n'));
        EXPECT_EQ(Rows(), 0);
        EXPECT_TRUE(QFile::exists(folders.file("decoded/1234567~A.tif")));
    }
    // With the lock released, the same runner stores the page: one row, the page moved into
    // store/123/, and a copy in backup.
    const QStringList lines = Store(runner, &offThisThread);
    EXPECT_TRUE(offThisThread);
    EXPECT_EQ(Rows(), 1) << S(lines.join('\n'));
    EXPECT_FALSE(QFile::exists(folders.file("decoded/1234567~A.tif")));
    EXPECT_TRUE(QFile::exists(folders.file("store/123/1234567~A.tif")));
    EXPECT_TRUE(QFile::exists(folders.file("backup/1234567~A.tif")));

    // Closing: no further cycle starts, and a page that arrives stays where it is.
    WritePage(folders.file("decoded/2234567~A.tif"));
    // After StopAndWait, Start refuses, so a page that arrives later is left untouched.
    runner.StopAndWait();
    EXPECT_FALSE(runner.Start(Snapshot()));
    EXPECT_TRUE(QFile::exists(folders.file("decoded/2234567~A.tif")));
    EXPECT_EQ(Rows(), 1);
}

TEST_P(StationWorkersTest, DecodingRunsOnAWorkerWithTheDocumentDefinitionsOfItsOwnModule) {
    using Sym = pv::corpus::Symbology;
    // The definition with FileCode XY and CodeLabel DOC-X exists only in the database. The
    // expected name prefix "1234567-XY+2~" shows the worker's own module read it.
    Exec("insert into DocumentDetection (id, FileCode, CodeLabel, Description, DetectionMethod,"
         " ViewOrientation, PageLimit, referenceMap) values (5, 'XY', 'DOC-X', 'Request form', 1, 1, 4, 17)");
    pvtest::DecodeStation station;
    ASSERT_TRUE(station.usable()) << S(station.loadMessage());
    // Page one carries the request number and the document label, the latter at a given position;
    // page two carries no symbols and is expected to become a problem.
    ASSERT_TRUE(station.WriteBatch(
        {pvtest::PageWith({{Sym::Code128, "1234567"}, {Sym::Code128, "DOC-X-2", 100, 400}}),
         pvtest::PageWith({})}));
    const auto snapshot = std::make_shared<const pv::setupinformation>(station.setup());

    pv::DecodeRunner runner(moduleFolders);
    QThread* here = QThread::currentThread();
    bool offThisThread = true;
    QStringList log;
    QList<QPair<int, QString>> outcomes;
    QList<int> progress;
    QString summary;
    std::optional<bool> finished;
    QObject receiver;
    QObject::connect(
        &runner, &pv::DecodeRunner::Progress, &receiver,
        [&](int, int) {
            if (QThread::currentThread() == here) offThisThread = false;
        },
        Qt::DirectConnection);
    QObject::connect(&runner, &pv::DecodeRunner::Progress, &receiver,
                     [&](int done, int) { progress << done; });
    QObject::connect(&runner, &pv::DecodeRunner::LogLine, &receiver,
                     [&](const QString& line) { log << line; });
    QObject::connect(&runner, &pv::DecodeRunner::SummaryChanged, &receiver,
                     [&](const QString& text) { summary = text; });
    QObject::connect(
        &runner, &pv::DecodeRunner::PageDone, &receiver,
        [&](int page, const QString& outcome, const QString&) { outcomes << qMakePair(page, outcome); });
    QObject::connect(&runner, &pv::DecodeRunner::Finished, &receiver, [&](bool ok) { finished = ok; });

    ASSERT_TRUE(runner.Start(snapshot, station.batchFile()));
    // A second Start while the first batch is still running is refused.
    EXPECT_FALSE(runner.Start(snapshot, station.batchFile())) << "one batch at a time";
    ASSERT_TRUE(ProcessUntil([&] { return finished.has_value(); }));
    EXPECT_TRUE(*finished) << S(log.join('\n'));
    EXPECT_FALSE(runner.Running());
    EXPECT_TRUE(offThisThread);
    // Progress reports one count per page, in order.
    EXPECT_EQ(progress, (QList<int>{1, 2}));
    EXPECT_EQ(outcomes, (QList<QPair<int, QString>>{{1, "decoded"}, {2, "problem"}}));
    EXPECT_TRUE(summary.contains("Total Pages :2")) << S(summary);
    // The file code comes from the definitions in the database, read by the worker's module.
    const QStringList decoded = station.entries("Decoded");
    ASSERT_EQ(decoded.size(), 1) << S(decoded.join(' ') + '\n' + log.join('\n'));
    EXPECT_TRUE(decoded.front().startsWith("1234567-XY+2~")) << S(decoded.front());
    EXPECT_EQ(station.entries("Problems").filter(".tif").size(), 1);
    // Once decoding has finished, the batch no longer counts as unfinished.
    EXPECT_FALSE(pv::IsUnfinishedBatch(station.batchFile()));

    // Closing: no further decoding starts.
    runner.StopAndWait();
    EXPECT_FALSE(runner.Start(snapshot, station.batchFile()));
}

// Runs every test of this fixture on both SQLite and PostgreSQL.
PV_INSTANTIATE_ON_BOTH_DATABASES(StationWorkersTest);

} // namespace
