/*
 * Runs one named statement over Qt Sql. The text comes from SetSQL or, when none was set, from the
 * bound dialect's creation statement. Run either executes the text directly or prepares it and
 * binds every placeholder from params_. Bind supplies the connection and must come before any run.
 * Open, ExecSQL and ExecReturningKey all go through Run and then read or finish the result. Close,
 * First and Next keep active_, empty_ and eof_ in step with the QSqlQuery, and every failure
 * leaves as a TDatabaseError.
 */
#include "ModuleQuery.h"

#include "SqlScript.h"

#include <QDateTime>
#include <QSqlError>

namespace pv {

namespace {

// A character that can continue a parameter name; a colon right after one is not taken as a
// placeholder.
bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Normalizes a parameter name to its params_ key: ":QSeqNumber" and "qseqnumber" both become
// "qseqnumber".
QString Key(const QString& name) {
    return (name.startsWith(QLatin1Char(':')) ? name.mid(1) : name).toLower();
}

// The type a typed null is made with; Boolean maps to int because SetParam stores booleans as 0 or
// 1.
QMetaType MetaTypeOf(ParamType type) {
    switch (type) {
    case ParamType::String:
    case ParamType::Memo:
        return QMetaType::fromType<QString>();
    case ParamType::Integer:
    case ParamType::Boolean:
        return QMetaType::fromType<int>();
    case ParamType::DateTime:
        return QMetaType::fromType<QDateTime>();
    case ParamType::Blob:
        return QMetaType::fromType<QByteArray>();
    }
    // Reached only for a value outside the enumerators; such a null is made as text.
    return QMetaType::fromType<QString>();
}

} // namespace

// Scans the text once, left to right. Example: "select ':x', :QA::text -- :QB" yields only QA,
// because the quoted text and the comment are skipped and the "::" after QA ends the name. Names
// are kept once by exact spelling, so :QId and :qid are listed apart.
QStringList SqlPlaceholders(const QString& sql) {
    QStringList names;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        // A quote skips to the next quote of the same kind, so a doubled quote closes and reopens
        // the text and 'it''s' is still skipped whole; an unclosed quote ends the scan.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n && sql.at(j) != c)
                ++j;
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char(':')) {
            if (i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) { // a "::" cast
                i += 2;
                continue;
            }
            // A name must start with a letter or '_', so ":1" is not one. The colon must not
            // follow a name character, so "a:b" gives nothing.
            const bool startsName =
                i + 1 < n && (sql.at(i + 1).isLetter() || sql.at(i + 1) == QLatin1Char('_'));
            const bool afterName = i > 0 && IsNameChar(sql.at(i - 1));
            if (startsName && !afterName) {
                qsizetype j = i + 1;
                while (j < n && IsNameChar(sql.at(j)))
                    ++j;
                const QString name = sql.mid(i + 1, j - i - 1);
                if (!names.contains(name)) names << name;
                i = j;
                continue;
            }
        }
        ++i;
    }
    return names;
}

TModuleQuery::TModuleQuery(QString name) : name_(std::move(name)) {}

// An empty string held in sql_ (after ClearSQL) wins over the creation statement. dialect_ is not
// reset by Unbind, so an unbound component still shows the last dialect's text; a component never
// bound has none.
QString TModuleQuery::SQL() const {
    if (sql_) return *sql_;
    if (!dialect_) return {};
    const ModuleStatement* creation = CreationStatement(*dialect_, name_);
    return creation ? creation->sql : QString();
}

// Closing first finishes any open result of the old text; the prepared copy is replaced on the
// next Run because the texts then differ.
void TModuleQuery::SetSQL(const QString& text) {
    Close();
    sql_ = text;
}

void TModuleQuery::ClearSQL() {
    Close();
    sql_ = QString();
}

void TModuleQuery::UseCreationStatement() {
    Close();
    sql_.reset();
}

QStringList TModuleQuery::Placeholders() const {
    return SqlPlaceholders(SQL());
}

// A value stays set across runs until ClearParams, or until the same key is set again.
void TModuleQuery::SetParam(const QString& name, const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        params_[Key(name)] = QVariant(value.toBool() ? 1 : 0);
    else
        params_[Key(name)] = value;
}

// QVariant(QMetaType) is a null of that type, so the driver binds a typed null.
void TModuleQuery::SetParamNull(const QString& name, ParamType type) {
    params_[Key(name)] = QVariant(MetaTypeOf(type));
}

void TModuleQuery::ClearParams() {
    params_.clear();
}

// Unbinding first means a closed or invalid connection leaves the component with no query, and Run
// then reports the connection as not open. probe_ is a second query on the same connection, so a
// table lookup leaves query_'s result alone.
void TModuleQuery::Bind(const QSqlDatabase& db, const SqlDialect* dialect) {
    Unbind();
    if (!db.isValid() || !db.isOpen() || !dialect) return;
    dialect_ = dialect;
    db_ = db;
    query_ = std::make_unique<QSqlQuery>(db);
    probe_ = std::make_unique<QSqlQuery>(db);
}

// The prepared text belonged to the discarded QSqlQuery, so it is forgotten and the next Run
// prepares again.
void TModuleQuery::Unbind() {
    Close();
    query_.reset();
    probe_.reset();
    db_ = QSqlDatabase();
    preparedSql_.clear();
    preparedPlaceholders_.clear();
}

// Always throws, with the message "<component>: <what>: <driver text>". The error is marked
// transient when the dialect's IsTransientLockError accepts it.
void TModuleQuery::Fail(const QSqlError& error, const QString& what) const {
    QString text = error.text().trimmed();
    if (text.isEmpty()) text = QStringLiteral("unknown database error");
    const bool transient = dialect_ && dialect_->IsTransientLockError(error);
    throw TDatabaseError(name_ + QStringLiteral(": ") + what + QStringLiteral(": ") + text, transient);
}

// Relies on Bind having made probe_ and set dialect_; Run calls it only after checking query_. The
// probe is finished before and after, so none of its results stays open.
bool TModuleQuery::TableExists(const QString& table) {
    probe_->finish();
    if (!probe_->prepare(dialect_->TableExistsSql()))
        Fail(probe_->lastError(), QStringLiteral("looking up table ") + table);
    probe_->bindValue(QStringLiteral(":QTableName"), table);
    if (!probe_->exec()) Fail(probe_->lastError(), QStringLiteral("looking up table ") + table);
    const bool exists = probe_->next() && probe_->value(0).toInt() > 0;
    probe_->finish();
    return exists;
}

// Closing first ends the previous result of this component.
void TModuleQuery::Run() {
    Close();
    if (!query_) throw TDatabaseError(name_ + QStringLiteral(": the database connection is not open"));
    QString sql = SQL();
    // The guard applies only to the creation statement: when its guard table is missing, the
    // fallback text runs instead. Text set with SetSQL is never swapped.
    if (!sql_ && dialect_) {
        const ModuleStatement* creation = CreationStatement(*dialect_, name_);
        if (creation && !creation->guardTable.isEmpty() && !TableExists(creation->guardTable))
            sql = creation->fallbackSql;
    }
    if (sql.trimmed().isEmpty()) throw TDatabaseError(name_ + QStringLiteral(": no statement has been set"));
    if (SqlPlaceholders(sql).isEmpty()) {
        // Nothing to bind: the text runs as it is. PostgreSQL prepares only queries and
        // changes of rows, and an administrator's statement may be any statement. SQLite
        // runs one statement per call, so a text of several runs statement by statement;
        // the last one gives the result.
        preparedSql_.clear();
        const QStringList statements = SplitSqlStatements(sql);
        if (statements.size() > 1) {
            RunAllOrNothing(statements);
        } else {
            for (const QString& statement : statements) {
                if (!query_->exec(statement))
                    Fail(query_->lastError(), QStringLiteral("running the statement"));
            }
        }
        rowsAffected_ = query_->numRowsAffected();
        return;
    }
    // Prepares only when the text changed since the last prepare, so repeated runs with new
    // parameter values reuse the prepared statement.
    if (sql != preparedSql_) {
        preparedSql_.clear();
        // Parameters bind to one statement: a text of several would run only its first
        // statement on SQLite and fail on PostgreSQL, so it is refused on both.
        if (SplitSqlStatements(sql).size() > 1)
            throw TDatabaseError(name_ + QStringLiteral(": a statement with parameters must be a single "
                                                        "statement; run the others separately"));
        if (!query_->prepare(sql)) Fail(query_->lastError(), QStringLiteral("preparing the statement"));
        preparedSql_ = sql;
        preparedPlaceholders_ = SqlPlaceholders(sql);
    }
    // Each placeholder is looked up by its lower-case name, and parameters set but absent from the
    // statement are ignored. Binding uses the placeholder's spelling in the text.
    for (const QString& placeholder : preparedPlaceholders_) {
        const auto it = params_.find(placeholder.toLower());
        if (it == params_.end())
            throw TDatabaseError(name_ + QStringLiteral(": parameter :") + placeholder +
                                 QStringLiteral(" has no value"));
        query_->bindValue(QLatin1Char(':') + placeholder, it->second);
    }
    if (!query_->exec()) Fail(query_->lastError(), QStringLiteral("running the statement"));
    rowsAffected_ = query_->numRowsAffected();
}

void TModuleQuery::RunAllOrNothing(const QStringList& statements) {
    // Several statements hold together or not at all: in a transaction of their own, or,
    // when the caller already has one open on this connection, in a savepoint inside it so
    // that a failure undoes only this text and the caller's transaction goes on.
    const bool nested = dialect_->InTransaction(db_);
    // A fixed name. Each text releases or rolls back its savepoint before returning, so the name
    // is free again for the next text.
    const QString savepoint = QStringLiteral("pv_statements");
    QSqlQuery control(db_);
    if (nested) {
        if (!control.exec(QStringLiteral("savepoint ") + savepoint))
            Fail(control.lastError(), QStringLiteral("beginning the statements"));
    } else if (!db_.transaction()) {
        Fail(db_.lastError(), QStringLiteral("beginning the statements"));
    }
    // Finishing query_ first drops any open result of the failed text before the rollback. In the
    // nested case the savepoint is rolled back and then released, leaving the caller's transaction
    // as it was before the text. The outcomes of these undo steps are not checked.
    auto undo = [&] {
        query_->finish();
        if (nested) {
            control.exec(QStringLiteral("rollback to savepoint ") + savepoint);
            control.exec(QStringLiteral("release savepoint ") + savepoint);
        } else {
            db_.rollback();
        }
    };
    for (const QString& statement : statements) {
        if (!query_->exec(statement)) {
            // Kept before undo, so the reported error is that of the failing statement.
            const QSqlError error = query_->lastError();
            undo();
            Fail(error, QStringLiteral("running the statements (none of them took effect)"));
        }
    }
    if (nested) {
        if (!control.exec(QStringLiteral("release savepoint ") + savepoint)) {
            // Copied before undo, whose statements run on control and would replace its last
            // error.
            const QSqlError error = control.lastError();
            undo();
            Fail(error, QStringLiteral("ending the statements (none of them took effect)"));
        }
    } else if (!db_.commit()) {
        const QSqlError error = db_.lastError();
        undo();
        Fail(error, QStringLiteral("committing the statements (none of them took effect)"));
    }
}

// empty_ is fixed at open time: a result with no first row is both empty and at its end. A
// statement that returns no rows also opens as empty.
void TModuleQuery::Open() {
    Run();
    active_ = true;
    eof_ = !query_->first();
    empty_ = eof_;
}

// Finishing drops any result at once, so nothing of it stays open on the connection.
void TModuleQuery::ExecSQL() {
    Run();
    query_->finish();
}

// The key is read from the first returned row. A missing row or a non-numeric value raises
// TDatabaseError, after the statement has been finished.
qlonglong TModuleQuery::ExecReturningKey() {
    Run();
    if (!query_->next()) {
        query_->finish();
        throw TDatabaseError(name_ + QStringLiteral(": the insert returned no key"));
    }
    bool ok = false;
    const qlonglong key = query_->value(0).toLongLong(&ok);
    // The statement is finished so that the transaction around it can commit.
    query_->finish();
    if (!ok) throw TDatabaseError(name_ + QStringLiteral(": the insert returned no numeric key"));
    // One row is reported, whatever the driver counted for the insert.
    rowsAffected_ = 1;
    return key;
}

// A QSqlQuery left active by a run that was not an Open is finished as well. Afterwards the
// component reads as inactive, empty and at its end.
void TModuleQuery::Close() {
    if (query_ && active_) query_->finish();
    if (query_ && !active_ && query_->isActive()) query_->finish();
    active_ = false;
    empty_ = true;
    eof_ = true;
}

// Does nothing while inactive.
void TModuleQuery::First() {
    if (active_) eof_ = !query_->first();
}

void TModuleQuery::Next() {
    // Once past the last row, Eof stays true and further calls change nothing.
    if (active_ && !eof_) eof_ = !query_->next();
}

// Gives an empty record when the component is unbound or not open.
QSqlRecord TModuleQuery::Record() const {
    return query_ && active_ ? query_->record() : QSqlRecord();
}

// Raises TDatabaseError, rather than giving a null, when there is no current row or no such
// column.
QVariant TModuleQuery::FieldByName(const QString& name) const {
    if (!active_ || eof_) throw TDatabaseError(name_ + QStringLiteral(": no current row to read ") + name);
    const int index = query_->record().indexOf(name);
    if (index < 0)
        throw TDatabaseError(name_ + QStringLiteral(": field '") + name + QStringLiteral("' not found"));
    return query_->value(index);
}

} // namespace pv
