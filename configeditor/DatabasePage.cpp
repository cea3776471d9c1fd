/*
 * Backs the Database page. The expected schema comes from running the creation scripts into a
 * private in-memory SQLite database, and the linked database's tables, columns and indexes are
 * compared with it without letter case. Each DatabasePage owns one named Qt connection, opened on
 * first use by Connect or OpenConnection and reused by Check, RunCreationScripts and
 * RunCustomScript until Close or destruction. Short-lived schema and admin connections get their
 * own unique names and are removed by ScopedConnection. The file also saves a data link only after
 * reading it back unchanged, and moves the setup copy to and from the database.
 */
#include "DatabasePage.h"

#include "AtomicFile.h"
#include "DatabaseConnection.h"
#include "SetupCopy.h"
#include "SetupFile.h"
#include "SqlDialect.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace pv {

namespace {

// Qt registers connections by name for the whole process, so each page and temporary connection
// takes the next number, e.g. "PageVaneCfg-page-0" then "PageVaneCfg-schema-1". The atomic keeps
// two threads from getting the same one.
std::atomic<int> pageCounter{0};

QString UniqueConnectionName(const char* what) {
    return QStringLiteral("PageVaneCfg-%1-%2").arg(QString::fromLatin1(what)).arg(pageCounter.fetch_add(1));
}

// The first column of every row of `sql`, with :QTableName bound when given.
std::optional<QStringList> Names(QSqlDatabase& db, const QString& sql, const QString& table, QString* error) {
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        *error = query.lastError().text();
        return std::nullopt;
    }
    // Passing {} gives a null table, so nothing is bound, which is what the table-list query
    // needs. An empty but non-null name would still be bound.
    if (!table.isNull()) query.bindValue(QStringLiteral(":QTableName"), table);
    if (!query.exec()) {
        *error = query.lastError().text();
        return std::nullopt;
    }
    QStringList names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

bool ContainsNoCase(const QStringList& list, const QString& name) {
    return list.contains(name, Qt::CaseInsensitive);
}

// Removes a Qt connection once every handle to it is gone.
class ScopedConnection {
public:
    explicit ScopedConnection(QString name) : name_(std::move(name)) {}
    // contains guards a name that was never registered. database(name, false) only looks the
    // connection up and does not open it.
    ~ScopedConnection() {
        if (QSqlDatabase::contains(name_)) {
            QSqlDatabase::database(name_, false).close();
            QSqlDatabase::removeDatabase(name_);
        }
    }
    ScopedConnection(const ScopedConnection&) = delete;
    ScopedConnection& operator=(const ScopedConnection&) = delete;
    const QString& Name() const { return name_; }

private:
    QString name_;
};

} // namespace

// These are the twelve tables that the report counts as "N of 12" and lists first, in this order.
QStringList DatabaseTableNames() {
    return {QStringLiteral("PagevaneConfigs"),
            QStringLiteral("PagevaneUsersAndDomainGroups"),
            QStringLiteral("PageVaneUsersAndDomains"),
            QStringLiteral("DetectionTypes"),
            QStringLiteral("DocumentDetection"),
            QStringLiteral("EventTypes"),
            QStringLiteral("ImageData"),
            QStringLiteral("ImageEvents"),
            QStringLiteral("LabelGroups"),
            QStringLiteral("RemoteImage"),
            QStringLiteral("TaskQueue"),
            QStringLiteral("TaskTypes")};
}

std::vector<ExpectedTable> ExpectedSchema(QString* error) {
    std::vector<ExpectedTable> tables;
    const ScopedConnection connection(UniqueConnectionName("schema"));
    {
        // The handle lives only inside this block, so it is destroyed before the ScopedConnection
        // destructor removes the connection. Qt expects no handle to be left when a connection is
        // removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection.Name());
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (!db.open()) {
            *error = db.lastError().text();
            return {};
        }
        // The scripts are chosen for the in-memory SQLite handle, so the expected schema is always
        // the SQLite one, whatever kind the link has.
        const QString folder = CreationScriptFolder(db);
        const CreationRunReport run = RunCreationScriptFiles(db, ListCreationScripts(folder));
        if (!run.ok) {
            *error = run.error;
            return {};
        }
        const SqlDialect& sqlite = SqlDialect::For(DatabaseKind::SQLite);
        const auto names = Names(db, sqlite.TableNamesSql(), {}, error);
        if (!names) return {};
        for (const QString& name : *names) {
            ExpectedTable table{name, {}, {}};
            const auto columns = Names(db, sqlite.ColumnNamesSql(), name, error);
            const auto indexes = Names(db, sqlite.IndexNamesSql(), name, error);
            // A failing query returns an empty list with `error` set, the same result as scripts
            // that make no tables. Check tells the two apart by the error text.
            if (!columns || !indexes) return {};
            table.columns = *columns;
            table.indexes = *indexes;
            tables.push_back(table);
        }
    }
    return tables;
}

bool DatabaseCheck::Complete() const {
    // An empty table list means the check stopped early, so it never counts as complete.
    if (!connected || !error.isEmpty() || tables.empty()) return false;
    for (const TableState& table : tables)
        if (!table.Complete()) return false;
    return true;
}

QString DatabaseCheck::Report() const {
    QStringList lines{QString::fromLatin1(kDatabaseTablesHeading)};
    if (!connected) {
        // When not connected, only the heading and the reason are shown, with no table lines and
        // no count.
        lines << QString::fromLatin1(kNotConnectedText) + QStringLiteral(": ") + error;
        return lines.join(QLatin1Char('\n'));
    }
    for (const TableState& table : tables) {
        // A line reads e.g. "[x] ImageData: missing columns A, B" or "[ ] TaskQueue: missing".
        QString line = QStringLiteral("[%1] %2").arg(
            table.present ? QStringLiteral("x") : QStringLiteral(" "), table.name);
        if (!table.present) line += QStringLiteral(": missing");
        if (!table.missingColumns.isEmpty())
            line += QStringLiteral(": missing columns ") + table.missingColumns.join(QStringLiteral(", "));
        if (!table.missingIndexes.isEmpty())
            line += QStringLiteral(": missing indexes ") + table.missingIndexes.join(QStringLiteral(", "));
        lines << line;
    }
    if (!error.isEmpty()) lines << error;
    // Only the twelve listed tables count here, so extra tables made by the scripts never push it
    // past 12.
    lines << QStringLiteral("%1 of 12").arg(listedPresent);
    if (OfferCreation()) lines << QString::fromLatin1(kRecommendationText);
    return lines.join(QLatin1Char('\n'));
}

bool IsCreatableDatabaseName(const QString& name) {
    // "pagevane_2" passes; "my db" and a 64-character name do not. This check is what limits the
    // unbound CREATE DATABASE text to these characters.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_-]{1,63}$"));
    return allowed.match(name).hasMatch();
}

QString ScriptRunOutcome::Report() const {
    QStringList lines;
    for (const CreationFileOutcome& file : run.files) {
        if (!file.run)
            lines << file.file + QStringLiteral(": not run");
        else
            lines << file.file + QStringLiteral(": ") + (file.ok ? QStringLiteral("OK") : file.error);
    }
    // When the run failed before reaching any file, no file line carries the reason, so the error
    // gets a line of its own.
    if (!ok && run.files.empty()) lines << error;
    return lines.join(QLatin1Char('\n'));
}

// No connection is opened here; the name is only reserved for later calls.
DatabasePage::DatabasePage(DataLinkDescription link)
    : link_(std::move(link)), connectionName_(UniqueConnectionName("page")) {}

DatabasePage::~DatabasePage() {
    Close();
    // The connection is closed before its name is removed, so the registration goes away with the
    // page.
    if (QSqlDatabase::contains(connectionName_)) QSqlDatabase::removeDatabase(connectionName_);
}

QSqlDatabase DatabasePage::Connection() const {
    return QSqlDatabase::database(connectionName_, false);
}

bool DatabasePage::IsConnected() const {
    // Asking contains first means a name that was never registered does not count as connected.
    return QSqlDatabase::contains(connectionName_) && Connection().isOpen();
}

void DatabasePage::Close() {
    if (QSqlDatabase::contains(connectionName_)) Connection().close();
}

bool DatabasePage::OpenConnection(bool createSqliteFile, QString* error) {
    // An open connection is reused, so repeated checks and script runs share one session.
    if (IsConnected()) return true;
    // Without a name PostgreSQL would take the user's own database: never a target here.
    if (link_.database.isEmpty()) {
        *error = QStringLiteral("The data link names no database");
        return false;
    }
    OpenOptions options;
    options.createSqliteFile = createSqliteFile;
    const QSqlDatabase db = OpenDataLinkConnection(link_, connectionName_, options, error);
    return db.isOpen();
}

bool DatabasePage::Connect(QString* error) {
    // A SQLite file that is not there is reported, not made: only the creation scripts make it.
    if (link_.kind == DatabaseKind::SQLite && !IsConnected() && !link_.database.isEmpty() &&
        !QFileInfo::exists(link_.database)) {
        *error = QStringLiteral("The SQLite database file %1 does not exist; Run Creation Scripts creates it")
                     .arg(link_.database);
        return false;
    }
    // Only RunCreationScripts opens with createSqliteFile true. Connect, used by Check and
    // RunCustomScript, never creates a file.
    return OpenConnection(false, error);
}

DatabaseCheck DatabasePage::Check() {
    DatabaseCheck check;
    // On failure the result has connected false and the reason, which Report shows as its single
    // not-connected line.
    if (!Connect(&check.error)) return check;
    check.connected = true;
    QSqlDatabase db = Connection();
    const SqlDialect& dialect = SqlDialect::For(link_.kind);
    const std::vector<ExpectedTable> expected = ExpectedSchema(&check.error);
    // An empty schema with no error means the scripts ran but made no tables. With an error,
    // ExpectedSchema itself failed.
    if (expected.empty()) {
        if (check.error.isEmpty()) check.error = QStringLiteral("The creation scripts make no tables");
        return check;
    }
    const auto present = Names(db, dialect.TableNamesSql(), {}, &check.error);
    if (!present) return check;

    // The twelve listed names come first, then each table the scripts make that is not among them.
    QStringList order = DatabaseTableNames();
    for (const ExpectedTable& table : expected)
        if (!ContainsNoCase(order, table.name)) order << table.name;
    for (const QString& name : order) {
        TableState state{name, ContainsNoCase(*present, name), {}, {}};
        if (state.present) {
            // Only listed tables count toward "N of 12". A present table that has no expected
            // entry keeps empty missing lists.
            if (DatabaseTableNames().contains(name)) ++check.listedPresent;
            const auto found = std::find_if(expected.begin(), expected.end(), [&](const ExpectedTable& t) {
                return t.name.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (found != expected.end()) {
                const auto columns = Names(db, dialect.ColumnNamesSql(), name, &check.error);
                const auto indexes = Names(db, dialect.IndexNamesSql(), name, &check.error);
                // A failing column or index query stops the check with the tables collected so far
                // and the error, so Complete is false.
                if (!columns || !indexes) return check;
                for (const QString& column : found->columns)
                    if (!ContainsNoCase(*columns, column)) state.missingColumns << column;
                for (const QString& index : found->indexes)
                    if (!ContainsNoCase(*indexes, index)) state.missingIndexes << index;
            }
        }
        check.tables.push_back(state);
    }
    return check;
}

QString DatabasePage::CreateMissingDatabase(const ConfirmCreateDatabase& confirm, bool* created) {
    *created = false;
    // Whether the database is there is asked of the server's own "postgres" database, by name
    // as a bound value; only a missing one is offered for creation.
    DataLinkDescription admin = link_;
    // The admin link keeps every other value of the link and changes only the database.
    admin.database = QStringLiteral("postgres");
    const ScopedConnection connection(UniqueConnectionName("admin"));
    QString error;
    {
        QSqlDatabase db = OpenDataLinkConnection(admin, connection.Name(), {}, &error);
        if (!db.isOpen()) return error;
        QSqlQuery exists(db);
        exists.prepare(QStringLiteral("select count(*) from pg_database where datname = :QName"));
        exists.bindValue(QStringLiteral(":QName"), link_.database);
        if (!exists.exec() || !exists.next()) return exists.lastError().text();
        // An existing database returns no error and created stays false. RunCreationScripts then
        // reports its original open error.
        if (exists.value(0).toInt() > 0) return {};
        if (!IsCreatableDatabaseName(link_.database))
            return QStringLiteral(
                       "The database name \"%1\" cannot be created here: a name of 1 to 63 letters, "
                       "digits, \"_\" and \"-\" can")
                .arg(link_.database);
        // An empty confirm callback creates the database without asking. A refusal returns this
        // message with created still false.
        if (confirm && !confirm(link_.database))
            return QStringLiteral("The database %1 does not exist").arg(link_.database);
        // CREATE DATABASE takes no bound name; the name passed the check above and is quoted,
        // so it keeps the letter case the connection uses.
        QSqlQuery create(db);
        if (!create.exec(QStringLiteral("create database \"%1\"").arg(link_.database)))
            return create.lastError().text();
        *created = true;
    }
    return {};
}

ScriptRunOutcome DatabasePage::RunCreationScripts(const CreationProgressSink& progress,
                                                  const ConfirmCreateDatabase& confirm,
                                                  const QString& folder) {
    ScriptRunOutcome outcome;
    QString error;
    // For SQLite the file may be made here, since the scripts are what build that database.
    if (!OpenConnection(link_.kind == DatabaseKind::SQLite, &error)) {
        // Only PostgreSQL with a named database gets a second try by creating it. SQLite and an
        // unnamed link end with the open error.
        if (link_.kind != DatabaseKind::PostgreSQL || link_.database.isEmpty()) {
            outcome.error = error;
            return outcome;
        }
        bool created = false;
        const QString createError = CreateMissingDatabase(confirm, &created);
        if (!created) {
            // An empty createError means the database already existed, so the first open error is
            // the real reason.
            outcome.error = createError.isEmpty() ? error : createError;
            return outcome;
        }
        // This reopen reaches the newly created database.
        if (!OpenConnection(false, &error)) {
            outcome.error = error;
            return outcome;
        }
    }
    QSqlDatabase db = Connection();
    // An empty folder means the scripts chosen for the connection's kind; a caller may name
    // another folder.
    const QString scripts = folder.isEmpty() ? CreationScriptFolder(db) : folder;
    const QStringList files = ListCreationScripts(scripts);
    if (files.isEmpty()) {
        outcome.error = QStringLiteral("Unable to locate creation scripts in folder ") + scripts;
        return outcome;
    }
    outcome.run = RunCreationScriptFiles(db, files, progress);
    outcome.ok = outcome.run.ok;
    outcome.error = outcome.run.error;
    return outcome;
}

ScriptResult DatabasePage::RunCustomScript(const QString& path) {
    QString error;
    // A custom script needs an existing database, because Connect never makes a SQLite file. The
    // script file is read whole as UTF-8 and run in one RunSqlScript call.
    if (!Connect(&error)) return {false, error};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("%1: %2").arg(path, file.errorString())};
    QSqlDatabase db = Connection();
    return RunSqlScript(db, QString::fromUtf8(file.readAll()));
}

QString SaveDataLink(const QString& path, const DataLinkDescription& link) {
    // The text is parsed back as if read from the target folder, and it is written only when its
    // values survive that round trip.
    const QByteArray text = DataLinkText(link);
    const QString folder = QFileInfo(path).absolutePath();
    const DataLinkReadResult back = ParseDataLink(text, folder);
    DataLinkDescription expected = link;
    // A relative SQLite path reads back resolved against the file's folder. For example,
    // "data/pv.db" saved to "/etc/pv/link" is expected as "/etc/pv/data/pv.db". Host, port and
    // user are cleared for SQLite before the comparison.
    if (expected.kind == DatabaseKind::SQLite && QFileInfo(expected.database).isRelative())
        expected.database = QDir(folder).absoluteFilePath(expected.database);
    if (expected.kind == DatabaseKind::SQLite) {
        expected.host.clear();
        expected.port = 0;
        expected.user.clear();
    }
    if (!back.ok) return back.error;
    const DataLinkDescription& got = back.link;
    // Kind, host, port, database, user and lock timeout are compared; the password is not among
    // them.
    if (got.kind != expected.kind || got.host != expected.host || got.port != expected.port ||
        got.database != expected.database || got.user != expected.user ||
        got.lockTimeoutMs != expected.lockTimeoutMs)
        return QStringLiteral(
            "The connection values cannot be kept in a data link file as they are (a line break "
            "or blanks around a value?)");
    const AtomicWriteResult written = WriteFileAtomic(path, text);
    return written.ok ? QString() : written.error;
}

QString StoreSetupCopyInDatabase(const ModuleFolders& folders, const QString& savedText) {
    // Returns an empty string on success and the reason otherwise, including a database error
    // thrown while storing.
    try {
        // The module locates its data link as it is made.
        TImageDataModule module(folders);
        if (!QFileInfo::exists(module.DataLinkPath()))
            return QStringLiteral("there is no data link file %1").arg(module.DataLinkPath());
        if (!module.EnsureConnected()) return module.LastDatabaseError();
        StoreSetupCopy(module, SetupDatabaseCopy(savedText));
    } catch (const TDatabaseError& e) {
        return e.Text();
    }
    return {};
}

bool FetchSetupCopyFromDatabase(const ModuleFolders& folders, const QString& path, QString* error) {
    try {
        TImageDataModule module(folders);
        // Without a data link file this returns false and leaves `error` untouched. An empty error
        // therefore means nothing was tried, not that fetching failed.
        if (!QFileInfo::exists(module.DataLinkPath())) return false;
        if (!module.EnsureConnected()) {
            *error = module.LastDatabaseError();
            return false;
        }
        return FetchSetupCopyToFile(module, path, error);
    } catch (const TDatabaseError& e) {
        *error = e.Text();
        return false;
    }
}

} // namespace pv
