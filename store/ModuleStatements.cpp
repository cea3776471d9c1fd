/*
 * Holds the statements that query components carry from creation. They are built once per database
 * kind from the dialect's pieces (lock hints, row limits, null handling, row claiming) and looked
 * up by component name when a component has no statement of its own. Each entry gives the
 * component name, its kind, the text and the typed parameters, and optionally a guard table with a
 * fallback text that TModuleQuery::Run uses when that table is missing. The file also gives
 * lower-case column names their schema spelling.
 */
#include "ModuleStatements.h"

#include <QHash>

namespace pv {

namespace {

// Fallback for AliasProfilesQuery when table AliasProfiles is missing. It has the same columns as
// typed nulls and "where 1 = 0", so the result has the expected columns and no rows.
const QString kEmptyAliasProfiles = QStringLiteral(
    "select cast(null as integer) as ProfileID, cast(null as varchar(50)) as ProfileName,"
    " cast(null as smallint) as PromptForAlias, cast(null as varchar(255)) as PromptText,"
    " cast(null as text) as Description, cast(null as varchar(50)) as FriendlyName where 1 = 0");

// Fallback for DocumentTypesQuery: the DocumentDetection columns, with no rows.
const QString kEmptyDocumentDetection =
    QStringLiteral("select cast(null as integer) as id, cast(null as varchar(5)) as FileCode,"
                   " cast(null as varchar(50)) as CodeLabel, cast(null as text) as Description,"
                   " cast(null as smallint) as DetectionMethod, cast(null as smallint) as ViewOrientation,"
                   " cast(null as smallint) as PageLimit, cast(null as integer) as referenceMap where 1 = 0");

// Fallback for LabelGroupsQuery: the LabelGroups columns, with no rows; margins and sizes are cast
// to double precision.
const QString kEmptyLabelGroups = QStringLiteral(
    "select cast(null as integer) as id, cast(null as varchar(100)) as Name,"
    " cast(null as varchar(100)) as PaperName, cast(null as integer) as Orientation,"
    " cast(null as integer) as Units, cast(null as double precision) as LeftMargin,"
    " cast(null as double precision) as TopMargin, cast(null as double precision) as RightMargin,"
    " cast(null as double precision) as BottomMargin, cast(null as double precision) as LabelWidth,"
    " cast(null as double precision) as LabelHeight, cast(null as double precision) as HorizontalGap,"
    " cast(null as double precision) as VerticalGap where 1 = 0");

// Builds the list for one dialect. After the text, each entry gives its parameters, guard table
// and fallback text; an entry whose last two are empty runs without a table check. Parameter names
// carry no colon and match the placeholders of the text.
std::vector<ModuleStatement> Build(const SqlDialect& d) {
    using K = StatementKind;
    using T = ParamType;
    // Only breaks the text into lines; it does not separate statements.
    const QString nl = QStringLiteral("\n");
    std::vector<ModuleStatement> s;

    s.push_back(
        {QStringLiteral("BackupImageWriteQuery"),
         K::Template,
         QStringLiteral("Update ImageData") + nl + QStringLiteral(" Set CDWriteTime = :QCDWriteTime, "),
         {{QStringLiteral("QCDWriteTime"), T::DateTime}},
         {},
         {}});

    // The waiting remote images, joined to their ImageData rows for document definition, request
    // and file format. They come in SeqNumber order, followed by the dialect's Limit(60) clause,
    // with NoLock adding the dialect's read hint to both tables.
    s.push_back({QStringLiteral("RemoteImageQuery"),
                 K::Select,
                 QStringLiteral("select RemoteImage.SeqNumber, docdefn, ReqID, Fileformat from") + nl +
                     QStringLiteral(" RemoteImage") + d.NoLock() + QStringLiteral(" join ImageData") +
                     d.NoLock() + QStringLiteral(" on RemoteImage.SeqNumber=ImageData.SeqNumber") +
                     QStringLiteral(" order by RemoteImage.SeqNumber") + d.Limit(60),
                 {},
                 {},
                 {}});

    // The image of one waiting row, read by the transaction that receives it and locked for
    // it: a row another scan server holds is passed over, not waited for.
    s.push_back({QStringLiteral("RemoteImageClaimQuery"),
                 K::Select,
                 QStringLiteral("select SeqNumber, Image from RemoteImage where SeqNumber = :QSeqNumber") +
                     d.ClaimRow(),
                 {{QStringLiteral("QSeqNumber"), T::Integer}},
                 {},
                 {}});

    // Inserts the image of one SeqNumber into RemoteImage; the image binds as a Blob.
    s.push_back(
        {QStringLiteral("SaveRemoteImageCommand"),
         K::Command,
         QStringLiteral("Insert into RemoteImage\r\n(SeqNumber, Image)\r\nvalues (:QSeqNumber, :QImage)\r\n"),
         {{QStringLiteral("QSeqNumber"), T::Integer}, {QStringLiteral("QImage"), T::Blob}},
         {},
         {}});

    // The "ViewTime is null" condition makes only the first viewing count: a row already viewed is
    // left alone and RowsAffected is 0. QSentToSystem is a Boolean, bound as 0 or 1.
    s.push_back({QStringLiteral("UpdateViewTimeForRemoteQuery"),
                 K::Command,
                 QStringLiteral("  update ImageData ") + nl +
                     QStringLiteral("  set ViewTime= :QViewTime,  ") + nl +
                     QStringLiteral("  SentToSystem= :QSentToSystem") + nl +
                     QStringLiteral("  where SeqNumber = :QSeqNumber and ViewTime is null"),
                 {{QStringLiteral("QViewTime"), T::DateTime},
                  {QStringLiteral("QSentToSystem"), T::Boolean},
                  {QStringLiteral("QSeqNumber"), T::Integer}},
                 {},
                 {}});

    // Deletes only the RemoteImage row of that SeqNumber; the ImageData row stays.
    s.push_back({QStringLiteral("DeleteRemoteQuery"),
                 K::Command,
                 QStringLiteral("delete from RemoteImage where SeqNumber= :QSeqNumber"),
                 {{QStringLiteral("QSeqNumber"), T::Integer}},
                 {},
                 {}});

    // A task that failed keeps its reason and waits until its next try.
    s.push_back({QStringLiteral("TaskFailedQuery"),
                 K::Command,
                 QStringLiteral("update TaskQueue set LastError = :QLastError, Attempts = :QAttempts,"
                                " NextTry = :QNextTry where TaskID = :QTaskID"),
                 {{QStringLiteral("QLastError"), T::String},
                  {QStringLiteral("QAttempts"), T::Integer},
                  {QStringLiteral("QNextTry"), T::DateTime},
                  {QStringLiteral("QTaskID"), T::Integer}},
                 {},
                 {}});

    s.push_back({QStringLiteral("TaskDeleteQuery"),
                 K::Command,
                 QStringLiteral("delete from TaskQueue where TaskID=:QTaskID"),
                 {{QStringLiteral("QTaskID"), T::Integer}},
                 {},
                 {}});

    // TextIfNull turns a null CdLabel into '' first, because in SQL null <> 'Deleted' is not true
    // and would drop every unlabeled row. Rows without a label therefore stay, and only Deleted
    // and Missing ones are left out.
    s.push_back({QStringLiteral("VerifyZipFileQuery"),
                 K::Select,
                 QStringLiteral("select *   ") + nl + QStringLiteral("from Imagedata     ") + nl +
                     QStringLiteral("where ZipName = :QZipName") + nl + QStringLiteral("and ") +
                     d.TextIfNull(QStringLiteral("CdLabel"), QStringLiteral("''")) +
                     QStringLiteral("<>'Deleted'") + nl + QStringLiteral("and ") +
                     d.TextIfNull(QStringLiteral("CdLabel"), QStringLiteral("''")) +
                     QStringLiteral("<>'Missing'"),
                 {{QStringLiteral("QZipName"), T::String}},
                 {},
                 {}});

    // Sets Verified for one image; VerifiedZipFileQuery below sets it for every image of a zip
    // archive.
    s.push_back({QStringLiteral("VerifedImageQuery"),
                 K::Command,
                 QStringLiteral("update imagedata ") + nl +
                     QStringLiteral("set Verified = :QVerified where ") + nl +
                     QStringLiteral("SeqNumber = :QSeqNumber"),
                 {{QStringLiteral("QVerified"), T::Integer}, {QStringLiteral("QSeqNumber"), T::Integer}},
                 {},
                 {}});

    s.push_back({QStringLiteral("VerifiedZipFileQuery"),
                 K::Command,
                 QStringLiteral("update imagedata ") + nl +
                     QStringLiteral("set Verified = :QVerified where ") + nl +
                     QStringLiteral("ZipName = :QZipName"),
                 {{QStringLiteral("QVerified"), T::Integer}, {QStringLiteral("QZipName"), T::String}},
                 {},
                 {}});

    // Counts images that reached an archive (CDWriteTime or ZipName set) but have SentToSystem 0;
    // count(reqid) skips rows whose ReqID is null.
    s.push_back({QStringLiteral("LISinfoQuery"),
                 K::Select,
                 QStringLiteral("select count(reqid) as wLIS from ImageData") + d.NoLock() + nl +
                     QStringLiteral("where ((cdwritetime is not null) or (ZipName is not null)) and") + nl +
                     QStringLiteral("SentToSystem = 0"),
                 {},
                 {},
                 {}});

    // Counts every row waiting in RemoteImage.
    s.push_back({QStringLiteral("RemoteImageCount"),
                 K::Select,
                 QStringLiteral("select count(SeqNumber) as RemoteCount from RemoteImage") + d.NoLock(),
                 {},
                 {},
                 {}});

    // The station's "Awaiting BackUp" counter: this station's images not yet in an archive.
    // The Scanner ID is a bound parameter, never part of the text.
    s.push_back(
        {QStringLiteral("BackupCountQuery"),
         K::Select,
         QStringLiteral("select count(SeqNumber) as BKPCount from ImageData") + d.NoLock() +
             QStringLiteral(" where CdwriteTime is null and ZipName is null and ScannerID = :QScannerID") +
             QStringLiteral(" and ViewTime is not Null"),
         {{QStringLiteral("QScannerID"), T::String}},
         {},
         {}});

    // The same counter of a REMOTE station ("Awaiting Upload"): images not yet viewed on the
    // scan server and not waiting in RemoteImage.
    s.push_back(
        {QStringLiteral("UploadCountQuery"),
         K::Select,
         QStringLiteral("select count(SeqNumber) as BKPCount from ImageData") + d.NoLock() +
             QStringLiteral(" where CdwriteTime is null and ZipName is null and ScannerID = :QScannerID") +
             QStringLiteral(" and ViewTime is null and SeqNumber not in (select seqnumber from RemoteImage") +
             d.NoLock() + QStringLiteral(")"),
         {{QStringLiteral("QScannerID"), T::String}},
         {},
         {}});

    // Finds the images of one request, leaving out rows labeled 'deleted'; a null CdLabel counts
    // as '' and so stays in.
    s.push_back({QStringLiteral("ImageSearchQuery"),
                 K::Select,
                 QStringLiteral("select ReqID,DocDefn,FileFormat,ScanTime ") + nl +
                     QStringLiteral(" from ImageData ") + nl + QStringLiteral(" where ReqID=:QReqid and") +
                     nl + QLatin1Char(' ') + d.TextIfNull(QStringLiteral("CdLabel"), QStringLiteral("''")) +
                     QStringLiteral(" <> 'deleted'"),
                 {{QStringLiteral("QReqid"), T::String}},
                 {},
                 {}});

    // Guarded: when table DocumentDetection is missing, Run uses kEmptyDocumentDetection instead
    // and the query opens empty.
    s.push_back({QStringLiteral("DocumentTypesQuery"),
                 K::Select,
                 QStringLiteral("select * from DocumentDetection order by Description"),
                 {},
                 QStringLiteral("DocumentDetection"),
                 kEmptyDocumentDetection});

    // Guarded in the same way by table LabelGroups.
    s.push_back({QStringLiteral("LabelGroupsQuery"),
                 K::Select,
                 QStringLiteral("select * from LabelGroups order by Name"),
                 {},
                 QStringLiteral("LabelGroups"),
                 kEmptyLabelGroups});

    s.push_back({QStringLiteral("AliasProfilesQuery"),
                 K::Select,
                 QStringLiteral("select * from AliasProfiles order by ProfileID"),
                 {},
                 QStringLiteral("AliasProfiles"),
                 kEmptyAliasProfiles});
    return s;
}

} // namespace

// Both lists are built on the first call and live for the rest of the program, so pointers into
// them stay valid. Only the dialect's Kind counts: any kind other than SQLite gets the PostgreSQL
// list, built from SqlDialect::For and not from the object passed in. Function-local statics are
// initialized once even when several threads call at the same time.
const std::vector<ModuleStatement>& CreationStatements(const SqlDialect& dialect) {
    static const std::vector<ModuleStatement> sqlite = Build(SqlDialect::For(DatabaseKind::SQLite));
    static const std::vector<ModuleStatement> postgres = Build(SqlDialect::For(DatabaseKind::PostgreSQL));
    return dialect.Kind() == DatabaseKind::SQLite ? sqlite : postgres;
}

// Linear search by exact, case-sensitive component name, where the first match wins. nullptr means
// the component carries no statement, so SQL() is empty and Run refuses it.
const ModuleStatement* CreationStatement(const SqlDialect& dialect, const QString& component) {
    for (const ModuleStatement& s : CreationStatements(dialect))
        if (s.component == component) return &s;
    return nullptr;
}

// Gives a lower-case column name its schema spelling, as for names a driver reports in lower case
// (as PostgreSQL does for unquoted identifiers): "seqnumber" becomes "SeqNumber". A name with any
// upper-case letter, such as "SEQNUMBER", comes back unchanged, and so does an unknown lower-case
// name.
QString SchemaColumnName(const QString& name) {
    // Built once, keyed by the lower-case form of each listed column.
    static const QHash<QString, QString> names = [] {
        const char* const columns[] = {
            // ImageData, RemoteImage, TaskQueue, ImageEvents
            "SeqNumber", "ReqID", "DocDefn", "FileFormat", "ScanTime", "ViewTime", "RemoteViewTime",
            "ScannerID", "BarcodeData", "SentToSystem", "ImageInfo", "ZipName", "CDWriteTime", "CDLabel",
            "Verified", "Image", "TaskID", "Task", "TaskFrom", "TaskDetails", "EventType", "ImageSystemUser",
            "DomainUser", "EventTime",
            // PageVaneConfigs, DocumentDetection, LabelGroups
            "ConfigName", "ConfigData", "id", "FileCode", "CodeLabel", "Description", "DetectionMethod",
            "ViewOrientation", "PageLimit", "referenceMap", "Name", "PaperName", "Orientation", "Units",
            "LeftMargin", "TopMargin", "RightMargin", "BottomMargin", "LabelWidth", "LabelHeight",
            "HorizontalGap", "VerticalGap",
            // users, groups, alias profiles
            "intUserID", "Type", "DomainName", "UserName", "PasswordHash", "GroupCode", "ProfileID",
            "ProfileName", "PromptForAlias", "PromptText", "FriendlyName"};
        QHash<QString, QString> map;
        for (const char* c : columns)
            map.insert(QString::fromLatin1(c).toLower(), QString::fromLatin1(c));
        return map;
    }();
    if (name != name.toLower()) return name;
    return names.value(name, name);
}

} // namespace pv
