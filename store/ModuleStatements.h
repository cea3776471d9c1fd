#pragma once
// The statements that the query components of the database module carry from creation,
// written once in the SQL both databases share, with the dialect supplying the rest.

#include "SqlDialect.h"

#include <QList>
#include <QString>

#include <vector>

namespace pv {

// The types a ":Q" parameter is set with.
enum class ParamType { String, Integer, Boolean, DateTime, Memo, Blob };

struct ParamSpec {
    QString name; // without the colon, e.g. "QSeqNumber"
    ParamType type;
};

enum class StatementKind {
    Select,  // returns rows: Open
    Command, // changes rows: ExecSQL
    Template // a start that callers complete before every use (SetBackupWriteSQL)
};

struct ModuleStatement {
    QString component; // the query component carrying it, e.g. "RemoteImageQuery"
    StatementKind kind = StatementKind::Select;
    QString sql;
    QList<ParamSpec> params;
    // When set, the statement runs only when this table exists; otherwise `fallbackSql`
    // runs instead (a select of no rows with the same columns).
    QString guardTable;
    QString fallbackSql;
};

// Every statement the components carry at creation, for the database of `dialect`.
// The list lives as long as the program.
const std::vector<ModuleStatement>& CreationStatements(const SqlDialect& dialect);

// The creation statement of `component`, or nullptr when it has none.
const ModuleStatement* CreationStatement(const SqlDialect& dialect, const QString& component);

// The column name as the schema spells it ("SeqNumber" for "seqnumber"), for result column
// names that the database folded to lower case; other names come back unchanged.
QString SchemaColumnName(const QString& name);

} // namespace pv
