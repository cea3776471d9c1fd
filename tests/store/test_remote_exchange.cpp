// Remote image exchange and the task queue between stations that share one database: a
// remote scanner and scan servers, each with its own folders, Scanner ID and module, on
// real TIFF pages and the real imaging library, with every case on SQLite and PostgreSQL.

#include "DatabaseTestBase.h"
#include "StorageCycle.h"
#include "TempDir.h"
#include "TestTiff.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <utime.h>

using namespace pvtest;

namespace {

constexpr int kDpi = 100;
constexpr int kHeightOfA = 1100;

// One station: its folders, setup, database module and log.
struct Station {
    TempDir decoded, store, backup, media, mounts, config;
    pv::setupinformation setup;
    std::unique_ptr<pv::TImageDataModule> module;
    QStringList log;
    QString LogText() const { return log.join(QLatin1Char('\n')); }
};

class RemoteExchangeTest : public DatabaseTestBase {
protected:
    void SetUp() override {
        DatabaseTestBase::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(imaging.LoadImagingLibrary(QStringLiteral(PV_SCANLIB_DIR)));
        // A Scanner ID with a quote: it reaches the database only as a bound parameter.
        Init(r1, QStringLiteral("R'1"), pv::OperatingMode::Remote);
        Init(s1, QStringLiteral("S1"), pv::OperatingMode::ScanServer);
    }
    void TearDown() override {
        r1.module.reset();
        s1.module.reset();
        DatabaseTestBase::TearDown();
    }

    void Init(Station& station, const QString& scannerId, pv::OperatingMode mode) {
        pv::setupinformation& setup = station.setup;
        setup.decodedDirectory = station.decoded.folder();
        setup.remoteScannerDirectory = QString::fromLatin1(pv::kDriveDisabled);
        setup.viewImageStore = station.store.folder();
        setup.viewImagePattern = QStringLiteral("***....");
        setup.viewImageDestination = station.store.folder() + setup.viewImagePattern;
        setup.backupDestination = station.backup.folder();
        QDir().mkpath(station.media.file(QStringLiteral("Disc1")));
        setup.cdWriterDrive = station.media.folder() + QStringLiteral("Disc1/");
        setup.scannerID = scannerId;
        setup.viewableImageSize = 100;
        setup.backupImageSize = 100;
        setup.mode = mode;
        setup.documentTypes.push_back(
            pv::docdefinition{QStringLiteral("Request"), QStringLiteral("~A"), 2754, 100, {}});
        station.mounts.write(QStringLiteral("fstab"), "");
        station.mounts.write(QStringLiteral("mounts"), "/dev/root / ext4 rw 0 0\n");
        station.module = db->NewModule();
        ASSERT_TRUE(station.module->EnsureConnected()) << S(station.module->LastDatabaseError());
    }

    std::unique_ptr<pv::StorageCycle> Cycle(Station& station, int batchSize = 20) {
        pv::StorageCycleContext context;
        context.batchSize = batchSize;
        context.setup = std::make_shared<const pv::setupinformation>(station.setup);
        context.debug = true;
        context.stopRequest = &stop;
        context.configDirectory = station.config.path();
        context.settleSeconds = 0;
        context.mediaPaths.fstab = station.mounts.file(QStringLiteral("fstab"));
        context.mediaPaths.mounts = station.mounts.file(QStringLiteral("mounts"));
        context.mediaPaths.sysfs = station.mounts.file(QStringLiteral("sys"));
        context.clock = [this] { return clock; };
        auto cycle = std::make_unique<pv::StorageCycle>(*station.module, imaging, context);
        cycle->onLogEvent = [&station](const QString& line) { station.log << line; };
        return cycle;
    }

    // A decoded page on `station`, old enough to be taken.
    void Page(Station& station, const QString& name) {
        const QString path = station.decoded.file(name);
        WriteTiff(path, 200, kHeightOfA, kDpi);
        const time_t t = time(nullptr) - 60;
        utimbuf times{t, t};
        utime(QFile::encodeName(path).constData(), &times);
    }

    // An image R1 stored and sent: its row (waiting for the scan server) and its bytes queued.
    qlonglong Queue(const QString& reqId, const QString& docDefn, const QByteArray& bytes,
                    const QString& fileFormat = QStringLiteral("tif")) {
        pv::TModuleQuery& q = module->AdminQuery;
        q.SetSQL(QStringLiteral("insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, RemoteViewTime,"
                                " ScannerID, SentToSystem) values (:QReqID, :QDocDefn, :QFileFormat, :QTime,"
                                " :QTime, 'R''1', 1)") +
                 module->Dialect()->Returning(QStringLiteral("SeqNumber")));
        q.ClearParams();
        q.SetParam(QStringLiteral("QReqID"), reqId);
        q.SetParam(QStringLiteral("QDocDefn"), docDefn);
        q.SetParam(QStringLiteral("QFileFormat"), fileFormat);
        q.SetParam(QStringLiteral("QTime"), Now());
        const qlonglong seq = q.ExecReturningKey();
        Exec(QStringLiteral("insert into RemoteImage (SeqNumber, Image) values (:QSeq, :QImage)"),
             {{"QSeq", seq}, {"QImage", bytes}});
        return seq;
    }

    QByteArray TiffBytes(int width = 200) {
        const QString path = scratch.file(QStringLiteral("page.tif"));
        WriteTiff(path, width, kHeightOfA, kDpi);
        return scratch.read(QStringLiteral("page.tif"));
    }

    // The database refuses the receipt of row `seq`: on SQLite its delete from RemoteImage
    // fails, on PostgreSQL the commit itself (a deferred constraint trigger).
    void RefuseReceipt(qlonglong seq) {
        QSqlQuery q(module->Connection());
        if (GetParam() == Backend::SQLite) {
            ASSERT_TRUE(
                q.exec(QStringLiteral("create trigger RefuseReceipt before delete on RemoteImage when"
                                      " old.SeqNumber = %1 begin select raise(abort, 'receipt refused');"
                                      " end")
                           .arg(seq)))
                << S(q.lastError().text());
            return;
        }
        ASSERT_TRUE(q.exec(QStringLiteral("create or replace function pv_refuse_receipt() returns trigger"
                                          " language plpgsql as $$ begin if old.SeqNumber = %1 then raise"
                                          " exception 'receipt refused'; end if; return old; end $$")
                               .arg(seq)))
            << S(q.lastError().text());
        ASSERT_TRUE(
            q.exec(QStringLiteral("create constraint trigger RefuseReceipt after delete on RemoteImage"
                                  " deferrable initially deferred for each row execute function"
                                  " pv_refuse_receipt()")))
            << S(q.lastError().text());
    }
    void AllowReceipts() {
        QSqlQuery q(module->Connection());
        EXPECT_TRUE(q.exec(GetParam() == Backend::SQLite
                               ? QStringLiteral("drop trigger RefuseReceipt")
                               : QStringLiteral("drop trigger RefuseReceipt on RemoteImage")))
            << S(q.lastError().text());
    }

    qlonglong Count(const QString& sql, const Params& params = {}) {
        return Scalar(sql, params).toLongLong();
    }

    // Every file below `folder` (relative paths), hidden ones included.
    static QStringList Files(const QString& folder) {
        QStringList files;
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(folder).relativeFilePath(it.next());
        files.sort();
        return files;
    }

    Station r1, s1;
    TempDir scratch;
    pv::ImagingLibrary imaging;
    std::atomic<bool> stop{false};
    QDateTime clock = QDateTime::currentDateTime();
};

// 120 images stored on the remote scanner go 50 per cycle; the scan server takes at most 51
// per cycle; in the end every copy on the server is R1's byte for byte, the rows are
// received, RemoteImage is empty and the server archives them.
TEST_P(RemoteExchangeTest, HundredTwentyImagesTravelFiftyAndFiftyOneAtATime) {
    for (int i = 0; i < 120; ++i)
        Page(r1, QStringLiteral("%1~AR1.tif").arg(5000000 + i));
    const auto waiting = [&] { return Count(QStringLiteral("select count(*) from RemoteImage")); };

    Cycle(r1)->DoStorage();
    ASSERT_EQ(Count(QStringLiteral("select count(*) from ImageData where ViewTime is null and RemoteViewTime"
                                   " is not null and ScannerID = :QS"),
                    {{"QS", r1.setup.scannerID}}),
              120)
        << S(r1.LogText());
    EXPECT_EQ(waiting(), 50) << S(r1.LogText());
    Cycle(r1)->DoStorage();
    EXPECT_EQ(waiting(), 100);

    Cycle(s1)->DoStorage();
    EXPECT_EQ(waiting(), 49) << S(s1.LogText());
    EXPECT_EQ(Count(QStringLiteral("select count(*) from ImageData where ViewTime is not null")), 51);

    Cycle(r1)->DoStorage(); // the 20 not yet sent; none waiting is sent again
    EXPECT_EQ(waiting(), 69);
    Cycle(s1)->DoStorage();
    EXPECT_EQ(waiting(), 18);
    Cycle(s1)->DoStorage();
    EXPECT_EQ(waiting(), 0);

    for (int i = 0; i < 120; ++i) {
        const QString name = QStringLiteral("%1~AR1.tif").arg(5000000 + i);
        SCOPED_TRACE(S(name));
        ASSERT_TRUE(QFileInfo::exists(r1.backup.file(name)));
        EXPECT_TRUE(s1.backup.read(name) == r1.backup.read(name));
        EXPECT_TRUE(QFileInfo::exists(s1.store.file(QStringLiteral("500/") + name)));
    }
    EXPECT_EQ(Count(QStringLiteral("select count(*) from ImageData where ViewTime is null")), 0);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from ImageData where ZipName is not null")), 120)
        << S(s1.LogText());
    EXPECT_FALSE(s1.LogText().contains(QLatin1String("S33."))) << S(s1.LogText());

    // A second insert of a queued image fails on the key and changes nothing.
    const qlonglong seq = Count(QStringLiteral("select min(SeqNumber) from ImageData"));
    Exec(QStringLiteral("insert into RemoteImage (SeqNumber, Image) values (:QSeq, :QImage)"),
         {{"QSeq", seq}, {"QImage", QByteArray("first")}});
    pv::TModuleQuery& command = r1.module->SaveRemoteImageCommand;
    command.ClearParams();
    command.SetParam(QStringLiteral("QSeqNumber"), seq);
    command.SetParam(QStringLiteral("QImage"), QByteArray("second"));
    EXPECT_THROW(command.ExecSQL(), pv::TDatabaseError);
    EXPECT_EQ(Scalar(QStringLiteral("select Image from RemoteImage where SeqNumber = :QSeq"), {{"QSeq", seq}})
                  .toByteArray(),
              QByteArray("first"));
}

// Sending: an image whose backup copy is gone (S36) is not counted and the others go; an
// unsafe name is reported and not sent; an image another sender queued meanwhile fails on the
// key of RemoteImage (S21) and its queued bytes stay as they are.
TEST_P(RemoteExchangeTest, SendingPassesOverMissingUnsafeAndAlreadyQueuedImages) {
    for (int i = 1; i <= 3; ++i)
        Page(r1, QStringLiteral("600000%1~AR1.tif").arg(i));
    Cycle(r1)->SaveAnyFiles();
    ASSERT_TRUE(QFile::remove(r1.backup.file(QStringLiteral("6000001~AR1.tif"))));
    Exec(QStringLiteral(
             "insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, RemoteViewTime, ScannerID,"
             " SentToSystem) values ('..', 'AR1', 'tif', :QT, :QT, 'R''1', 1)"),
         {{"QT", Now()}});
    const qlonglong third = Count(QStringLiteral("select SeqNumber from ImageData where ReqID = '6000003'"));
    auto cycle = Cycle(r1);
    bool raced = false;
    // Before the images are sent (they go together, in one transaction).
    cycle->OnStep = [&](const QString& step) {
        if (step != QLatin1String("remote-sending") || raced) return;
        raced = true;
        Exec(QStringLiteral("insert into RemoteImage (SeqNumber, Image) values (:QSeq, 'raced')"),
             {{"QSeq", third}});
    };
    cycle->SendRemoteImages();
    EXPECT_TRUE(r1.LogText().contains(QStringLiteral("S36. SendRemoteImages. Could not locate image \"") +
                                      r1.backup.file(QStringLiteral("6000001~AR1.tif")) +
                                      QStringLiteral("\" to send to server.")))
        << S(r1.LogText());
    EXPECT_TRUE(r1.LogText().contains(QLatin1String("S72."))) << S(r1.LogText());
    EXPECT_TRUE(r1.LogText().contains(QLatin1String("S21.Could not transmit 6000003~AR1.tif to scan server "
                                                    " because ")))
        << S(r1.LogText());
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RemoteImage")), 2);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RemoteImage join ImageData on"
                                   " RemoteImage.SeqNumber = ImageData.SeqNumber where ReqID = '6000002'")),
              1);
    EXPECT_EQ(
        Scalar(QStringLiteral("select Image from RemoteImage where SeqNumber = :QSeq"), {{"QSeq", third}})
            .toByteArray(),
        QByteArray("raced"));
}

// Images are sent a batch per transaction; when the database refuses one image of a batch
// (another sender queued it meanwhile), the batch is sent again one image per transaction:
// only that image fails (S21, once), its queued bytes stay, and every other image is queued.
TEST_P(RemoteExchangeTest, ABatchWithAnAlreadyQueuedImageIsSentImageByImage) {
    const auto name = [](int i) { return QStringLiteral("610000%1~AR1.tif").arg(i); };
    for (int i = 1; i <= 7; ++i)
        Page(r1, name(i));
    Cycle(r1)->SaveAnyFiles();
    ASSERT_EQ(r1.backup.entries().size(), 7) << S(r1.LogText());
    const qlonglong fifth = Count(QStringLiteral("select SeqNumber from ImageData where ReqID = '6100005'"));
    auto cycle = Cycle(r1, 3);
    QString steps;
    cycle->OnStep = [&](const QString& step) {
        if (step == QLatin1String("remote-sending")) {
            // The second batch ([4, 5, 6]) is about to go: another sender queues image 5.
            if (steps.count(QLatin1Char('S')) == 1)
                Exec(QStringLiteral("insert into RemoteImage (SeqNumber, Image) values (:QSeq, 'raced')"),
                     {{"QSeq", fifth}});
            steps += QLatin1Char('S');
        } else if (step == QLatin1String("remote-sent")) {
            steps += QLatin1Char('t');
        }
    };
    cycle->SendRemoteImages();

    // [1, 2, 3] in one transaction; [4, 5, 6] refused together, then one at a time; [7].
    EXPECT_EQ(steps, QStringLiteral("StttSStSStSt")) << S(r1.LogText());
    EXPECT_EQ(r1.LogText().count(QLatin1String("S21.Could not transmit ")), 1) << S(r1.LogText());
    EXPECT_TRUE(r1.LogText().contains(QStringLiteral("S21.Could not transmit ") + name(5)))
        << S(r1.LogText());
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RemoteImage")), 7);
    for (int i = 1; i <= 7; ++i) {
        SCOPED_TRACE(i);
        const QVariant queued = Scalar(QStringLiteral("select Image from RemoteImage join ImageData on"
                                                      " RemoteImage.SeqNumber = ImageData.SeqNumber where"
                                                      " ReqID = :QReqID"),
                                       {{"QReqID", QStringLiteral("610000%1").arg(i)}});
        EXPECT_TRUE(queued.toByteArray() == (i == 5 ? QByteArray("raced") : r1.backup.read(name(i))));
    }
}

// Receiving failures, as a table: the row that fails stays queued with nothing of it written,
// and the rows after it are received in the same cycle.
TEST_P(RemoteExchangeTest, AFailingRowStaysQueuedAndTheOthersAreReceived) {
    struct Case {
        const char* name;
        const char* reqId;
        const char* docDefn;
        bool garbage;      // bytes the imaging library cannot read
        bool refuseCommit; // the database refuses the receipt
        const char* message;
        bool otherPage = false; // another page's bytes
    };
    const Case cases[] = {
        {"unreadable image", "7000002", "AR1", true, false, "Image Info read error "},
        {"unsafe ReqID", "..", "AR1", false, false, "S72.Remote image"},
        {"unsafe DocDefn", "7000002", "A/../../x", false, false, "S72.Remote image"},
        {"failing commit", "7000002", "AR1", false, true,
         "S33.Failed to update database for Remote File transaction"},
        // In the same batch as the first image of that name: the first one's copies stay.
        {"another image of the first one's name", "7000001", "AR1", false, false,
         "S29.Unable to retrieve Stored Remote image", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Exec(QStringLiteral("delete from RemoteImage"));
        Exec(QStringLiteral("delete from ImageData"));
        for (const TempDir* dir : {&s1.backup, &s1.store}) {
            QDir(dir->path()).removeRecursively();
            QDir().mkpath(dir->path());
        }
        s1.log.clear();
        const QByteArray good = TiffBytes();
        Queue(QStringLiteral("7000001"), QStringLiteral("AR1"), good);
        const qlonglong bad = Queue(QString::fromLatin1(c.reqId), QString::fromLatin1(c.docDefn),
                                    c.garbage     ? QByteArray("not an image at all")
                                    : c.otherPage ? TiffBytes(400)
                                                  : good);
        Queue(QStringLiteral("7000003"), QStringLiteral("AR1"), good);
        if (c.refuseCommit) RefuseReceipt(bad);

        Cycle(s1)->ReceiveRemoteImages();
        if (c.refuseCommit) AllowReceipts();

        EXPECT_TRUE(s1.LogText().contains(QLatin1String(c.message))) << S(s1.LogText());
        EXPECT_EQ(Count(QStringLiteral("select count(*) from RemoteImage")), 1);
        EXPECT_EQ(Count(QStringLiteral("select count(*) from RemoteImage where SeqNumber = :QSeq"),
                        {{"QSeq", bad}}),
                  1);
        EXPECT_EQ(Count(QStringLiteral("select count(*) from ImageData where ViewTime is null")), 1);
        const QStringList expected = {QStringLiteral("7000001~AR1.tif"), QStringLiteral("7000003~AR1.tif")};
        EXPECT_EQ(Files(s1.backup.path()), expected);
        EXPECT_EQ(Files(s1.store.path()), QStringList({QStringLiteral("700/7000001~AR1.tif"),
                                                       QStringLiteral("700/7000003~AR1.tif")}));
        for (const QString& name : expected) {
            EXPECT_TRUE(s1.backup.read(name) == good) << S(name);
            EXPECT_TRUE(s1.store.read(QStringLiteral("700/") + name) == good) << S(name);
        }
        // Nothing beside the configured folders either.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(s1.backup.path()).path() + QStringLiteral("/x.tif")));
    }
}

// Receipts share a transaction per batch; when the database refuses one row of a batch, the
// batch is received again one row per transaction: only that row stays queued, it is reported
// once, and nothing of it is left in the folders.
TEST_P(RemoteExchangeTest, ABatchWithARefusedRowIsReceivedRowByRow) {
    const QByteArray good = TiffBytes();
    std::vector<qlonglong> queued;
    for (int i = 1; i <= 7; ++i)
        queued.push_back(Queue(QStringLiteral("710000%1").arg(i), QStringLiteral("AR1"), good));
    const qlonglong bad = queued[4]; // in the second batch of three
    RefuseReceipt(bad);
    auto cycle = Cycle(s1, 3);
    QStringList steps;
    cycle->OnStep = [&steps](const QString& step) {
        if (step == QLatin1String("remote-rows-written") || step == QLatin1String("remote-committed"))
            steps << step.mid(7, 1); // "r" or "c"
    };
    cycle->ReceiveRemoteImages();
    AllowReceipts();

    // The first batch: three rows written, then one commit for all three. The second batch
    // fails; its rows are then committed one at a time, the last batch holds one row.
    EXPECT_EQ(steps.join(QString()).left(6), QStringLiteral("rrrccc")) << S(steps.join(QLatin1Char(' ')));
    EXPECT_EQ(steps.count(QStringLiteral("c")), 6) << S(s1.LogText());
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RemoteImage")), 1);
    EXPECT_EQ(
        Count(QStringLiteral("select count(*) from RemoteImage where SeqNumber = :QSeq"), {{"QSeq", bad}}),
        1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from ImageData where ViewTime is null")), 1);
    EXPECT_EQ(s1.LogText().count(QLatin1String("S33.Failed to update database for Remote File transaction")),
              1)
        << S(s1.LogText());
    QStringList backups, views;
    for (int i = 1; i <= 7; ++i)
        if (i != 5) {
            backups << QStringLiteral("710000%1~AR1.tif").arg(i);
            views << QStringLiteral("710/710000%1~AR1.tif").arg(i);
        }
    EXPECT_EQ(Files(s1.backup.path()), backups);
    EXPECT_EQ(Files(s1.store.path()), views);
    for (int i = 1; i <= 7; ++i)
        if (i != 5) {
            QFile copy(s1.backup.file(QStringLiteral("710000%1~AR1.tif").arg(i)));
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_TRUE(copy.readAll() == good) << i;
        }
}

// A batch's receipt names all its rows at once; when fewer of them are waiting than the batch
// holds (here a row already received although its queued image is still there), the whole
// batch is rolled back and none of its copies stays. Its rows are then received one at a
// time: the row that is not waiting stays queued, untouched, with nothing of it written.
TEST_P(RemoteExchangeTest, ABatchWithARowNotWaitingLeavesNothingAndIsReceivedRowByRow) {
    const QByteArray good = TiffBytes();
    std::vector<qlonglong> queued;
    for (int i = 1; i <= 3; ++i)
        queued.push_back(Queue(QStringLiteral("720000%1").arg(i), QStringLiteral("AR1"), good));
    const qlonglong received = queued[1];
    Exec(QStringLiteral("update ImageData set ViewTime = :QTime where SeqNumber = :QSeq"),
         {{"QTime", Now().addSecs(-3600)}, {"QSeq", received}});
    auto cycle = Cycle(s1, 3);
    QStringList steps;
    int published = 0;
    QStringList backupsAfterBatch, viewsAfterBatch;
    cycle->OnStep = [&](const QString& step) {
        // The batch publishes its three copies and fails; the fourth copy published is the
        // first row's own receipt: only that one may be in the folders then.
        if (step == QLatin1String("remote-backup-published") && ++published == 4) {
            backupsAfterBatch = Files(s1.backup.path());
            viewsAfterBatch = Files(s1.store.path());
        }
        if (step == QLatin1String("remote-rows-written") || step == QLatin1String("remote-committed"))
            steps << step.mid(7, 1); // "r" or "c"
    };
    cycle->ReceiveRemoteImages();

    EXPECT_EQ(backupsAfterBatch, QStringList{QStringLiteral("7200001~AR1.tif")});
    EXPECT_EQ(viewsAfterBatch, QStringList{QStringLiteral("720/7200001~AR1.tif")});
    // Nothing of the batch was recorded; the first and third rows, each on its own, were.
    EXPECT_EQ(steps.join(QString()), QStringLiteral("rcrc")) << S(s1.LogText());
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RemoteImage")), 1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from RemoteImage where SeqNumber = :QSeq"),
                    {{"QSeq", received}}),
              1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from ImageData where ViewTime is null")), 0);
    EXPECT_EQ(s1.LogText().count(QLatin1String("S33.Failed to update database for Remote File transaction")),
              1)
        << S(s1.LogText());
    EXPECT_EQ(Files(s1.backup.path()),
              QStringList({QStringLiteral("7200001~AR1.tif"), QStringLiteral("7200003~AR1.tif")}));
    EXPECT_EQ(Files(s1.store.path()),
              QStringList({QStringLiteral("720/7200001~AR1.tif"), QStringLiteral("720/7200003~AR1.tif")}));
}

// What an interrupted receipt left in the folders of a batch: its temporary copies are removed,
// a backup copy of the same bytes already published (in any letter case) is taken as it is and
// its view copy is written again; every image is received and nothing else stays.
TEST_P(RemoteExchangeTest, ABatchTakesUpWhatAnInterruptedReceiptLeft) {
    const QByteArray good = TiffBytes();
    for (int i = 1; i <= 3; ++i)
        Queue(QStringLiteral("730000%1").arg(i), QStringLiteral("AR1"), good);
    QDir().mkpath(s1.store.file(QStringLiteral("730")));
    const QString temporary = pv::StorageCycle::TemporaryName(QStringLiteral("7300001~AR1.tif"));
    s1.backup.write(temporary, "half a copy");
    s1.store.write(QStringLiteral("730/") + temporary, "half a copy");
    s1.backup.write(QStringLiteral("7300002~ar1.TIF"), good);
    s1.store.write(QStringLiteral("730/7300002~AR1.tif"), "an older view copy");

    Cycle(s1)->ReceiveRemoteImages();

    EXPECT_EQ(Count(QStringLiteral("select count(*) from RemoteImage")), 0) << S(s1.LogText());
    EXPECT_EQ(Files(s1.backup.path()),
              QStringList({QStringLiteral("7300001~AR1.tif"), QStringLiteral("7300002~ar1.TIF"),
                           QStringLiteral("7300003~AR1.tif")}));
    EXPECT_EQ(Files(s1.store.path()),
              QStringList({QStringLiteral("730/7300001~AR1.tif"), QStringLiteral("730/7300002~AR1.tif"),
                           QStringLiteral("730/7300003~AR1.tif")}));
    for (const QString& name : Files(s1.backup.path()))
        EXPECT_TRUE(s1.backup.read(name) == good) << S(name);
    for (const QString& name : Files(s1.store.path()))
        EXPECT_TRUE(s1.store.read(name) == good) << S(name);
}

// Task 1: "Deleted" on the scan server queues a task for R1, whose next cycle deletes its own
// copies and labels the row again without a new task; "Missing" queues nothing.
TEST_P(RemoteExchangeTest, DeletedOnTheServerDeletesOnTheRemoteScannerMissingDoesNot) {
    for (int i = 1; i <= 2; ++i)
        Page(r1, QStringLiteral("800000%1~AR1.tif").arg(i));
    Cycle(r1)->DoStorage();
    Cycle(s1)->DoStorage();
    ASSERT_EQ(Count(QStringLiteral("select count(*) from ImageData where ViewTime is not null")), 2)
        << S(s1.LogText());
    const QString deleted = QStringLiteral("8000001~AR1.tif");
    const QString missing = QStringLiteral("8000002~AR1.tif");

    EXPECT_TRUE(Cycle(s1)->DeleteImage(deleted)) << S(s1.LogText());
    Cycle(s1)->MarkImage(missing, QStringLiteral("Missing"));
    EXPECT_FALSE(QFileInfo::exists(s1.backup.file(deleted)));
    EXPECT_EQ(Count(QStringLiteral("select count(*) from TaskQueue where Task = 1 and ScannerID = :QR and"
                                   " TaskFrom = 'S1'"),
                    {{"QR", r1.setup.scannerID}}),
              1);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from TaskQueue")), 1);

    Cycle(r1)->DoStorage();
    EXPECT_EQ(Count(QStringLiteral("select count(*) from TaskQueue")), 0) << S(r1.LogText());
    EXPECT_FALSE(QFileInfo::exists(r1.backup.file(deleted)));
    EXPECT_FALSE(QFileInfo::exists(r1.store.file(QStringLiteral("800/") + deleted)));
    EXPECT_TRUE(QFileInfo::exists(r1.backup.file(missing)));
    EXPECT_TRUE(QFileInfo::exists(r1.store.file(QStringLiteral("800/") + missing)));
    // Labelled twice (server, then R1), one task only.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from ImageEvents join ImageData on"
                                   " ImageEvents.SeqNumber = ImageData.SeqNumber where EventType = 3 and"
                                   " ReqID = '8000001'")),
              2);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from ImageData where ReqID = '8000001' and CDLabel ="
                                   " 'Deleted' and ZipName = 'Deleted'")),
              1);
}

// Other tasks: code 7 goes without action, code 2 writes an alias file, and a failing task
// keeps its reason, waits for its back-off and holds back none of the tasks after it.
TEST_P(RemoteExchangeTest, TasksRunInOrderAndAFailingOneWaitsForItsBackOff) {
    Page(r1, QStringLiteral("9000001~AR1.tif"));
    Cycle(r1)->SaveAnyFiles();
    const qlonglong seq = Count(QStringLiteral("select SeqNumber from ImageData"));
    const auto task = [&](int code, const QString& details) {
        Exec(QStringLiteral("insert into TaskQueue (Task, SeqNumber, ScannerID, TaskFrom, TaskDetails) values"
                            " (:QTask, :QSeq, :QR, 'S1', :QD)"),
             {{"QTask", code}, {"QSeq", seq}, {"QR", r1.setup.scannerID}, {"QD", details}});
    };
    task(2, QStringLiteral("../escape")); // unsafe alias: fails
    task(7, QString());                   // unknown: removed
    task(2, QStringLiteral("ALIAS42"));   // written
    task(1, QString());                   // for another station: not touched
    Exec(QStringLiteral("update TaskQueue set ScannerID = 'S9' where Task = 1"));

    const auto attempts = [&] {
        return Scalar(QStringLiteral("select Attempts from TaskQueue where Task = 2")).toInt();
    };
    Cycle(r1)->DoTasks();
    EXPECT_EQ(Count(QStringLiteral("select count(*) from TaskQueue")), 2) << S(r1.LogText());
    EXPECT_EQ(attempts(), 1);
    EXPECT_FALSE(
        Scalar(QStringLiteral("select LastError from TaskQueue where Task = 2")).toString().isEmpty());
    EXPECT_TRUE(r1.LogText().contains(QLatin1String("S34.Failed to perform tasks with "))) << S(r1.LogText());
    EXPECT_TRUE(r1.module->IsConnected());
    EXPECT_EQ(r1.decoded.entries(), QStringList({QStringLiteral("ALIAS42~AR1.asa")}));
    EXPECT_EQ(r1.decoded.read(QStringLiteral("ALIAS42~AR1.asa")).trimmed(), QByteArray("9000001~AR1.tif"));
    EXPECT_TRUE(QFileInfo::exists(r1.backup.file(QStringLiteral("9000001~AR1.tif"))));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(r1.decoded.path()).path() + QStringLiteral("/escape~AR1.asa")));

    clock = clock.addSecs(5); // within its back-off of one cycle (10 s): not tried
    Cycle(r1)->DoTasks();
    EXPECT_EQ(attempts(), 1);
    clock = clock.addSecs(6); // past it: tried and failing again, the wait doubles
    Cycle(r1)->DoTasks();
    EXPECT_EQ(attempts(), 2);
    clock = clock.addSecs(15);
    Cycle(r1)->DoTasks();
    EXPECT_EQ(attempts(), 2);
    clock = clock.addSecs(6);
    Cycle(r1)->DoTasks();
    EXPECT_EQ(attempts(), 3);
}

PV_INSTANTIATE_ON_BOTH_DATABASES(RemoteExchangeTest);

} // namespace
