// The archiving step on real folders, real zip archives (read back with libzip and
// `unzip -t`), certificates issued by a test CA and signed messages checked with
// `openssl cms -verify`, with every case on SQLite and on PostgreSQL.

#include "DatabaseTestBase.h"
#include "SignedImageMessage.h"
#include "StorageCycle.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>

using namespace pvtest;

namespace {

// Runs a program; its exit code (-1 when it did not run) and output.
int RunTool(const QString& program, const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) return -1;
    if (output) *output = process.readAllStandardOutput() + process.readAllStandardError();
    return process.exitCode();
}

QByteArray RandomBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QStringList EntryNames(const QString& archive) {
    QByteArray listing;
    RunTool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}, &listing);
    QStringList names = QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

class ArchivingTest : public DatabaseTestBase {
protected:
    void SetUp() override {
        DatabaseTestBase::SetUp();
        if (HasFatalFailure()) return;
        QDir().mkpath(certs.file(QStringLiteral("store")));
        QDir().mkpath(media.file(QStringLiteral("Disc1")));
        // A mount table that names no drive of the media folder: a fixed disk.
        mounts.write(QStringLiteral("fstab"), "");
        mounts.write(QStringLiteral("mounts"), "/dev/root / ext4 rw 0 0\n");
        setup.viewImageStore = store.folder();
        setup.viewImagePattern = QStringLiteral("***....");
        setup.viewImageDestination = store.folder() + setup.viewImagePattern;
        setup.backupDestination = backup.folder();
        setup.cdWriterDrive = media.folder() + QStringLiteral("Disc1/");
        setup.scannerID = QStringLiteral("T1");
        setup.mode = pv::OperatingMode::Single;
        setup.certificateStore = certs.file(QStringLiteral("store"));
        setup.certificateEmail = QStringLiteral("signer@lab.example.org");
    }

    std::unique_ptr<pv::StorageCycle> Cycle() {
        pv::StorageCycleContext context;
        context.setup = std::make_shared<const pv::setupinformation>(setup);
        context.debug = true;
        context.stopRequest = &stop;
        context.configDirectory = config.path();
        context.mediaPaths.fstab = mounts.file(QStringLiteral("fstab"));
        context.mediaPaths.mounts = mounts.file(QStringLiteral("mounts"));
        context.mediaPaths.sysfs = mounts.file(QStringLiteral("sys"));
        auto cycle = std::make_unique<pv::StorageCycle>(*module, imaging, context);
        cycle->onLogEvent = [this](const QString& line) { log << line; };
        cycle->OnMediaStatus = [this](pv::MediaLabelState state, const QString&) { states.push_back(state); };
        return cycle;
    }

    // A stored image: its waiting row and its backup copy (random bytes of `size`).
    qlonglong Waiting(const QString& reqId, const QString& docDefn = QStringLiteral("A"),
                      const QString& scanner = QStringLiteral("T1"), int size = 3000) {
        backup.write(reqId + QLatin1Char('~') + docDefn + QStringLiteral(".tif"), RandomBytes(size));
        pv::TModuleQuery& q = module->AdminQuery;
        q.SetSQL(QStringLiteral("insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, ViewTime,"
                                " RemoteViewTime, ScannerID, SentToSystem) values (:QReqID, :QDocDefn, 'tif',"
                                " :QTime, :QTime, :QTime, :QScanner, 1)") +
                 module->Dialect()->Returning(QStringLiteral("SeqNumber")));
        q.ClearParams();
        q.SetParam(QStringLiteral("QReqID"), reqId);
        q.SetParam(QStringLiteral("QDocDefn"), docDefn);
        q.SetParam(QStringLiteral("QTime"), Now());
        q.SetParam(QStringLiteral("QScanner"), scanner);
        return q.ExecReturningKey();
    }

    void SignWith(const QString& serial, int daysLeft, bool pkcs12 = false) {
        TestCertificates ca(certs.path());
        ca.Issue(certs.file(QStringLiteral("store")), QStringLiteral("signer"), serial,
                 QDateTime::currentDateTimeUtc().addDays(daysLeft).addSecs(3600), pkcs12);
        ASSERT_TRUE(ca.Error().isEmpty()) << S(ca.Error());
        caFile = ca.CaFile();
        setup.signWithCertificate = true;
        setup.certificateSerialNumber = serial;
    }

    QString Working() const { return backup.folder() + QStringLiteral("ZipFiles/"); }
    QStringList Archives(const QString& folder) const {
        return QDir(folder).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
    }
    QString LogText() const { return log.join(QLatin1Char('\n')); }
    qlonglong Count(const QString& where) {
        return Scalar(QStringLiteral("select count(*) from ImageData where ") + where).toLongLong();
    }

    TempDir store, backup, media, certs, mounts, config;
    pv::setupinformation setup;
    pv::ImagingLibrary imaging;
    std::atomic<bool> stop{false};
    QStringList log;
    std::vector<pv::MediaLabelState> states;
    QString caFile;
};

// Every entry is a signed message that openssl verifies against the test CA, and its
// attachment is the backup copy byte for byte: with the key as PEM files and as PKCS#12.
TEST_P(ArchivingTest, SignedEntriesVerifyWithOpensslAndCarryTheBackupCopy) {
    for (const bool pkcs12 : {false, true}) {
        SCOPED_TRACE(pkcs12 ? "PKCS#12" : "PEM");
        QDir(Working()).removeRecursively();
        Exec(QStringLiteral("delete from ImageData"));
        SignWith(pkcs12 ? QStringLiteral("1A2B3D") : QStringLiteral("1A2B3C"), 200, pkcs12);
        Waiting(QStringLiteral("1234567"));
        Waiting(QStringLiteral("1234568"), QStringLiteral("BT1"));
        auto cycle = Cycle();
        cycle->BackupAnyFiles();
        const QStringList archives = Archives(Working());
        ASSERT_EQ(archives.size(), 1) << S(LogText());
        const QString archive = Working() + archives.first();
        EXPECT_TRUE(archives.first().startsWith(QStringLiteral("123~")));
        EXPECT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}), 0);
        EXPECT_EQ(EntryNames(archive),
                  (QStringList{QStringLiteral("1234567~A.eml"), QStringLiteral("1234568~BT1.eml")}));
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageData where ZipName = :QZip"),
                         {{QStringLiteral("QZip"), QFileInfo(archive).completeBaseName()}})
                      .toLongLong(),
                  2);
        for (const QString& name : {QStringLiteral("1234567~A"), QStringLiteral("1234568~BT1")}) {
            SCOPED_TRACE(S(name));
            const QString eml = certs.file(name + QStringLiteral(".eml"));
            QByteArray message;
            ASSERT_EQ(RunTool(QStringLiteral("unzip"),
                              {QStringLiteral("-p"), archive, name + QStringLiteral(".eml")}, &message),
                      0);
            certs.write(name + QStringLiteral(".eml"), message);
            EXPECT_TRUE(message.startsWith(
                "From: signer@lab.example.org\r\nTo: signer@lab.example.org\r\nSubject: " + name.toLatin1() +
                ".tif\r\nDate: "));
            QByteArray content;
            ASSERT_EQ(RunTool(QStringLiteral("openssl"),
                              {QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-CAfile"),
                               caFile, QStringLiteral("-in"), eml},
                              &content),
                      0)
                << content.constData();
            QString error;
            const auto verified = pv::VerifySignedMessage(message, caFile, &error);
            ASSERT_TRUE(verified) << S(error);
            EXPECT_TRUE(verified->contains(
                "Image Reference       :" + name.section(QLatin1Char('~'), 1).toLatin1() + ".tif\r\n"));
            EXPECT_TRUE(verified->contains("Archive Name          :" + archives.first().toLatin1() + "\r\n"));
            const auto attachment = pv::SignedMessageAttachment(*verified);
            ASSERT_TRUE(attachment);
            EXPECT_EQ(*attachment, backup.read(name + QStringLiteral(".tif")));
        }
        QFile::remove(certs.file(QStringLiteral("store/signer.pem")));
        QFile::remove(certs.file(QStringLiteral("store/signer.key")));
    }
}

// The certificate decides whether the step signs at all; the media label learns why not.
TEST_P(ArchivingTest, CertificateStateDecidesWhetherImagesAreArchived) {
    struct Case {
        const char* what;
        int daysLeft;
        const char* serial;     // the serial the setup names
        bool groupReadablePass; // PKCS#12 with a passphrase file others may read
        bool archives;
        const char* message;
        pv::MediaLabelState state;
    };
    const Case cases[] = {
        {"13 days left", 13, "0C01", false, true,
         "S10.WARNING!!! The Installed Signing Certificate will expire "
         "within 14 days. PLEASE UPDATE CERTIFICATE",
         pv::MediaLabelState::CertificateSoon},
        {"expires today", 0, "0C02", false, false,
         "S9.The Installed Certificate has expired. Unable to sign Images",
         pv::MediaLabelState::CertificateGone},
        {"passphrase readable by the group", 100, "0C03", true, false, "S57.No signing certificate is ready",
         pv::MediaLabelState::CertificateGone},
        {"unknown serial", 100, "0CFF", false, false, "S57.No signing certificate is ready",
         pv::MediaLabelState::CertificateGone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(certs.file(QStringLiteral("store"))).removeRecursively();
        QDir().mkpath(certs.file(QStringLiteral("store")));
        QDir(Working()).removeRecursively();
        Exec(QStringLiteral("delete from ImageData"));
        log.clear();
        states.clear();
        TestCertificates ca(certs.path());
        const QString issued = QString::fromLatin1(c.serial) == QLatin1String("0CFF")
                                   ? QStringLiteral("0C04")
                                   : QString::fromLatin1(c.serial);
        const QString file =
            ca.Issue(certs.file(QStringLiteral("store")), QStringLiteral("signer"), issued,
                     QDateTime::currentDateTimeUtc().addDays(c.daysLeft).addSecs(3600), c.groupReadablePass);
        ASSERT_TRUE(ca.Error().isEmpty()) << S(ca.Error());
        if (c.groupReadablePass)
            QFile(file + QStringLiteral(".pass"))
                .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        setup.signWithCertificate = true;
        setup.certificateSerialNumber = QString::fromLatin1(c.serial);
        Waiting(QStringLiteral("2234567"));
        Cycle()->BackupAnyFiles();
        EXPECT_TRUE(LogText().contains(QString::fromLatin1(c.message))) << S(LogText());
        EXPECT_EQ(Archives(Working()).size(), c.archives ? 1 : 0) << S(LogText());
        EXPECT_EQ(Count(QStringLiteral("ZipName is not null")), c.archives ? 1 : 0);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.back(), c.state);
    }
}

// A certificate missing at first is looked for again at the next step of the same cycle
// object (the service keeps one for its whole run).
TEST_P(ArchivingTest, ACertificatePutIntoTheStoreLaterIsTaken) {
    setup.signWithCertificate = true;
    setup.certificateSerialNumber = QStringLiteral("0D01");
    Waiting(QStringLiteral("2434567"));
    auto cycle = Cycle();
    cycle->BackupAnyFiles();
    EXPECT_TRUE(LogText().contains(QStringLiteral("S57.No signing certificate is ready: no certificate with "
                                                  "serial number 0D01")))
        << S(LogText());
    EXPECT_TRUE(Archives(Working()).isEmpty());
    TestCertificates ca(certs.path());
    ca.Issue(certs.file(QStringLiteral("store")), QStringLiteral("later"), QStringLiteral("0D01"),
             QDateTime::currentDateTimeUtc().addDays(100), false);
    ASSERT_TRUE(ca.Error().isEmpty()) << S(ca.Error());
    cycle->BackupAnyFiles();
    EXPECT_EQ(Archives(Working()).size(), 1) << S(LogText());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), pv::MediaLabelState::Normal);
}

// The 100th image fills the archive: it moves to the media folder, reads back whole and its
// 100 rows are marked as on the medium at once; the 101st starts a new archive.
TEST_P(ArchivingTest, HundredthImageMovesTheArchiveAndMarksItsRows) {
    for (int i = 0; i < 101; ++i)
        Waiting(QStringLiteral("12300%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("A"),
                QStringLiteral("T1"), 600);
    auto cycle = Cycle();
    cycle->BackupAnyFiles();
    EXPECT_TRUE(cycle->MoreToWrite()) << "50 passes, images still waiting";
    EXPECT_EQ(Count(QStringLiteral("ZipName is not null")), 50);
    cycle->BackupAnyFiles();
    EXPECT_EQ(Count(QStringLiteral("CDWriteTime is not null")), 100) << S(LogText());
    cycle->BackupAnyFiles();
    EXPECT_FALSE(cycle->MoreToWrite());

    const QString mediaFolder = setup.cdWriterDrive + QStringLiteral("123/");
    const QStringList onMedium = Archives(mediaFolder);
    ASSERT_EQ(onMedium.size(), 1) << S(LogText());
    EXPECT_EQ(pv::ZipEntryCount(mediaFolder + onMedium.first()), 100);
    EXPECT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), mediaFolder + onMedium.first()}), 0);
    const QString full = QFileInfo(onMedium.first()).completeBaseName();
    EXPECT_EQ(
        Scalar(QStringLiteral("select count(*) from ImageData where ZipName = :QZip and CDLabel = 'Disc1'"
                              " and SentToSystem = 0 and CDWriteTime is not null"),
               {{QStringLiteral("QZip"), full}})
            .toLongLong(),
        100);
    const QStringList open = Archives(Working());
    ASSERT_EQ(open.size(), 1);
    EXPECT_NE(open.first(), onMedium.first());
    EXPECT_EQ(pv::ZipEntryCount(Working() + open.first()), 1);
    EXPECT_EQ(S(Scalar(QStringLiteral("select ZipName from ImageData where ReqID = '12300100'")).toString()),
              S(QFileInfo(open.first()).completeBaseName()));
    EXPECT_EQ(Count(QStringLiteral("ReqID = '12300100' and CDWriteTime is null")), 1);
}

// A backup copy that fails only once its data is read, while its entry is deflated on a
// worker thread (/proc/self/mem: a readable file whose reading gives EIO), leaves the working
// archive unwritten and the rows of its batch waiting; once the copy reads, they are archived.
TEST_P(ArchivingTest, ACopyThatFailsWhileDeflatingLeavesItsBatchWaiting) {
    for (int i = 0; i < 6; ++i)
        Waiting(QStringLiteral("777000%1").arg(i));
    const QString third = backup.file(QStringLiteral("7770002~A.tif"));
    QFile copy(third);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray content = copy.readAll();
    copy.close();
    ASSERT_TRUE(QFile::remove(third));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), third));

    Cycle()->BackupAnyFiles();
    EXPECT_TRUE(LogText().contains(QStringLiteral("S13.Error in Backup Process Failed to copy")))
        << S(LogText());
    EXPECT_EQ(Count(QStringLiteral("ZipName is null and CDWriteTime is null")), 6);
    EXPECT_TRUE(QDir(Working()).entryList(QDir::Files | QDir::Hidden).isEmpty())
        << "something was left half-written: "
        << S(QDir(Working()).entryList(QDir::Files | QDir::Hidden).join(' '));

    ASSERT_TRUE(QFile::remove(third));
    backup.write(QStringLiteral("7770002~A.tif"), content);
    log.clear();
    Cycle()->BackupAnyFiles();
    EXPECT_EQ(Count(QStringLiteral("ZipName is not null")), 6) << S(LogText());
    const QStringList open = Archives(Working());
    ASSERT_EQ(open.size(), 1);
    EXPECT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), Working() + open.first()}), 0);
    QByteArray extracted;
    RunTool(QStringLiteral("unzip"),
            {QStringLiteral("-p"), Working() + open.first(), QStringLiteral("7770002~A.tif")}, &extracted);
    EXPECT_EQ(extracted, content);
}

// A request number shorter than the pattern lies in a folder with a "~" ("R1~A"), which cannot
// name an archive: that row is reported and passed over, and the others are archived.
TEST_P(ArchivingTest, ARowWhoseFolderCannotNameAnArchiveHoldsUpNoOther) {
    Waiting(QStringLiteral("R1"));
    Waiting(QStringLiteral("1234567"));
    auto cycle = Cycle();
    cycle->BackupAnyFiles();
    EXPECT_TRUE(LogText().contains(QStringLiteral("S61.Image R1~A.tif"))) << S(LogText());
    EXPECT_FALSE(LogText().contains(QStringLiteral("S12."))) << S(LogText());
    EXPECT_EQ(Count(QStringLiteral("ReqID = '1234567' and ZipName is not null")), 1) << S(LogText());
    EXPECT_EQ(Count(QStringLiteral("ReqID = 'R1' and ZipName is null")), 1);
    EXPECT_TRUE(QFileInfo::exists(backup.file(QStringLiteral("R1~A.tif"))))
        << "the copy stays for a later try";
}

// A full archive that could not move (no room, a stopped run) moves at the next step, and
// rows whose archive is on the medium are marked then.
TEST_P(ArchivingTest, ARerunFinishesWhatAStoppedRunLeft) {
    for (int i = 0; i < 100; ++i)
        Waiting(QStringLiteral("45600%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("A"),
                QStringLiteral("T1"), 200);
    // The medium cannot be written: the full archive waits in the working folder.
    const QString mediaFolder = setup.cdWriterDrive + QStringLiteral("456/");
    QFile::remove(mediaFolder);
    backup.write(QStringLiteral("blocker"), "x");
    QFile::copy(backup.file(QStringLiteral("blocker")), mediaFolder.chopped(1));
    auto cycle = Cycle();
    cycle->BackupAnyFiles();
    cycle->BackupAnyFiles();
    EXPECT_TRUE(LogText().contains(QStringLiteral("S13.Error in Backup Process The medium"))) << S(LogText());
    ASSERT_EQ(Archives(Working()).size(), 1);
    EXPECT_EQ(Count(QStringLiteral("ZipName is not null and CDWriteTime is null")), 100);
    // The medium is writable again: the next step moves and marks.
    QFile::remove(mediaFolder.chopped(1));
    log.clear();
    Cycle()->BackupAnyFiles();
    EXPECT_TRUE(Archives(Working()).isEmpty()) << S(LogText());
    ASSERT_EQ(Archives(mediaFolder).size(), 1);
    EXPECT_EQ(Count(QStringLiteral("CDWriteTime is not null and CDLabel = 'Disc1'")), 100);
}

// A peer group member marks only its own waiting rows; a group leader's stay for it.
TEST_P(ArchivingTest, PeerMemberMarksOnlyItsOwnRowsNotArchived) {
    Waiting(QStringLiteral("3000001"));
    Waiting(QStringLiteral("3000002"), QStringLiteral("A"), QStringLiteral("GL"));
    setup.mode = pv::OperatingMode::PeerGroup;
    setup.cdWriterDrive = QString::fromLatin1(pv::kDriveDisabled);
    Cycle()->BackupAnyFiles();
    EXPECT_EQ(
        Count(QStringLiteral("ScannerID = 'T1' and ZipName = 'NOT_ARCHIVED' and CDLabel = 'NO_LABEL' and"
                             " CDWriteTime is not null")),
        1);
    EXPECT_EQ(Count(QStringLiteral("ScannerID = 'GL' and ZipName is null and CDWriteTime is null")), 1);
}

// A missing backup copy is taken from the image store, and only the image itself: not
// 1234567~AT1 for 1234567~A.
TEST_P(ArchivingTest, FallbackCopyTakesOnlyTheImageItself) {
    store.write(QStringLiteral("123/1234567~AT1.tif"), "other image");
    auto cycle = Cycle();
    QDateTime written;
    const QString archive = cycle->CurrentArchivePath(QStringLiteral("1234567~A"));
    EXPECT_EQ(cycle->SignBackup(archive, QStringLiteral("1234567~A"), false, written, Now(),
                                setup.cdWriterDrive + QStringLiteral("123/"), QStringLiteral("1"),
                                QStringLiteral(".tif")),
              pv::kArchiveFailed);
    EXPECT_TRUE(cycle->LastArchiveError().startsWith(QStringLiteral("MISSING: Image 1234567~A.tif")));
    store.write(QStringLiteral("123/1234567~A.png"), "the image");
    EXPECT_EQ(cycle->SignBackup(archive, QStringLiteral("1234567~A"), false, written, Now(),
                                setup.cdWriterDrive + QStringLiteral("123/"), QStringLiteral("1"),
                                QStringLiteral(".tif")),
              1)
        << S(cycle->LastArchiveError());
    EXPECT_EQ(backup.read(QStringLiteral("1234567~A.png")), QByteArray("the image"));
    EXPECT_EQ(EntryNames(archive), QStringList{QStringLiteral("1234567~A.png")});
}

// The open archive of a group is its own: "12~..." is not the archive of "123".
TEST_P(ArchivingTest, OpenArchiveBelongsToItsGroupOnly) {
    setup.viewImagePattern = QStringLiteral("**.....");
    backup.write(QStringLiteral("ZipFiles/123~24-03-12 140509 123.zip"), "");
    auto cycle = Cycle();
    const QString path = cycle->CurrentArchivePath(QStringLiteral("1234567~A"));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("12~"))) << S(path);
    backup.write(QStringLiteral("ZipFiles/12~24-03-12 140509 123.zip"), "");
    EXPECT_EQ(QFileInfo(cycle->CurrentArchivePath(QStringLiteral("1234567~A"))).fileName(),
              QStringLiteral("12~24-03-12 140509 123.zip"));
}

// Verification counts the archive's images it lacks; labelled images are not counted.
TEST_P(ArchivingTest, VerifyCountsImagesTheArchiveLacks) {
    Waiting(QStringLiteral("5000001"));
    Waiting(QStringLiteral("5000002"));
    auto cycle = Cycle();
    cycle->BackupAnyFiles();
    const QStringList archives = Archives(Working());
    ASSERT_EQ(archives.size(), 1);
    const QString archive = Working() + archives.first();
    EXPECT_EQ(cycle->VerifyArchive(archive), 0);
    pv::ZipDeleteEntries(archive, QStringLiteral("5000002~A.tif"), setup.cdWriterDrive);
    EXPECT_EQ(cycle->VerifyArchive(archive), 1);
    EXPECT_TRUE(LogText().contains(QStringLiteral("S18.Image files not present In Zip ") + archive +
                                   QStringLiteral(" 5000002~A,")))
        << S(LogText());
    Exec(QStringLiteral("update ImageData set CDLabel = 'deleted'"));
    EXPECT_EQ(cycle->VerifyArchive(archive), 0);
}

// The rebuild never shrinks an archive and replaces it only with one that holds at least as
// much; only an image found nowhere is "Missing", any other failure fails the rebuild.
TEST_P(ArchivingTest, RebuildKeepsWholeEntriesAndNeverShrinks) {
    struct Case {
        const char* what;
        bool damageEntry;  // the first entry's data is overwritten in place
        bool removeEntry;  // the second entry is taken out of the archive
        bool backupGone;   // the backup copies (and the store copies) are deleted
        bool signingFails; // signing is switched on without a usable certificate
        bool succeeds;
        int missing; // rows labelled "Missing" afterwards
    };
    const Case cases[] = {
        {"damaged entry", true, false, false, false, true, 0},
        {"absent entry", false, true, false, false, true, 0},
        {"absent entry, copies gone", false, true, true, false, false, 1},
        {"absent entry, signing fails", false, true, false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exec(QStringLiteral("delete from ImageData"));
        QDir(Working()).removeRecursively();
        setup.signWithCertificate = false;
        log.clear();
        for (int i = 1; i <= 3; ++i)
            Waiting(QStringLiteral("600000%1").arg(i));
        Cycle()->BackupAnyFiles();
        const QStringList archives = Archives(Working());
        ASSERT_EQ(archives.size(), 1) << S(LogText());
        const QString archive = Working() + archives.first();
        if (c.removeEntry)
            pv::ZipDeleteEntries(archive, QStringLiteral("6000002~A.tif"), setup.cdWriterDrive);
        if (c.damageEntry) {
            // Flip bytes inside the first entry's compressed data (after its local header).
            QFile f(archive);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(80);
            f.write("damaged!");
        }
        if (c.backupGone)
            for (int i = 1; i <= 3; ++i)
                QFile::remove(backup.file(QStringLiteral("600000%1~A.tif").arg(i)));
        if (c.signingFails) {
            setup.signWithCertificate = true;
            setup.certificateSerialNumber = QStringLiteral("77");
        }
        const QByteArray before = [&] {
            QFile f(archive);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        const int wholeBefore = int(pv::ZipWholeEntries(archive).value_or(QStringList()).size());
        auto cycle = Cycle();
        const int r = cycle->RebuildArchive(archive);
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray after = f.readAll();
        if (c.succeeds) {
            EXPECT_EQ(r, 3) << S(cycle->LastArchiveError()) << S(LogText());
            EXPECT_TRUE(pv::ZipReadsBackWhole(archive));
            EXPECT_EQ(RunTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive}), 0);
        } else {
            EXPECT_LT(r, 1);
            EXPECT_EQ(after, before) << "a failed rebuild leaves the old archive as it was";
        }
        EXPECT_GE(int(pv::ZipWholeEntries(archive).value_or(QStringList()).size()), wholeBefore);
        EXPECT_EQ(Count(QStringLiteral("ZipName = 'Missing' and CDLabel = 'Missing'")), c.missing);
        EXPECT_TRUE(QDir(Working())
                        .entryList({QStringLiteral(".pvrebuild*")}, QDir::AllEntries | QDir::Hidden)
                        .isEmpty());
    }
}

// Labelling another station's image: "Deleted" removes its files and archive entry and asks
// the owner to do the same; "Missing" deletes nothing and asks nobody.
TEST_P(ArchivingTest, MarkImageDeletedRemovesAndQueuesMissingDoesNeither) {
    for (const char* label : {"Missing", "Deleted"}) {
        SCOPED_TRACE(label);
        Exec(QStringLiteral("delete from ImageData"));
        Exec(QStringLiteral("delete from TaskQueue"));
        QDir(Working()).removeRecursively();
        Waiting(QStringLiteral("7000001"), QStringLiteral("AR1"), QStringLiteral("R1"));
        Waiting(QStringLiteral("7000002"), QStringLiteral("AR1"), QStringLiteral("R1"));
        store.write(QStringLiteral("700/7000001~AR1.tif"), "view");
        auto cycle = Cycle();
        cycle->BackupAnyFiles();
        const QStringList archives = Archives(Working());
        ASSERT_EQ(archives.size(), 1);
        cycle->MarkImage(QStringLiteral("7000001~AR1.tif"), QString::fromLatin1(label));
        const bool deleted = QString::fromLatin1(label) == QLatin1String("Deleted");
        EXPECT_EQ(QFileInfo::exists(store.file(QStringLiteral("700/7000001~AR1.tif"))), !deleted);
        EXPECT_EQ(QFileInfo::exists(backup.file(QStringLiteral("7000001~AR1.tif"))), !deleted);
        EXPECT_EQ(EntryNames(Working() + archives.first()).size(), deleted ? 1 : 2);
        EXPECT_EQ(
            Scalar(QStringLiteral("select count(*) from TaskQueue where Task = 1 and ScannerID = 'R1' and"
                                  " TaskFrom = 'T1'"))
                .toLongLong(),
            deleted ? 1 : 0);
        EXPECT_EQ(Scalar(QStringLiteral(
                             "select count(*) from ImageData where ReqID = '7000001' and ZipName = :QL and"
                             " CDLabel = :QL"),
                         {{QStringLiteral("QL"), QString::fromLatin1(label)}})
                      .toLongLong(),
                  1);
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageEvents where EventType = 3")).toLongLong(),
                  1);
        Exec(QStringLiteral("delete from ImageEvents"));
    }
}

// The next media folder replaces record 7 in the setup file and in memory; a name that is
// not a plain folder name is refused.
TEST_P(ArchivingTest, NextMediaFolderRewritesRecordSeven) {
    config.write(QStringLiteral("pagevane.inf"),
                 "//header\r\n6|Backup|/b/|d\r\n7|CD-Writer|" + setup.cdWriterDrive.toUtf8() + "|media\r\n");
    auto cycle = Cycle();
    EXPECT_THROW(cycle->NextMediaFolder(QStringLiteral("../Disc2")), pv::TArchiveError);
    EXPECT_TRUE(cycle->NextMediaFolder(QStringLiteral("Disc2")));
    const QString disc2 = media.folder() + QStringLiteral("Disc2/");
    EXPECT_TRUE(QFileInfo(disc2).isDir());
    EXPECT_EQ(cycle->Setup().cdWriterDrive, disc2);
    EXPECT_TRUE(
        config.read(QStringLiteral("pagevane.inf")).contains("7|CD-Writer|" + disc2.toUtf8() + "|media\r\n"));
    EXPECT_EQ(pv::StorageCycle::NextMediaLabel(QStringLiteral("ARCH2401"), QDate(2024, 3, 5)),
              QStringLiteral("ARCH240305"));
}

// A medium whose label marks images without a medium is refused; a drive without a disc is
// passed over quietly.
TEST_P(ArchivingTest, ReservedLabelsAndDrivesWithoutADiscWriteNothing) {
    Waiting(QStringLiteral("8000001"));
    setup.cdWriterDrive = media.folder() + QStringLiteral("missing/");
    Cycle()->BackupAnyFiles();
    EXPECT_TRUE(LogText().contains(QStringLiteral("S59."))) << S(LogText());
    EXPECT_TRUE(Archives(Working()).isEmpty());
    log.clear();
    setup.cdWriterDrive = media.folder() + QStringLiteral("Disc1/");
    mounts.write(QStringLiteral("fstab"), ("/dev/sr0 " + media.path() + " udf ro,noauto 0 0\n").toUtf8());
    Cycle()->BackupAnyFiles();
    EXPECT_TRUE(Archives(Working()).isEmpty());
    EXPECT_EQ(Count(QStringLiteral("ZipName is null")), 1);
    EXPECT_FALSE(LogText().contains(QStringLiteral("S1"))) << S(LogText());
}

PV_INSTANTIATE_ON_BOTH_DATABASES(ArchivingTest);

} // namespace
