// The storage cycle on real folders, real image files and the real imaging library, with
// every case on SQLite and on PostgreSQL: naming, alias files, the order of one image and
// what a run finds after an earlier one stopped part way.

#include "DatabaseTestBase.h"
#include "StorageCycle.h"
#include "TempDir.h"
#include "TestTiff.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSqlError>
#include <QSqlQuery>

#include <pwd.h>
#include <tiffio.h>
#include <unistd.h>

#include <utime.h>

using namespace pvtest;

namespace {

// Moves a file's times back so that the cycle takes it as complete.
void Age(const QString& path, int seconds = 60) {
    // The times are set this far before now; RunCycle sets context.settleSeconds to 2, so the
    // default of 60 and the 30 used further down both lie well past it. The return value of utime
    // is not checked.
    const time_t t = time(nullptr) - seconds;
    utimbuf times{t, t};
    utime(QFile::encodeName(path).constData(), &times);
}

constexpr int kDpi = 100;
constexpr int kHeightOfA = 1100; // Trunc(1100 / 100 * 250.4) = 2754

class StorageCycleTest : public DatabaseTestBase {
protected:
    // The base SetUp opens the test database; if it failed fatally, the imaging library is not
    // loaded and no setup is built. The imaging library comes from the folder named by
    // PV_SCANLIB_DIR, and a failed load stops the case.
    void SetUp() override {
        DatabaseTestBase::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(imaging.LoadImagingLibrary(QStringLiteral(PV_SCANLIB_DIR)));
        InitSetup();
    }

    // A fresh database, empty folders and the first setup, for the next case of a table.
    void Fresh() {
        // The old database is torn down before the folders are wiped. SetUp then builds a new one,
        // and InitSetup rebuilds the setup from nothing. Fields outside the setup (batchSize,
        // asService, stop) are not reset, so a case that changes them sets them again after each
        // Fresh().
        DatabaseTestBase::TearDown();
        for (const TempDir* dir : {&decoded, &store, &backup}) {
            QDir(dir->path()).removeRecursively();
            QDir().mkpath(dir->path());
        }
        log.clear();
        DatabaseTestBase::SetUp();
        InitSetup();
    }

    // The setup is reset to its defaults first, so anything an earlier case changed (cleared
    // document types, a disabled destination) does not carry over. The tests below look for each
    // view copy in a subfolder named by the first three characters of the stored name, e.g.
    // 123/1234567~A.tif. The second scanner folder starts disabled.
    void InitSetup() {
        setup = {};
        setup.decodedDirectory = decoded.folder();
        setup.remoteScannerDirectory = QString::fromLatin1(pv::kDriveDisabled);
        setup.viewImageStore = store.folder();
        setup.viewImagePattern = QStringLiteral("***....");
        setup.viewImageDestination = store.folder() + setup.viewImagePattern;
        setup.backupDestination = backup.folder();
        setup.scannerID = QStringLiteral("T1");
        setup.viewableImageSize = 100;
        setup.backupImageSize = 100;
        setup.mode = pv::OperatingMode::Single;
        // The 2754 here equals the figure worked out for kHeightOfA, so a page of that height
        // finds this type when its name carries no document code.
        setup.documentTypes.push_back(
            pv::docdefinition{QStringLiteral("Request"), QStringLiteral("~A"), 2754, 100, {}});
    }

    // One cycle with the current setup; its log lines are kept in `log`.
    void RunCycle(const std::function<void(pv::StorageCycle&)>& prepare = {}) {
        // A new context and cycle are built for every run from a copy of the current setup, so a
        // change to `setup` between runs takes effect on the next one. The stop flag is shared by
        // pointer, so the cycle can read, raise or clear it. `prepare` may install hooks such as
        // OnStep or OnImageOutcome before DoStorage runs; an exception thrown from a hook leaves
        // this method.
        pv::StorageCycleContext context;
        context.setup = std::make_shared<const pv::setupinformation>(setup);
        context.debug = true;
        context.stopRequest = &stop;
        context.isService = asService;
        context.settleSeconds = 2;
        context.batchSize = batchSize;
        pv::StorageCycle cycle(*module, imaging, context);
        cycle.onLogEvent = [this](const QString& line) { log << line; };
        if (prepare) prepare(cycle);
        cycle.DoStorage();
    }

    // Writes a 200-pixel-wide TIFF of the given height at kDpi into the decoded folder, then ages
    // it so the next cycle takes it up. It returns the full path, which the tests check for
    // removal.
    QString Page(const QString& name, int height = kHeightOfA) {
        const QString path = decoded.file(name);
        WriteTiff(path, 200, height, kDpi);
        Age(path);
        return path;
    }

    // The table name is joined into the SQL text as it is; only literal names are passed in.
    qlonglong Rows(const QString& table = QStringLiteral("ImageData")) {
        return Scalar(QStringLiteral("select count(*) from ") + table).toLongLong();
    }
    QString LogText() const { return log.join(QLatin1Char('\n')); }
    // Entries of a folder whose names start with "." (intents, temporaries).
    static QStringList Hidden(const QString& folder) {
        // QDir::Files leaves folders out, so a directory whose name starts with "." is not
        // counted.
        return QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    }

    TempDir decoded, store, backup;
    pv::setupinformation setup;
    pv::ImagingLibrary imaging;
    std::atomic<bool> stop{false};
    bool asService = false;
    QStringList log;
    // The default of 20 is above the number of pages any case writes; one case also runs with 2 so
    // its pages span more than one batch.
    int batchSize = 20;
};

struct NamingCase {
    const char* file;
    int height;
    bool withTypes;
    const char* storedName;
    const char* docDefn;
};

// The cases run one after another without Fresh(), so rows and events add up, and the counts are
// taken against `before`. Clearing the document types in the last case also leaves them cleared
// for everything after it in this test.
TEST_P(StorageCycleTest, NamesStoresAndRemovesEachDecodedPage) {
    const NamingCase cases[] = {
        {"1234567~A.tif", kHeightOfA, true, "1234567~A.tif", "A"},
        // No document code: the type nearest the page height and this station's Scanner ID.
        {"2234567~.tif", kHeightOfA, true, "2234567~AT1.tif", "AT1"},
        // No code and no type: "~X" with the document code "X", a name rows can find again.
        {"3234567~.tif", kHeightOfA, false, "3234567~X.tif", "X"},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.file);
        if (!c.withTypes) setup.documentTypes.clear();
        const QString path = Page(QString::fromLatin1(c.file), c.height);
        const qlonglong before = Rows();
        RunCycle();
        const QString stored = QString::fromLatin1(c.storedName);
        // For the second case the stored name is "2234567~AT1.tif", so the view copy is expected
        // at 223/2234567~AT1.tif.
        const QString view = store.file(stored.left(3) + QLatin1Char('/') + stored);
        EXPECT_TRUE(QFileInfo::exists(view)) << S(view) << S(LogText());
        EXPECT_TRUE(QFileInfo::exists(backup.file(stored)));
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(Rows(), before + 1);
        // The request id is the part of the stored name before "~", e.g. "3234567" gives DocDefn
        // "X".
        EXPECT_EQ(Scalar(QStringLiteral("select DocDefn from ImageData where ReqID = :QReqID"),
                         {{QStringLiteral("QReqID"), stored.section(QLatin1Char('~'), 0, 0)}})
                      .toString(),
                  QString::fromLatin1(c.docDefn));
        // The stored copy is the same page: the library reads the same size back.
        TImageFormatInfo info{};
        imaging.ReadImageInformation(view, info);
        EXPECT_EQ(info.ResultCode, 0);
        EXPECT_EQ(info.Height, c.height);
        // No intent or temporary is left in the decoded folder once the page has gone.
        EXPECT_TRUE(Hidden(decoded.path()).isEmpty()) << S(Hidden(decoded.path()).join(QLatin1Char(',')));
    }
    // One event row per stored page across the three cases.
    EXPECT_EQ(Rows(QStringLiteral("ImageEvents")), 3);
    // The audit row names the image-system user and the file's owner by its NSS name, upper-cased.
    const passwd* owner = getpwuid(getuid());
    ASSERT_NE(owner, nullptr);
    // All three events carry this user: the audit takes the name of the account running the test,
    // upper-cased.
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageEvents where ImageSystemUser = 'Default' and"
                                    " DomainUser = :QUser"),
                     {{QStringLiteral("QUser"), QString::fromLocal8Bit(owner->pw_name).toUpper()}})
                  .toLongLong(),
              3);
    // Each image row is joined to an event of type 1, so every stored page got exactly that event.
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageData d join ImageEvents e on e.SeqNumber ="
                                    " d.SeqNumber where e.EventType = 1"))
                  .toLongLong(),
              3);
}

// The station withdraws a scan's stop request when its next cycle starts; in the service the
// request means the service is stopping, and the next cycle must leave it raised.
TEST_P(StorageCycleTest, TheServicesStopRequestOutlivesTheStartOfACycle) {
    const QString path = Page(QStringLiteral("7234567~A.tif"));
    // With the flag raised and the cycle running as the service, nothing is stored and the flag
    // stays up. The same cycle run as the station then clears it and stores the page.
    stop = true;
    asService = true;
    RunCycle();
    EXPECT_TRUE(stop.load());
    EXPECT_TRUE(QFileInfo::exists(path)) << S(LogText());
    EXPECT_EQ(Rows(), 0);

    asService = false;
    RunCycle();
    EXPECT_FALSE(stop.load());
    EXPECT_FALSE(QFileInfo::exists(path)) << S(LogText());
    EXPECT_EQ(Rows(), 1);
}

TEST_P(StorageCycleTest, AliasFileStoresItsTextAndTheImageItNames) {
    // The alias file holds the name of another image followed by CRLF.
    const QString path = decoded.write(QStringLiteral("7654321~A.asa"), "1234567~A.tif\r\n");
    Age(path);
    RunCycle();
    // Both copies keep the bytes exactly, CRLF included.
    EXPECT_EQ(store.read(QStringLiteral("765/7654321~A.asa")), QByteArray("1234567~A.tif\r\n"))
        << S(LogText());
    EXPECT_EQ(backup.read(QStringLiteral("7654321~A.asa")), QByteArray("1234567~A.tif\r\n"));
    EXPECT_EQ(Scalar(QStringLiteral("select FileFormat from ImageData")).toString(), QStringLiteral("asa"));
    // ImageInfo holds the named image without the trailing CRLF.
    EXPECT_EQ(Scalar(QStringLiteral("select ImageInfo from ImageData")).toString(),
              QStringLiteral("1234567~A.tif"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_P(StorageCycleTest, ShowLisDecidesWhetherTheReportIsDue) {
    // No Fresh() between the two runs; different request ids keep the two rows apart. With
    // showLISCounter on, SentToSystem is 0; with it off, 1.
    for (const bool showLis : {true, false}) {
        setup.showLISCounter = showLis;
        Page(showLis ? QStringLiteral("1111111~A.tif") : QStringLiteral("2222222~A.tif"));
        RunCycle();
        EXPECT_EQ(Scalar(QStringLiteral("select SentToSystem from ImageData where ReqID = :QReqID"),
                         {{QStringLiteral("QReqID"),
                           showLis ? QStringLiteral("1111111") : QStringLiteral("2222222")}})
                      .toInt(),
                  showLis ? 0 : 1);
    }
}

TEST_P(StorageCycleTest, ScanRecordBecomesBarcodeDataAndIsDeletedAfterTheRow) {
    const QString path = Page(QStringLiteral("1234567~A.tif"));
    // The scan record shares the page's name with the extension .scn.
    decoded.write(QStringLiteral("1234567~A.scn"), "1234567:\r\n");
    RunCycle();
    // BarcodeData holds the record's text unchanged, CRLF included, and the record is removed
    // along with the page.
    EXPECT_EQ(Scalar(QStringLiteral("select BarcodeData from ImageData")).toString(),
              QStringLiteral("1234567:\r\n"));
    EXPECT_FALSE(QFileInfo::exists(decoded.file(QStringLiteral("1234567~A.scn"))));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_P(StorageCycleTest, DisabledDestinationsStoreNothingAndKeepEveryFile) {
    // Either destination disabled blocks the whole image: the enabled folder stays empty too, and
    // no row is written.
    for (const bool viewOff : {true, false}) {
        Fresh();
        if (viewOff)
            setup.viewImageStore = QString::fromLatin1(pv::kDriveDisabled);
        else
            setup.backupDestination = QString::fromLatin1(pv::kDriveDisabled);
        const QString path = Page(QStringLiteral("1234567~A.tif"));
        RunCycle();
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(Rows(), 0);
        EXPECT_TRUE(QDir(store.path()).isEmpty());
        EXPECT_TRUE(QDir(backup.path()).isEmpty());
    }
}

TEST_P(StorageCycleTest, EmptyFoldersDoNoDatabaseWorkAndSayNothingToDo) {
    RunCycle();
    // With nothing to do, the log carries the "SD3." line and no row is written.
    EXPECT_TRUE(LogText().contains(QLatin1String("SD3.")));
    EXPECT_EQ(Rows(), 0);
}

// A run stopped at any step and run again stores the page exactly once.
TEST_P(StorageCycleTest, ARunStoppedAtAnyStepIsCompletedOnceByTheNext) {
    // Throwing from the OnStep hook stops the first run at the named point; EXPECT_THROW shows the
    // exception passes out of DoStorage. The second run must finish that image.
    struct Stopped {};
    const QStringList steps = {QStringLiteral("intent"),           QStringLiteral("view-temp"),
                               QStringLiteral("backup-temp"),      QStringLiteral("view-published"),
                               QStringLiteral("backup-published"), QStringLiteral("committed"),
                               QStringLiteral("record-deleted"),   QStringLiteral("decoded-deleted")};
    int n = 0;
    for (const QString& at : steps) {
        SCOPED_TRACE(S(at));
        // Each step gets its own page, 1000001~A.tif to 1000008~A.tif, and a scan record, so the
        // folders fill up across the loop.
        const QString name = QStringLiteral("%1~A.tif").arg(1000000 + ++n);
        const QString path = Page(name);
        decoded.write(QStringLiteral("%1~A.scn").arg(1000000 + n), "x:\r\n");
        const qlonglong before = Rows();
        EXPECT_THROW(RunCycle([&](pv::StorageCycle& cycle) {
                         cycle.OnStep = [&](const QString& step) {
                             if (step == at) throw Stopped{};
                         };
                     }),
                     Stopped);
        RunCycle();
        EXPECT_EQ(Rows(), before + 1) << S(LogText());
        EXPECT_EQ(Rows(QStringLiteral("ImageEvents")), before + 1);
        // Both copies exist under the page's own name, no leftover is hidden in any of the three
        // folders, and the scan record is gone with the page.
        EXPECT_TRUE(QFileInfo::exists(store.file(name.left(3) + QLatin1Char('/') + name)));
        EXPECT_TRUE(QFileInfo::exists(backup.file(name)));
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(Hidden(decoded.path()).isEmpty());
        EXPECT_TRUE(Hidden(backup.path()).isEmpty());
        EXPECT_TRUE(Hidden(store.file(name.left(3))).isEmpty());
        // No second name was made for it.
        EXPECT_EQ(QDir(backup.path()).entryList(QDir::Files).size(), n);
    }
}

TEST_P(StorageCycleTest, AnIntentWhoseDecodedFileIsGoneIsDroppedAndTheStoreUntouched) {
    // The intent file is hidden (leading ".") and names a page that was never written.
    decoded.write(QStringLiteral(".1234567~A.tif.pvintent"), "1234567~A.tif\n");
    RunCycle();
    EXPECT_TRUE(Hidden(decoded.path()).isEmpty());
    EXPECT_TRUE(QDir(store.path()).isEmpty());
    EXPECT_EQ(Rows(), 0);
}

TEST_P(StorageCycleTest, ATakenNameGetsAFreshNameAndNothingIsOverwritten) {
    // Each case makes the name 1234567~A taken in a different place before the page arrives.
    struct Taken {
        const char* what;
        std::function<void()> make;
    };
    const Taken cases[] = {
        {"row in other case",
         [&] {
             // The row differs in case ('a', 'TIF') and still counts as the name being taken, as
             // does the view copy "1234567~a.TIF"; so names are compared without regard to case.
             Exec(QStringLiteral(
                 "insert into ImageData (ReqID, DocDefn, FileFormat) values ('1234567', 'a', 'TIF')"));
         }},
        {"view copy", [&] { store.write(QStringLiteral("123/1234567~a.TIF"), "older"); }},
        {"backup copy", [&] { backup.write(QStringLiteral("1234567~A.tif"), "older"); }},
    };
    for (const Taken& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh() gives each case an empty database and folders, so only that case's obstacle is
        // present.
        Fresh();
        c.make();
        const qlonglong before = Rows();
        const QString path = Page(QStringLiteral("1234567~A.tif"));
        RunCycle();
        EXPECT_FALSE(QFileInfo::exists(path)) << S(LogText());
        EXPECT_EQ(Rows(), before + 1);
        EXPECT_TRUE(LogText().contains(QLatin1String("S49."))) << S(LogText());
        const QString docDefn =
            Scalar(QStringLiteral("select DocDefn from ImageData where ScannerID = 'T1'")).toString();
        // The code letter and a 10-digit stamp.
        EXPECT_TRUE(docDefn.startsWith(QLatin1String("A"))) << S(docDefn);
        // The code letter plus a 10-digit stamp gives 11 characters, e.g. "A" followed by ten
        // digits. The backup copy carries that same DocDefn in its name.
        EXPECT_EQ(docDefn.size(), 11) << S(docDefn);
        EXPECT_TRUE(
            QFileInfo::exists(backup.file(QStringLiteral("1234567~") + docDefn + QStringLiteral(".tif"))));
        // What was there before is untouched.
        if (QFileInfo::exists(store.file(QStringLiteral("123/1234567~a.TIF")))) {
            // Each older file exists only in the case that made it; where it does, it still holds
            // "older".
            EXPECT_EQ(store.read(QStringLiteral("123/1234567~a.TIF")), QByteArray("older"));
        }
        if (QFileInfo::exists(backup.file(QStringLiteral("1234567~A.tif")))) {
            EXPECT_EQ(backup.read(QStringLiteral("1234567~A.tif")), QByteArray("older"));
        }
    }
}

TEST_P(StorageCycleTest, AFailedEventRowLeavesNoImageRowAndTheNextCycleStoresOnce) {
    const QString path = Page(QStringLiteral("1234567~A.tif"));
    // Without the events table the event insert fails. The image row must then be absent too, and
    // the page stays in place.
    Exec(QStringLiteral("drop table ImageEvents"));
    RunCycle();
    // The failure can leave the module disconnected, so it is reconnected before the count is
    // read.
    ASSERT_TRUE(module->EnsureConnected());
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(LogText().contains(QLatin1String("S8.Error deleting "))) << S(LogText());
    // The table is made again with the columns the cycle writes, and the next run stores the page.
    Exec(QStringLiteral("create table ImageEvents (SeqNumber integer, EventType integer, ImageSystemUser"
                        " varchar(255), DomainUser varchar(255), EventTime timestamp)"));
    RunCycle();
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Rows(QStringLiteral("ImageEvents")), 1);
    EXPECT_FALSE(QFileInfo::exists(path));
    // Only the one backup file exists, so the second run reused the name and did not pick a fresh
    // one for leftovers of the first.
    EXPECT_EQ(QDir(backup.path()).entryList(QDir::Files), QStringList{QStringLiteral("1234567~A.tif")});
}

TEST_P(StorageCycleTest, ARetryRemovesOnlyItsOwnLeftovers) {
    Page(QStringLiteral("1234567~A.tif"));
    // The hidden temporary of this page in the view subfolder and in backup, and a variant with a
    // further suffix, are all leftovers of this image.
    const QString own = QStringLiteral(".pvstore.1234567~A.tif.tmp");
    store.write(QStringLiteral("123/") + own, "half");
    store.write(QStringLiteral("123/") + own + QStringLiteral(".tmp4242.0"), "half");
    backup.write(own, "half");
    // A temporary of another image and an earlier published file must both survive the retry.
    store.write(QStringLiteral("123/.pvstore.7777777~A.tif.tmp"), "someone else's");
    store.write(QStringLiteral("123/1230000~A.tif"), "published earlier");
    RunCycle();
    // After the run the only hidden file left in 123 is the other image's temporary, so both of
    // this page's temporaries were removed.
    EXPECT_EQ(Hidden(store.file(QStringLiteral("123"))),
              QStringList{QStringLiteral(".pvstore.7777777~A.tif.tmp")});
    EXPECT_TRUE(Hidden(backup.path()).isEmpty());
    EXPECT_EQ(store.read(QStringLiteral("123/1230000~A.tif")), QByteArray("published earlier"));
    EXPECT_EQ(Rows(), 1);
}

TEST_P(StorageCycleTest, AFileStillBeingWrittenWaits) {
    const QString fresh = decoded.file(QStringLiteral("1234567~A.tif"));
    // This page has a modification time of now, inside the 2-second window, so the first cycle
    // leaves it.
    WriteTiff(fresh, 200, kHeightOfA, kDpi); // written just now
    // The empty page is aged and still produces no row in either run, and stays in place.
    decoded.write(QStringLiteral("2234567~A.tif"), {});
    Age(decoded.file(QStringLiteral("2234567~A.tif")));
    RunCycle();
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(QFileInfo::exists(fresh));
    Age(fresh);
    RunCycle();
    EXPECT_EQ(Rows(), 1);
    EXPECT_TRUE(QFileInfo::exists(decoded.file(QStringLiteral("2234567~A.tif"))));
}

TEST_P(StorageCycleTest, AFileChangedWhileStoredIsKeptAndStoredAgainAsANewImage) {
    const QString path = Page(QStringLiteral("1234567~A.tif"));
    RunCycle([&](pv::StorageCycle& cycle) {
        // At "committed" the row is already written. The hook then rewrites the page 10 pixels
        // taller and ages it by 30 seconds, so the cycle sees a different, complete file.
        cycle.OnStep = [&](const QString& step) {
            if (step != QLatin1String("committed")) return;
            WriteTiff(path, 200, kHeightOfA + 10, kDpi);
            Age(path, 30);
        };
    });
    // The changed page is kept while the first version's row stays, and no intent is left behind.
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(Hidden(decoded.path()).isEmpty());
    EXPECT_EQ(Rows(), 1);
    RunCycle();
    EXPECT_FALSE(QFileInfo::exists(path)) << S(LogText());
    EXPECT_EQ(Rows(), 2);
    // The second run stores the changed page as a second image with its own row and its own backup
    // file.
    EXPECT_EQ(QDir(backup.path()).entryList(QDir::Files).size(), 2);
}

TEST_P(StorageCycleTest, FilesThatCannotBeStoredStayInPlaceWithAMessage) {
    struct Case {
        const char* file;
        const char* code;
    };
    // Each case expects its own message code. The .scn made below as a folder cannot be read as a
    // record (S43.). The last case's request id has 51 digits (S45.).
    const Case cases[] = {
        {"1234567~A.pcd", "S41."},
        {"1234567~A.pcx", "S41."},
        {"1234567~A.tga", "S41."},
        {"2234567~A.tif", "S43."}, // its scan record cannot be read
        {"123456789012345678901234567890123456789012345678901~A.tif", "S45."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Fresh();
        const QString name = QString::fromLatin1(c.file);
        QString path;
        if (name.endsWith(QLatin1String(".tif"))) {
            path = Page(name);
        } else {
            // The pages that are not TIFF files hold plain text, not an image.
            path = decoded.write(name, "data");
            Age(path);
        }
        if (name.startsWith(QLatin1String("2234567")))
            QDir().mkpath(decoded.file(QStringLiteral("2234567~A.scn")));
        RunCycle();
        EXPECT_TRUE(QFileInfo::exists(path));
        EXPECT_EQ(Rows(), 0);
        EXPECT_TRUE(LogText().contains(QLatin1String(c.code))) << S(LogText());
    }
}

TEST_P(StorageCycleTest, OnlyStoredImageNamesAreTakenAndAFolderNamedTwiceOnce) {
    // Both scanner settings name the decoded folder: the setting's value has no trailing "/", the
    // other has one.
    setup.remoteScannerDirectory = decoded.path(); // the same folder, without its "/"
    // Files that are not stored-image names (no "~" form, a double extension, a hidden name, a
    // text body) must be left exactly as they were.
    for (const char* other : {"notes.tif", "abc~.tif.tif.part", ".1234567~A.tif", "readme.png"}) {
        decoded.write(QString::fromLatin1(other), "other program");
        Age(decoded.file(QString::fromLatin1(other)));
    }
    Page(QStringLiteral("1234567~A.tif"));
    RunCycle();
    EXPECT_EQ(Rows(), 1) << S(LogText());
    // The "S40." line appears once although two settings name the folder, so the folder is scanned
    // once.
    EXPECT_EQ(log.filter(QStringLiteral("S40.")).size(), 1) << S(LogText());
    for (const char* other : {"notes.tif", "abc~.tif.tif.part", ".1234567~A.tif", "readme.png"})
        EXPECT_EQ(decoded.read(QString::fromLatin1(other)), QByteArray("other program"));
}

TEST_P(StorageCycleTest, NonTiffPagesAreWrittenInTheirOwnFormat) {
    for (const char* name : {"5234567~A.png", "6234567~A.bmp", "7234567~A.jpg"}) {
        SCOPED_TRACE(name);
        // A white 120×160 page saved through QImage; the format follows the file extension.
        QImage page(120, 160, QImage::Format_RGB32);
        page.fill(Qt::white);
        const QString file = QString::fromLatin1(name);
        const QString path = decoded.file(file);
        ASSERT_TRUE(page.save(path));
        Age(path);
        RunCycle();
        const QString view = store.file(file.left(3) + QLatin1Char('/') + file);
        // The stored copy must load as an image of the same size, and so must the backup copy.
        QImage read(view);
        EXPECT_FALSE(read.isNull()) << S(LogText());
        EXPECT_EQ(read.size(), page.size());
        EXPECT_FALSE(QImage(backup.file(file)).isNull());
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    EXPECT_EQ(Rows(), 3);
}

TEST_P(StorageCycleTest, ADatabaseDownBeforeTheCycleTouchesNothing) {
    const QString path = Page(QStringLiteral("1234567~A.tif"));
    // The fixture's module is dropped and the data-link file removed, so the module built next has
    // no connection details.
    module.reset();
    QFile::remove(db->ConfigDir() + QString::fromLatin1(pv::kDataLinkFileName));
    const QString configDir = db->ConfigDir();
    // The lambda captures configDir by value, so it stays valid for the module's lifetime.
    pv::TImageDataModule down(pv::ModuleFolders{[configDir] { return configDir; }, db->ProgramDir()});
    // Only the setup is set in this context: no debug flag, no stop flag.
    pv::StorageCycleContext context;
    context.setup = std::make_shared<const pv::setupinformation>(setup);
    pv::StorageCycle cycle(down, imaging, context);
    cycle.onLogEvent = [this](const QString& line) { log << line; };
    cycle.DoStorage();
    // The failed connection is reported, and no file, folder or intent is touched.
    EXPECT_TRUE(cycle.DatabaseFailed());
    EXPECT_TRUE(LogText().startsWith(QLatin1String("SQL Server connection failed with: "))) << S(LogText());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(QDir(store.path()).isEmpty());
    EXPECT_TRUE(Hidden(decoded.path()).isEmpty());
    // A working module is restored for the fixture's teardown and later cases.
    module = db->NewModule();
}

// The database goes away in the middle of an image (PostgreSQL: the server ends the
// session; SQLite: another connection holds the file locked past the lock timeout).
TEST_P(StorageCycleTest, ADatabaseLostDuringTheCycleKeepsTheFileAndTheNextCycleStoresItOnce) {
    const QString path = Page(QStringLiteral("1234567~A.tif"));
    // The second connection is opened before the fixture's module is replaced, so it stays usable
    // to break the cycle's session later.
    const std::unique_ptr<pv::TImageDataModule> other = db->NewModule();
    ASSERT_TRUE(other->EnsureConnected()) << S(other->LastDatabaseError());
    module.reset();
    // The module is rebuilt after the data link is rewritten, so it reads the new file.
    db->WriteDataLink(300);
    const QString configDir = db->ConfigDir();
    module = std::make_unique<pv::TImageDataModule>(
        pv::ModuleFolders{[configDir] { return configDir; }, db->ProgramDir()});
    ASSERT_TRUE(module->EnsureConnected());
    const bool sqlite = db->Kind() == Backend::SQLite;
    QSqlQuery breaker(other->Connection());
    RunCycle([&](pv::StorageCycle& cycle) {
        // Once the backup copy is published, SQLite gets an exclusive transaction held by the
        // other connection. PostgreSQL ends every session of this database except the breaker's
        // own, the cycle's included. ASSERT_TRUE inside the lambda returns only from the lambda.
        cycle.OnStep = [&](const QString& step) {
            if (step != QLatin1String("backup-published")) return;
            const bool done =
                sqlite ? breaker.exec(QStringLiteral("BEGIN EXCLUSIVE"))
                       : breaker.exec(QStringLiteral(
                             "select pg_terminate_backend(pid) from pg_stat_activity where datname ="
                             " current_database() and pid <> pg_backend_pid()"));
            ASSERT_TRUE(done) << S(breaker.lastError().text());
        };
    });
    if (sqlite) {
        // Rolling back releases the SQLite lock so the module can reconnect.
        ASSERT_TRUE(breaker.exec(QStringLiteral("ROLLBACK")));
    }
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(LogText().contains(QLatin1String("S8.Error deleting "))) << S(LogText());
    ASSERT_TRUE(module->EnsureConnected()) << S(module->LastDatabaseError());
    // No row was written, although the copies were already published when the session was lost.
    EXPECT_EQ(Rows(), 0);
    log.clear();
    RunCycle();
    EXPECT_EQ(Rows(), 1) << S(LogText());
    EXPECT_EQ(Rows(QStringLiteral("ImageEvents")), 1);
    EXPECT_FALSE(QFileInfo::exists(path));
    // The second run stores the page once under its own name; no second backup file exists.
    EXPECT_EQ(QDir(backup.path()).entryList(QDir::Files), QStringList{QStringLiteral("1234567~A.tif")});
}

// The database refuses the row of one image of a batch (a rule of the site's database the
// cycle cannot check beforehand): the other images are stored once each, the refused one
// stays in place with its scan record, and is stored once the database takes it.
TEST_P(StorageCycleTest, ARowTheDatabaseRefusesHoldsBackNoOtherImageOfItsBatch) {
    const QStringList good = {QStringLiteral("1111111~A.tif"), QStringLiteral("3333333~A.tif"),
                              QStringLiteral("4444444~A.tif"), QStringLiteral("5555555~A.tif")};
    const QString refused = QStringLiteral("2222222~A.tif");
    const bool sqlite = db->Kind() == Backend::SQLite;
    // A batch of 20 holds all five pages; a batch of 2 puts them in separate batches. The refused
    // page must hold back none of the others in either case.
    for (const int size : {20, 2}) {
        SCOPED_TRACE(size);
        Fresh();
        // batchSize is set after Fresh(), which does not reset it.
        batchSize = size;
        // A trigger's body holds a ";": the statement goes to the connection as it is.
        QSqlQuery rule(module->Connection());
        ASSERT_TRUE(rule.exec(
            sqlite ? QStringLiteral("create trigger RefuseOne before insert on ImageData when new.ReqID ="
                                    " '2222222' begin select raise(abort, 'request 2222222 is refused'); end")
                   : QStringLiteral(
                         "alter table ImageData add constraint RefuseOne check (ReqID <> '2222222')")))
            << S(rule.lastError().text());
        // The refused page comes last, after the four that are accepted.
        for (const QString& name : good + QStringList{refused})
            Page(name);
        decoded.write(QStringLiteral("2222222~A.scn"), "2222222:\r\n");
        RunCycle();
        // The log carries "SD11." and, for the refused page, "S8.Error deleting " with its full
        // path.
        EXPECT_TRUE(LogText().contains(QLatin1String("SD11."))) << S(LogText());
        EXPECT_TRUE(LogText().contains(QStringLiteral("S8.Error deleting ") + decoded.file(refused)));
        // A second cycle stores none of the others again.
        RunCycle();
        // A refused row closes the cycle's connection; the test reopens it.
        ASSERT_TRUE(module->EnsureConnected());
        // After two runs the counts still equal the four accepted pages, so none was stored twice.
        EXPECT_EQ(Rows(), good.size());
        EXPECT_EQ(Rows(QStringLiteral("ImageEvents")), good.size());
        for (const QString& name : good) {
            SCOPED_TRACE(S(name));
            EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageData where ReqID = :QReqID"),
                             {{QStringLiteral("QReqID"), name.section(QLatin1Char('~'), 0, 0)}})
                          .toLongLong(),
                      1);
            EXPECT_TRUE(QFileInfo::exists(store.file(name.left(3) + QLatin1Char('/') + name)));
            EXPECT_TRUE(QFileInfo::exists(backup.file(name)));
            EXPECT_FALSE(QFileInfo::exists(decoded.file(name)));
        }
        // The refused page and its scan record both stay in the decoded folder.
        EXPECT_TRUE(QFileInfo::exists(decoded.file(refused)));
        EXPECT_TRUE(QFileInfo::exists(decoded.file(QStringLiteral("2222222~A.scn"))));
        // The rule lifted: stored once, under its own name, with its scan record.
        ASSERT_TRUE(module->EnsureConnected());
        // The rule is lifted with the statement that matches the backend it was made on.
        Exec(sqlite ? QStringLiteral("drop trigger RefuseOne")
                    : QStringLiteral("alter table ImageData drop constraint RefuseOne"));
        RunCycle();
        EXPECT_EQ(Rows(), good.size() + 1) << S(LogText());
        EXPECT_EQ(Rows(QStringLiteral("ImageEvents")), good.size() + 1);
        EXPECT_EQ(
            Scalar(QStringLiteral("select BarcodeData from ImageData where ReqID = '2222222'")).toString(),
            QStringLiteral("2222222:\r\n"));
        EXPECT_EQ(QDir(backup.path()).entryList(QDir::Files).size(), good.size() + 1);
        // The decoded folder is empty of all files, hidden ones included, so no intent or record
        // is left.
        EXPECT_TRUE(QDir(decoded.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        EXPECT_TRUE(Hidden(backup.path()).isEmpty());
    }
}

// Each image of a batch is reported once: stored with its name, or kept with the reason.
TEST_P(StorageCycleTest, EachImageTakenUpIsReportedStoredOrKept) {
    // The second page carries no code and is still stored. The third has a folder where its scan
    // record should be, so it is kept with "S43.".
    Page(QStringLiteral("1234567~A.tif"));
    Page(QStringLiteral("2234567~.tif"));
    Page(QStringLiteral("3234567~A.tif"));
    QDir().mkpath(decoded.file(QStringLiteral("3234567~A.scn")));
    QStringList outcomes;
    RunCycle([&](pv::StorageCycle& cycle) {
        // Each report adds one line: the file name, stored or kept, and the first four characters
        // of the detail. For a stored page these are the start of its stored name.
        cycle.OnImageOutcome = [&](const QString& path, bool stored, const QString& detail) {
            outcomes << QFileInfo(path).fileName() +
                            (stored ? QStringLiteral(" stored ") : QStringLiteral(" kept ")) + detail.left(4);
        };
    });
    // Sorting removes any dependence on the order of reports; the equality then checks that each
    // page is reported exactly once.
    outcomes.sort();
    EXPECT_EQ(outcomes, (QStringList{QStringLiteral("1234567~A.tif stored 1234"),
                                     QStringLiteral("2234567~.tif stored 2234"),
                                     QStringLiteral("3234567~A.tif kept S43.")}))
        << S(outcomes.join(QLatin1Char('|')));
}

// Document security (the access list a resolved group gets) is tested with the cycle as a
// child process under nss_wrapper: see test_storage_crash.cpp.
TEST_P(StorageCycleTest, AGroupThatCannotBeResolvedKeepsTheImageUnstored) {
    // The group name resolves to nothing, so the image fails the security step.
    setup.documentSecurity = true;
    setup.documentTypes[0].groups = QStringLiteral("pv-no-such-group");
    const QString path = Page(QStringLiteral("1234567~A.tif"));
    RunCycle();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_TRUE(LogText().contains(QLatin1String("S27.Failed to do security update on "))) << S(LogText());
    // Neither the view subfolder nor backup holds any file, hidden or not, and no row is written.
    EXPECT_TRUE(QDir(store.file(QStringLiteral("123"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_TRUE(QDir(backup.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(Rows(), 0);
}

// A file that appears under the final name while the copies are written is never replaced:
// the page stays, with its message, and nothing is recorded.
TEST_P(StorageCycleTest, AFileAppearingUnderTheFinalNameIsNeverReplaced) {
    const QString path = Page(QStringLiteral("1234567~A.tif"));
    RunCycle([&](pv::StorageCycle& cycle) {
        cycle.OnStep = [&](const QString& step) {
            // When the backup temporary is reached, another file takes the final view name.
            if (step == QLatin1String("backup-temp"))
                store.write(QStringLiteral("123/1234567~A.tif"), "another");
        };
    });
    EXPECT_TRUE(
        LogText().contains(QLatin1String("S4.Failed to write file 1234567~A.tif to View image directory ")))
        << S(LogText());
    // That file still holds "another": it was not replaced. No backup copy was published, no
    // temporary is left in 123, and no row is written.
    EXPECT_EQ(store.read(QStringLiteral("123/1234567~A.tif")), QByteArray("another"));
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_FALSE(QFileInfo::exists(backup.file(QStringLiteral("1234567~A.tif"))));
    EXPECT_TRUE(Hidden(store.file(QStringLiteral("123"))).isEmpty());
    EXPECT_EQ(Rows(), 0);
}

// The pixels of a one-page TIFF, row by row (empty when it cannot be read).
std::vector<std::vector<unsigned char>> Pixels(const QString& path) {
    // Only the first directory of the file is read. A missing length tag leaves height at 0 and
    // the result empty. Reading stops at the first scanline that fails, so a damaged file yields
    // fewer rows.
    std::vector<std::vector<unsigned char>> rows;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) return rows;
    uint32_t height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    for (uint32_t y = 0; y < height; ++y) {
        std::vector<unsigned char> row(size_t(TIFFScanlineSize(tif)));
        if (TIFFReadScanline(tif, row.data(), y, 0) != 1) break;
        rows.push_back(std::move(row));
    }
    TIFFClose(tif);
    return rows;
}

// A Group 4 page stored at full size is copied as it is; its pixels equal what the
// conversion would have written, so the copy changes nothing a reader sees.
TEST_P(StorageCycleTest, AFullSizeGroup4PageIsCopiedAndEqualsTheConversion) {
    const QString path = Page(QStringLiteral("1234567~A.tif"));
    // The page's bytes are kept to compare with both stored copies.
    const QByteArray source = decoded.read(QStringLiteral("1234567~A.tif"));
    // The conversion output is written into backup as a temporary and removed before the cycle, so
    // it is not counted there.
    const QString converted = backup.file(QStringLiteral("converted.tif.tmp"));
    ASSERT_EQ(imaging.ScaleTiffFile(path, converted, 100), 0);
    const auto expected = Pixels(converted);
    QFile::remove(converted);
    // The conversion at 100 must keep one row per line, 1100 in all.
    ASSERT_EQ(expected.size(), size_t(kHeightOfA));
    RunCycle();
    // Both copies equal the source byte for byte, and their pixels equal the conversion's, row by
    // row.
    EXPECT_EQ(store.read(QStringLiteral("123/1234567~A.tif")), source);
    EXPECT_EQ(backup.read(QStringLiteral("1234567~A.tif")), source);
    EXPECT_EQ(Pixels(store.file(QStringLiteral("123/1234567~A.tif"))), expected);
    // Any other size is converted.
    setup.viewableImageSize = 50;
    Page(QStringLiteral("2234567~A.tif"));
    RunCycle();
    TImageFormatInfo info{};
    imaging.ReadImageInformation(store.file(QStringLiteral("223/2234567~A.tif")), info);
    EXPECT_EQ(info.ResultCode, 0);
    EXPECT_EQ(info.Height, kHeightOfA / 2);
}

// Every test above runs once on SQLite and once on PostgreSQL.
PV_INSTANTIATE_ON_BOTH_DATABASES(StorageCycleTest);

} // namespace
