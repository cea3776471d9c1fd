/*
 * Builds the SQL fragments and catalogue queries that differ between SQLite and PostgreSQL, and
 * reaches under Qt's drivers to the native sqlite3 and libpq handles where the driver cannot give
 * what is needed. A dialect holds only its DatabaseKind; For hands out one shared instance per
 * kind, and every method branches on that kind. The libpq paths (InsertBlob, ClaimBlobs,
 * InTransaction) first recover the PGconn from the driver handle and return false when there is
 * none, so the caller can fall back to the driver. Statement failures become TDatabaseError,
 * marked transient through IsTransientLockError, and FieldKind picks a result column's CSV
 * treatment from SQLite's declared type when there is one, else from Qt's meta type.
 */
#include "SqlDialect.h"

#include "DatabaseError.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <QtEndian>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <optional>
#include <vector>

namespace pv {

namespace {

// Maps the meta type the driver reports to a CSV kind: UnknownType counts as text, dates and times
// of day as plain values, and every type not listed here, QByteArray among them, as Blob.
CsvFieldKind KindOfMetaType(const QMetaType& type) {
    switch (type.id()) {
    case QMetaType::UnknownType:
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::QUuid:
        return CsvFieldKind::Text;
    case QMetaType::QDateTime:
        return CsvFieldKind::DateTime;
    case QMetaType::Bool:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return CsvFieldKind::Plain;
    default:
        return CsvFieldKind::Blob;
    }
}

// The declared type of a SQLite column, as the creation scripts wrote it; empty for an
// expression. Qt's SQLite driver reports every type it does not know (DATETIME among
// them) as a string, so the declared type is read from the statement itself.
QString SqliteDeclaredType(const QSqlQuery& query, int column) {
    // Without a current result there is no statement to ask, so the column is treated as an
    // expression and FieldKind falls back to the meta type.
    if (!query.result()) return {};
    const QVariant handle = query.result()->handle();
    // Only Qt's SQLite driver hands out a sqlite3_stmt*; the type-name check keeps the cast below
    // from reinterpreting the handle of any other driver.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0) return {};
    sqlite3_stmt* statement = *static_cast<sqlite3_stmt* const*>(handle.constData());
    // An out-of-range column gives the empty string instead of passing a bad index to
    // sqlite3_column_decltype.
    if (!statement || column < 0 || column >= sqlite3_column_count(statement)) return {};
    // sqlite3_column_decltype gives null for an expression or subquery column, which becomes the
    // empty string; the text is lower-cased so the substring tests in KindOfSqliteDeclaredType can
    // be written in lower case.
    const char* declared = sqlite3_column_decltype(statement, column);
    return declared ? QString::fromUtf8(declared).toLower() : QString();
}

// Tests the families in order and the first that matches decides: blob words, then date and time,
// then text, then numbers. For example "smalldatetime" is DateTime, "varchar(50)" Text, "bigint"
// Plain and "image" Blob; a declared type matching none of the words is Text.
CsvFieldKind KindOfSqliteDeclaredType(const QString& t) {
    auto has = [&t](const char* part) { return t.contains(QLatin1String(part)); };
    if (has("blob") || has("image") || has("binary")) return CsvFieldKind::Blob;
    if (has("date") || has("time")) return CsvFieldKind::DateTime;
    if (has("char") || has("text") || has("clob") || has("guid") || has("uuid")) return CsvFieldKind::Text;
    if (has("int") || has("bit") || has("bool") || has("real") || has("floa") || has("doub") || has("num") ||
        has("dec") || has("money"))
        return CsvFieldKind::Plain;
    return CsvFieldKind::Text;
}

} // namespace

// Function-local statics: each instance is built on first use and the returned reference stays
// valid for the program's life; any kind other than SQLite gets the PostgreSQL instance.
const SqlDialect& SqlDialect::For(DatabaseKind kind) {
    static const SqlDialect sqlite(DatabaseKind::SQLite);
    static const SqlDialect postgres(DatabaseKind::PostgreSQL);
    return kind == DatabaseKind::SQLite ? sqlite : postgres;
}

QString SqlDialect::Name() const {
    return kind_ == DatabaseKind::SQLite ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
}

// These are the same names DatabaseKindOfDriver recognises, there compared without regard to case.
QString SqlDialect::QtDriver() const {
    return kind_ == DatabaseKind::SQLite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
}

// Qt resource paths (the ':' prefix): they resolve only after CreationScriptFolder has registered
// the compiled-in resources.
QString SqlDialect::ScriptFolder() const {
    return kind_ == DatabaseKind::SQLite ? QStringLiteral(":/pagevane/sql/sqlite")
                                         : QStringLiteral(":/pagevane/sql/postgres");
}

// The leading space lets it be appended straight after a select's last clause; the count is
// written as given, so Limit(0) yields " limit 0".
QString SqlDialect::Limit(int rows) const {
    return QStringLiteral(" limit ") + QString::number(rows);
}

QString SqlDialect::NoLock() const {
    return {};
}

QString SqlDialect::TextIfNull(const QString& column, const QString& fallbackLiteral) const {
    // A SQLite column's NOCASE collation does not pass through a function call, so the
    // result of coalesce() is given it again; a citext column keeps its type through it.
    const QString expr =
        QStringLiteral("coalesce(") + column + QStringLiteral(", ") + fallbackLiteral + QLatin1Char(')');
    // For column Name and fallback '' this gives "coalesce(Name, '') collate nocase" on SQLite and
    // "coalesce(Name, '')" on PostgreSQL.
    return kind_ == DatabaseKind::SQLite ? expr + QStringLiteral(" collate nocase") : expr;
}

// Parenthesised so the result can sit inside a larger expression without || binding to a
// neighbouring operator: Concat("a", "b") gives "(a || b)".
QString SqlDialect::Concat(const QString& left, const QString& right) const {
    return QLatin1Char('(') + left + QStringLiteral(" || ") + right + QLatin1Char(')');
}

QString SqlDialect::BeginWrite() const {
    return kind_ == DatabaseKind::SQLite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN");
}

QString SqlDialect::ClaimRow() const {
    // Empty on SQLite, so a statement that appends it is unchanged there; the leading space on
    // PostgreSQL lets it follow the select's last clause.
    return kind_ == DatabaseKind::SQLite ? QString() : QStringLiteral(" for update skip locked");
}

QString SqlDialect::Returning(const QString& column) const {
    // StorageCycle::InsertRows appends this to its insert and reads the new SeqNumber back through
    // ExecReturningKey.
    return QStringLiteral(" returning ") + column;
}

QString SqlDialect::TableExistsSql() const {
    // SQLite's catalogue is compared with nocase; on PostgreSQL, which folds unquoted names to
    // lower case but keeps quoted ones as written, both sides go through lower(). Either way one
    // row comes back, with TableCount 0 when the table is absent.
    if (kind_ == DatabaseKind::SQLite)
        return QStringLiteral("select count(*) as TableCount from sqlite_master"
                              " where type = 'table' and name = :QTableName collate nocase");
    return QStringLiteral("select count(*) as TableCount from information_schema.tables"
                          " where table_schema = current_schema() and table_type = 'BASE TABLE'"
                          " and lower(table_name) = lower(:QTableName)");
}

QString SqlDialect::TableNamesSql() const {
    // Names starting with sqlite_ are SQLite's internal tables; the backslash escape makes the
    // underscore literal, since a bare _ in LIKE matches any single character.
    if (kind_ == DatabaseKind::SQLite)
        return QStringLiteral("select name as TableName from sqlite_master where type = 'table'"
                              " and name not like 'sqlite\\_%' escape '\\'");
    return QStringLiteral("select table_name as TableName from information_schema.tables"
                          " where table_schema = current_schema() and table_type = 'BASE TABLE'");
}

QString SqlDialect::ColumnNamesSql() const {
    if (kind_ == DatabaseKind::SQLite)
        return QStringLiteral("select name as ColumnName from pragma_table_info(:QTableName)");
    return QStringLiteral(
        "select column_name as ColumnName from information_schema.columns"
        " where table_schema = current_schema() and lower(table_name) = lower(:QTableName)");
}

QString SqlDialect::IndexNamesSql() const {
    // The same sqlite_ filter leaves out the indexes SQLite creates by itself for PRIMARY KEY and
    // UNIQUE constraints.
    if (kind_ == DatabaseKind::SQLite)
        return QStringLiteral(
            "select name as IndexName from sqlite_master where type = 'index'"
            " and name not like 'sqlite\\_%' escape '\\' and tbl_name = :QTableName collate nocase");
    return QStringLiteral("select indexname as IndexName from pg_indexes"
                          " where schemaname = current_schema() and lower(tablename) = lower(:QTableName)");
}

bool SqlDialect::IsTransientLockError(const QSqlError& error) const {
    if (error.type() == QSqlError::NoError) return false;
    const QString text = error.text();
    // This message text is tested for either database, before any native code is looked at.
    if (text.contains(QLatin1String("locked by"), Qt::CaseInsensitive)) return true;
    const QString code = error.nativeErrorCode();
    if (kind_ == DatabaseKind::SQLite) {
        bool isNumber = false;
        // SQLite's extended result codes keep the primary code in their low 8 bits, so
        // SQLITE_BUSY_SNAPSHOT (517, that is 5 + 2 × 256) reduces to SQLITE_BUSY (5); a code that
        // is not a number is ignored.
        const int primary = code.toInt(&isNumber) & 0xff;
        if (isNumber && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)) return true;
        // These are SQLite's messages for SQLITE_BUSY and SQLITE_LOCKED, which catch a lock whose
        // code did not come through.
        return text.contains(QLatin1String("database is locked"), Qt::CaseInsensitive) ||
               text.contains(QLatin1String("database table is locked"), Qt::CaseInsensitive);
    }
    // lock_not_available, deadlock_detected, serialization_failure
    return code == QLatin1String("55P03") || code == QLatin1String("40P01") || code == QLatin1String("40001");
}

namespace {

// The client connection behind an open PostgreSQL connection of Qt's driver; null when there
// is none.
PGconn* PostgresClient(const QSqlDatabase& db) {
    // A closed connection has no client to hand out, so this is checked before the handle is read.
    if (!db.isOpen() || !db.driver()) return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt names the type after the struct behind the PGconn typedef.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    // The variant stores the pointer itself; this reads it out of the variant's storage.
    return *static_cast<PGconn* const*>(handle.constData());
}

// Deleter for OwnedResult, so a result is released with PQclear on every way out, a thrown
// TDatabaseError included.
struct ResultFree {
    void operator()(PGresult* result) const { PQclear(result); }
};
using OwnedResult = std::unique_ptr<PGresult, ResultFree>;

// The error of a statement sent straight through the client library, as the driver would give it.
TDatabaseError ClientError(const SqlDialect& dialect, PGconn* connection, const PGresult* result,
                           const QString& doing, const QString& what) {
    // PQerrorMessage holds the connection's latest error, which after a failed statement is that
    // statement's message; libpq ends it with a newline, hence the trim.
    const QString text = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    // The SQLSTATE is read only when a result exists; a statement that could not even be sent has
    // none and the code stays empty.
    const QString code =
        result ? QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE)) : QString();
    // Built so that IsTransientLockError judges this error in the same way as one reported by the
    // driver.
    const QSqlError error(what, text, QSqlError::StatementError, code);
    // The message reads "doing: what: text", with the SQLSTATE standing in for an empty text, for
    // example "inserting into <table>: the statement failed: <server message>".
    return TDatabaseError(doing + QStringLiteral(": ") + what + QStringLiteral(": ") +
                              (text.isEmpty() ? code : text),
                          dialect.IsTransientLockError(error));
}

} // namespace

bool SqlDialect::InsertBlob(const QSqlDatabase& db, const QString& table, const QString& keyColumn,
                            const QString& blobColumn, qlonglong key, const QByteArray& blob) const {
    if (kind_ != DatabaseKind::PostgreSQL) return false;
    PGconn* connection = PostgresClient(db);
    if (!connection) return false;
    const QByteArray sql = (QStringLiteral("insert into ") + table + QStringLiteral(" (") + keyColumn +
                            QStringLiteral(", ") + blobColumn + QStringLiteral(") values ($1, $2)"))
                               .toUtf8();
    // The key goes as decimal text, like every parameter libpq sends in text format.
    const QByteArray keyText = QByteArray::number(key);
    // The key as text, the blob as its bytes: no escaping on the way and no parsing at the server.
    const char* values[2] = {keyText.constData(), blob.constData()};
    // libpq reads a text parameter up to its terminating zero and ignores its length, so the key's
    // length is 0; the blob needs its byte count because binary data may hold zero bytes.
    const int lengths[2] = {0, int(blob.size())};
    // Format 0 is text and 1 binary; the trailing 0 passed to PQexecParams asks for text results,
    // of which an insert without returning has none.
    const int formats[2] = {0, 1};
    const OwnedResult result{
        PQexecParams(connection, sql.constData(), 2, nullptr, values, lengths, formats, 0)};
    // A null result means libpq could not run the statement at all; in either case the error is
    // built from the result before OwnedResult frees it during unwinding.
    if (!result || PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw ClientError(*this, connection, result.get(), QStringLiteral("inserting into ") + table,
                          QStringLiteral("the statement failed"));
    return true;
}

bool SqlDialect::ClaimBlobs(const QSqlDatabase& db, const QString& table, const QString& keyColumn,
                            const QString& blobColumn, const QList<qlonglong>& keys,
                            const std::function<bool(qlonglong, const QByteArray&)>& take) const {
    if (kind_ != DatabaseKind::PostgreSQL) return false;
    PGconn* connection = PostgresClient(db);
    if (!connection) return false;
    // With no keys nothing is sent, and true tells the caller there is nothing to read through the
    // driver either.
    if (keys.isEmpty()) return true;
    QStringList placeholders;
    std::vector<QByteArray> values;
    std::vector<const char*> pointers;
    values.reserve(size_t(keys.size()));
    // One $n placeholder per key, numbered from 1: keys {7, 9} give "in ($1, $2)" with the values
    // "7" and "9" as text.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        placeholders << QStringLiteral("$%1").arg(i + 1);
        values.push_back(QByteArray::number(keys[i]));
    }
    // The pointers are collected only once the values vector is complete, so no growth of that
    // vector can move the arrays they point into.
    for (const QByteArray& value : values)
        pointers.push_back(value.constData());
    // The order by clause is what gives take its key order; ClaimRow adds "for update skip
    // locked", so a row locked by another transaction is absent from the result instead of waited
    // for.
    const QByteArray sql =
        (QStringLiteral("select ") + keyColumn + QStringLiteral(", ") + blobColumn +
         QStringLiteral(" from ") + table + QStringLiteral(" where ") + keyColumn + QStringLiteral(" in (") +
         placeholders.join(QStringLiteral(", ")) + QStringLiteral(") order by ") + keyColumn + ClaimRow())
            .toUtf8();
    const auto fail = [&](const PGresult* result, const QString& what) {
        return ClientError(*this, connection, result, QStringLiteral("claiming ") + table, what);
    };
    // Text parameters, binary results; one row at a time, as the driver reads them.
    if (!PQsendQueryParams(connection, sql.constData(), int(pointers.size()), nullptr, pointers.data(),
                           nullptr, nullptr, 1))
        throw fail(nullptr, QStringLiteral("the statement could not be sent"));
    // Single-row mode has to be set right after the send, before the first PQgetResult; when it
    // cannot be set, the rows arrive together as one PGRES_TUPLES_OK result, which the loop also
    // accepts.
    PQsetSingleRowMode(connection);
    // Whatever happens in `take`, the connection is left with no result waiting, as the
    // driver expects it.
    struct Drain {
        PGconn* connection;
        ~Drain() {
            while (PGresult* rest = PQgetResult(connection))
                PQclear(rest);
        }
    } drain{connection};
    // taking turns false once take declines and failure keeps the first error; neither ends the
    // loop, so the remaining results are still read off the connection and discarded.
    bool taking = true;
    std::optional<TDatabaseError> failure;
    // Each PQgetResult waits for the next row or the end of the query; null marks that the query
    // has finished.
    while (OwnedResult result{PQgetResult(connection)}) {
        const PGresult* rows = result.get();
        const ExecStatusType status = PQresultStatus(rows);
        // One row at a time, or all of them at once should the client not read row by row.
        if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
            // An error result keeps only the first failure and the loop reads on, since libpq
            // still has to deliver the closing null result.
            if (!failure) failure = fail(rows, QStringLiteral("the statement failed"));
            continue;
        }
        for (int row = 0; row < PQntuples(rows); ++row) {
            // The rest of the rows are read off the connection, and passed over.
            if (!taking || failure) break;
            const int keyLength = PQgetlength(rows, row, 0);
            const char* key = PQgetvalue(rows, row, 0);
            // Only binary int4 (4 bytes) or int8 (8 bytes) keys are accepted; any other length,
            // such as int2 or numeric, is refused instead of misread.
            if (PQgetisnull(rows, row, 0) || (keyLength != 4 && keyLength != 8)) {
                failure = TDatabaseError(QStringLiteral("claiming ") + table + QStringLiteral(": ") +
                                         keyColumn + QStringLiteral(" is not an integer"));
                break;
            }
            // Binary integers arrive in network byte order: the 4 bytes 00 00 01 02 give 258.
            const qlonglong keyValue =
                keyLength == 4 ? qlonglong(qFromBigEndian<qint32>(key)) : qFromBigEndian<qint64>(key);
            QByteArray blob;
            // A null blob is handed to take as an empty QByteArray.
            if (!PQgetisnull(rows, row, 1))
                blob = QByteArray(PQgetvalue(rows, row, 1), PQgetlength(rows, row, 1));
            taking = take(keyValue, blob);
        }
    }
    // Thrown only after every result has been read, so the connection is idle when the caller sees
    // the error.
    if (failure) throw *failure;
    return true;
}

bool SqlDialect::InTransaction(const QSqlDatabase& db) const {
    if (!db.isOpen() || !db.driver()) return false;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid()) return false;
    if (kind_ == DatabaseKind::SQLite) {
        if (qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
        sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
        // sqlite3_get_autocommit returns 0 while a BEGIN is open, whichever code issued it.
        return connection && sqlite3_get_autocommit(connection) == 0;
    }
    PGconn* connection = PostgresClient(db);
    if (!connection) return false;
    const PGTransactionStatusType status = PQtransactionStatus(connection);
    // ACTIVE means a command is running and INERROR a failed transaction still awaiting its
    // rollback, so both count as open; IDLE and UNKNOWN do not.
    return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

// On SQLite a declared type decides when there is one, so a DATETIME column, which Qt's driver
// reports as a string, comes out as DateTime; an expression column, and every PostgreSQL column,
// fall back to the meta type.
CsvFieldKind SqlDialect::FieldKind(const QSqlQuery& query, int column) const {
    if (kind_ == DatabaseKind::SQLite) {
        const QString declared = SqliteDeclaredType(query, column);
        if (!declared.isEmpty()) return KindOfSqliteDeclaredType(declared);
    }
    return KindOfMetaType(query.record().field(column).metaType());
}

// On false, *kind is left as it was.
bool DatabaseKindOfDriver(const QString& driverName, DatabaseKind* kind) {
    if (driverName.compare(QLatin1String("QSQLITE"), Qt::CaseInsensitive) == 0) {
        *kind = DatabaseKind::SQLite;
        return true;
    }
    if (driverName.compare(QLatin1String("QPSQL"), Qt::CaseInsensitive) == 0) {
        *kind = DatabaseKind::PostgreSQL;
        return true;
    }
    return false;
}

} // namespace pv
