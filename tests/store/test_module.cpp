// The database module's connection handling, parameters and alias profiles, on SQLite and
// on PostgreSQL.

#include "AliasProfileTable.h"
#include "AtomicFile.h"
#include "DatabaseTestBase.h"
#include "SetupCopy.h"

using namespace pvtest;
using pv::TDatabaseError;

namespace {

class ModuleTest : public DatabaseTestBase {};

TEST_P(ModuleTest, FailedConnectionKeepsItsErrorAndTheNextCallTriesAgain) {
    module.reset();
    const QString udl = db->ConfigDir() + QString::fromLatin1(pv::kDataLinkFileName);
    const QString configDir = db->ConfigDir();
    pv::TImageDataModule m(pv::ModuleFolders{[configDir] { return configDir; }, db->ProgramDir()});

    // Nothing to connect with: no data link file at all.
    QFile::remove(udl);
    pv::SetLastDatabaseError({});
    EXPECT_FALSE(m.EnsureConnected());
    EXPECT_TRUE(pv::LastDatabaseError().contains(QLatin1String("pagevane.udl")))
        << S(pv::LastDatabaseError());

    // A data link to a database that does not exist.
    pv::DataLinkDescription wrong = db->Link();
    wrong.database = GetParam() == Backend::SQLite ? db->ConfigDir() + QStringLiteral("missing.db")
                                                   : QStringLiteral("pvtest_no_such_database");
    ASSERT_TRUE(pv::WriteFileAtomic(udl, pv::DataLinkText(wrong)).ok);
    pv::SetLastDatabaseError({});
    EXPECT_FALSE(m.EnsureConnected());
    EXPECT_TRUE(pv::LastDatabaseError().contains(wrong.database)) << S(pv::LastDatabaseError());
    EXPECT_FALSE(m.IsConnected());
    EXPECT_THROW(m.LISinfoQuery.Open(), TDatabaseError);
    if (GetParam() == Backend::SQLite) {
        EXPECT_FALSE(QFile::exists(wrong.database)) << "a wrong path must not create an empty database";
    }

    // Repaired: the next call connects.
    db->WriteDataLink();
    EXPECT_TRUE(m.EnsureConnected()) << S(pv::LastDatabaseError());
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
    const QString hostile = QStringLiteral("R'1; drop table ImageData;--");
    InsertImage(hostile, QStringLiteral("Z1"));
    // Names match without regard to case, as the statements spell them variously; the value
    // is bound, never pasted into the text.
    module->ImageSearchQuery.SetParam(QStringLiteral(":qreqid"), hostile.toLower());
    module->ImageSearchQuery.Open();
    ASSERT_FALSE(module->ImageSearchQuery.IsEmpty());
    EXPECT_EQ(module->ImageSearchQuery.FieldByName(QStringLiteral("ReqID")).toString(), hostile);
    module->ImageSearchQuery.Close();

    module->VerifiedZipFileQuery.ClearParams();
    module->VerifiedZipFileQuery.SetParam(QStringLiteral("QVerified"), 1);
    try {
        module->VerifiedZipFileQuery.ExecSQL();
        ADD_FAILURE() << "ran without a value for :QZipName";
    } catch (const TDatabaseError& e) {
        EXPECT_TRUE(e.Text().contains(QLatin1String(":QZipName"))) << S(e.Text());
        EXPECT_FALSE(e.IsTransient());
    }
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
}

TEST_P(ModuleTest, LoadAliasProfilesFillsTheTableOnlyWhenAliasingIsOn) {
    Exec(QStringLiteral(
             "insert into AliasProfiles (ProfileName, PromptForAlias, PromptText, Description, FriendlyName)"
             " values ('Batch', 1, 'Scan the batch label', :QDescription, 'Batch number')"),
         {{"QDescription", QStringLiteral("first line\r\nsecond, \"quoted\" line")}});
    Exec(QStringLiteral("insert into AliasProfiles (ProfileName, PromptForAlias) values ('Tube', 0)"));
    pv::AliasProfileTable& table = pv::AliasProfileTable::Instance();
    const QString header = QStringLiteral(
        "\"ProfileID\",\"ProfileName\",\"PromptForAlias\",\"PromptText\",\"Description\",\"FriendlyName\"");

    struct Case {
        bool extraEntity;
        bool allowed;
        bool loaded;
    };
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true},
                         Case{true, true, true}}) {
        table.SetLines({QStringLiteral("left over")});
        EXPECT_EQ(module->LoadAliasProfiles(c.extraEntity, c.allowed), c.loaded);
        EXPECT_FALSE(module->AliasProfilesQuery.IsActive()) << "the query is closed afterwards";
        if (!c.loaded) {
            EXPECT_TRUE(table.Lines().isEmpty());
            continue;
        }
        const QStringList lines = table.Lines();
        ASSERT_EQ(lines.size(), 3);
        EXPECT_EQ(lines[0], header);
        // A description over two lines stays one line of the table.
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral(
            ",1,\"Scan the batch label\",\"first line\nsecond, \"\"quoted\"\" line\",\"Batch number\"")))
            << S(lines[1]);
        EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",\"Tube\",0,\"\",\"\",\"\""))) << S(lines[2]);
    }

    // The switches of a loaded setup: records 30 and 32.
    pv::setupinformation setup;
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
    Exec(QStringLiteral("insert into LabelGroups (id, Name) values (1, 'b')"));
    Exec(QStringLiteral("insert into LabelGroups (id, Name) values (2, 'A')"));
    module->LabelGroupsQuery.Open();
    ASSERT_FALSE(module->LabelGroupsQuery.IsEmpty());
    EXPECT_EQ(module->LabelGroupsQuery.FieldByName(QStringLiteral("Name")).toString(), QStringLiteral("A"))
        << "names sort without regard to case";
    module->LabelGroupsQuery.Close();

    for (const char* table : {"LabelGroups", "DocumentDetection"}) {
        Exec(QStringLiteral("drop table ") + QLatin1String(table));
        pv::TModuleQuery& q = QLatin1String(table) == QLatin1String("LabelGroups")
                                  ? module->LabelGroupsQuery
                                  : module->DocumentTypesQuery;
        q.Open();
        EXPECT_TRUE(q.IsEmpty()) << table;
        EXPECT_GE(
            q.Record().indexOf(QStringLiteral("Name")) + q.Record().indexOf(QStringLiteral("CodeLabel")), 0)
            << table << ": the empty result keeps the table's columns";
        q.Close();
    }
}

TEST_P(ModuleTest, AdministrationWorksOnASecondConnectionUntilItIsLeft) {
    InsertImage(QStringLiteral("ADM"));
    const QSqlDatabase main = module->Connection();
    module->UseAdminConnection();
    EXPECT_TRUE(module->AdminConnectionIsCurrent());
    ASSERT_TRUE(module->EnsureConnected()) << S(pv::LastDatabaseError());
    EXPECT_NE(module->Connection().connectionName(), main.connectionName());
    module->ImageSearchQuery.SetParam(QStringLiteral("QReqid"), QStringLiteral("adm"));
    module->ImageSearchQuery.Open();
    EXPECT_FALSE(module->ImageSearchQuery.IsEmpty());
    module->ImageSearchQuery.Close();
    const QString adminName = module->Connection().connectionName();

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
    pv::StoreSetupCopy(*module, first);
    pv::StoreSetupCopy(*module, second);
    EXPECT_EQ(pv::FetchSetupCopy(*module).value_or(QString()), second);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from PageVaneConfigs")).toInt(), 1);

    // With no setup file, the copy becomes pagevane.inf, line by line with CR LF ends.
    const QString inf = db->ConfigDir() + QStringLiteral("pagevane.inf");
    QString error;
    ASSERT_TRUE(pv::FetchSetupCopyToFile(*module, inf, &error)) << S(error);
    QFile file(inf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), second.toLatin1());

    Exec(QStringLiteral("delete from PageVaneConfigs"));
    EXPECT_FALSE(pv::FetchSetupCopyToFile(*module, db->ConfigDir() + QStringLiteral("other.inf"), &error));
    EXPECT_FALSE(QFile::exists(db->ConfigDir() + QStringLiteral("other.inf")));
}

TEST_P(ModuleTest, SetupCopyWithAnUnsafeScannerIdIsRefusedAndNothingIsWritten) {
    const QString copy = QStringLiteral("PageVane Setup|x\r\n18|Scanner ID|T1|d\r\n18|Scanner ID|a/..|d\r\n");
    pv::StoreSetupCopy(*module, copy);
    const QString inf = db->ConfigDir() + QStringLiteral("pagevane.inf");
    QString error;
    EXPECT_FALSE(pv::FetchSetupCopyToFile(*module, inf, &error));
    EXPECT_TRUE(
        error.startsWith(QStringLiteral("Record 18 \"Scanner ID\" of the database copy of the setup does "
                                        "not hold a valid Scanner ID: ")))
        << S(error);
    EXPECT_TRUE(error.contains(QStringLiteral("a/.."))) << S(error);
    EXPECT_FALSE(QFile::exists(inf));
    EXPECT_EQ(pv::FetchSetupCopy(*module).value_or(QString()), copy) << "the row stays as it is";
}

PV_INSTANTIATE_ON_BOTH_DATABASES(ModuleTest);

} // namespace
