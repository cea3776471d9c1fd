// The station's work off the window thread, on a real database (SQLite and the PostgreSQL
// fixture): the status refresh's counts and the storage cycle each run on a worker thread
// with its own database module and report by signals; the storage cycle honours the
// single-runner lock and does nothing once the station closes.
#include "DatabaseTestBase.h"
#include "DecodedPageFile.h"
#include "ImagingLibrary.h"
#include "SingleRunnerLock.h"
#include "StationState.h"
#include "StatusRefreshRunner.h"
#include "StorageRunner.h"
#include "TempDir.h"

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
    ASSERT_TRUE(pvtest::WriteDecodedPage(path)) << path.toStdString();
}

// Lets queued signals reach this (the window's) thread until `done` holds or 60 s pass.
bool ProcessUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(60000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return done();
}

class StationWorkersTest : public pvtest::DatabaseTestBase {
protected:
    void SetUp() override {
        DatabaseTestBase::SetUp();
        if (HasFatalFailure()) return;
        for (const char* sub : {"scan", "problems", "decoded", "store", "backup", "media"})
            QDir().mkpath(folders.file(sub));
        setup.scanDirectory = folders.folder() + "scan/";
        setup.problemsDirectory = folders.folder() + "problems/";
        setup.decodedDirectory = folders.folder() + "decoded/";
        setup.remoteScannerDirectory = QString::fromLatin1(pv::kDriveDisabled);
        setup.viewImageStore = folders.folder() + "store/";
        setup.viewImagePattern = "***....";
        setup.backupDestination = folders.folder() + "backup/";
        setup.cdWriterDrive = folders.folder() + "media/";
        setup.scannerID = "T1";
        setup.viewableImageSize = 100;
        setup.backupImageSize = 100;
        setup.mode = pv::OperatingMode::Single;
        const QString config = db->ConfigDir();
        moduleFolders = pv::ModuleFolders{[config] { return config; }, db->ProgramDir()};
        state.SetupUsable = true;
        state.DebugMode = true;
        pv::ImagingLibrary::Instance().SetLibraryFolder(QStringLiteral(PV_SCANLIB_DIR));
    }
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
        QObject::connect(
            &runner, &pv::StorageRunner::LogLine, &receiver,
            [&](const QString& line) {
                lines << line;
                if (QThread::currentThread() == here) *offThisThread = false;
            },
            Qt::DirectConnection);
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
    Exec("insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, ViewTime, ScannerID, SentToSystem)"
         " values ('R1', 'A', 'tif', :QScan, :QView, 'T1', 1)",
         {{"QScan", Now()}, {"QView", Now()}});
    const pv::StatusCounters expected = pv::StatusRefresh(module.get(), {}).Refresh(setup);
    ASSERT_EQ(expected.backup.text, "1");

    pv::StatusRefreshRunner runner(moduleFolders);
    QThread* madeOn = nullptr;
    std::optional<pv::StatusCounters> shown;
    QObject receiver;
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
        EXPECT_EQ(lines.filter("SF-3 ").size(), 1) << S(lines.join('\n'));
        EXPECT_EQ(Rows(), 0);
        EXPECT_TRUE(QFile::exists(folders.file("decoded/1234567~A.tif")));
    }
    const QStringList lines = Store(runner, &offThisThread);
    EXPECT_TRUE(offThisThread);
    EXPECT_EQ(Rows(), 1) << S(lines.join('\n'));
    EXPECT_FALSE(QFile::exists(folders.file("decoded/1234567~A.tif")));
    EXPECT_TRUE(QFile::exists(folders.file("store/123/1234567~A.tif")));
    EXPECT_TRUE(QFile::exists(folders.file("backup/1234567~A.tif")));

    // Closing: no further cycle starts, and a page that arrives stays where it is.
    WritePage(folders.file("decoded/2234567~A.tif"));
    runner.StopAndWait();
    EXPECT_FALSE(runner.Start(Snapshot()));
    EXPECT_TRUE(QFile::exists(folders.file("decoded/2234567~A.tif")));
    EXPECT_EQ(Rows(), 1);
}

PV_INSTANTIATE_ON_BOTH_DATABASES(StationWorkersTest);

} // namespace
