#pragma once
// One query component of the database module: a statement with ":Q" named parameters on the
// module's current connection. Every value reaches the database as a bound parameter; a
// placeholder without a value is an error, never a silent null.

#include "DatabaseError.h"
#include "ModuleStatements.h"
#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>

namespace pv {

// The ":name" placeholders of `sql` in order of first appearance, without the colon; text in
// quotes and comments and "::" casts are skipped.
QStringList SqlPlaceholders(const QString& sql);

class TModuleQuery {
public:
    explicit TModuleQuery(QString name);
    TModuleQuery(const TModuleQuery&) = delete;
    TModuleQuery& operator=(const TModuleQuery&) = delete;

    const QString& Name() const { return name_; }

    // The statement in use: the one set at run time, else the one the component carries
    // from creation for the connection's database.
    QString SQL() const;
    // Closes the component and sets its statement.
    void SetSQL(const QString& text);
    // Closes the component and clears its statement (an empty statement, not the creation one).
    void ClearSQL();
    // Closes the component and returns it to the statement it carries from creation.
    void UseCreationStatement();
    // The placeholders of the statement in use, without the colon.
    QStringList Placeholders() const;

    // Sets parameter `name` (with or without the colon; letter case need not match the
    // statement). A boolean is stored as 0 or 1, as the bit columns hold it.
    void SetParam(const QString& name, const QVariant& value);
    // Sets parameter `name` to a null of the given type.
    void SetParamNull(const QString& name, ParamType type);
    void ClearParams();

    // A statement without parameters may be a text of several statements: they run in
    // order as one unit (in a transaction, or in a savepoint of the caller's transaction),
    // so a failing one leaves none of them in effect; the last one gives the result.
    //
    // Runs a statement that returns rows and stands on the first row. Raises TDatabaseError.
    void Open();
    // Runs a statement that returns no rows. Raises TDatabaseError.
    void ExecSQL();
    // Runs an insert that ends with the dialect's Returning(key) clause and gives the key of
    // the new row, read back by the same statement. Raises TDatabaseError.
    qlonglong ExecReturningKey();
    void Close();

    bool IsBound() const { return query_ != nullptr; }
    bool IsActive() const { return active_; }
    bool IsEmpty() const { return active_ && empty_; }
    bool Eof() const { return !active_ || eof_; }
    void First();
    void Next();
    QSqlRecord Record() const;
    // The value of column `name` in the current row (name matched without regard to case).
    QVariant FieldByName(const QString& name) const;
    int RowsAffected() const { return rowsAffected_; }
    // The underlying query, for reading the current result (QueryRowsCSV, column types).
    const QSqlQuery* Query() const { return query_.get(); }
    const SqlDialect* Dialect() const { return dialect_; }

private:
    friend class TImageDataModule;
    // Gives the component the connection `db` of database `dialect` (nullptr: no connection).
    void Bind(const QSqlDatabase& db, const SqlDialect* dialect);
    void Unbind();
    void Run();
    // Runs a parameterless text of several statements as one unit: all of them or none.
    void RunAllOrNothing(const QStringList& statements);
    [[noreturn]] void Fail(const QSqlError& error, const QString& what) const;
    bool TableExists(const QString& table);

    QString name_;
    std::optional<QString> sql_; // set at run time; empty optional means the creation statement
    const SqlDialect* dialect_ = nullptr;
    QSqlDatabase db_; // the bound connection (invalid while unbound)
    std::unique_ptr<QSqlQuery> query_;
    std::unique_ptr<QSqlQuery> probe_; // the table lookup of a guarded statement
    QString preparedSql_;
    QStringList preparedPlaceholders_;
    std::map<QString, QVariant> params_; // by lower-case name without the colon
    bool active_ = false;
    bool empty_ = true;
    bool eof_ = true;
    int rowsAffected_ = 0;
};

} // namespace pv
