// The counters of the status refresh on a real database (SQLite and the PostgreSQL
// fixture) and real folders: per mode, colours at their edges, a Scanner ID with a quote,
// and a database that goes away.
#include "DatabaseTestBase.h"
#include "StatusRefresh.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using pv::CounterColour;
using pv::OperatingMode;

class StatusRefreshTest : public pvtest::DatabaseTestBase {
protected:
    // Each test gets fresh folders for every directory the refresh counts, all set up in Single
    // mode.
    void SetUp() override {
        DatabaseTestBase::SetUp();
        for (const char* sub : {"scan", "problems", "decoded", "remote", "backup", "media"})
            QDir().mkpath(folders.file(sub));
        setup.scanDirectory = folders.folder() + "scan/";
        setup.problemsDirectory = folders.folder() + "problems/";
        setup.decodedDirectory = folders.folder() + "decoded/";
        setup.remoteScannerDirectory = folders.folder() + "remote/";
        setup.backupDestination = folders.folder() + "backup/";
        setup.cdWriterDrive = folders.folder() + "media/";
        setup.scannerID = "T1";
        setup.mode = OperatingMode::Single;
    }
    void Files(const char* sub, const QStringList& names) {
        for (const QString& n : names)
            folders.write(QString::fromLatin1(sub) + "/" + n, "x");
    }
    // One ImageData row; `viewed`, `archived` and `reported` set ViewTime, ZipName and SentToSystem.
    void Row(const QString& scanner, bool viewed, bool archived, bool reported = true) {
        // A null QVariant typed as QDateTime or QString writes SQL NULL, so an unviewed row has no
        // ViewTime and an unarchived row has no ZipName.
        Exec("insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, ViewTime, ScannerID, SentToSystem,"
             " ZipName) values ('R1', 'A', 'tif', :QTime, :QView, :QScanner, :QSent, :QZip)",
             {{"QTime", Now()},
              {"QView", viewed ? QVariant(Now()) : QVariant(QMetaType(QMetaType::QDateTime))},
              {"QScanner", scanner},
              {"QSent", reported ? 1 : 0},
              {"QZip", archived ? QVariant("z1.zip") : QVariant(QMetaType(QMetaType::QString))}});
    }
    void Remote(int seq) { Exec("insert into RemoteImage (SeqNumber) values (:QSeq)", {{"QSeq", seq}}); }
    // Returns a reference to counters owned by the refresh object.
    const pv::StatusCounters& Refresh() { return refresh.Refresh(setup); }

    pvtest::TempDir folders;
    pv::setupinformation setup;
    std::vector<QString> logged;
    // Built with no database module; CountersTest replaces it with one that has a module.
    pv::StatusRefresh refresh{nullptr, [this](const QString& l) { logged.push_back(l); }};
};

class CountersTest : public StatusRefreshTest {
protected:
    void SetUp() override {
        StatusRefreshTest::SetUp();
        // This must come after the base SetUp, which creates the module it uses.
        refresh = pv::StatusRefresh(module.get(), [this](const QString& l) { logged.push_back(l); });
    }
};

TEST_P(CountersTest, CountsPerMode) {
    // Of these four files the scanned counter shows 2; r.png in problems is not counted, which
    // leaves problems at 2.
    Files("scan", {"a.bmp", "b.BMP", "tkscanned.bmp", "c.tif"});
    Files("problems", {"p.tif", "q.bmp", "r.png"});
    Files("decoded", {"d1.tif", "d2.TIF", "d3.bmp", "d3.scn"});
    Files("remote", {"x.tif", "y.tif"});
    Remote(901);
    Row("T1", true, false);  // waiting for backup here
    Row("t1", true, false);  // the same station, other letter case
    Row("T1", false, false); // not viewed: waits for upload in REMOTE
    Row("T1", true, true);   // already archived
    Row("T2", true, false);  // another station's
    // A REMOTE station's image already handed over in RemoteImage does not wait for upload.
    Row("T1", false, false);
    // Hands the row inserted just above, the one with the highest SeqNumber, over to RemoteImage.
    Exec("insert into RemoteImage (SeqNumber) select max(SeqNumber) from ImageData");

    struct Case {
        OperatingMode mode;
        const char* scanned;
        const char* decoded;
        const char* backup;
        const char* backupCaption;
        bool backupShown;
    };
    // Backup counts the two unarchived, viewed T1/t1 rows and not T2's. In Remote mode only the
    // unviewed row not yet in RemoteImage waits, giving 1.
    const std::vector<Case> cases = {
        {OperatingMode::Single, "2", "5", "2", "Awaiting BackUp", true},     // 3 files + 2 RemoteImage rows
        {OperatingMode::ScanServer, "2", "7", "2", "Awaiting BackUp", true}, // + 2 remote folder files
        {OperatingMode::Remote, "2", "3", "1", "Awaiting Upload", true},     // no RemoteImage count
        {OperatingMode::PeerGroup, "2", "5", "2", "Awaiting BackUp", false},
    };
    for (const Case& c : cases) {
        setup.mode = c.mode;
        const pv::StatusCounters& counters = Refresh();
        const std::string mode = pv::OperatingModeWord(c.mode).toStdString();
        EXPECT_EQ(counters.scanned.text, c.scanned) << mode;
        EXPECT_EQ(counters.decoded.text, c.decoded) << mode;
        EXPECT_EQ(counters.problems.text, "2") << mode;
        EXPECT_EQ(counters.backup.text, c.backup) << mode;
        EXPECT_EQ(counters.backupCaption, c.backupCaption) << mode;
        EXPECT_EQ(counters.backup.shown, c.backupShown) << mode;
    }
    // Ordinary counting logs nothing.
    EXPECT_TRUE(logged.empty());
}

TEST_P(CountersTest, ScannerIdWithAQuoteIsAValueNotSql) {
    setup.scannerID = "T'1";
    Row("T'1", true, false);
    Row("T1", true, false);
    // Only the row whose ID has the quote is counted, and nothing is logged, so the ID reached the
    // query as a bound value.
    EXPECT_EQ(Refresh().backup.text, "1");
    EXPECT_TRUE(logged.empty()) << logged.front().toStdString();
}

TEST_P(CountersTest, ColoursAtTheirEdges) {
    setup.showLISCounter = true;
    struct Case {
        int problems;
        int waitingForLis;
        CounterColour problemsColour;
        CounterColour lisColour;
    };
    // Problems turns red at one file. The LIS counter stays WindowText at 25 and turns red at 26.
    const std::vector<Case> cases = {
        {0, 0, CounterColour::WindowText, CounterColour::WindowText},
        {1, 25, CounterColour::Red, CounterColour::WindowText},
        {1, 26, CounterColour::Red, CounterColour::Red},
    };
    // The counts carry over between cases, so each case adds only the files and rows it lacks.
    int files = 0, rows = 0;
    for (const Case& c : cases) {
        for (; files < c.problems; ++files)
            Files("problems", {QString("p%1.tif").arg(files)});
        for (; rows < c.waitingForLis; ++rows)
            Row("T1", true, true, false);
        const pv::StatusCounters& counters = Refresh();
        EXPECT_EQ(counters.problems.text, QString::number(c.problems));
        EXPECT_EQ(counters.problems.colour, c.problemsColour) << c.problems;
        EXPECT_EQ(counters.lis.text, QString::number(c.waitingForLis));
        EXPECT_EQ(counters.lis.colour, c.lisColour) << c.waitingForLis;
    }
}

TEST_P(CountersTest, DatabaseDownShowsErrAndLogsOncePerOutage) {
    setup.showLISCounter = true;
    Row("T1", true, false);
    ASSERT_EQ(Refresh().backup.text, "1");
    std::vector<QString> moduleLog;
    module->OnModuleLog = [&moduleLog](const QString& l) { moduleLog.push_back(l); };

    // Renaming the table makes every ImageData query fail without closing the connection.
    Exec("alter table ImageData rename to ImageDataAway");
    for (int tick = 0; tick < 3; ++tick) {
        const pv::StatusCounters& c = Refresh();
        EXPECT_EQ(c.backup.text, "ERR") << tick;
        EXPECT_EQ(c.backup.colour, CounterColour::Red) << tick;
        EXPECT_EQ(c.lis.text, "ERR") << tick;
        EXPECT_EQ(c.lis.colour, CounterColour::Red) << tick;
    }
    // The refresh logs one line for the whole outage, while the module logs each failed LIS query,
    // one per tick.
    ASSERT_EQ(logged.size(), 1u) << "one line per outage";
    EXPECT_TRUE(logged[0].startsWith("F23.Awaiting BackUp query error: ")) << logged[0].toStdString();
    EXPECT_EQ(moduleLog.size(), 3u);
    EXPECT_TRUE(moduleLog[0].startsWith("F2.LIS Query error:"));

    Exec("alter table ImageDataAway rename to ImageData");
    EXPECT_EQ(Refresh().backup.text, "1");
    EXPECT_EQ(Refresh().backup.colour, CounterColour::WindowText);
    // A second outage after a recovery is logged again.
    Exec("alter table ImageData rename to ImageDataAway");
    Refresh();
    EXPECT_EQ(logged.size(), 2u) << "a new outage is logged again";
    // Puts the table back so the fixture's teardown finds it.
    Exec("alter table ImageDataAway rename to ImageData");
}

TEST_P(CountersTest, DecodedKeepsItsTextWhenTheRemoteCountFails) {
    Files("decoded", {"d1.tif"});
    EXPECT_EQ(Refresh().decoded.text, "1");
    Files("decoded", {"d2.tif"});
    Exec("alter table RemoteImage rename to RemoteImageAway");
    // With RemoteImage gone, decoded keeps its previous text even though a second file now exists.
    EXPECT_EQ(Refresh().decoded.text, "1");
    Exec("alter table RemoteImageAway rename to RemoteImage");
    EXPECT_EQ(Refresh().decoded.text, "2");
}

TEST_P(CountersTest, NoBackupDestinationLeavesTheCounterAlone) {
    setup.backupDestination = "Drive Disabled";
    const pv::StatusCounters& c = Refresh();
    EXPECT_FALSE(c.backup.shown);
    // The counter keeps "000", a text no refresh has replaced.
    EXPECT_EQ(c.backup.text, "000");
}

PV_INSTANTIATE_ON_BOTH_DATABASES(CountersTest);

} // namespace
