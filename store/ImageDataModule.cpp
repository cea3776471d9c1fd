/*
 * Owns two database connections, main and admin, of which current_ points to the one in use, plus
 * the named queries bound to it. LocateDataLink finds the data link file and stores its path as
 * main's connection string. Open reads that file and opens the Qt connection. Each change of
 * connection unbinds every query first and rebinds them to the current connection and dialect
 * afterwards. Query results can be written out as CSV, which LoadAliasProfiles feeds into the
 * alias profile table. TModuleTransaction runs one transaction on the current connection and rolls
 * it back unless Commit succeeds.
 */
#include "ImageDataModule.h"

#include "AliasProfileTable.h"
#include "ConfigDirectory.h"
#include "CsvQuote.h"
#include "DatabaseConnection.h"
#include "StationFolders.h"
#include "StringManip.h"

#include <QAtomicInteger>
#include <QDateTime>
#include <QDir>
#include <QSqlError>
#include <QSqlField>

namespace pv {

namespace {

const QString kFileNamePrefix = QStringLiteral("File name=");

QString NextConnectionName(const char* component) {
    // The process-wide counter gives each Qt connection a unique name. Example: the first module
    // gets "MainADO#0" and "AdminADO#1", and a second module gets "MainADO#2" and "AdminADO#3".
    static QAtomicInteger<int> counter;
    return QStringLiteral("%1#%2").arg(QLatin1String(component)).arg(counter.fetchAndAddRelaxed(1));
}

QString DateTimeText(const QVariant& value) {
    QDateTime dt;
    // A real date-time value is converted to local time before formatting.
    if (value.typeId() == QMetaType::QDateTime) {
        dt = value.toDateTime().toLocalTime();
    } else {
        // SQLite keeps date-times as ISO text.
        const QString text = value.toString();
        // ISO text with milliseconds is tried first, then without them. Text that parses neither
        // way is returned unchanged.
        dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!dt.isValid()) dt = QDateTime::fromString(text, Qt::ISODate);
        if (!dt.isValid()) return text;
    }
    return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString CsvValue(const QVariant& value, CsvFieldKind kind) {
    switch (kind) {
    case CsvFieldKind::Text:
        // A null text value becomes the quoted empty text.
        return CSVQuote(value.isNull() ? QString() : value.toString());
    case CsvFieldKind::Plain:
        return value.isNull() ? QString() : value.toString();
    case CsvFieldKind::DateTime:
        return value.isNull() ? QString() : DateTimeText(value);
    case CsvFieldKind::Blob:
        break;
    }
    // Blob columns, and any kind not handled above, are written as an empty quoted field.
    return QStringLiteral("\"\"");
}

} // namespace

TImageDataModule::TImageDataModule(ModuleFolders folders, ModuleLogSink onModuleLog)
    : OnModuleLog(std::move(onModuleLog)), folders_(std::move(folders)) {
    // Unset folders fall back to the configuration and program directories.
    if (!folders_.configDirectory) folders_.configDirectory = ConfigurationDirectory;
    if (folders_.programDirectory.isEmpty()) folders_.programDirectory = ProgramDirectory();
    mainADO_.qtName = NextConnectionName("MainADO");
    adminADO_.qtName = NextConnectionName("AdminADO");
    dataLinkPath_.clear();
    current_ = nullptr;
    LocateDataLink();
}

TImageDataModule::~TImageDataModule() {
    // Queries are unbound before their connections are closed and removed.
    UnbindAll();
    for (TConnection* c : {&mainADO_, &adminADO_}) {
        if (QSqlDatabase::contains(c->qtName)) {
            // database(name, false) only looks the connection up; it does not open it.
            QSqlDatabase::database(c->qtName, false).close();
            QSqlDatabase::removeDatabase(c->qtName);
        }
    }
}

// Component searches this list in order, ignoring letter case, and returns the first match.
std::vector<TModuleQuery*> TImageDataModule::Components() {
    return {&FileImageDataQuery,
            &FileImageEventQuery,
            &BackupImageDataQuery,
            &BackupImageWriteQuery,
            &RemoteImageQuery,
            &RemoteImageClaimQuery,
            &SaveRemoteImageCommand,
            &UpdateViewTimeForRemoteQuery,
            &DeleteRemoteQuery,
            &TaskQuery,
            &TaskInsertQuery,
            &TaskDeleteQuery,
            &TaskFailedQuery,
            &KillRecordQuery,
            &VerifyZipFileQuery,
            &VerifedImageQuery,
            &VerifiedZipFileQuery,
            &LISinfoQuery,
            &RemoteImageCount,
            &BackupCountQuery,
            &UploadCountQuery,
            &ImageSearchQuery,
            &DocumentTypesQuery,
            &LabelGroupsQuery,
            &LabelGroupUpdateQuery,
            &userPermissionQuery,
            &AliasProfilesQuery,
            &ImageDataQuery,
            &AdminQuery,
            &SaveConfigQuery};
}

TModuleQuery* TImageDataModule::Component(const QString& name) {
    for (TModuleQuery* q : Components())
        if (q->Name().compare(name, Qt::CaseInsensitive) == 0) return q;
    return nullptr;
}

bool TImageDataModule::LocateDataLink() {
    // The config directory is refreshed on every call, even when a connection is already chosen.
    configDirectory_ = WithTrailingSlash(folders_.configDirectory());
    // Once a connection is chosen, the file is not searched for again; the call only reports
    // whether that connection is open.
    if (current_) return IsOpen(*current_);
    const DataLinkLocation location = LocateDataLinkFile(configDirectory_, folders_.programDirectory);
    if (!location.moveError.isEmpty())
        ModuleLog(QStringLiteral("The data link file could not be moved into %1: %2")
                      .arg(configDirectory_, location.moveError));
    dataLinkPath_ = location.path;
    current_ = &mainADO_;
    BindConnection();
    // Open relies on this prefix to find the data link path again.
    mainADO_.connectionString = kFileNamePrefix + dataLinkPath_;
    // current_ is set even when the file does not exist. Open then fails when ReadDataLink cannot
    // read the path.
    return location.exists;
}

bool TImageDataModule::IsOpen(const TConnection& connection) const {
    return QSqlDatabase::contains(connection.qtName) &&
           QSqlDatabase::database(connection.qtName, false).isOpen();
}

bool TImageDataModule::Open(TConnection& connection) {
    if (IsOpen(connection)) return true;
    if (!connection.connectionString.startsWith(kFileNamePrefix)) {
        lastDatabaseError_ = QStringLiteral("No data link file has been located");
        return false;
    }
    const DataLinkReadResult link = ReadDataLink(connection.connectionString.mid(kFileNamePrefix.size()));
    if (!link.ok) {
        lastDatabaseError_ = link.error;
        return false;
    }
    // The queries hold the old connection's driver: they let go of it before it is replaced.
    UnbindAll();
    QString error;
    const QSqlDatabase db = OpenDataLinkConnection(link.link, connection.qtName, {}, &error);
    // On failure the dialect is cleared and the queries are rebound to an empty database, because
    // IsOpen is false.
    if (!db.isOpen()) {
        connection.dialect = nullptr;
        lastDatabaseError_ = error;
        BindConnection();
        return false;
    }
    connection.dialect = &SqlDialect::For(link.link.kind);
    BindConnection();
    return true;
}

void TImageDataModule::Close(TConnection& connection) {
    if (!QSqlDatabase::contains(connection.qtName)) return;
    UnbindAll();
    // The connection is closed but kept registered, so it can be reopened under the same name.
    // Callers rebind afterwards.
    QSqlDatabase::database(connection.qtName, false).close();
}

bool TImageDataModule::EnsureConnected() {
    if (!current_) {
        lastDatabaseError_ = QStringLiteral("No data link file has been located");
        return false;
    }
    return Open(*current_);
}

void TImageDataModule::UnbindAll() {
    for (TModuleQuery* q : Components())
        q->Unbind();
}

void TImageDataModule::BindConnection() {
    const bool open = current_ && IsOpen(*current_);
    // While nothing is open, every query gets an invalid QSqlDatabase and no dialect.
    const QSqlDatabase db = open ? QSqlDatabase::database(current_->qtName, false) : QSqlDatabase();
    const SqlDialect* dialect = open ? current_->dialect : nullptr;
    for (TModuleQuery* q : Components())
        q->Bind(db, dialect);
}

void TImageDataModule::CloseConnection() {
    if (current_) {
        Close(*current_);
        BindConnection();
    }
}

bool TImageDataModule::IsConnected() const {
    return current_ && IsOpen(*current_);
}

void TImageDataModule::UseAdminConnection() {
    // The admin connection reuses main's data link. It is opened only when EnsureConnected or Open
    // is called while it is current.
    adminADO_.connectionString = mainADO_.connectionString;
    current_ = &adminADO_;
    BindConnection();
}

void TImageDataModule::LeaveAdminConnection() {
    // Close unbinds every query. BindConnection below binds them to main again.
    Close(adminADO_);
    current_ = &mainADO_;
    BindConnection();
}

QString TImageDataModule::ConnectionString() const {
    return current_ ? current_->connectionString : QString();
}

const SqlDialect* TImageDataModule::Dialect() const {
    return current_ && IsOpen(*current_) ? current_->dialect : nullptr;
}

// Unlike Dialect, this returns the registered connection even when it is closed.
QSqlDatabase TImageDataModule::Connection() const {
    return current_ && QSqlDatabase::contains(current_->qtName)
               ? QSqlDatabase::database(current_->qtName, false)
               : QSqlDatabase();
}

void TImageDataModule::SetBackupWriteSQL(const QString& text) {
    BackupImageWriteQuery.Close();
    BackupImageWriteQuery.ClearSQL();
    BackupImageWriteQuery.SetSQL(text);
}

void TImageDataModule::SetFileImageSQL(const QString& text) {
    FileImageDataQuery.Close();
    FileImageDataQuery.SetSQL(text);
}

void TImageDataModule::SetFileImageEventSQL(const QString& text) {
    FileImageEventQuery.Close();
    FileImageEventQuery.SetSQL(text);
}

void TImageDataModule::ModuleLog(const QString& text) const {
    if (OnModuleLog) OnModuleLog(text);
}

QString TImageDataModule::QueryFieldNamesCSV(const TModuleQuery& query) const {
    const QSqlRecord record = query.Record();
    // For PostgreSQL, each header name goes through SchemaColumnName; other databases use the
    // names as they stand.
    const bool folded = query.Dialect() && query.Dialect()->Kind() == DatabaseKind::PostgreSQL;
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << CSVQuote(folded ? SchemaColumnName(record.fieldName(i)) : record.fieldName(i));
    return names.join(QLatin1Char(','));
}

QString TImageDataModule::QueryRowsCSV(TModuleQuery& query, int limit) const {
    // An inactive query, or one without a Qt query or a dialect, gives empty text.
    if (!query.IsActive() || !query.Query() || !query.Dialect()) return {};
    const SqlDialect& dialect = *query.Dialect();
    const int columns = query.Record().count();
    std::vector<CsvFieldKind> kinds;
    kinds.reserve(std::size_t(columns));
    // Field kinds are worked out once per column, not once per row.
    for (int i = 0; i < columns; ++i)
        kinds.push_back(dialect.FieldKind(*query.Query(), i));
    QStringList lines;
    // First rewinds, so the rows always start at the beginning. A limit below 0 means all rows,
    // and 0 means none.
    query.First();
    for (int row = 0; !query.Eof() && (limit < 0 || row < limit); ++row) {
        QStringList values;
        for (int i = 0; i < columns; ++i)
            values << CsvValue(query.Query()->value(i), kinds[std::size_t(i)]);
        lines << values.join(QLatin1Char(','));
        query.Next();
    }
    return lines.join(QStringLiteral("\r\n"));
}

bool TImageDataModule::LoadAliasProfiles(bool aliasExtraEntityBarcodes, bool aliasAllowedBarcodes) {
    AliasProfileTable& table = AliasProfileTable::Instance();
    // The table is cleared first, so every false return below leaves it empty.
    table.Clear();
    if (!aliasExtraEntityBarcodes && !aliasAllowedBarcodes) return false;
    // The query is closed on every return path.
    struct CloseAfterwards {
        TModuleQuery& query;
        ~CloseAfterwards() { query.Close(); }
    } closer{AliasProfilesQuery};
    AliasProfilesQuery.UseCreationStatement();
    AliasProfilesQuery.Open();
    if (AliasProfilesQuery.IsEmpty()) return false;
    const QString header = QueryFieldNamesCSV(AliasProfilesQuery);
    if (header.isEmpty()) return false;
    // Rows are split at CR LF only: a value's own line breaks are single line feeds (CSVQuote),
    // so a profile whose description spans several lines stays one line of the table.
    const QString rows = QueryRowsCSV(AliasProfilesQuery, -1);
    QStringList lines = rows.isEmpty() ? QStringList() : rows.split(QStringLiteral("\r\n"));
    // The header is added only when rows exist. Example: 3 rows give 4 lines, and the result is
    // true.
    if (!lines.isEmpty()) lines.prepend(header);
    table.SetLines(lines);
    return lines.size() > 1;
}

bool TImageDataModule::LoadAliasProfiles(const setupinformation& setup) {
    return LoadAliasProfiles(setup.aliasEntities, setup.aliasAllowed);
}

TModuleTransaction::TModuleTransaction(TImageDataModule& module, Kind kind)
    : db_(module.Connection()), dialect_(module.Dialect()) {
    if (!db_.isOpen())
        throw TDatabaseError(QStringLiteral("Transaction: the database connection is not open"));
    // A write with a dialect runs the dialect's own begin statement. A read, or a write without a
    // dialect, uses QSqlDatabase::transaction.
    if (kind == Kind::Write && dialect_) {
        QSqlQuery begin(db_);
        if (!begin.exec(dialect_->BeginWrite())) {
            const QSqlError error = begin.lastError();
            throw TDatabaseError(QStringLiteral("Transaction: cannot begin: ") + error.text(),
                                 dialect_->IsTransientLockError(error));
        }
    } else if (!db_.transaction()) {
        const QSqlError error = db_.lastError();
        // The error is marked transient only when a dialect is known and classes it as a lock
        // error.
        throw TDatabaseError(QStringLiteral("Transaction: cannot begin: ") + error.text(),
                             dialect_ && dialect_->IsTransientLockError(error));
    }
    // open_ is set only after the begin succeeded. A throw above ends construction, so no rollback
    // runs.
    open_ = true;
}

TModuleTransaction::~TModuleTransaction() {
    // A transaction that was never committed is rolled back here.
    if (open_) db_.rollback();
}

void TModuleTransaction::Commit() {
    if (!open_) return;
    if (!db_.commit()) {
        const QSqlError error = db_.lastError();
        // After a failed commit the transaction is rolled back at once and marked closed, so the
        // destructor does not roll it back again.
        db_.rollback();
        open_ = false;
        throw TDatabaseError(QStringLiteral("Transaction: cannot commit: ") + error.text(),
                             dialect_ && dialect_->IsTransientLockError(error));
    }
    open_ = false;
}

} // namespace pv
