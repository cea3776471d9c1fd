// The Database page and "PageVaneCfg --check-database/--create-database" on a real SQLite file
// and on the throw-away PostgreSQL server: the table, column and index check against the
// compiled-in scripts, the script runs, a custom script, a missing database and the setup copy.

#include "DatabaseCommand.h"
#include "DatabaseConnection.h"
#include "DatabaseFixture.h"
#include "DatabasePage.h"
#include "SetupCopy.h"
#include "SetupFile.h"
#include "SetupTemplate.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

using pvtest::Backend;
using pvtest::TempDir;
using pvtest::TestDatabase;

std::string S(const QString& s) {
    return s.toStdString();
}

// Each test runs once per backend, through the two INSTANTIATE_TEST_SUITE_P lines near the end.
// SetUp builds a throw-away database and a page over its data link. TearDown removes them in
// reverse order, so the page built from db's link goes first.
class DatabasePageTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        db = std::make_unique<TestDatabase>(GetParam());
        // A fatal assertion here stops the test before the page is made, and prints the reason the
        // test database could not be prepared.
        ASSERT_TRUE(db->Error().isEmpty()) << S(db->Error());
        page = std::make_unique<pv::DatabasePage>(db->Link());
    }
    void TearDown() override {
        page.reset();
        db.reset();
    }
    bool Sqlite() const { return GetParam() == Backend::SQLite; }
    // Runs statements on the page's own connection.
    void Exec(const QString& sql) {
        QString error;
        ASSERT_TRUE(page->Connect(&error)) << S(error);
        QSqlDatabase c = page->Connection();
        QSqlQuery q(c);
        ASSERT_TRUE(q.exec(sql)) << S(sql) << ": " << S(q.lastError().text());
    }
    // Runs the compiled-in scripts with no progress callback, and gives up on the first failure.
    void CreateEverything() {
        const pv::ScriptRunOutcome run = page->RunCreationScripts();
        ASSERT_TRUE(run.ok) << S(run.error);
    }
    // The configuration folder is captured by value, so the callable keeps its own copy after
    // Folders returns.
    pv::ModuleFolders Folders() const {
        const QString config = db->ConfigDir();
        return {[config] { return config; }, db->ProgramDir()};
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<pv::DatabasePage> page;
};

TEST_P(DatabasePageTest, ScriptsCreateEverythingWithProgressAndTheCheckFindsIt) {
    // The empty-database check runs only on PostgreSQL. On SQLite the file does not exist before
    // the scripts, and CommandExitCodes expects "not connected" there.
    if (!Sqlite()) {
        const pv::DatabaseCheck empty = page->Check();
        ASSERT_TRUE(empty.connected) << S(empty.error);
        EXPECT_EQ(empty.listedPresent, 0);
        EXPECT_TRUE(empty.OfferCreation());
        EXPECT_FALSE(empty.OfferCustomScript());
        EXPECT_TRUE(empty.Report().endsWith(QLatin1String("0 of 12\nRecommendation: Run creation script.")))
            << S(empty.Report());
    }
    std::vector<pv::CreationProgress> steps;
    const pv::ScriptRunOutcome run =
        page->RunCreationScripts([&](const pv::CreationProgress& p) { steps.push_back(p); });
    ASSERT_TRUE(run.ok) << S(run.error);
    // The four compiled-in files are run and reported in name order, one "name: OK" line each.
    ASSERT_EQ(run.run.files.size(), 4u);
    EXPECT_EQ(S(run.Report()), "2015_01_tables.sql: OK\n2015_02_indexes.sql: OK\n2015_03_codes.sql: OK\n"
                               "2015_04_task_retry.sql: OK");
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().fileNumber, 1);
    EXPECT_EQ(steps.front().statement, 1);
    EXPECT_EQ(steps.back().fileNumber, 4);
    // The last step is the last statement of the fourth file, so every file ran to its end.
    EXPECT_EQ(steps.back().statement, steps.back().statementCount);
    // Within a file the statement number must rise by exactly one per step. Only a move to a later
    // file may break that run.
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_TRUE(steps[i].fileNumber > steps[i - 1].fileNumber ||
                    steps[i].statement == steps[i - 1].statement + 1);

    const pv::DatabaseCheck check = page->Check();
    EXPECT_TRUE(check.Complete()) << S(check.Report());
    EXPECT_EQ(check.listedPresent, 12);
    EXPECT_TRUE(check.OfferCustomScript());
    EXPECT_FALSE(check.OfferCreation());
    // A full report starts with the versioned heading and one "[x]" line per table. It ends with
    // the count, with no recommendation line after it.
    EXPECT_TRUE(
        check.Report().startsWith(QLatin1String("Database Tables (Version 2015)\n[x] PagevaneConfigs")));
    EXPECT_TRUE(check.Report().endsWith(QLatin1String("12 of 12"))) << S(check.Report());
}

TEST_P(DatabasePageTest, ElevenOfTwelveOffersTheScriptsAndOtherLetterCaseCounts) {
    CreateEverything();
    Exec(QStringLiteral("drop table TaskTypes"));
    // SQLite compares names without regard to case, so the new spelling goes through another name.
    Exec(QStringLiteral("alter table LabelGroups rename to LabelGroupsOld"));
    Exec(QStringLiteral("alter table LabelGroupsOld rename to \"LABELGROUPS\""));
    // The renamed table is still counted, because the check ignores letter case. That leaves only
    // TaskTypes missing: 11 of 12.
    const pv::DatabaseCheck eleven = page->Check();
    EXPECT_EQ(eleven.listedPresent, 11) << S(eleven.Report());
    EXPECT_TRUE(eleven.OfferCreation());
    EXPECT_TRUE(eleven.Report().contains(QLatin1String("[ ] TaskTypes: missing")));
    // The table line shows the listed spelling, not the "LABELGROUPS" found in the database.
    EXPECT_TRUE(eleven.Report().contains(QLatin1String("[x] LabelGroups\n"))) << S(eleven.Report());
    EXPECT_TRUE(eleven.Report().endsWith(QLatin1String("Recommendation: Run creation script.")));
    // Running the scripts again over existing tables puts back the dropped one without failing.
    CreateEverything();
    EXPECT_TRUE(page->Check().Complete());
}

TEST_P(DatabasePageTest, DroppedColumnAndIndexAreReported) {
    CreateEverything();
    Exec(QStringLiteral("drop index IX_TaskQueue_ScannerID"));
    Exec(QStringLiteral("alter table ImageEvents drop column DomainUser"));
    const pv::DatabaseCheck check = page->Check();
    // A table missing a column or an index still counts as present, so the count stays 12 while
    // Complete() turns false.
    EXPECT_EQ(check.listedPresent, 12);
    EXPECT_FALSE(check.Complete());
    EXPECT_TRUE(check.Report().contains(QLatin1String("[x] ImageEvents: missing columns DomainUser\n")))
        << S(check.Report());
    EXPECT_TRUE(
        check.Report().contains(QLatin1String("[x] TaskQueue: missing indexes IX_TaskQueue_ScannerID\n")))
        << S(check.Report());
    // The scripts make missing indexes again but never alter a table.
    CreateEverything();
    const pv::DatabaseCheck after = page->Check();
    // After the rerun the TaskQueue line names nothing missing, while the ImageEvents column stays
    // reported.
    EXPECT_TRUE(after.Report().contains(QLatin1String("[x] TaskQueue\n"))) << S(after.Report());
    EXPECT_TRUE(after.Report().contains(QLatin1String("ImageEvents: missing columns DomainUser")));
}

TEST_P(DatabasePageTest, AFailingScriptKeepsTheFilesBeforeItAndStopsTheRest) {
    CreateEverything();
    TempDir scripts;
    // notes.sql lacks the numbered prefix and is not listed, so three files are run. The
    // upper-case ".SQL" extension is still taken.
    scripts.write(QStringLiteral("2015_01_first.sql"), "create table FirstT (a integer);\n");
    scripts.write(QStringLiteral("2015_02_Second.SQL"),
                  "create table SecondT (a integer);\ninsert into NoSuchTable values (1);\n");
    scripts.write(QStringLiteral("2015_03_third.sql"), "create table ThirdT (a integer);\n");
    scripts.write(QStringLiteral("notes.sql"), "create table NotAScript (a integer);\n");
    // The empty arguments are the progress callback and the create-database question. The third
    // argument replaces the compiled-in scripts with this folder.
    const pv::ScriptRunOutcome run = page->RunCreationScripts({}, {}, scripts.path());
    EXPECT_FALSE(run.ok);
    ASSERT_EQ(run.run.files.size(), 3u);
    EXPECT_TRUE(run.run.files[0].ok);
    // "run" says the file was started, "ok" says it finished. The second file started and failed,
    // and the third never started.
    EXPECT_TRUE(run.run.files[1].run && !run.run.files[1].ok);
    EXPECT_FALSE(run.run.files[2].run);
    EXPECT_TRUE(run.error.startsWith(QLatin1String("2015_02_Second.SQL: "))) << S(run.error);
    EXPECT_TRUE(run.Report().endsWith(QLatin1String("\n2015_03_third.sql: not run"))) << S(run.Report());
    QSqlDatabase c = page->Connection();
    const QStringList tables = c.tables();
    EXPECT_TRUE(tables.contains(QStringLiteral("FirstT"), Qt::CaseInsensitive));
    // SecondT's create came before the failing insert, yet it is absent. So a failed file's
    // statements are undone together, while the finished first file stays.
    EXPECT_FALSE(tables.contains(QStringLiteral("SecondT"), Qt::CaseInsensitive));
    EXPECT_FALSE(tables.contains(QStringLiteral("ThirdT"), Qt::CaseInsensitive));
    EXPECT_FALSE(tables.contains(QStringLiteral("NotAScript"), Qt::CaseInsensitive));
}

TEST_P(DatabasePageTest, CustomScriptHoldsWholeOrNothing) {
    CreateEverything();
    TempDir dir;
    const QString good =
        dir.write(QStringLiteral("good.sql"), "insert into LabelGroups (id, Name) values (1, 'one');\n"
                                              "insert into LabelGroups (id, Name) values (2, 'two');\n");
    const QString bad = dir.write(QStringLiteral("bad.sql"),
                                  "insert into LabelGroups (id, Name) values (3, 'three');\n"
                                  "insert into LabelGroups (id, Name) values (1, 'duplicate key');\n");
    EXPECT_TRUE(page->RunCustomScript(good).ok);
    const pv::ScriptResult failed = page->RunCustomScript(bad);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.error.isEmpty());
    QSqlDatabase c = page->Connection();
    QSqlQuery q(c);
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from LabelGroups")) && q.next());
    // Only good.sql's two rows remain: bad.sql's first row (id 3) was undone with the failing one.
    EXPECT_EQ(q.value(0).toInt(), 2);
    // A script file that does not exist fails too.
    EXPECT_FALSE(page->RunCustomScript(dir.file(QStringLiteral("missing.sql"))).ok);
}

TEST_P(DatabasePageTest, StoredCopyIsTheDatabaseCopyOfTheSavedText) {
    CreateEverything();
    // The stored and fetched copies find the database only through the data link file in the
    // configuration folder, so it must be written first.
    db->WriteDataLink();
    TempDir dir;
    QStringList lines = pv::DefaultSetupLines(dir.folder());
    const QString saved = QString::fromLatin1(pv::SetupLinesToBytes(lines));
    // An empty string means the copy was stored.
    EXPECT_EQ(S(pv::StoreSetupCopyInDatabase(Folders(), saved)), "");
    const QString fetched = dir.file(QStringLiteral("fetched.inf"));
    QString error;
    ASSERT_TRUE(pv::FetchSetupCopyFromDatabase(Folders(), fetched, &error)) << S(error);
    // The fetched file equals SetupDatabaseCopy(saved), not saved itself. The database holds that
    // derived form of the saved text.
    EXPECT_EQ(QString::fromLatin1(dir.read(QStringLiteral("fetched.inf"))), pv::SetupDatabaseCopy(saved));
}

TEST_P(DatabasePageTest, DatabaseDownGivesTheReasonAndCreatesNothing) {
    pv::DataLinkDescription link = db->Link();
    // Both branches aim at a database that cannot be reached: a file path that does not exist, or
    // a port with no server.
    if (Sqlite())
        link.database = db->ConfigDir() + QStringLiteral("missing.db");
    else
        link.port = 1; // nothing listens there
    TempDir config;
    pv::WriteSetupLines(config.file(QStringLiteral("unused")), {});
    // The broken link is written as pagevane.udl, so the store call below reads it instead of the
    // fixture's link.
    QFile udl(config.file(QStringLiteral("pagevane.udl")));
    ASSERT_TRUE(udl.open(QIODevice::WriteOnly));
    udl.write(pv::DataLinkText(link));
    udl.close();
    const QString folder = config.folder();
    // Both the configuration and the program folder point at the same scratch folder.
    const QString error =
        pv::StoreSetupCopyInDatabase({[folder] { return folder; }, folder}, QStringLiteral("x"));
    EXPECT_FALSE(error.isEmpty());
    if (Sqlite()) {
        // A failed store must not leave a new SQLite file behind.
        EXPECT_FALSE(QFile::exists(link.database));
    }
    pv::DatabasePage down(link);
    const pv::DatabaseCheck check = down.Check();
    EXPECT_FALSE(check.connected);
    // When the connection fails, the report still opens with the heading, followed by "NOT
    // Connected: " and the reason.
    EXPECT_TRUE(check.Report().startsWith(QLatin1String("Database Tables (Version 2015)\nNOT Connected: ")));
    if (Sqlite()) {
        EXPECT_FALSE(QFile::exists(link.database));
    }
}

// Only "Run Creation Scripts" makes a missing database: a SQLite file, or a PostgreSQL database
// through the server's "postgres" database, by its name exactly as the data link writes it.
TEST_P(DatabasePageTest, MissingDatabaseIsMadeOnlyByTheScripts) {
    pv::DataLinkDescription link = db->Link();
    if (Sqlite())
        link.database = db->ConfigDir() + QStringLiteral("new.db");
    else
        link.database = QStringLiteral("PV-Test_%1").arg(QCoreApplication::applicationPid());
    pv::DatabasePage fresh(link);
    const pv::DatabaseCheck before = fresh.Check();
    EXPECT_FALSE(before.connected);
    if (Sqlite()) {
        EXPECT_FALSE(QFile::exists(link.database));
    }
    QStringList asked;
    // This callback answers the create-database question with no. Only on PostgreSQL is it
    // checked: asked once with the exact name, and the run must fail.
    const pv::ScriptRunOutcome declined = fresh.RunCreationScripts({}, [&](const QString& name) {
        asked << name;
        return false;
    });
    if (!Sqlite()) {
        EXPECT_FALSE(declined.ok);
        EXPECT_EQ(asked, QStringList{link.database});
    }
    const pv::ScriptRunOutcome run = fresh.RunCreationScripts({}, [](const QString&) { return true; });
    ASSERT_TRUE(run.ok) << S(run.error);
    EXPECT_TRUE(fresh.Check().Complete());
    if (!Sqlite()) {
        QSqlDatabase c = fresh.Connection();
        QSqlQuery q(c);
        ASSERT_TRUE(q.exec(QStringLiteral("select current_database()")) && q.next());
        EXPECT_EQ(S(q.value(0).toString()), S(link.database)) << "the letter case is kept";
        // The page's connection is closed before the drop, which runs on a separate connection to
        // "postgres". PostgreSQL cannot drop the database a session is using.
        fresh.Close();
        pv::DataLinkDescription admin = link;
        admin.database = QStringLiteral("postgres");
        QString error;
        {
            QSqlDatabase a = pv::OpenDataLinkConnection(admin, QStringLiteral("drop-pv-test"), {}, &error);
            QSqlQuery drop(a);
            // The quoted name keeps its letter case. "if exists" and "force" let cleanup go ahead
            // even when the database is gone or still has sessions.
            drop.exec(QStringLiteral("drop database if exists \"%1\" with (force)").arg(link.database));
            a.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("drop-pv-test"));
    }
}

TEST_P(DatabasePageTest, UnsafeDatabaseNamesAreNeverCreated) {
    // The list holds a quote, a statement separator, an empty name and a space.
    for (const char* name : {"bad\"name", "x;drop database postgres", "", "a b"}) {
        pv::DataLinkDescription link = db->Link();
        if (Sqlite()) {
            // A SQLite file needs no name check: the name is a path given to the driver.
            EXPECT_FALSE(pv::IsCreatableDatabaseName(QString::fromLatin1(name))) << name;
            continue;
        }
        link.database = QString::fromLatin1(name);
        pv::DatabasePage page2(link);
        const pv::ScriptRunOutcome run = page2.RunCreationScripts({}, [](const QString&) { return true; });
        EXPECT_FALSE(run.ok) << name;
        // An empty name fails with its own message. The others fail as names that cannot be
        // created.
        const char* reason = *name ? "cannot be created here" : "The data link names no database";
        EXPECT_TRUE(run.error.contains(QLatin1String(reason))) << S(run.error);
    }
}

TEST_P(DatabasePageTest, CommandExitCodes) {
    db->WriteDataLink();
    // Runs the command line entry point with text streams in place of the console. The create flag
    // picks the create form over the check form.
    const auto command = [&](bool create, QString* out) {
        QString o, e;
        QTextStream os(&o), es(&e);
        const int code = pv::RunDatabaseCommand(create, db->ConfigDir(), db->ProgramDir(), os, es);
        *out = o;
        return code;
    };
    QString out;
    // Before the scripts, SQLite has no file and cannot connect. PostgreSQL connects to an empty
    // database and reports it incomplete.
    EXPECT_EQ(command(false, &out), Sqlite() ? pv::kDatabaseNotConnected : pv::kDatabaseIncomplete) << S(out);
    EXPECT_EQ(command(true, &out), pv::kDatabaseComplete) << S(out);
    EXPECT_TRUE(out.contains(QLatin1String("2015_03_codes.sql: OK"))) << S(out);
    EXPECT_EQ(command(false, &out), pv::kDatabaseComplete) << S(out);
    EXPECT_TRUE(out.endsWith(QLatin1String("12 of 12\n"))) << S(out);
    // One missing index is enough to turn "complete" into "incomplete".
    Exec(QStringLiteral("drop index IX_Users_Name"));
    EXPECT_EQ(command(false, &out), pv::kDatabaseIncomplete) << S(out);

    TempDir empty;
    QString o, e;
    QTextStream os(&o), es(&e);
    // An empty folder holds no data link, so the command cannot connect.
    EXPECT_EQ(pv::RunDatabaseCommand(false, empty.folder(), empty.folder(), os, es),
              pv::kDatabaseNotConnected);
    // QTextStream buffers its writes, so the error stream is flushed before e is read.
    es.flush();
    EXPECT_TRUE(e.contains(QLatin1String("pagevane.udl"))) << S(e);
}

// Each instantiation prefixes the test names with its backend, so both runs show up separately.
INSTANTIATE_TEST_SUITE_P(SQLite, DatabasePageTest, ::testing::Values(Backend::SQLite));
INSTANTIATE_TEST_SUITE_P(PostgreSQL, DatabasePageTest, ::testing::Values(Backend::PostgreSQL));

TEST(DatabaseNameTest, OnlyPlainNamesMayBeCreated) {
    // Plain letters, digits, hyphens and underscores pass. Quotes, semicolons, spaces, non-ASCII
    // letters and the empty name are refused.
    for (const char* good : {"PV-Test", "pagevane_2", "a"})
        EXPECT_TRUE(pv::IsCreatableDatabaseName(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "a\"b", "a;b", "a b", "\"quoted\"", "über"})
        EXPECT_FALSE(pv::IsCreatableDatabaseName(QString::fromUtf8(bad))) << bad;
    // The length limit sits between 63 characters, accepted, and 64, refused.
    EXPECT_TRUE(pv::IsCreatableDatabaseName(QString(63, QLatin1Char('x'))));
    EXPECT_FALSE(pv::IsCreatableDatabaseName(QString(64, QLatin1Char('x'))));
}

TEST(DataLinkSaveTest, WhatTheDialogSavesReadsBackAndNothingElseIsWritten) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("pagevane.udl"));
    pv::DataLinkDescription link;
    link.kind = pv::DatabaseKind::PostgreSQL;
    link.host = QStringLiteral("db.lab.example.org");
    link.port = 5433;
    link.database = QStringLiteral("PV-Test");
    link.user = QStringLiteral("pagevane");
    link.lockTimeoutMs = 2000;
    ASSERT_EQ(S(pv::SaveDataLink(path, link)), "");
    const pv::DataLinkReadResult read = pv::ReadDataLink(path);
    ASSERT_TRUE(read.ok) << S(read.error);
    EXPECT_EQ(S(read.link.database), "PV-Test");
    EXPECT_EQ(read.link.port, 5433);
    // The saved data link holds no password entry.
    EXPECT_FALSE(dir.read(QStringLiteral("pagevane.udl")).toLower().contains("password="));

    const QByteArray before = dir.read(QStringLiteral("pagevane.udl"));
    // A line break that would add another key, an empty name and surrounding spaces are all
    // refused. The file on disk stays byte for byte as before.
    for (const char* database : {"x\r\nUser=postgres", "", " padded "}) {
        pv::DataLinkDescription bad = link;
        bad.database = QString::fromLatin1(database);
        EXPECT_FALSE(pv::SaveDataLink(path, bad).isEmpty()) << database;
        EXPECT_EQ(dir.read(QStringLiteral("pagevane.udl")), before) << database;
    }
}

TEST(SqlClientWarningTest, NamesTheDriverAndItsPackage) {
    // The expected text ends its first sentence with a CR LF pair and names the driver's package.
    EXPECT_EQ(S(pv::SqlClientWarning(QStringLiteral("QPSQL"))),
              "Warning: SQL client driver QPSQL not detected.\r\n Please Install the Debian package "
              "libqt6sql6-psql");
}

} // namespace
