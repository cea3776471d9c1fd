#pragma once
// The one place where the SQL of the two databases differs. Statements are written once,
// in the SQL both databases share; every construct that is not shared (row limits, null
// replacement on case-insensitive text, identity read-back, table lookup by name, lock
// errors, column types of a result) is asked of the dialect of the open connection.

#include <QByteArray>
#include <QList>
#include <QSqlError>
#include <QString>

#include <functional>

class QSqlDatabase;
class QSqlQuery;

namespace pv {

enum class DatabaseKind { SQLite, PostgreSQL };

// How QueryRowsCSV writes a value of a result column.
enum class CsvFieldKind {
    Text,     // quoted text: strings, memos, GUIDs and columns of undetermined type
    Plain,    // the value as text, not quoted: numbers, booleans, dates and times
    DateTime, // not quoted, written as "yyyy-MM-dd hh:mm:ss"
    Blob      // an empty quoted value
};

class SqlDialect {
public:
    static const SqlDialect& For(DatabaseKind kind);

    DatabaseKind Kind() const { return kind_; }
    QString Name() const;         // "SQLite" or "PostgreSQL"
    QString QtDriver() const;     // "QSQLITE" or "QPSQL"
    QString ScriptFolder() const; // resource folder of the creation scripts

    // " limit n" after a select: the row limit that T-SQL writes as "top n".
    QString Limit(int rows) const;
    // The reading hint that T-SQL writes as "with (nolock)": both databases read without
    // waiting for writers already (MVCC, SQLite WAL), so it is empty on both.
    QString NoLock() const;
    // isNull(column, fallback) on a text column, compared without regard to case.
    QString TextIfNull(const QString& column, const QString& fallbackLiteral) const;
    // Text concatenation that T-SQL writes with "+".
    QString Concat(const QString& left, const QString& right) const;
    // " returning column" after an insert: the new identity, read back by the same statement
    // (what T-SQL reads with SCOPE_IDENTITY()).
    QString Returning(const QString& column) const;
    // A select that counts the tables named :QTableName (without regard to case) in the
    // database of the connection: the IF EXISTS on INFORMATION_SCHEMA.TABLES.
    QString TableExistsSql() const;
    // The names of the tables in the database of the connection (column TableName).
    QString TableNamesSql() const;
    // The column names (ColumnName) and index names (IndexName) of the table named
    // :QTableName, found without regard to case.
    QString ColumnNamesSql() const;
    QString IndexNamesSql() const;

    // The statement that begins a transaction which will write: on SQLite "BEGIN IMMEDIATE",
    // which takes the write lock at once (so two writers never both read and then collide
    // on the upgrade), on PostgreSQL a plain "BEGIN".
    QString BeginWrite() const;
    // The locking clause after a select of one row that a transaction claims: on PostgreSQL
    // " for update skip locked" (a row another connection holds is left out, not waited
    // for); empty on SQLite, where BeginWrite already holds the whole database.
    QString ClaimRow() const;

    // Claims the rows of `table` whose integer `keyColumn` is one of `keys` (as ClaimRow: a
    // row another connection holds is left out) and hands each one's key and `blobColumn`
    // to `take`, in key order, one row at a time, on the open connection `db`; `take`
    // returns false to stop (the rest of the rows are passed over). On PostgreSQL the blobs
    // come in the database's binary form, as they are stored, where the driver receives them
    // escaped as text and unescapes them. False, without reading anything, where there is no
    // such read (SQLite, whose driver hands blobs over as they are, or a connection that
    // gives no access to its client): the caller reads through the driver. Raises
    // TDatabaseError when the statement fails. The names are the caller's own constants.
    bool ClaimBlobs(const QSqlDatabase& db, const QString& table, const QString& keyColumn,
                    const QString& blobColumn, const QList<qlonglong>& keys,
                    const std::function<bool(qlonglong key, const QByteArray& blob)>& take) const;

    // Inserts one row of `table` with the integer `keyColumn` and the blob `blobColumn`, on the
    // open connection `db` (inside its transaction, if one is open). On PostgreSQL the blob
    // goes in its binary form, where the driver escapes it as text for the server to parse.
    // False, without writing anything, where there is no such insert (SQLite, or a
    // connection that gives no access to its client): the caller inserts through the
    // driver. Raises TDatabaseError when the statement fails (e.g. on a key already there).
    // The names are the caller's own constants.
    bool InsertBlob(const QSqlDatabase& db, const QString& table, const QString& keyColumn,
                    const QString& blobColumn, qlonglong key, const QByteArray& blob) const;

    // True for an error that passes by itself: a row or table locked by another connection,
    // a deadlock or a serialisation conflict; the step is taken again later.
    bool IsTransientLockError(const QSqlError& error) const;

    // True while the open connection `db` is inside a transaction that someone began and has
    // not ended (read from the database client itself, so a transaction begun by any code on
    // the connection counts).
    bool InTransaction(const QSqlDatabase& db) const;

    // The kind of column `column` of the current result of `query`, for QueryRowsCSV.
    CsvFieldKind FieldKind(const QSqlQuery& query, int column) const;

private:
    explicit SqlDialect(DatabaseKind kind) : kind_(kind) {}
    DatabaseKind kind_;
};

// The dialect of a Qt Sql driver name ("QSQLITE", "QPSQL"); false for any other driver.
bool DatabaseKindOfDriver(const QString& driverName, DatabaseKind* kind);

} // namespace pv
