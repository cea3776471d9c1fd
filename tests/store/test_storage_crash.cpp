// The storage cycle as a separate process (tools/pvstorecycle) on a configuration
// directory: killed at each step of one image and run again, every page is stored exactly
// once; and two cycles on one machine never run at once.

#include "../support/DecodedPageFile.h"
#include "DatabaseTestBase.h"
#include "SetupFile.h"
#include "SetupTemplate.h"
#include "SingleRunnerLock.h"
#include "ZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <acl/libacl.h>
#include <csignal>
#include <cstdlib>
#include <map>
#include <sys/acl.h>
#include <tiffio.h>
#include <unistd.h>

#include <utime.h>

using namespace pvtest;

namespace {

// A Group 4 page `width` pixels wide; noise makes it large after compression too.
void WriteTiff(const QString& path, int height, int width = 256, bool noise = false) {
    ASSERT_TRUE(pvtest::WriteDecodedPage(path, {.width = width, .height = height, .noise = noise}))
        << path.toStdString();
}

bool Decodes(const QString& path) {
    return pvtest::TiffDecodes(path);
}

class StorageProcessTest : public DatabaseTestBase {
protected:
    void SetUp() override {
        DatabaseTestBase::SetUp();
        if (HasFatalFailure()) return;
        config = db->ConfigDir();
        decoded = config + QStringLiteral("Decoded/");
        backup = config + QStringLiteral("BKPImages/");
        store = config + QStringLiteral("Store/");
        for (const QString& folder : {decoded, backup, store})
            ASSERT_TRUE(QDir().mkpath(folder));
        WriteSetup();
    }

    // The setup of these tests; with `restrictedTo`, document security is on and every
    // document type is restricted to that group.
    void WriteSetup(const QString& restrictedTo = {}) {
        QStringList lines = pv::DefaultSetupLines(config);
        for (QString& line : lines) {
            const auto number = pv::SetupLineNumber(line);
            if (number == 5) line = pv::ReplaceSetupLineValue(line, store + QStringLiteral("***...."));
            if (number == 7) line = pv::ReplaceSetupLineValue(line, QString());
            if (number == 16) line = pv::ReplaceSetupLineValue(line, QStringLiteral("SINGLE"));
            if (number == 19) line = pv::ReplaceSetupLineValue(line, QStringLiteral("100:100:0"));
            if (restrictedTo.isEmpty()) continue;
            if (number == 20) line = pv::ReplaceSetupLineValue(line, QStringLiteral("1:"));
            if (number && *number >= 200) {
                const QString type = line.section(QLatin1Char('|'), 2, 2).section(QLatin1Char(':'), 0, 3);
                line = pv::ReplaceSetupLineValue(line, type + QLatin1Char(':') + restrictedTo);
            }
        }
        const auto written = pv::WriteSetupLines(config + QString::fromLatin1(pv::kSetupFileName), lines);
        ASSERT_TRUE(written.error.isEmpty()) << S(written.error);
    }

    // Runs pvstorecycle (under `shell`, a bash command line that ends by running it, when
    // given); its output in `output`.
    QProcess::ExitStatus Run(const QStringList& extra = {}, const QString& shell = {},
                             const QProcessEnvironment& environment = {}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        if (!environment.isEmpty()) child.setProcessEnvironment(environment);
        const QStringList arguments = QStringList{QStringLiteral("--config"),  config,
                                                  QStringLiteral("--scanlib"), QStringLiteral(PV_SCANLIB_DIR),
                                                  QStringLiteral("--settle"),  QStringLiteral("1"),
                                                  QStringLiteral("--debug")} +
                                      extra;
        if (shell.isEmpty()) {
            child.start(QStringLiteral(PV_STORECYCLE), arguments);
        } else {
            child.start(QStringLiteral("bash"),
                        QStringList{QStringLiteral("-c"), shell, QStringLiteral(PV_STORECYCLE)} + arguments);
        }
        child.waitForFinished(120000);
        output = QString::fromLocal8Bit(child.readAll());
        return child.exitStatus();
    }

    static QStringList Hidden(const QString& folder) {
        return QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    }

    // Every page given is stored once: one row, one event row, a view and a backup copy
    // that decode; nothing left in the decoded folder; no temporary or intent anywhere.
    void ExpectStoredOnce(const QStringList& names) {
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageData")).toLongLong(), names.size())
            << S(output);
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageEvents")).toLongLong(), names.size());
        for (const QString& name : names) {
            SCOPED_TRACE(S(name));
            EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageData where ReqID = :QReqID"),
                             {{QStringLiteral("QReqID"), name.section(QLatin1Char('~'), 0, 0)}})
                          .toLongLong(),
                      1);
            EXPECT_TRUE(Decodes(store + name.left(3) + QLatin1Char('/') + name));
            EXPECT_TRUE(Decodes(backup + name));
            EXPECT_TRUE(Hidden(store + name.left(3)).isEmpty());
        }
        EXPECT_EQ(QDir(backup).entryList(QDir::Files).size(), names.size());
        EXPECT_TRUE(QDir(decoded).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << S(QDir(decoded).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(',')));
        EXPECT_TRUE(Hidden(backup).isEmpty());
    }

    // Archiving: record 7 names `mediaFolder`; `count` waiting rows with backup copies of
    // `size` random bytes, request numbers from `first`.
    void PrepareArchiving(const QString& mediaFolder, int count, int size, int first = 7000000) {
        QStringList lines = pv::ReadSetupLines(config + QString::fromLatin1(pv::kSetupFileName)).value();
        for (QString& line : lines)
            if (pv::SetupLineNumber(line) == 7) line = pv::ReplaceSetupLineValue(line, mediaFolder);
        ASSERT_TRUE(pv::WriteSetupLines(config + QString::fromLatin1(pv::kSetupFileName), lines).ok);
        for (int i = 0; i < count; ++i) {
            const QString reqId = QString::number(first + i);
            QFile copy(backup + reqId + QStringLiteral("~A.tif"));
            ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
            QByteArray bytes(size, Qt::Uninitialized);
            for (char& c : bytes)
                c = char(std::rand());
            copy.write(bytes);
            Exec(QStringLiteral(
                     "insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, ViewTime,"
                     " RemoteViewTime, ScannerID, SentToSystem) values (:QReqID, 'A', 'tif', :QTime,"
                     " :QTime, :QTime, 'T1', 1)"),
                 {{QStringLiteral("QReqID"), reqId}, {QStringLiteral("QTime"), Now()}});
        }
    }

    // Every archive in the working folder and below the media folder, by path.
    QStringList ArchivePaths(const QString& mediaFolder) const {
        QStringList paths;
        for (const QString& folder : {backup + QStringLiteral("ZipFiles/"), mediaFolder}) {
            QDirIterator it(folder, {QStringLiteral("*.zip")}, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                paths << it.next();
        }
        return paths;
    }

    // Every row that names an archive is in that archive; a row marked on the medium has its
    // archive there; every archive reads back whole; no temporary is left anywhere.
    void ExpectRowsMatchArchives(const QString& mediaFolder) {
        const QStringList archives = ArchivePaths(mediaFolder);
        for (const QString& path : archives)
            EXPECT_TRUE(pv::ZipReadsBackWhole(path)) << S(path);
        pv::TModuleQuery& q = module->AdminQuery;
        q.SetSQL(QStringLiteral("select ReqID, ZipName, CDWriteTime from ImageData order by SeqNumber"));
        q.Open();
        int rows = 0;
        while (!q.Eof()) {
            ++rows;
            const QString name = q.FieldByName(QStringLiteral("ReqID")).toString() + QStringLiteral("~A.tif");
            const QString zipName = q.FieldByName(QStringLiteral("ZipName")).toString();
            const bool onMedium = !q.FieldByName(QStringLiteral("CDWriteTime")).isNull();
            SCOPED_TRACE(S(name));
            EXPECT_FALSE(zipName.isEmpty()) << "every image is archived in the end";
            const QString where = (onMedium ? mediaFolder + name.left(3) + QLatin1Char('/')
                                            : backup + QStringLiteral("ZipFiles/")) +
                                  zipName + QStringLiteral(".zip");
            QStringList wanted{name};
            EXPECT_EQ(pv::ZipMissingNames(where, wanted), 0) << S(where);
            q.Next();
        }
        q.Close();
        EXPECT_GT(rows, 0);
        QDirIterator it(mediaFolder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            EXPECT_FALSE(QFileInfo(path).fileName().startsWith(QLatin1Char('.'))) << S(path);
        }
        for (const QString& name : QDir(backup + QStringLiteral("ZipFiles/"))
                                       .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            EXPECT_TRUE(name.endsWith(QLatin1String(".zip"))) << S(name);
    }

    // The bytes of every archive, by path.
    std::map<QString, QByteArray> Snapshot(const QString& mediaFolder) const {
        std::map<QString, QByteArray> bytes;
        for (const QString& path : ArchivePaths(mediaFolder)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) bytes[path] = f.readAll();
        }
        return bytes;
    }

    // Starts pvstorecycle, kills it with SIGKILL after `milliseconds` and waits for it.
    void RunAndKill(const QStringList& extra, int milliseconds) {
        QProcess child;
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QStringLiteral(PV_STORECYCLE),
                    QStringList{QStringLiteral("--config"), config, QStringLiteral("--scanlib"),
                                QStringLiteral(PV_SCANLIB_DIR), QStringLiteral("--settle"),
                                QStringLiteral("1")} +
                        extra);
        child.waitForStarted();
        QThread::msleep(static_cast<unsigned long>(milliseconds));
        if (child.state() == QProcess::Running) ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(120000);
        output = QString::fromLocal8Bit(child.readAll());
    }

    QString config, decoded, backup, store, output;
};

TEST_P(StorageProcessTest, KilledAtEachStepAndRunAgainEveryPageIsStoredOnce) {
    const QStringList steps = {QStringLiteral("intent"),           QStringLiteral("view-temp"),
                               QStringLiteral("backup-temp"),      QStringLiteral("view-published"),
                               QStringLiteral("backup-published"), QStringLiteral("committed"),
                               QStringLiteral("record-deleted"),   QStringLiteral("decoded-deleted"),
                               QStringLiteral("intent-dropped")};
    QStringList names;
    int n = 0;
    for (const QString& step : steps) {
        SCOPED_TRACE(S(step));
        // Two pages, one batch: the kill comes at the first page's step.
        for (int page = 0; page < 2; ++page) {
            const QString name = QStringLiteral("%1~A.tif").arg(4000000 + ++n);
            WriteTiff(decoded + name, 1100);
            QFile scanRecord(decoded + QStringLiteral("%1~A.scn").arg(4000000 + n));
            ASSERT_TRUE(scanRecord.open(QIODevice::WriteOnly));
            scanRecord.write("barcode:\r\n");
            scanRecord.close();
            names << name;
        }
        EXPECT_EQ(Run({QStringLiteral("--kill-at"), step}), QProcess::CrashExit) << S(output);
        EXPECT_EQ(Run(), QProcess::NormalExit) << S(output);
        ExpectStoredOnce(names);
    }
}

TEST_P(StorageProcessTest, ASecondCycleWhileOneHoldsTheLockDoesNothing) {
    WriteTiff(decoded + QStringLiteral("5000001~A.tif"), 1100);
    {
        pv::SingleRunnerLock held(config + pv::SingleRunnerLock::kFileName);
        ASSERT_TRUE(held.held()) << S(held.error());
        EXPECT_EQ(Run(), QProcess::NormalExit);
        EXPECT_TRUE(output.contains(QLatin1String("SF-3 "))) << S(output);
        EXPECT_TRUE(QFileInfo::exists(decoded + QStringLiteral("5000001~A.tif")));
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageData")).toLongLong(), 0);
    }
    // Freed by its holder: the next cycle runs.
    EXPECT_EQ(Run(), QProcess::NormalExit);
    ExpectStoredOnce({QStringLiteral("5000001~A.tif")});
}

TEST_P(StorageProcessTest, ALockFileThatCannotBeOpenedIsAnErrorAndNothingRuns) {
    WriteTiff(decoded + QStringLiteral("5000001~A.tif"), 1100);
    ASSERT_TRUE(QDir().mkpath(config + pv::SingleRunnerLock::kFileName)); // a folder in its place
    EXPECT_EQ(Run(), QProcess::NormalExit);
    EXPECT_TRUE(output.contains(QLatin1String("S54.The storage cycle lock cannot be taken: "))) << S(output);
    EXPECT_TRUE(QFileInfo::exists(decoded + QStringLiteral("5000001~A.tif")));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageData")).toLongLong(), 0);
}

// A full disc, as a file size limit on the child (writes past it fail with EFBIG): the
// page stays, no partial copy lies under a final name, and the next cycle stores it once.
TEST_P(StorageProcessTest, ADiscThatFillsUpLosesNothingAndTheNextCycleStoresOnce) {
    const QString name = QStringLiteral("6000001~A.tif");
    WriteTiff(decoded + name, 1100, 1024, true);
    ASSERT_GT(QFileInfo(decoded + name).size(), 64 * 1024);
    EXPECT_EQ(Run({}, QStringLiteral("trap '' XFSZ; ulimit -f 32; exec \"$0\" \"$@\"")),
              QProcess::NormalExit);
    EXPECT_TRUE(output.contains(QLatin1String("S28.Failed to create file "))) << S(output);
    EXPECT_TRUE(QFileInfo::exists(decoded + name));
    EXPECT_FALSE(QFileInfo::exists(store + QStringLiteral("600/") + name));
    EXPECT_FALSE(QFileInfo::exists(backup + name));
    EXPECT_TRUE(Hidden(store + QStringLiteral("600")).isEmpty());
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageData")).toLongLong(), 0);
    EXPECT_EQ(Run(), QProcess::NormalExit);
    ExpectStoredOnce({name});
}

// Document security with the type's group from NSS: the cycle runs under nss_wrapper with
// its own passwd and group files, so the machine's accounts play no part. The view copy is
// published with the group's id in its access list; a user in the group reads it, one
// outside it cannot.
// Archiving and rebuilding, killed at random moments: after each kill every archive is the
// old one byte for byte or a whole new one; runs to the end leave every row in an archive
// that holds it, and nothing temporary behind.
TEST_P(StorageProcessTest, ArchivingAndRebuildKilledAtRandomMomentsLeaveWholeArchives) {
    TempDir media;
    const QString mediaFolder = media.folder() + QStringLiteral("Disc1/");
    ASSERT_TRUE(QDir().mkpath(mediaFolder));
    PrepareArchiving(mediaFolder, 230, 20000);
    std::srand(unsigned(::getpid()));
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const auto before = Snapshot(mediaFolder);
        std::map<QString, int> countsBefore;
        for (const auto& entry : before)
            countsBefore[entry.first] = pv::ZipEntryCount(entry.first);
        const QStringList archives = ArchivePaths(mediaFolder);
        QStringList extra;
        if (round % 3 == 2 && !archives.isEmpty()) {
            extra = {QStringLiteral("--rebuild"), archives.at(std::rand() % archives.size())};
        }
        RunAndKill(extra, std::rand() % 400);
        for (const auto& [path, bytes] : Snapshot(mediaFolder)) {
            const auto old = before.find(path);
            if (old != before.end() && old->second == bytes) continue;
            EXPECT_TRUE(pv::ZipReadsBackWhole(path))
                << S(path) << " is neither the old archive nor a whole new one";
            if (old != before.end()) {
                EXPECT_GE(pv::ZipEntryCount(path), countsBefore[path]) << S(path) << " lost entries";
            }
        }
    }
    for (int run = 0;
         run < 8 &&
         Scalar(QStringLiteral("select count(*) from ImageData where ZipName is null")).toLongLong() > 0;
         ++run)
        EXPECT_EQ(Run(), QProcess::NormalExit);
    EXPECT_EQ(Run(), QProcess::NormalExit);
    ExpectRowsMatchArchives(mediaFolder);
    // A kill between an add and the rows' record leaves those images in that archive too; they
    // are recorded in the next one. At least the first full archive is on the medium.
    EXPECT_GE(
        Scalar(QStringLiteral("select count(*) from ImageData where CDWriteTime is not null")).toLongLong(),
        100)
        << S(output);
}

// A medium too small for the archive (a small tmpfs in a mount namespace of the child's
// own): nothing is written there, the rows keep their archive name without a write time,
// and with a larger medium the next cycle finishes.
TEST_P(StorageProcessTest, AFullMediumKeepsTheArchiveAndALargerOneTakesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root (CI runs as root)";
    TempDir media;
    const QString mediaFolder = media.folder() + QStringLiteral("Disc1/");
    ASSERT_TRUE(QDir().mkpath(mediaFolder));
    PrepareArchiving(mediaFolder, 100, 4000, 8000000);
    // The medium is mounted for the child only; what it held is listed before it goes.
    const auto onMedium = [&](const QString& size) {
        return QString::fromLatin1(
                   R"(unshare --mount --propagation private bash -c 'mount -t tmpfs -o size=%1 pvmedium "%2" && "$0" "$@"; )"
                   R"(status=$?; find "%2" -type f > "%3"; find "%2" -name "*.zip" | while IFS= read -r z; do )"
                   R"(unzip -tq "$z" >> "%3.test" 2>&1 || echo BAD >> "%3.test"; done; exit $status' "$0" "$@")")
            .arg(size, mediaFolder, media.file(QStringLiteral("listing")));
    };
    for (int run = 0; run < 3; ++run)
        ASSERT_EQ(Run({}, onMedium(QStringLiteral("64k"))), QProcess::NormalExit) << S(output);
    EXPECT_TRUE(output.contains(QLatin1String("S13.Error in Backup Process The medium "))) << S(output);
    EXPECT_TRUE(media.read(QStringLiteral("listing")).isEmpty())
        << media.read(QStringLiteral("listing")).constData();
    EXPECT_EQ(
        Scalar(QStringLiteral("select count(*) from ImageData where ZipName is not null and CDWriteTime is"
                              " null"))
            .toLongLong(),
        100);
    EXPECT_EQ(QDir(backup + QStringLiteral("ZipFiles/")).entryList({QStringLiteral("*.zip")}).size(), 1);

    ASSERT_EQ(Run({}, onMedium(QStringLiteral("4m"))), QProcess::NormalExit) << S(output);
    EXPECT_EQ(
        Scalar(QStringLiteral("select count(*) from ImageData where CDWriteTime is not null and CDLabel ="
                              " 'Disc1'"))
            .toLongLong(),
        100)
        << S(output);
    EXPECT_TRUE(QDir(backup + QStringLiteral("ZipFiles/")).entryList({QStringLiteral("*.zip")}).isEmpty());
    EXPECT_TRUE(media.read(QStringLiteral("listing")).contains(".zip"));
    EXPECT_FALSE(media.read(QStringLiteral("listing.test")).contains("BAD"));
}

TEST_P(StorageProcessTest, ARestrictedTypeIsReadableByItsGroupOnly) {
    TempDir nss;
    const QString passwd =
        nss.write(QStringLiteral("passwd"), "root:x:0:0:root:/root:/bin/sh\n"
                                            "pvreader:x:4712:4711::/nonexistent:/bin/false\n");
    const QString group = nss.write(QStringLiteral("group"), "root:x:0:\npv-lab-readers:x:4711:pvreader\n");
    WriteSetup(QStringLiteral("pv-lab-readers"));
    const QString name = QStringLiteral("7000001~A.tif");
    WriteTiff(decoded + name, 1100);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PV_NSS_WRAPPER_LIB));
    env.insert(QStringLiteral("NSS_WRAPPER_PASSWD"), passwd);
    env.insert(QStringLiteral("NSS_WRAPPER_GROUP"), group);
    // The sanitizer build: the wrapper comes before the sanitizer runtime.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0"));
    env.insert(QStringLiteral("NSS_WRAPPER_DISABLE_DEEPBIND"), QStringLiteral("1"));
    EXPECT_EQ(Run({}, {}, env), QProcess::NormalExit);
    EXPECT_TRUE(output.contains(QLatin1String("Saved Secure File."))) << S(output);
    ExpectStoredOnce({name});
    const QString view = store + name.left(3) + QLatin1Char('/') + name;
    const QString entry = QStringLiteral("group:4711:rw-");
    acl_t acl = acl_get_file(QFile::encodeName(view).constData(), ACL_TYPE_ACCESS);
    ASSERT_NE(acl, nullptr);
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_NUMERIC_IDS);
    EXPECT_EQ(QString::fromLocal8Bit(text),
              QStringLiteral("user::rw-,group::---,%1,mask::rw-,other::---").arg(entry));
    acl_free(text);
    acl_free(acl);
    QProcess getfacl;
    getfacl.start(QStringLiteral("getfacl"), {QStringLiteral("-n"), QStringLiteral("-c"), view});
    ASSERT_TRUE(getfacl.waitForFinished());
    EXPECT_EQ(
        QString::fromLocal8Bit(getfacl.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        (QStringList{QStringLiteral("user::rw-"), QStringLiteral("group::---"), entry,
                     QStringLiteral("mask::rw-"), QStringLiteral("other::---")}));
    if (::getuid() != 0) return; // changing to other users needs root
    // The folders on the way may be entered by anyone; the file decides.
    for (const QString& folder : {QFileInfo(view).path(), store, config})
        QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeOther | QFile::ExeGroup);
    // One unprivileged user, once with the group and once without it.
    for (const auto& [gid, readable] : {std::pair{4711, true}, std::pair{65534, false}}) {
        QProcess reader;
        reader.start(QStringLiteral("setpriv"),
                     {QStringLiteral("--reuid=4712"), QStringLiteral("--regid=%1").arg(gid),
                      QStringLiteral("--clear-groups"), QStringLiteral("cat"), view});
        ASSERT_TRUE(reader.waitForFinished());
        EXPECT_EQ(reader.exitCode() == 0, readable) << gid;
    }
}

TEST(SingleRunnerLockTest, TheKernelFreesTheLockWhenItsHolderDies) {
    TempDir dir;
    const QString path = dir.file(pv::SingleRunnerLock::kFileName);
    // One process holds the lock: the shell opens the file, flock(1) locks that open file,
    // and the shell becomes `sleep` with it still open. (flock(1) running a command of its
    // own forks, and its child may still hold the file for a moment after the parent died.)
    QProcess holder;
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("exec 9>>\"$0\" && flock 9 && echo locked && exec sleep 10"), path});
    ASSERT_TRUE(holder.waitForStarted());
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    ASSERT_EQ(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));
    EXPECT_EQ(pv::SingleRunnerLock(path).state(), pv::SingleRunnerLock::State::Busy);
    holder.kill();
    holder.waitForFinished();
    EXPECT_TRUE(pv::SingleRunnerLock(path).held());
}

PV_INSTANTIATE_ON_BOTH_DATABASES(StorageProcessTest);

} // namespace
