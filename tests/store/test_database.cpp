// The schema from the creation scripts and every statement of the database module, on
// SQLite and on PostgreSQL.

#include "DatabaseTestBase.h"
#include "ModuleStatements.h"

#include <QRandomGenerator>
#include <QSet>

using namespace pvtest;
using pv::TDatabaseError;
using pv::TModuleQuery;

namespace {

// The fixture supplies module, db, Scalar, Exec, InsertImage, S and Now. Its parameter selects
// SQLite or PostgreSQL.
class SchemaTest : public DatabaseTestBase {};

// Thirteen tables. The check below looks each one up by its upper-case name.
const char* const kTables[] = {"PagevaneConfigs",
                               "PagevaneUsersAndDomainGroups",
                               "PageVaneUsersAndDomains",
                               "DetectionTypes",
                               "DocumentDetection",
                               "EventTypes",
                               "ImageData",
                               "ImageEvents",
                               "LabelGroups",
                               "RemoteImage",
                               "TaskQueue",
                               "TaskTypes",
                               "AliasProfiles"};

TEST_P(SchemaTest, CreationScriptsCreateEveryTableAndRunAgainWithoutChange) {
    // The statement takes QTableName and returns 1 when the table exists and 0 when it does not.
    const QString exists = module->Dialect()->TableExistsSql();
    for (const char* table : kTables) {
        // Looked up in another letter case: table names are matched without regard to case.
        EXPECT_EQ(Scalar(exists, {{"QTableName", QString::fromLatin1(table).toUpper()}}).toInt(), 1) << table;
    }
    EXPECT_EQ(Scalar(exists, {{"QTableName", QStringLiteral("NoSuchTable")}}).toInt(), 0);

    // The row inserted before CreateSchema runs again must survive that second run with its ReqID.
    const qlonglong seq = InsertImage(QStringLiteral("R1"));
    // CreateSchema returns an empty string on success and the error text otherwise.
    const QString again = db->CreateSchema();
    ASSERT_TRUE(again.isEmpty()) << S(again);
    // A second run adds no duplicate seed rows: 2 event types and 3 detection types remain.
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from EventTypes")).toInt(), 2);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from DetectionTypes")).toInt(), 3);
    EXPECT_EQ(Scalar(QStringLiteral("select ReqID from ImageData where SeqNumber = :QSeq"), {{"QSeq", seq}})
                  .toString(),
              QStringLiteral("R1"));

    // The retry columns of the task queue exist once, and an insert that names none of them
    // leaves them null.
    EXPECT_EQ(
        Exec(QStringLiteral("insert into TaskQueue (Task, SeqNumber, ScannerID, TaskFrom) values (1, :QSeq,"
                            " 'R1', 'S1')"),
             {{"QSeq", seq}}),
        1);
    // A third run happens after a TaskQueue row exists, so the retry columns must be neither added
    // a second time nor filled in.
    const QString third = db->CreateSchema();
    ASSERT_TRUE(third.isEmpty()) << S(third);
    EXPECT_EQ(
        Scalar(QStringLiteral("select count(*) from TaskQueue where LastError is null and Attempts is null"
                              " and NextTry is null"))
            .toInt(),
        1);
    // ColumnNamesSql returns one ColumnName row per column of QTableName. The names are lowered so
    // the count does not depend on the letter case a backend reports.
    pv::TModuleQuery& columns = module->AdminQuery;
    columns.SetSQL(module->Dialect()->ColumnNamesSql());
    columns.ClearParams();
    columns.SetParam(QStringLiteral("QTableName"), QStringLiteral("TaskQueue"));
    columns.Open();
    QStringList names;
    for (; !columns.Eof(); columns.Next())
        names << columns.FieldByName(QStringLiteral("ColumnName")).toString().toLower();
    columns.Close();
    for (const char* column : {"lasterror", "attempts", "nexttry"})
        EXPECT_EQ(names.count(QString::fromLatin1(column)), 1) << column;
}

TEST_P(SchemaTest, KeysIndexesAndDigestWidth) {
    // The first row with SeqNumber 7 goes in. The second insert with the same SeqNumber must
    // throw.
    Exec(QStringLiteral("insert into RemoteImage (SeqNumber, Image) values (:QSeq, :QImage)"),
         {{"QSeq", 7}, {"QImage", QByteArray("a")}});
    EXPECT_THROW(Exec(QStringLiteral("insert into RemoteImage (SeqNumber, Image) values (:QSeq, :QImage)"),
                      {{"QSeq", 7}, {"QImage", QByteArray("b")}}),
                 TDatabaseError)
        << "RemoteImage(SeqNumber) is the primary key";

    // Each backend lists its indexes in its own catalogue: sqlite_master for SQLite, pg_indexes
    // limited to the current schema for PostgreSQL. Both lists are lowered.
    const QString indexList =
        GetParam() == Backend::SQLite
            ? QStringLiteral("select lower(name) from sqlite_master where type = 'index'")
            : QStringLiteral("select lower(indexname) from pg_indexes where schemaname = current_schema()");
    TModuleQuery& q = module->AdminQuery;
    q.SetSQL(indexList);
    q.Open();
    QSet<QString> indexes;
    for (; !q.Eof(); q.Next())
        indexes.insert(q.Query()->value(0).toString());
    q.Close();
    for (const char* wanted : {"ix_imagedata_reqid", "ix_imagedata_zipname", "ix_imagedata_waiting"})
        EXPECT_TRUE(indexes.contains(QString::fromLatin1(wanted))) << wanted;

    // A salted PBKDF2-SHA256 digest in text form: scheme, rounds, 16-byte salt, 32-byte digest.
    const QString digest = QStringLiteral("pbkdf2-sha256$600000$") + QString(24, QLatin1Char('s')) +
                           QLatin1Char('$') + QString(44, QLatin1Char('d'));
    Exec(QStringLiteral(
             "insert into PageVaneUsersAndDomains (Type, UserName, PasswordHash) values (0, :QName, :QHash)"),
         {{"QName", QStringLiteral("anna")}, {"QHash", digest}});
    // The row is looked up as "ANNA" although it was stored as "anna", so user names compare
    // without regard to case.
    EXPECT_EQ(
        Scalar(QStringLiteral("select PasswordHash from PageVaneUsersAndDomains where UserName = :QName"),
               {{"QName", QStringLiteral("ANNA")}})
            .toString(),
        digest);
}

// Every statement the module's components carry from creation runs with its parameters bound
// and does what it says, on rows seeded for it.
TEST_P(SchemaTest, EveryModuleStatementRunsWithItsParametersBound) {
    // InsertImage takes the ReqID and the ZipName. The lower-case "z1" and "req1" used below must
    // still find this row.
    const qlonglong seq = InsertImage(QStringLiteral("REQ1"), QStringLiteral("Z1"));
    // A remote scanner's image: no view copy on the scan server yet.
    Exec(QStringLiteral("update ImageData set ViewTime = null where SeqNumber = :QSeq"), {{"QSeq", seq}});
    Exec(QStringLiteral("insert into RemoteImage (SeqNumber, Image) values (:QSeq, :QImage)"),
         {{"QSeq", seq}, {"QImage", QByteArray("\x00\x01tiff", 6)}});
    // Returning adds the dialect's clause that hands back TaskID, and ExecReturningKey reads that
    // key from the insert.
    module->AdminQuery.SetSQL(
        QStringLiteral("insert into TaskQueue (Task, SeqNumber, ScannerID, TaskFrom, TaskDetails)"
                       " values (1, :QSeq, 'S2', 'S1', '')") +
        module->Dialect()->Returning(QStringLiteral("TaskID")));
    module->AdminQuery.ClearParams();
    module->AdminQuery.SetParam(QStringLiteral("QSeq"), seq);
    const qlonglong task = module->AdminQuery.ExecReturningKey();
    Exec(QStringLiteral(
        "insert into DocumentDetection (FileCode, CodeLabel, Description, DetectionMethod,"
        " ViewOrientation, PageLimit, referenceMap) values ('F1', 'LAB1', 'Form', 1, 1, 2, 0)"));
    Exec(QStringLiteral(
        "insert into LabelGroups (id, Name, PaperName, Orientation, Units) values (1, 'Sheet', 'A4', 0, 0)"));
    Exec(QStringLiteral("insert into AliasProfiles (ProfileName, PromptForAlias) values ('P1', 0)"));

    struct Case {
        QString component;
        Params params;
        int expected;   // rows returned (select) or rows changed (command)
        QString field;  // for a select: a column of the first row ...
        QVariant value; // ... and its value
    };
    // SetBackupWriteSQL completes a template statement's SQL with this tail before the statement
    // runs.
    const QString completion =
        QStringLiteral("SentToSystem = :QSentToSystem, CDLabel = :QCDlabel where Zipname = :QZipName");
    // Order matters. SaveRemoteImageCommand adds row seq+1000 and DeleteRemoteQuery removes it
    // again. TaskFailedQuery updates the task and TaskDeleteQuery removes it. Verified becomes 2
    // by SeqNumber, then 4 by zip name. The final checks below rely on this order.
    const std::vector<Case> cases = {
        {"RemoteImageQuery", {}, 1, "ReqID", "REQ1"},
        {"RemoteImageClaimQuery", {{"QSeqNumber", seq}}, 1, "SeqNumber", seq},
        {"RemoteImageCount", {}, 1, "RemoteCount", 1},
        {"LISinfoQuery", {}, 1, "wLIS", 1},
        {"BackupCountQuery", {{"QScannerID", "S1"}}, 1, "BKPCount", 0}, // the only row is archived
        {"UploadCountQuery", {{"QScannerID", "S1"}}, 1, "BKPCount", 0},
        {"VerifyZipFileQuery", {{"QZipName", "z1"}}, 1, "SeqNumber", seq},
        {"ImageSearchQuery", {{"QReqid", "req1"}}, 1, "FileFormat", "tif"},
        {"DocumentTypesQuery", {}, 1, "CodeLabel", "LAB1"},
        {"LabelGroupsQuery", {}, 1, "Name", "Sheet"},
        {"AliasProfilesQuery", {}, 1, "ProfileName", "P1"},
        {"SaveRemoteImageCommand", {{"QSeqNumber", seq + 1000}, {"QImage", QByteArray("img")}}, 1, {}, {}},
        {"DeleteRemoteQuery", {{"QSeqNumber", seq + 1000}}, 1, {}, {}},
        {"UpdateViewTimeForRemoteQuery",
         {{"QViewTime", Now()}, {"QSentToSystem", true}, {"QSeqNumber", seq}},
         1,
         {},
         {}},
        {"VerifedImageQuery", {{"QVerified", 2}, {"QSeqNumber", seq}}, 1, {}, {}},
        {"VerifiedZipFileQuery", {{"QVerified", 4}, {"QZipName", "Z1"}}, 1, {}, {}},
        {"TaskFailedQuery",
         {{"QLastError", "no such file"}, {"QAttempts", 1}, {"QNextTry", Now()}, {"QTaskID", task}},
         1,
         {},
         {}},
        {"TaskDeleteQuery", {{"QTaskID", task}}, 1, {}, {}},
        {"BackupImageWriteQuery",
         {{"QCDWriteTime", Now()}, {"QSentToSystem", false}, {"QCDlabel", "MEDIA1"}, {"QZipName", "Z1"}},
         1,
         {},
         {}},
    };

    // The table covers the whole catalogue, and the catalogue names each statement's parameters.
    QSet<QString> covered;
    for (const Case& c : cases)
        covered.insert(c.component);
    // Every catalogued statement must appear in the table above. Its declared parameters must
    // equal the placeholders in its SQL in both order and count, since QStringList equality
    // compares position by position.
    for (const pv::ModuleStatement& s : pv::CreationStatements(*module->Dialect())) {
        EXPECT_TRUE(covered.contains(s.component)) << S(s.component) << " is not walked";
        QStringList declared;
        for (const pv::ParamSpec& p : s.params)
            declared << p.name.toLower();
        QStringList used;
        for (const QString& p : pv::SqlPlaceholders(s.sql))
            used << p.toLower();
        EXPECT_EQ(declared, used) << S(s.component);
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(S(c.component));
        // Component looks a query up by its component name and gives nullptr for an unknown name.
        TModuleQuery* q = module->Component(c.component);
        ASSERT_NE(q, nullptr);
        const pv::ModuleStatement* statement = pv::CreationStatement(*module->Dialect(), c.component);
        ASSERT_NE(statement, nullptr);
        if (statement->kind == pv::StatementKind::Template) module->SetBackupWriteSQL(q->SQL() + completion);
        q->ClearParams();
        for (const auto& [name, value] : c.params)
            q->SetParam(name, value);
        try {
            // For a select, the field of the first row is checked right after Open, before the
            // rows are counted.
            if (statement->kind == pv::StatementKind::Select) {
                q->Open();
                int rows = 0;
                if (!c.field.isEmpty()) {
                    EXPECT_EQ(q->FieldByName(c.field).toString(), c.value.toString());
                }
                for (; !q->Eof(); q->Next())
                    ++rows;
                q->Close();
                EXPECT_EQ(rows, c.expected);
            } else {
                // For a command, RowsAffected gives the number of rows it changed.
                q->ExecSQL();
                EXPECT_EQ(q->RowsAffected(), c.expected);
            }
        } catch (const TDatabaseError& e) {
            ADD_FAILURE() << S(e.Text());
        }
    }

    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from RemoteImage")).toInt(), 1);
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from TaskQueue")).toInt(), 0);
    EXPECT_EQ(
        Scalar(QStringLiteral("select Verified from ImageData where SeqNumber = :QSeq"), {{"QSeq", seq}})
            .toInt(),
        4);
    EXPECT_EQ(
        Scalar(QStringLiteral("select SentToSystem from ImageData where SeqNumber = :QSeq"), {{"QSeq", seq}})
            .toInt(),
        0);
    EXPECT_EQ(Scalar(QStringLiteral("select CDLabel from ImageData where SeqNumber = :QSeq"), {{"QSeq", seq}})
                  .toString(),
              QStringLiteral("MEDIA1"));
}

TEST_P(SchemaTest, FiveMegabyteBlobRoundTripsThroughRemoteImage) {
    // 5 × 1024 × 1024 is 5,242,880 bytes, and size/4 is 1,310,720 quint32 words, which fill the
    // array exactly.
    QByteArray image(5 * 1024 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same content on every run.
    QRandomGenerator generator(20151213);
    generator.fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
    // These three bytes are written after the fill, so they are present whatever the generator
    // produced.
    image[0] = '\0'; // a zero byte and every other byte value must survive
    image[1] = '\'';
    image[2] = '\\';

    const qlonglong seq = InsertImage(QStringLiteral("BLOB1"));
    module->SaveRemoteImageCommand.ClearParams();
    module->SaveRemoteImageCommand.SetParam(QStringLiteral("QSeqNumber"), seq);
    module->SaveRemoteImageCommand.SetParam(QStringLiteral("QImage"), image);
    module->SaveRemoteImageCommand.ExecSQL();

    // RemoteImageQuery lists the waiting row, but the Image bytes are read through the claim query
    // by SeqNumber.
    module->RemoteImageQuery.Open();
    ASSERT_FALSE(module->RemoteImageQuery.Eof());
    EXPECT_EQ(module->RemoteImageQuery.FieldByName(QStringLiteral("SeqNumber")).toLongLong(), seq);
    module->RemoteImageQuery.Close();
    pv::TModuleQuery& claim = module->RemoteImageClaimQuery;
    claim.ClearParams();
    claim.SetParam(QStringLiteral("QSeqNumber"), seq);
    claim.Open();
    ASSERT_FALSE(claim.Eof());
    const QByteArray back = claim.FieldByName(QStringLiteral("Image")).toByteArray();
    claim.Close();
    EXPECT_EQ(back.size(), image.size());
    // EXPECT_TRUE on the comparison reports a mismatch without printing both 5 MiB arrays.
    EXPECT_TRUE(back == image);
}

TEST_P(SchemaTest, QueryRowsCSVQuotesEachValueByItsColumnType) {
    struct Row {
        QString reqId;
        QVariant barcodeData; // memo; null stays an empty quoted value
        QString expectedMemo;
    };
    const std::vector<Row> rows = {
        {"plain", "abc", "\"abc\""},
        {"quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"comma", "a,b", "\"a,b\""},
        {"crlf", "one\r\ntwo", "\"one\ntwo\""},
        {"lonecr", "one\rtwo", "\"one\ntwo\""},
        {"lf", "one\ntwo", "\"one\ntwo\""},
        {"null", QVariant(), "\"\""},
    };
    // The scan time is written unquoted in the CSV as "2015-03-04 05:06:07".
    const QDateTime scan(QDate(2015, 3, 4), QTime(5, 6, 7));
    for (const Row& r : rows) {
        Exec(QStringLiteral(
                 "insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, SentToSystem, Verified,"
                 " BarcodeData) values (:QReqID, 'A', 'tif', :QScan, 1, 2, :QMemo)"),
             {{"QReqID", r.reqId},
              {"QScan", scan},
              {"QMemo", r.barcodeData.isNull() ? QVariant(QMetaType::fromType<QString>()) : r.barcodeData}});
    }
    TModuleQuery& q = module->ImageDataQuery;
    q.SetSQL(QStringLiteral(
        "select ReqID, BarcodeData, ScanTime, Verified, SentToSystem from ImageData order by SeqNumber"));
    q.Open();
    // The header quotes every column name.
    EXPECT_EQ(module->QueryFieldNamesCSV(q),
              QStringLiteral("\"ReqID\",\"BarcodeData\",\"ScanTime\",\"Verified\",\"SentToSystem\""));
    QStringList expected;
    for (const Row& r : rows)
        expected << QStringLiteral("\"%1\",%2,2015-03-04 05:06:07,2,1").arg(r.reqId, r.expectedMemo);
    // Rows are joined with CR LF and have no trailing break, and -1 takes every row. The next call
    // with 2 yields the first two rows, so each call starts again at the first row.
    EXPECT_EQ(module->QueryRowsCSV(q, -1), expected.join(QStringLiteral("\r\n")));
    EXPECT_EQ(module->QueryRowsCSV(q, 2), expected.mid(0, 2).join(QStringLiteral("\r\n")));
    q.Close();

    // A blob is written as an empty quoted value; a count as a number.
    Exec(QStringLiteral("insert into RemoteImage (SeqNumber, Image) values (1, :QImage)"),
         {{"QImage", QByteArray("x,\"y")}});
    q.SetSQL(QStringLiteral("select SeqNumber, Image from RemoteImage"));
    q.Open();
    // SeqNumber 1 is unquoted, and the blob "x,\"y" becomes an empty quoted value.
    EXPECT_EQ(module->QueryRowsCSV(q, -1), QStringLiteral("1,\"\""));
    q.SetSQL(QStringLiteral("select count(*) as N from ImageData"));
    q.Open();
    // The count is 7, one per inserted row, and it is written as a bare number.
    EXPECT_EQ(module->QueryRowsCSV(q, -1), QStringLiteral("7"));
    q.Close();
}

// The label is the third argument of InsertImage. "Deleted" and "Missing", in any letter case,
// drop the image from VerifyZipFileQuery, while ImageSearchQuery drops only "Deleted".
TEST_P(SchemaTest, LabelsAndNamesCompareWithoutRegardToCase) {
    struct Case {
        QString label;
        bool listed; // by VerifyZipFileQuery and ImageSearchQuery
    };
    const std::vector<Case> cases = {{"", true},         {"MEDIA1", true},   {"Deleted", false},
                                     {"DELETED", false}, {"deleted", false}, {"Missing", false},
                                     {"mIsSiNg", false}};
    for (const Case& c : cases) {
        // Each case starts from an empty ImageData, so only its own row can be listed.
        Exec(QStringLiteral("delete from ImageData"));
        InsertImage(QStringLiteral("ReqA"), QStringLiteral("ZipA"),
                    c.label.isEmpty() ? QVariant() : QVariant(c.label));
        SCOPED_TRACE(S(c.label));
        module->VerifyZipFileQuery.SetParam(QStringLiteral("QZipName"), QStringLiteral("zipa"));
        module->VerifyZipFileQuery.Open();
        // IsEmpty is false when at least one row is returned.
        EXPECT_EQ(!module->VerifyZipFileQuery.IsEmpty(), c.listed);
        module->VerifyZipFileQuery.Close();
        if (c.label.compare(QLatin1String("Missing"), Qt::CaseInsensitive) == 0)
            continue; // the image search leaves out only deleted images
        module->ImageSearchQuery.SetParam(QStringLiteral("QReqid"), QStringLiteral("REQA"));
        module->ImageSearchQuery.Open();
        EXPECT_EQ(!module->ImageSearchQuery.IsEmpty(), c.listed);
        module->ImageSearchQuery.Close();
    }
}

// A stored image's row and its ImageEvents row go in one transaction; the new SeqNumber is
// read back by the insert itself, never guessed from the table.
TEST_P(SchemaTest, NewIdentityIsReadBackInTheSameTransaction) {
    // The transaction is a local object. Leaving the lambda without Commit undoes both inserts, as
    // the count of 0 for R2 below shows.
    const auto store = [this](const QString& reqId, bool commit) {
        pv::TModuleTransaction transaction(*module);
        module->SetFileImageSQL(
            QStringLiteral("insert into Imagedata (ReqID, DocDefn, FileFormat, Scantime, ViewTime,"
                           " RemoteViewTime, ScannerID, BarcodeData, SentToSystem) values (:QReqID,"
                           " :QDocDefn, :QFileFormat, :QScantime, :QViewTime, :QRemoteViewTime,"
                           " :QScannerID, :QBarcodeData, :QSenttoSystem)") +
            module->Dialect()->Returning(QStringLiteral("SeqNumber")));
        TModuleQuery& insert = module->FileImageDataQuery;
        insert.SetParam(QStringLiteral("QReqID"), reqId);
        insert.SetParam(QStringLiteral("QDocDefn"), QStringLiteral("A01"));
        insert.SetParam(QStringLiteral("QFileFormat"), QStringLiteral("tif"));
        insert.SetParam(QStringLiteral("QScantime"), Now());
        insert.SetParam(QStringLiteral("QViewTime"), Now());
        insert.SetParam(QStringLiteral("QRemoteViewTime"), Now());
        insert.SetParam(QStringLiteral("QScannerID"), QStringLiteral("S1"));
        // BarcodeData is bound as a typed null rather than an empty text.
        insert.SetParamNull(QStringLiteral("QBarcodeData"), pv::ParamType::Memo);
        insert.SetParam(QStringLiteral("QSenttoSystem"), true);
        // The key comes from the insert's own Returning clause, inside the open transaction.
        const qlonglong seq = insert.ExecReturningKey();
        module->SetFileImageEventSQL(
            QStringLiteral("insert into ImageEvents (SeqNumber, EventType, ImageSystemUser,"
                           " DomainUser, EventTime) values (:QSeqNumber, 1, :QImageSystemUser,"
                           " :QDomainUser, :QScantime2)"));
        TModuleQuery& event = module->FileImageEventQuery;
        event.SetParam(QStringLiteral("QSeqNumber"), seq);
        event.SetParam(QStringLiteral("QImageSystemUser"), QStringLiteral("Default"));
        event.SetParam(QStringLiteral("QDomainUser"), QStringLiteral("OWNER"));
        event.SetParam(QStringLiteral("QScantime2"), Now());
        event.ExecSQL();
        if (commit) transaction.Commit();
        return seq;
    };
    const qlonglong first = store(QStringLiteral("R1"), true);
    const qlonglong rolledBack = store(QStringLiteral("R2"), false);
    const qlonglong second = store(QStringLiteral("R3"), true);
    // The rolled-back insert still used up a number greater than the first.
    EXPECT_GT(rolledBack, first);
    EXPECT_GT(second, first);
    EXPECT_EQ(
        Scalar(QStringLiteral("select ReqID from ImageData where SeqNumber = :QSeq"), {{"QSeq", second}})
            .toString(),
        QStringLiteral("R3"));
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageData where ReqID = 'R2'")).toInt(), 0);
    // Only two events remain, because R2's event was undone together with its image row.
    EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageEvents")).toInt(), 2);
    EXPECT_EQ(Scalar(QStringLiteral(
                         "select count(*) from ImageEvents e join ImageData d on d.SeqNumber = e.SeqNumber"))
                  .toInt(),
              2);
    EXPECT_EQ(Scalar(QStringLiteral("select SentToSystem from ImageData where SeqNumber = :QSeq"),
                     {{"QSeq", first}})
                  .toInt(),
              1);

    // A deleted last row's number is never handed out again: RemoteImage and TaskQueue rows
    // refer to images by it.
    Exec(QStringLiteral("delete from ImageData where SeqNumber = :QSeq"), {{"QSeq", second}});
    // The new number must be greater than the deleted last row's number, not equal to it.
    EXPECT_GT(store(QStringLiteral("R4"), true), second);
}

TEST_P(SchemaTest, LockConflictBetweenTwoConnectionsIsTransient) {
    const qlonglong seq = InsertImage(QStringLiteral("LOCK1"));
    // This writes the data link file that the second module reads, with a lock timeout of 200 ms.
    db->WriteDataLink(200); // the second program waits 200 ms for a lock
    const QString configDir = db->ConfigDir();
    // The second module uses the same folders, so it opens its own connection to the same
    // database.
    pv::TImageDataModule other(pv::ModuleFolders{[configDir] { return configDir; }, db->ProgramDir()});
    ASSERT_TRUE(other.EnsureConnected()) << S(other.LastDatabaseError());

    // The open transaction keeps the updated row locked until Commit.
    pv::TModuleTransaction holding(*module);
    module->VerifedImageQuery.SetParam(QStringLiteral("QVerified"), 1);
    module->VerifedImageQuery.SetParam(QStringLiteral("QSeqNumber"), seq);
    module->VerifedImageQuery.ExecSQL();

    other.VerifedImageQuery.SetParam(QStringLiteral("QVerified"), 4);
    other.VerifedImageQuery.SetParam(QStringLiteral("QSeqNumber"), seq);
    try {
        // The update waits for the lock up to the 200 ms timeout and is expected to throw a
        // TDatabaseError.
        other.VerifedImageQuery.ExecSQL();
        ADD_FAILURE() << "the second connection wrote a row locked by the first";
    } catch (const TDatabaseError& e) {
        EXPECT_TRUE(e.IsTransient()) << S(e.Text());
    }
    // Commit releases the row lock held by the first connection.
    holding.Commit();
    // Once the lock is gone the same statement goes through.
    other.VerifedImageQuery.ExecSQL();
    EXPECT_EQ(other.VerifedImageQuery.RowsAffected(), 1);
}

// This runs every SchemaTest case once on SQLite and once on PostgreSQL.
PV_INSTANTIATE_ON_BOTH_DATABASES(SchemaTest);

} // namespace
