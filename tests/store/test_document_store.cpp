// The station's document definition store built from table DocumentDetection, on SQLite and
// on PostgreSQL: the rebuild, the last good local copy kept when the table holds nothing
// usable, and the local copy used while the database fails.

#include "AtomicFile.h"
#include "DatabaseTestBase.h"
#include "DocumentStore.h"

#include <QDir>
#include <QUuid>

using namespace pvtest;

namespace {

// Each TEST_P here runs once per database backend, through the instantiation at the end of the
// file.
class DocumentStoreTest : public DatabaseTestBase {
protected:
    void SetUp() override {
        DatabaseTestBase::SetUp();
        // The store keeps its file in the test's own user data folder and hands its log lines to
        // `logs`.
        store = std::make_unique<pv::DocumentStore>(userData.folder(),
                                                    [this](const QString& line) { logs << line; });
    }
    void TearDown() override {
        // The store is destroyed before the base class tears down.
        store.reset();
        DatabaseTestBase::TearDown();
    }

    void AddDefinition(int id, const QString& label, const QString& code, const QString& description,
                       int orientation = 1) {
        // DetectionMethod 1, PageLimit 4 and referenceMap 17 are the same for every row. The tests
        // check them on the record read back.
        Exec(QStringLiteral(
                 "insert into DocumentDetection (id, FileCode, CodeLabel, Description, DetectionMethod,"
                 " ViewOrientation, PageLimit, referenceMap) values (:Qid, :QFileCode, :QCodeLabel,"
                 " :QDescription, 1, :QOrientation, 4, 17)"),
             {{"Qid", id},
              {"QFileCode", code},
              {"QCodeLabel", label},
              {"QDescription", description},
              {"QOrientation", orientation}});
    }
    // Three usable rows with ids 3, 12 and 7. Only CONSENT has orientation 2, which the captions
    // show as "[Landscape]".
    void AddStandardDefinitions() {
        AddDefinition(3, QStringLiteral("MedReq"), QStringLiteral("MR"), QStringLiteral("Medical request"));
        AddDefinition(12, QStringLiteral("CONSENT"), QStringLiteral("CO"), QStringLiteral("Consent form"), 2);
        AddDefinition(7, QStringLiteral("Ueberw"), QStringLiteral("UE"), QStringLiteral("Überweisung"));
    }
    QByteArray StoreFile() const { return userData.read(pv::kDocumentStoreFileName); }
    QString Logged() const { return logs.join(QLatin1Char('\n')); }
    // Makes the database fail for the document types query: a table without its columns.
    void BreakTable() {
        Exec(QStringLiteral("drop table DocumentDetection"));
        Exec(QStringLiteral("create table DocumentDetection (id integer)"));
    }
    void RepairTable() {
        Exec(QStringLiteral("drop table if exists DocumentDetection"));
        // FileCode varchar(5) and CodeLabel varchar(50) match the sizes of those fields in a store
        // record.
        Exec(QStringLiteral("create table DocumentDetection (id integer primary key, FileCode varchar(5),"
                            " CodeLabel varchar(50), Description text, DetectionMethod smallint,"
                            " ViewOrientation smallint, PageLimit smallint, referenceMap integer)"));
    }

    TempDir userData;
    QStringList logs;
    std::unique_ptr<pv::DocumentStore> store;
};

TEST_P(DocumentStoreTest, RebuildCopiesTheTableIntoTheLocalCopy) {
    AddStandardDefinitions();
    // A 300-character description, longer than the 255 a record holds.
    AddDefinition(20, QStringLiteral("LONG"), QStringLiteral("LG"), QString(300, QLatin1Char('d')));

    const pv::Result result = store->RebuildDocumentStore(*module);
    ASSERT_TRUE(result.IsOk()) << S(result.Text());
    ASSERT_TRUE(store->IsOpen());
    EXPECT_FALSE(store->UsesLocalCopy());
    EXPECT_TRUE(store->Store()->HasFile()) << "a rebuild keeps its store on the file";
    // Four rows give four records of 336 bytes each.
    EXPECT_EQ(StoreFile().size(), 4 * 336);
    EXPECT_EQ(userData.entries(), QStringList{pv::kDocumentStoreFileName}) << "no temporary file is left";

    pv::TDocumentDetectionStream& s = *store->Store();
    // Rows come ordered by Description; the file keeps that order.
    EXPECT_EQ(pv::DecodeDocumentDefinition(StoreFile().constData()).id, 12);
    const pv::TDocumentDefinition consent = s.FindByLabel(QStringLiteral("consent"));
    EXPECT_EQ(consent.id, 12);
    EXPECT_EQ(consent.FileCode, QStringLiteral("CO"));
    EXPECT_EQ(consent.DetectionMethod, 1);
    EXPECT_EQ(consent.ViewOrientation, 2);
    EXPECT_EQ(consent.PageLimit, 4);
    EXPECT_EQ(consent.referenceMap, 17);
    EXPECT_EQ(s.FindByLabel(QStringLiteral("UEBERW")).Description, QStringLiteral("Überweisung"));
    // The 300-character description comes back cut to 255.
    EXPECT_EQ(s.FindById(20).Description, QString(255, QLatin1Char('d')));
    // First walks ids in number order, so it gives 3 even though the file starts with 12.
    EXPECT_EQ(s.First().id, 3);

    // A caption is the description with the id in brackets; orientation 1 adds nothing,
    // orientation 2 adds "[Landscape]". An unknown label gives an empty caption.
    EXPECT_EQ(store->DocumentCaption(QStringLiteral("medreq")), QStringLiteral("Medical request (3)"));
    EXPECT_EQ(store->DocumentCaption(QStringLiteral("Consent")),
              QStringLiteral("Consent form (12) [Landscape]"));
    EXPECT_EQ(store->DocumentCaption(QStringLiteral("NONE")), QString());
    EXPECT_EQ(store->DocumentFileCode(QStringLiteral("ueberw")), QStringLiteral("UE"));
    // A label with a page number, such as "MEDREQ-2", is looked up after LabelBase strips the page
    // suffix.
    EXPECT_EQ(store->DocumentFileCode(pv::LabelBase(QStringLiteral("MEDREQ-2"))), QStringLiteral("MR"));

    // EnsureDocumentStore leaves an open store alone; on a closed one it rebuilds and
    // releases the file, so the store lives in memory.
    EXPECT_TRUE(store->EnsureDocumentStore(*module).IsOk());
    EXPECT_TRUE(store->Store()->HasFile());
    store->CloseDocumentStore();
    // A closed store answers every query with an empty string.
    EXPECT_EQ(store->DocumentCaption(QStringLiteral("medreq")), QString());
    EXPECT_TRUE(store->EnsureDocumentStore(*module).IsOk());
    ASSERT_TRUE(store->IsOpen());
    // This time Ensure rebuilt the store, and the store answers from memory with no file held.
    EXPECT_FALSE(store->Store()->HasFile());
    EXPECT_EQ(store->DocumentFileCode(QStringLiteral("MEDREQ")), QStringLiteral("MR"));
}

// Each case leaves the table with nothing usable. The rebuild still succeeds, keeps the previous
// file byte for byte, and the store answers from it.
TEST_P(DocumentStoreTest, ATableWithoutAUsableDefinitionKeepsTheLastGoodFile) {
    const struct {
        const char* what;
        const char* sql;
    } cases[] = {
        {"an empty table", "delete from DocumentDetection"},
        {"no row with both codes", "update DocumentDetection set FileCode = ''"},
        {"no table", "drop table DocumentDetection"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is made again each round, because the "no table" case drops it.
        RepairTable();
        AddStandardDefinitions();
        ASSERT_TRUE(store->RebuildDocumentStore(*module).IsOk());
        const QByteArray good = StoreFile();
        ASSERT_EQ(good.size(), 3 * 336);

        Exec(QString::fromLatin1(c.sql));
        logs.clear();
        const pv::Result result = store->RebuildDocumentStore(*module);
        EXPECT_TRUE(result.IsOk()) << S(result.Text());
        // The file is not rewritten; it is the same bytes as after the good rebuild.
        EXPECT_EQ(StoreFile(), good);
        ASSERT_TRUE(store->IsOpen());
        EXPECT_EQ(store->DocumentFileCode(QStringLiteral("medreq")), QStringLiteral("MR"));
        EXPECT_TRUE(Logged().contains(QStringLiteral("no document definition with both"))) << S(Logged());
        EXPECT_EQ(userData.entries(), QStringList{pv::kDocumentStoreFileName});
    }
}

// Unlike a rebuild, Reset writes whatever the table holds. Here that is one row whose file code is
// empty.
TEST_P(DocumentStoreTest, ResetTakesTheTableAsItIsEvenEmpty) {
    AddStandardDefinitions();
    ASSERT_TRUE(store->RebuildDocumentStore(*module).IsOk());
    Exec(QStringLiteral("delete from DocumentDetection where id <> 3"));
    Exec(QStringLiteral("update DocumentDetection set FileCode = ''"));
    const pv::Result result = store->ResetDocumentStore(*module);
    EXPECT_TRUE(result.IsOk()) << S(result.Text());
    // One record: the row of id 3, with its empty file code.
    EXPECT_EQ(StoreFile().size(), 336);
    EXPECT_EQ(store->DocumentFileCode(QStringLiteral("MedReq")), QString());
    EXPECT_EQ(store->DocumentCaption(QStringLiteral("MedReq")), QStringLiteral("Medical request (3)"));
    // CONSENT was deleted from the table, so Reset dropped it from the store too.
    EXPECT_TRUE(store->DocumentCaption(QStringLiteral("Consent")).isEmpty());
}

TEST_P(DocumentStoreTest, WhileTheDatabaseFailsTheLastGoodFileIsUsed) {
    AddStandardDefinitions();
    ASSERT_TRUE(store->RebuildDocumentStore(*module).IsOk());
    const QByteArray good = StoreFile();

    BreakTable();
    // The store is closed first, so Ensure has to go to the database.
    store->CloseDocumentStore();
    const pv::Result failed = store->EnsureDocumentStore(*module);
    // Ensure reports the database error, yet it still opens the store from the local copy.
    EXPECT_FALSE(failed.IsOk());
    EXPECT_EQ(failed.Code(), pv::kResultDatabaseError) << S(failed.Text());
    ASSERT_TRUE(store->IsOpen());
    EXPECT_TRUE(store->UsesLocalCopy());
    EXPECT_FALSE(store->Store()->HasFile()) << "the local copy is released into memory";
    EXPECT_TRUE(store->Store()->Cached());
    EXPECT_EQ(store->DocumentFileCode(QStringLiteral("consent")), QStringLiteral("CO"));
    EXPECT_EQ(store->DocumentCaption(QStringLiteral("CONSENT")),
              QStringLiteral("Consent form (12) [Landscape]"));
    EXPECT_TRUE(Logged().contains(QStringLiteral("local copy"))) << S(Logged());
    // Falling back to the copy did not rewrite it.
    EXPECT_EQ(StoreFile(), good);
    EXPECT_EQ(userData.entries(), QStringList{pv::kDocumentStoreFileName});

    // The next call reaches the database again and takes what it now holds.
    RepairTable();
    // NEWDOC is the only row in the table now.
    AddDefinition(40, QStringLiteral("NEWDOC"), QStringLiteral("ND"), QStringLiteral("New document"));
    const pv::Result repaired = store->EnsureDocumentStore(*module);
    EXPECT_TRUE(repaired.IsOk()) << S(repaired.Text());
    EXPECT_FALSE(store->UsesLocalCopy());
    EXPECT_EQ(store->DocumentFileCode(QStringLiteral("newdoc")), QStringLiteral("ND"));
    // CONSENT came from the old copy and is gone now that the table has been read again.
    EXPECT_TRUE(store->DocumentFileCode(QStringLiteral("consent")).isEmpty());
    // The file was rewritten with the table's one row.
    EXPECT_EQ(StoreFile().size(), 336);
}

TEST_P(DocumentStoreTest, WithoutAConnectionOrALocalCopyThereIsNoStoreAndTheNextCallTriesAgain) {
    AddStandardDefinitions();
    // The fixture's module is dropped; from here the test uses its own module, which reads the
    // broken data link.
    module.reset();
    const QString configDir = db->ConfigDir();
    const QString udl = configDir + QString::fromLatin1(pv::kDataLinkFileName);
    pv::DataLinkDescription wrong = db->Link();
    // The link points at a database that does not exist: a missing file for SQLite, an unknown
    // database name for PostgreSQL.
    wrong.database = GetParam() == Backend::SQLite ? configDir + QStringLiteral("missing.db")
                                                   : QStringLiteral("pvtest_no_such_database");
    ASSERT_TRUE(pv::WriteFileAtomic(udl, pv::DataLinkText(wrong)).ok);
    pv::TImageDataModule unreachable(pv::ModuleFolders{[configDir] { return configDir; }, db->ProgramDir()});

    // With no connection and no file in the user data folder there is nothing to fall back on. The
    // store stays closed and nothing is written.
    const pv::Result failed = store->EnsureDocumentStore(unreachable);
    EXPECT_EQ(failed.Code(), pv::kResultNotConnected) << S(failed.Text());
    EXPECT_FALSE(store->IsOpen());
    EXPECT_TRUE(store->DocumentCaption(QStringLiteral("MedReq")).isEmpty());
    EXPECT_TRUE(store->DocumentFileCode(QStringLiteral("MedReq")).isEmpty());
    EXPECT_TRUE(Logged().contains(QStringLiteral("no local copy"))) << S(Logged());
    EXPECT_TRUE(userData.entries().isEmpty()) << S(userData.entries().join(QLatin1Char(' ')));

    // The correct link is written back, and the same module connects on the next call.
    db->WriteDataLink();
    const pv::Result repaired = store->EnsureDocumentStore(unreachable);
    EXPECT_TRUE(repaired.IsOk()) << S(repaired.Text());
    EXPECT_EQ(store->DocumentFileCode(QStringLiteral("MedReq")), QStringLiteral("MR"));

    // Lost again: the file written a moment ago is now the local copy.
    store->CloseDocumentStore();
    ASSERT_TRUE(pv::WriteFileAtomic(udl, pv::DataLinkText(wrong)).ok);
    // Closing the connection makes the module read the broken link again on its next attempt.
    unreachable.CloseConnection();
    EXPECT_EQ(store->EnsureDocumentStore(unreachable).Code(), pv::kResultNotConnected);
    EXPECT_TRUE(store->UsesLocalCopy());
    EXPECT_EQ(store->DocumentFileCode(QStringLiteral("MedReq")), QStringLiteral("MR"));
}

TEST_P(DocumentStoreTest, ARebuildClearsTheLeftoversOfOneThatCrashed) {
    AddStandardDefinitions();
    // The store file name with a UUID added.
    const QString leftover = pv::kDocumentStoreFileName + QUuid::createUuid().toString();
    userData.write(leftover, QByteArray(500, 'x'));
    const QString other = pv::kDocumentStoreFileName + QStringLiteral(".bak");
    // A ".bak" file beside the store is left in place.
    userData.write(other, QByteArray("keep"));
    ASSERT_TRUE(store->RebuildDocumentStore(*module).IsOk());
    EXPECT_EQ(userData.entries(), (QStringList{pv::kDocumentStoreFileName, other}));
    // The removed leftover is named in the log.
    EXPECT_TRUE(Logged().contains(leftover)) << S(Logged());
}

TEST_P(DocumentStoreTest, ALocalCopyThatCannotBeReplacedIsReportedAndNothingIsLeftBehind) {
    AddStandardDefinitions();
    // A folder under the store's name: the rename fails also for root.
    ASSERT_TRUE(QDir().mkpath(userData.file(pv::kDocumentStoreFileName) + QStringLiteral("/x")));
    const pv::Result result = store->RebuildDocumentStore(*module);
    EXPECT_EQ(result.Code(), pv::kResultFileError);
    EXPECT_TRUE(result.Text().contains(QStringLiteral("cannot be"))) << S(result.Text());
    // The failed rebuild leaves the store closed.
    EXPECT_FALSE(store->IsOpen());
    EXPECT_EQ(userData.entries(), QStringList{pv::kDocumentStoreFileName});
}

PV_INSTANTIATE_ON_BOTH_DATABASES(DocumentStoreTest);

} // namespace
