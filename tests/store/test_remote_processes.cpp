// Scan servers as separate processes (tools/pvstorecycle --receive), each with its own
// configuration directory, folders and Scanner ID, receiving from one shared database at
// once: every queued image is received exactly once, by one server, also when one of them
// is killed part way; and a server killed inside a receipt finds the image still queued.

#include "../support/DecodedPageFile.h"
#include "DatabaseTestBase.h"
#include "SetupFile.h"
#include "SetupTemplate.h"
#include "StorageCycle.h"
#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <csignal>

using namespace pvtest;

namespace {

struct Server {
    QString id;
    QString config, backup, store;
    QProcess process;
    QString output;
};

class RemoteProcessTest : public DatabaseTestBase {
protected:
    // A scan server's configuration directory beside the database's, with its setup and a
    // copy of the data link.
    void Prepare(Server& server, const QString& id) {
        server.id = id;
        server.config = root.folder() + id + QLatin1Char('/');
        server.backup = server.config + QStringLiteral("BKPImages/");
        server.store = server.config + QStringLiteral("Store/");
        for (const QString& folder :
             {server.config + QStringLiteral("Decoded/"), server.backup, server.store})
            ASSERT_TRUE(QDir().mkpath(folder));
        QStringList lines = pv::DefaultSetupLines(server.config);
        for (QString& line : lines) {
            const auto number = pv::SetupLineNumber(line);
            if (number == 5) line = pv::ReplaceSetupLineValue(line, server.store + QStringLiteral("***...."));
            if (number == 7) line = pv::ReplaceSetupLineValue(line, QString());
            if (number == 16) line = pv::ReplaceSetupLineValue(line, QStringLiteral("SCANSERVER"));
            if (number == 18) line = pv::ReplaceSetupLineValue(line, id);
            if (number == 19) line = pv::ReplaceSetupLineValue(line, QStringLiteral("100:100:0"));
        }
        const auto written =
            pv::WriteSetupLines(server.config + QString::fromLatin1(pv::kSetupFileName), lines);
        ASSERT_TRUE(written.error.isEmpty()) << S(written.error);
        const QString link = QString::fromLatin1(pv::kDataLinkFileName);
        ASSERT_TRUE(QFile::copy(db->ConfigDir() + link, server.config + link));
    }

    void Start(Server& server, const QStringList& extra = {}) {
        server.process.setProcessChannelMode(QProcess::MergedChannels);
        server.process.start(QStringLiteral(PV_STORECYCLE),
                             QStringList{QStringLiteral("--config"), server.config,
                                         QStringLiteral("--scanlib"), QStringLiteral(PV_SCANLIB_DIR),
                                         QStringLiteral("--receive")} +
                                 extra);
        ASSERT_TRUE(server.process.waitForStarted());
    }
    void Finish(Server& server) {
        server.process.waitForFinished(240000);
        server.output = QString::fromLocal8Bit(server.process.readAll());
    }

    // `count` images of the remote scanner R1, queued with the same page.
    void QueueImages(int count) {
        const QString page = root.file(QStringLiteral("page.tif"));
        ASSERT_TRUE(WriteDecodedPage(page, {.width = 256, .height = 1100}));
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        image = file.readAll();
        for (int i = 0; i < count; ++i) {
            pv::TModuleQuery& q = module->AdminQuery;
            q.SetSQL(
                QStringLiteral("insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, RemoteViewTime,"
                               " ScannerID, SentToSystem) values (:QReqID, 'AR1', 'tif', :QTime, :QTime,"
                               " 'R1', 1)") +
                module->Dialect()->Returning(QStringLiteral("SeqNumber")));
            q.ClearParams();
            q.SetParam(QStringLiteral("QReqID"), QString::number(4000000 + i));
            q.SetParam(QStringLiteral("QTime"), Now());
            const qlonglong seq = q.ExecReturningKey();
            Exec(QStringLiteral("insert into RemoteImage (SeqNumber, Image) values (:QSeq, :QImage)"),
                 {{"QSeq", seq}, {"QImage", image}});
        }
    }

    // Whether `server` holds image i: its backup copy (the queued bytes) and its view copy.
    bool Holds(const Server& server, int i) const {
        const QString name = QStringLiteral("%1~AR1.tif").arg(4000000 + i);
        QFile backup(server.backup + name);
        if (!backup.open(QIODevice::ReadOnly)) return false;
        EXPECT_TRUE(backup.readAll() == image) << S(server.backup + name);
        EXPECT_TRUE(QFileInfo::exists(server.store + name.left(3) + QLatin1Char('/') + name)) << S(name);
        return true;
    }

    TempDir root;
    QByteArray image;
};

// Two servers receive 300 images at once; one is killed (SIGKILL) after its 10th receipt:
// the other completes the rest, each image is in exactly one server's folders, and every
// row is received once.
TEST_P(RemoteProcessTest, TwoServersShareTheQueueAndOneKilledLosesNothing) {
    constexpr int kImages = 300;
    // The runner receives as many images per transaction as the cycle's batch holds.
    const int kReceiveBatch = pv::StorageCycleContext().batchSize;
    QueueImages(kImages);
    Server s1, s2;
    Prepare(s1, QStringLiteral("S1"));
    Prepare(s2, QStringLiteral("S2"));
    Start(s2, {QStringLiteral("--kill-at"), QStringLiteral("remote-committed"),
               QStringLiteral("--kill-count"), QStringLiteral("10")});
    // S1 starts once S2 is writing its first batch. A SQLite writer that starts a new batch
    // at once can win the lock every time, so without this S2 could be shut out of the queue
    // (SQLite's lock is not fair), which loses nothing but leaves the kill untested.
    QElapsedTimer waited;
    waited.start();
    while (QDir(s2.backup).entryList(QDir::Files | QDir::Hidden).isEmpty() &&
           s2.process.state() == QProcess::Running && waited.elapsed() < 120000)
        QThread::msleep(5);
    Start(s1);
    Finish(s2);
    Finish(s1);
    EXPECT_EQ(s2.process.exitStatus(), QProcess::CrashExit) << S(s2.output);
    EXPECT_EQ(s1.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(s1.process.exitCode(), 0) << S(s1.output);

    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from RemoteImage")).toLongLong(), 0) << S(s1.output);
    EXPECT_EQ(
        Scalar(QStringLiteral("select count(*) from ImageData where ViewTime is not null")).toLongLong(),
        kImages);
    int inS1 = 0, inS2 = 0;
    for (int i = 0; i < kImages; ++i) {
        const bool one = Holds(s1, i);
        const bool two = Holds(s2, i);
        EXPECT_NE(one, two) << "image " << i << (one ? " is in both servers" : " is in neither server");
        inS1 += one;
        inS2 += two;
    }
    // Killed right after the commit holding its 10th receipt: that batch's other receipts
    // committed with it, and no later batch began.
    EXPECT_GE(inS2, 10) << S(s2.output);
    EXPECT_LT(inS2, 10 + kReceiveBatch) << S(s2.output);
    EXPECT_EQ(inS1, kImages - inS2);
    for (const Server* server : {&s1, &s2})
        EXPECT_TRUE(
            QDir(server->backup).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// A server killed inside the receipt of an image, at each point between its claim and its
// commit, leaves it queued; run again, it receives every image once.
TEST_P(RemoteProcessTest, KilledInsideAReceiptTheImageStaysQueued) {
    QueueImages(3);
    Server s1;
    Prepare(s1, QStringLiteral("S1"));
    for (const char* step : {"remote-backup-published", "remote-view-published", "remote-rows-written"}) {
        SCOPED_TRACE(step);
        Start(s1, {QStringLiteral("--kill-at"), QString::fromLatin1(step)});
        Finish(s1);
        EXPECT_EQ(s1.process.exitStatus(), QProcess::CrashExit) << S(s1.output);
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from RemoteImage")).toLongLong(), 3);
        EXPECT_EQ(
            Scalar(QStringLiteral("select count(*) from ImageData where ViewTime is null")).toLongLong(), 3);
    }
    Start(s1);
    Finish(s1);
    EXPECT_EQ(s1.process.exitCode(), 0) << S(s1.output);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from RemoteImage")).toLongLong(), 0) << S(s1.output);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Holds(s1, i)) << i;
    EXPECT_EQ(QDir(s1.backup).entryList(QDir::Files | QDir::Hidden).size(), 3u);
}

PV_INSTANTIATE_ON_BOTH_DATABASES(RemoteProcessTest);

} // namespace
