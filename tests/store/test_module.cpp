// The database module's connection handling, parameters and alias profiles, on SQLite and
// on PostgreSQL.

#include "AliasProfileTable.h"
#include "AtomicFile.h"
#include "DatabaseTestBase.h"
#include "ModuleResult.h"
#include "SetupCopy.h"

#include <QSqlDatabase>

#include <thread>

using namespace pvtest;
using pv::TDatabaseError;

namespace {

// Tests the database module on each backend the fixture is instantiated for, using the shared `db`
// configuration and `module`, plus modules built on a chosen configuration folder through a
// ModuleFolders whose first member returns that folder. The tests cover several areas: connecting
// and reconnecting, parameters bound by name, texts of several statements run as one unit, alias
// profiles, optional tables, a second administration connection, the stored setup copy, and the
// result codes of module steps. They also run separate modules on worker threads and test the
// dialect's blob claim and insert. Where SQLite and PostgreSQL differ, a test branches on
// GetParam().
class ModuleTest : public DatabaseTestBase {};

// The column names of a result, in lower case (PostgreSQL folds unquoted names).
QStringList ColumnNames(const QSqlRecord& record) {
    QStringList names;
    // An empty record gives an empty list; the lower-cased names let the same expected list hold
    // on both backends.
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i).toLower();
    return names;
}

TEST_P(ModuleTest, FailedConnectionKeepsItsErrorAndTheNextCallTriesAgain) {
    // The shared module is dropped so that `m` is the only module this test opens; its folder
    // lambda captures the directory by value, so it stays valid whatever `db` does later.
    module.reset();
    const QString udl = db->ConfigDir() + QString::fromLatin1(pv::kDataLinkFileName);
    const QString configDir = db->ConfigDir();
    pv::TImageDataModule m(pv::ModuleFolders{[configDir] { return configDir; }, db->ProgramDir()});

    // Nothing to connect with: no data link file at all.
    QFile::remove(udl);
    // Before any attempt there is no error text; the failed attempt must leave one that names the
    // missing link file.
    EXPECT_TRUE(m.LastDatabaseError().isEmpty());
    EXPECT_FALSE(m.EnsureConnected());
    EXPECT_TRUE(m.LastDatabaseError().contains(QLatin1String("pagevane.udl"))) << S(m.LastDatabaseError());

    // A data link to a database that does not exist.
    pv::DataLinkDescription wrong = db->Link();
    // SQLite names a file path in the config folder, PostgreSQL a database name on the server;
    // either way nothing by that name exists.
    wrong.database = GetParam() == Backend::SQLite ? db->ConfigDir() + QStringLiteral("missing.db")
                                                   : QStringLiteral("pvtest_no_such_database");
    ASSERT_TRUE(pv::WriteFileAtomic(udl, pv::DataLinkText(wrong)).ok);
    EXPECT_FALSE(m.EnsureConnected());
    EXPECT_TRUE(m.LastDatabaseError().contains(wrong.database)) << S(m.LastDatabaseError());
    EXPECT_FALSE(m.IsConnected());
    // While unconnected, opening a query throws TDatabaseError instead of returning an empty
    // result; the link is still wrong at this point.
    EXPECT_THROW(m.LISinfoQuery.Open(), TDatabaseError);
    if (GetParam() == Backend::SQLite) {
        // Opening a SQLite file that does not exist could create an empty one; the module must
        // fail without leaving such a file behind.
        EXPECT_FALSE(QFile::exists(wrong.database)) << "a wrong path must not create an empty database";
    }

    // Repaired: the next call connects.
    db->WriteDataLink();
    EXPECT_TRUE(m.EnsureConnected()) << S(m.LastDatabaseError());
    m.LISinfoQuery.Open();
    EXPECT_EQ(m.LISinfoQuery.FieldByName(QStringLiteral("wLIS")).toInt(), 0);

    // Closed by storage code after a failure, opened again by the next call.
    m.CloseConnection();
    EXPECT_FALSE(m.IsConnected());
    EXPECT_TRUE(m.EnsureConnected());
    m.RemoteImageCount.Open();
    EXPECT_EQ(m.RemoteImageCount.FieldByName(QStringLiteral("RemoteCount")).toInt(), 0);
}

TEST_P(ModuleTest, ParametersAreBoundByNameAndAMissingOneIsAnError) {
    // The value holds a quote, a semicolon and a comment marker, so it would break or change the
    // statement if it were pasted into the text.
    const QString hostile = QStringLiteral("R'1; drop table ImageData;--");
    InsertImage(hostile, QStringLiteral("Z1"));
    // Names match without regard to case, as the statements spell them variously; the value
    // is bound, never pasted into the text.
    module->ImageSearchQuery.SetParam(QStringLiteral(":qreqid"), hostile.toLower());
    module->ImageSearchQuery.Open();
    ASSERT_FALSE(module->ImageSearchQuery.IsEmpty());
    EXPECT_EQ(module->ImageSearchQuery.FieldByName(QStringLiteral("ReqID")).toString(), hostile);
    module->ImageSearchQuery.Close();

    // After ClearParams only QVerified is set, given without a colon; ExecSQL must refuse, name
    // the unbound parameter and mark the error as not transient.
    module->VerifiedZipFileQuery.ClearParams();
    module->VerifiedZipFileQuery.SetParam(QStringLiteral("QVerified"), 1);
    try {
        module->VerifiedZipFileQuery.ExecSQL();
        ADD_FAILURE() << "ran without a value for :QZipName";
    } catch (const TDatabaseError& e) {
        EXPECT_TRUE(e.Text().contains(QLatin1String(":QZipName"))) << S(e.Text());
        EXPECT_FALSE(e.IsTransient());
    }
    // No row got a Verified value, so the refused statement changed nothing.
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageData where Verified is not null")).toInt(), 0);

    // A statement error carries the database's text and is not mistaken for a lock.
    module->AdminQuery.SetSQL(QStringLiteral("select NoSuchColumn from ImageData"));
    try {
        module->AdminQuery.Open();
        ADD_FAILURE() << "a wrong statement ran";
    } catch (const TDatabaseError& e) {
        EXPECT_TRUE(e.Text().contains(QLatin1String("AdminQuery"))) << S(e.Text());
        EXPECT_FALSE(e.IsTransient()) << S(e.Text());
    }
}

TEST_P(ModuleTest, ATextOfSeveralStatementsRunsWholeOrNotAtAll) {
    // Without parameters every statement runs, in order, on both databases.
    Exec(QStringLiteral(
        "insert into LabelGroups (id, Name) values (1, 'a'); insert into LabelGroups (id, Name)"
        " values (2, 'b;c');\n-- done"));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from LabelGroups")).toInt(), 2);
    EXPECT_EQ(Scalar(QStringLiteral("select Name from LabelGroups where id = 2")).toString(),
              QStringLiteral("b;c"));

    // With parameters only one statement is allowed: nothing of a longer text runs.
    EXPECT_THROW(
        Exec(QStringLiteral("delete from LabelGroups; insert into LabelGroups (id, Name) values (3, :QName)"),
             {{"QName", QStringLiteral("x")}}),
        TDatabaseError);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from LabelGroups")).toInt(), 2);

    // A later statement that fails takes the earlier ones' changes with it.
    const char* failingTexts[] = {
        "delete from LabelGroups where id = 1; insert into NoSuchTable (id) values (1)",
        "insert into LabelGroups (id, Name) values (3, 'c'); insert into LabelGroups (id, Name) values (1, "
        "'x')",
        "update LabelGroups set Name = 'changed'; delete from LabelGroups; select NoSuchColumn from "
        "LabelGroups",
    };
    // For each text, the error says none of its statements took effect, the count stays 2, id 1
    // keeps 'a' and no transaction is left open.
    for (const char* text : failingTexts) {
        try {
            Exec(QString::fromLatin1(text));
            ADD_FAILURE() << "ran: " << text;
        } catch (const TDatabaseError& e) {
            EXPECT_TRUE(e.Text().contains(QLatin1String("none of them took effect"))) << S(e.Text());
        }
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from LabelGroups")).toInt(), 2) << text;
        EXPECT_EQ(Scalar(QStringLiteral("select Name from LabelGroups where id = 1")).toString(),
                  QStringLiteral("a"))
            << text;
        EXPECT_FALSE(module->Dialect()->InTransaction(module->Connection())) << "no transaction left open";
    }

    // A text that ends in a select is read after its changes are committed.
    pv::TModuleQuery& q = module->AdminQuery;
    // Opening a text whose last statement is a select runs the update first and then reads rows in
    // id order: 'a' for id 1, then 'B' for the updated id 2.
    q.SetSQL(QStringLiteral("update LabelGroups set Name = 'B' where id = 2; select Name from LabelGroups"
                            " order by id"));
    q.Open();
    ASSERT_FALSE(q.IsEmpty());
    EXPECT_EQ(q.FieldByName(QStringLiteral("Name")).toString(), QStringLiteral("a"));
    q.Next();
    EXPECT_EQ(q.FieldByName(QStringLiteral("Name")).toString(), QStringLiteral("B"));
    q.Close();
    // Once the query is closed, no transaction of the module's own is left open.
    EXPECT_FALSE(module->Dialect()->InTransaction(module->Connection()));

    // Inside the caller's transaction a failing text undoes only itself: the caller's own
    // change stays and its transaction still commits.
    {
        // Id 5 is inserted in the caller's transaction. The failing text then undoes only its own
        // insert of 6, and a successful text inserts and deletes 7. The caller's transaction stays
        // open, and after Commit only id 5 remains.
        pv::TModuleTransaction transaction(*module);
        Exec(QStringLiteral("insert into LabelGroups (id, Name) values (5, 'kept')"));
        EXPECT_THROW(Exec(QStringLiteral("insert into LabelGroups (id, Name) values (6, 'gone');"
                                         " insert into NoSuchTable (id) values (1)")),
                     TDatabaseError);
        Exec(QStringLiteral("insert into LabelGroups (id, Name) values (7, 'x'); delete from LabelGroups"
                            " where id = 7"));
        EXPECT_TRUE(module->Dialect()->InTransaction(module->Connection()))
            << "the caller's one is still open";
        transaction.Commit();
    }
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from LabelGroups where id = 5")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from LabelGroups where id in (6, 7)")).toInt(), 0);
}

TEST_P(ModuleTest, LoadAliasProfilesFillsTheTableOnlyWhenAliasingIsOn) {
    // The description holds CR LF, a comma and double quotes, the cases CSV quoting has to handle.
    Exec(QStringLiteral(
             "insert into AliasProfiles (ProfileName, PromptForAlias, PromptText, Description, FriendlyName)"
             " values ('Batch', 1, 'Scan the batch label', :QDescription, 'Batch number')"),
         {{"QDescription", QStringLiteral("first line\r\nsecond, \"quoted\" line")}});
    // Only two columns are given, so the other text columns stay null.
    Exec(QStringLiteral("insert into AliasProfiles (ProfileName, PromptForAlias) values ('Tube', 0)"));
    pv::AliasProfileTable& table = pv::AliasProfileTable::Instance();
    // The table's first line quotes every column name in the query's column order.
    const QString header = QStringLiteral(
        "\"ProfileID\",\"ProfileName\",\"PromptForAlias\",\"PromptText\",\"Description\",\"FriendlyName\"");

    // Each case gives LoadAliasProfiles its two switches and the expected outcome: the table loads
    // when either switch is on, and only the case with both off loads nothing.
    struct Case {
        bool extraEntity;
        bool allowed;
        bool loaded;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true},
                         Case{true, true, true}}) {
        // A stale line is seeded first, so each case shows that loading replaces the table's lines
        // and that not loading clears them.
        table.SetLines({QStringLiteral("left over")});
        EXPECT_EQ(module->LoadAliasProfiles(c.extraEntity, c.allowed), c.loaded);
        EXPECT_FALSE(module->AliasProfilesQuery.IsActive()) << "the query is closed afterwards";
        if (!c.loaded) {
            EXPECT_TRUE(table.Lines().isEmpty());
            continue;
        }
        const QStringList lines = table.Lines();
        // Three lines: the header, then 'Batch' and 'Tube' in that order.
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0], header);
        // A description over two lines stays one line of the table.
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral(
            ",1,\"Scan the batch label\",\"first line\nsecond, \"\"quoted\"\" line\",\"Batch number\"")))
            << S(lines[1]);
        // Null text columns come out as empty quoted fields.
        EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",\"Tube\",0,\"\",\"\",\"\""))) << S(lines[2]);
    }

    // The switches of a loaded setup: records 30 and 32.
    pv::setupinformation setup;
    // A default-constructed setup has alias loading off; setting aliasAllowed turns it on, and
    // ProfileCount counts the 2 data rows, not the header.
    EXPECT_FALSE(module->LoadAliasProfiles(setup));
    setup.aliasAllowed = true;
    EXPECT_TRUE(module->LoadAliasProfiles(setup));
    EXPECT_EQ(table.ProfileCount(), 2);

    // An empty table, and no table at all, load nothing.
    Exec(QStringLiteral("delete from AliasProfiles"));
    EXPECT_FALSE(module->LoadAliasProfiles(true, true));
    EXPECT_TRUE(table.Lines().isEmpty());
    Exec(QStringLiteral("drop table AliasProfiles"));
    EXPECT_FALSE(module->LoadAliasProfiles(true, true));
    EXPECT_TRUE(table.Lines().isEmpty());
}

TEST_P(ModuleTest, ListsOfOptionalTablesAreEmptyWhenTheTableIsMissing) {
    // 'b' is inserted before 'A', yet 'A' must be the first row returned.
    Exec(QStringLiteral("insert into LabelGroups (id, Name) values (1, 'b')"));
    Exec(QStringLiteral("insert into LabelGroups (id, Name) values (2, 'A')"));
    module->LabelGroupsQuery.Open();
    ASSERT_FALSE(module->LabelGroupsQuery.IsEmpty());
    EXPECT_EQ(module->LabelGroupsQuery.FieldByName(QStringLiteral("Name")).toString(), QStringLiteral("A"))
        << "names sort without regard to case";
    module->LabelGroupsQuery.Close();

    // Each optional table is paired with the query that reads it: DocumentDetection is read by
    // DocumentTypesQuery.
    for (const char* table : {"LabelGroups", "DocumentDetection"}) {
        pv::TModuleQuery& q = QLatin1String(table) == QLatin1String("LabelGroups")
                                  ? module->LabelGroupsQuery
                                  : module->DocumentTypesQuery;
        // The columns are recorded while the table exists; after the drop the same query opens,
        // returns no rows and reports the same lower-cased column names.
        q.Open();
        const QStringList tableColumns = ColumnNames(q.Record());
        q.Close();
        Exec(QStringLiteral("drop table ") + QLatin1String(table));
        q.Open();
        EXPECT_TRUE(q.IsEmpty()) << table;
        EXPECT_EQ(ColumnNames(q.Record()), tableColumns)
            << table << ": the empty result keeps the table's columns";
        q.Close();
    }
}

TEST_P(ModuleTest, AdministrationWorksOnASecondConnectionUntilItIsLeft) {
    InsertImage(QStringLiteral("ADM"));
    // The main connection's handle is kept so that its name can be compared with the admin
    // connection's.
    const QSqlDatabase main = module->Connection();
    // After UseAdminConnection, EnsureConnected opens a separate connection with its own name, and
    // the module's queries run on it.
    module->UseAdminConnection();
    EXPECT_TRUE(module->AdminConnectionIsCurrent());
    ASSERT_TRUE(module->EnsureConnected()) << S(module->LastDatabaseError());
    EXPECT_NE(module->Connection().connectionName(), main.connectionName());
    // A lower-case 'adm' finds the row stored as 'ADM' through the admin connection.
    module->ImageSearchQuery.SetParam(QStringLiteral("QReqid"), QStringLiteral("adm"));
    module->ImageSearchQuery.Open();
    EXPECT_FALSE(module->ImageSearchQuery.IsEmpty());
    module->ImageSearchQuery.Close();
    const QString adminName = module->Connection().connectionName();

    // Leaving closes the admin connection, checked through database(name, false) so the check
    // itself does not open it; the main connection is still open and serves the next query.
    module->LeaveAdminConnection();
    EXPECT_FALSE(module->AdminConnectionIsCurrent());
    EXPECT_FALSE(QSqlDatabase::database(adminName, false).isOpen());
    EXPECT_TRUE(module->IsConnected()) << "the main connection stays open";
    module->LISinfoQuery.Open();
    EXPECT_EQ(module->LISinfoQuery.FieldByName(QStringLiteral("wLIS")).toInt(), 0);
}

TEST_P(ModuleTest, SetupCopyIsReplacedWholeAndReadBack) {
    EXPECT_FALSE(pv::FetchSetupCopy(*module).has_value()) << "no row yet";
    const QString first = QStringLiteral("PageVane Setup|x\r\n1|Images|/srv/images/|d\r\n");
    const QString second = QStringLiteral("PageVane Setup|x\r\n18|Scanner|S'1|quote\r\n");
    // Two stores followed by one fetch return the second text, and the table holds one row, so
    // each store replaces the copy rather than adding a row.
    pv::StoreSetupCopy(*module, first);
    pv::StoreSetupCopy(*module, second);
    EXPECT_EQ(pv::FetchSetupCopy(*module).value_or(QString()), second);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from PageVaneConfigs")).toInt(), 1);

    // With no setup file, the copy becomes pagevane.inf, line by line with CR LF ends.
    const QString inf = db->ConfigDir() + QStringLiteral("pagevane.inf");
    QString error;
    // The file's bytes equal the Latin-1 form of the stored text, whose lines already end in CR
    // LF.
    ASSERT_TRUE(pv::FetchSetupCopyToFile(*module, inf, &error)) << S(error);
    QFile file(inf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), second.toLatin1());

    // With no row left, FetchSetupCopyToFile returns false and creates no file.
    Exec(QStringLiteral("delete from PageVaneConfigs"));
    EXPECT_FALSE(pv::FetchSetupCopyToFile(*module, db->ConfigDir() + QStringLiteral("other.inf"), &error));
    EXPECT_FALSE(QFile::exists(db->ConfigDir() + QStringLiteral("other.inf")));
}

TEST_P(ModuleTest, ModuleStepsGiveResults) {
    // Connecting: the module's own error text comes with the code.
    {
        TempDir config, program;
        pv::DataLinkDescription wrong = db->Link();
        // Same broken-link setup as the first test, but in temporary folders, so the shared
        // configuration stays valid for the rest of this test.
        wrong.database = GetParam() == Backend::SQLite ? config.folder() + QStringLiteral("missing.db")
                                                       : QStringLiteral("pvtest_no_such_database");
        ASSERT_TRUE(pv::WriteFileAtomic(config.folder() + QString::fromLatin1(pv::kDataLinkFileName),
                                        pv::DataLinkText(wrong))
                        .ok);
        const QString configDir = config.folder();
        pv::TImageDataModule broken(pv::ModuleFolders{[configDir] { return configDir; }, program.folder()});
        // ConnectResult turns a failed connect into kResultNotConnected and carries the module's
        // LastDatabaseError text unchanged.
        const pv::Result connected = pv::ConnectResult(broken);
        EXPECT_FALSE(connected.IsOk());
        EXPECT_EQ(connected.Code(), pv::kResultNotConnected);
        EXPECT_EQ(connected.Text(), broken.LastDatabaseError());
        EXPECT_TRUE(connected.Text().contains(wrong.database)) << S(connected.Text());
    }
    EXPECT_TRUE(pv::ConnectResult(*module).IsOk());

    // A statement that runs, and one that fails.
    const pv::Result stored = pv::DatabaseStep([&] { InsertImage(QStringLiteral("RES1")); });
    EXPECT_TRUE(stored.IsOk()) << S(stored.Text());
    const pv::Result failed =
        pv::DatabaseStep([&] { Exec(QStringLiteral("select NoSuchColumn from ImageData")); });
    EXPECT_EQ(failed.Code(), pv::kResultDatabaseError);
    EXPECT_TRUE(failed.Text().contains(QLatin1String("AdminQuery"))) << S(failed.Text());

    // A row locked by another connection: busy, the step may be taken again.
    const qlonglong seq = InsertImage(QStringLiteral("RES2"));
    // The link is rewritten before `other` is built, so the second module reads the new link.
    db->WriteDataLink(200);
    const QString configDir = db->ConfigDir();
    pv::TImageDataModule other(pv::ModuleFolders{[configDir] { return configDir; }, db->ProgramDir()});
    ASSERT_TRUE(pv::ConnectResult(other).IsOk()) << S(other.LastDatabaseError());
    // The update runs on `other`'s connection, on the same row the shared module is about to lock.
    auto verify = [&] {
        other.VerifedImageQuery.SetParam(QStringLiteral("QVerified"), 4);
        other.VerifedImageQuery.SetParam(QStringLiteral("QSeqNumber"), seq);
        other.VerifedImageQuery.ExecSQL();
    };
    {
        // `holding` keeps the shared module's update uncommitted. `other`'s update of that row
        // then fails as busy, a result that may be retried, and once `holding` commits the same
        // step succeeds.
        pv::TModuleTransaction holding(*module);
        Exec(QStringLiteral("update ImageData set Verified = 1 where SeqNumber = :QSeq"), {{"QSeq", seq}});
        const pv::Result busy = pv::DatabaseStep(verify);
        EXPECT_EQ(busy.Code(), pv::kResultDatabaseBusy) << S(busy.Text());
        holding.Commit();
    }
    EXPECT_TRUE(pv::DatabaseStep(verify).IsOk());
}

// What a worker thread saw through its own module.
struct WorkerReport {
    // The result of EnsureConnected on the worker's own module.
    bool connected = false;
    // Read even when connecting failed, so the test can compare names and check that each one is
    // later removed.
    QString connectionName;
    // The worker module's own error text, read right after connecting, so another thread's failure
    // would show here if errors were shared.
    QString lastError;
    // The sum of RowsAffected over the inserts; it equals `rows` only if every insert stored
    // exactly one row.
    int stored = 0;
    QString failure; // an exception's text, empty when none
};

// Opens a module of its own on the calling thread, stores `rows` images under `prefix`
// (each on its own, as a storage cycle does) and reports what it saw.
WorkerReport StoreOnOwnModule(const QString& configDir, const QString& programDir, const QString& prefix,
                              int rows) {
    WorkerReport report;
    // The module lives on this function's stack, so it is built and destroyed on the calling
    // thread; its connection must not outlive it.
    pv::TImageDataModule own(pv::ModuleFolders{[configDir] { return configDir; }, programDir});
    report.connected = own.EnsureConnected();
    report.connectionName = own.Connection().connectionName();
    report.lastError = own.LastDatabaseError();
    // An unconnected worker returns at once with stored at 0 and no failure text.
    if (!report.connected) return report;
    try {
        pv::TModuleQuery& q = own.AdminQuery;
        // One text is set once; each pass rebinds QReqID and runs a separate statement, so rows
        // A-0 to A-39 are stored one at a time when rows is 40.
        q.SetSQL(QStringLiteral("insert into ImageData (ReqID, DocDefn, FileFormat, ScannerID, SentToSystem)"
                                " values (:QReqID, 'A', 'tif', 'S1', 0)"));
        for (int i = 0; i < rows; ++i) {
            q.SetParam(QStringLiteral("QReqID"), prefix + QString::number(i));
            q.ExecSQL();
            report.stored += q.RowsAffected();
        }
    } catch (const TDatabaseError& e) {
        report.failure = e.Text();
    }
    return report;
}

TEST_P(ModuleTest, EachWorkerThreadOwnsItsModuleAndItsConnectionError) {
    module.reset(); // the workers bring their own
    // A valid link is written for the two working threads; the third thread reads its broken link
    // from its own temporary folder.
    db->WriteDataLink();
    // A third configuration whose data link names a database that does not exist.
    TempDir brokenConfig, brokenProgram;
    pv::DataLinkDescription wrong = db->Link();
    wrong.database = GetParam() == Backend::SQLite ? brokenConfig.folder() + QStringLiteral("missing.db")
                                                   : QStringLiteral("pvtest_no_such_database");
    ASSERT_TRUE(pv::WriteFileAtomic(brokenConfig.folder() + QString::fromLatin1(pv::kDataLinkFileName),
                                    pv::DataLinkText(wrong))
                    .ok);

    constexpr int kRows = 40;
    WorkerReport first, second, broken;
    // Each thread writes only its own report, and the reports are read only after all three joins.
    std::thread a(
        [&] { first = StoreOnOwnModule(db->ConfigDir(), db->ProgramDir(), QStringLiteral("A-"), kRows); });
    std::thread b(
        [&] { second = StoreOnOwnModule(db->ConfigDir(), db->ProgramDir(), QStringLiteral("B-"), kRows); });
    std::thread c(
        [&] { broken = StoreOnOwnModule(brokenConfig.folder(), brokenProgram.folder(), {}, kRows); });
    a.join();
    b.join();
    c.join();

    // Both working threads connect, see no error from the broken one running at the same time, and
    // store all 40 rows each.
    for (const WorkerReport* r : {&first, &second}) {
        EXPECT_TRUE(r->connected) << S(r->lastError);
        EXPECT_TRUE(r->lastError.isEmpty())
            << "another module's failure is not this one's: " << S(r->lastError);
        EXPECT_TRUE(r->failure.isEmpty()) << S(r->failure);
        EXPECT_EQ(r->stored, kRows);
    }
    // Each module opens its own connection, so the two names must differ.
    EXPECT_NE(first.connectionName, second.connectionName);
    EXPECT_FALSE(broken.connected);
    EXPECT_TRUE(broken.lastError.contains(wrong.database)) << S(broken.lastError);

    // Every row of both workers is there, and the workers' connections are gone with them.
    module = db->NewModule();
    ASSERT_TRUE(module->EnsureConnected()) << S(module->LastDatabaseError());
    EXPECT_TRUE(module->LastDatabaseError().isEmpty());
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageData where ReqID like 'A-%'")).toInt(), kRows);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageData where ReqID like 'B-%'")).toInt(), kRows);
    EXPECT_FALSE(QSqlDatabase::contains(first.connectionName));
    EXPECT_FALSE(QSqlDatabase::contains(second.connectionName));
}

TEST_P(ModuleTest, SetupCopyWithAnUnsafeScannerIdIsRefusedAndNothingIsWritten) {
    // The first record 18 holds an acceptable value; the second holds a path-like one that must be
    // refused.
    const QString copy = QStringLiteral("PageVane Setup|x\r\n18|Scanner ID|T1|d\r\n18|Scanner ID|a/..|d\r\n");
    pv::StoreSetupCopy(*module, copy);
    const QString inf = db->ConfigDir() + QStringLiteral("pagevane.inf");
    QString error;
    // One bad line refuses the whole copy. The error quotes the record and the bad value, no file
    // is written, and the stored row is left as it was.
    EXPECT_FALSE(pv::FetchSetupCopyToFile(*module, inf, &error));
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("Record 18 \"Scanner ID\" of the database copy of the setup does "
                                        "not hold a valid Scanner ID: ")))
        << S(error);
    EXPECT_TRUE(error.contains(QStringLiteral("a/.."))) << S(error);
    EXPECT_FALSE(QFile::exists(inf));
    EXPECT_EQ(pv::FetchSetupCopy(*module).value_or(QString()), copy) << "the row stays as it is";
}

// Instantiates the ModuleTest suite for the backends; every test above and below branches on
// GetParam() where the two differ.
PV_INSTANTIATE_ON_BOTH_DATABASES(ModuleTest);

} // namespace

// The images of waiting rows claimed and read in one statement: on PostgreSQL in the
// database's binary form, every byte as stored (a null blob empty), in key order, a key
// without a row and a row another connection holds left out; stopping after the first row
// or a failing statement leaves the connection ready for the next statement. On SQLite the
// driver reads them (nothing is read here).
TEST_P(ModuleTest, ClaimedBlobsArriveByteForByteAndARowHeldElsewhereIsLeftOut) {
    // 3 rounds of 256 give 768 bytes, each value from 0 to 255 appearing three times, so any byte
    // changed by escaping or text conversion shows up.
    QByteArray everyByte;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            everyByte.append(char(b));
    // Rows are inserted out of key order (3, 1, 2), and row 4 gets no Image, so its blob is null.
    Exec(QStringLiteral("insert into RemoteImage (SeqNumber, Image) values (3, :QImage)"),
         {{"QImage", everyByte}});
    Exec(QStringLiteral("insert into RemoteImage (SeqNumber, Image) values (1, :QImage)"),
         {{"QImage", QByteArray("\\x00'\0\\", 6)}});
    Exec(QStringLiteral("insert into RemoteImage (SeqNumber, Image) values (2, :QImage)"),
         {{"QImage", QByteArray("held")}});
    Exec(QStringLiteral("insert into RemoteImage (SeqNumber) values (4)"));
    const pv::SqlDialect& dialect = *module->Dialect();
    std::vector<std::pair<qlonglong, QByteArray>> taken;
    // The callback appends each row and returns whether to go on: with stopAfter 1 it returns
    // false after the first row; the default of 1000 never stops these small claims.
    const auto claim = [&](const QString& table, const QList<qlonglong>& keys, int stopAfter = 1000) {
        taken.clear();
        return dialect.ClaimBlobs(module->Connection(), table, QStringLiteral("SeqNumber"),
                                  QStringLiteral("Image"), keys, [&](qlonglong key, const QByteArray& blob) {
                                      taken.emplace_back(key, blob);
                                      return int(taken.size()) < stopAfter;
                                  });
    };
    if (GetParam() == Backend::SQLite) {
        // On SQLite ClaimBlobs returns false and never calls the callback.
        EXPECT_FALSE(claim(QStringLiteral("RemoteImage"), {1, 2, 3}));
        EXPECT_TRUE(taken.empty());
        return;
    }
    // Another server's transaction holds row 2.
    auto other = db->NewModule();
    ASSERT_TRUE(other->EnsureConnected()) << S(other->LastDatabaseError());
    // `held` lives until the test ends, so row 2 stays locked by the other connection throughout
    // both claims below.
    pv::TModuleTransaction held(*other, pv::TModuleTransaction::Kind::Write);
    pv::TModuleQuery& lock = other->AdminQuery;
    lock.SetSQL(QStringLiteral("select SeqNumber from RemoteImage where SeqNumber = 2 for update"));
    lock.Open();
    lock.Close();
    {
        pv::TModuleTransaction transaction(*module, pv::TModuleTransaction::Kind::Write);
        // Keys 4, 3, 2, 1 and 99 give rows 1, 3 and 4 in key order. Row 2 is left out because
        // another connection holds it, 99 has no row, and row 4's null blob arrives empty.
        ASSERT_TRUE(claim(QStringLiteral("RemoteImage"), {4, 3, 2, 1, 99}));
        ASSERT_EQ(taken.size(), 3u);
        EXPECT_EQ(taken[0].first, 1);
        EXPECT_TRUE(taken[0].second == QByteArray("\\x00'\0\\", 6));
        EXPECT_EQ(taken[1].first, 3);
        EXPECT_TRUE(taken[1].second == everyByte);
        EXPECT_EQ(taken[2].first, 4);
        EXPECT_TRUE(taken[2].second.isEmpty());
        // Stopping after one row still returns true. The next statement on the same connection
        // runs and counts all 4 rows, so claiming deletes nothing.
        ASSERT_TRUE(claim(QStringLiteral("RemoteImage"), {1, 3, 4}, 1));
        EXPECT_EQ(taken.size(), 1u);
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from RemoteImage")).toInt(), 4);
    }
    {
        pv::TModuleTransaction transaction(*module, pv::TModuleTransaction::Kind::Write);
        // A failing claim throws; its transaction then ends without Commit, and the later count
        // shows the connection still works.
        EXPECT_THROW(claim(QStringLiteral("NoSuchTable"), {1}), TDatabaseError);
    }
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from RemoteImage")).toInt(), 4);
}

// An image inserted in its binary form on PostgreSQL: every byte as given, read back through
// the driver; inside a transaction it is gone with the rollback; a key already queued fails
// and leaves the queued bytes as they were. On SQLite the driver inserts (nothing is written
// here).
TEST_P(ModuleTest, BlobsInsertedAsTheyAreArriveByteForByteAndAKeyTwiceFails) {
    QByteArray everyByte;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b)
            everyByte.append(char(b));
    const pv::SqlDialect& dialect = *module->Dialect();
    // Each call inserts one row keyed by `key` with the bytes passed straight to the dialect; it
    // runs on the shared module's connection.
    const auto insert = [&](qlonglong key, const QByteArray& blob) {
        return dialect.InsertBlob(module->Connection(), QStringLiteral("RemoteImage"),
                                  QStringLiteral("SeqNumber"), QStringLiteral("Image"), key, blob);
    };
    if (GetParam() == Backend::SQLite) {
        // On SQLite InsertBlob returns false and writes no row.
        EXPECT_FALSE(insert(1, everyByte));
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from RemoteImage")).toInt(), 0);
        return;
    }
    // Keys 1 and 2 are inserted outside any module transaction and remain after it.
    ASSERT_TRUE(insert(1, everyByte));
    ASSERT_TRUE(insert(2, QByteArray("\\x00'\0\\", 6)));
    {
        // Key 3 is inserted in a transaction that is destroyed without Commit; the final count of
        // 2 shows it was rolled back.
        pv::TModuleTransaction transaction(*module, pv::TModuleTransaction::Kind::Write);
        ASSERT_TRUE(insert(3, QByteArray("rolled back")));
    }
    EXPECT_TRUE(Scalar(QStringLiteral("select Image from RemoteImage where SeqNumber = 1")).toByteArray() ==
                everyByte);
    EXPECT_TRUE(Scalar(QStringLiteral("select Image from RemoteImage where SeqNumber = 2")).toByteArray() ==
                QByteArray("\\x00'\0\\", 6));
    // A second insert on key 1 throws, and the stored 768 bytes stay unchanged.
    EXPECT_THROW(insert(1, QByteArray("again")), TDatabaseError);
    EXPECT_TRUE(Scalar(QStringLiteral("select Image from RemoteImage where SeqNumber = 1")).toByteArray() ==
                everyByte);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from RemoteImage")).toInt(), 2);
}
