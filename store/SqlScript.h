#pragma once
// Running SQL scripts: the creation scripts of the schema (one set per database, compiled in)
// and any script file an administrator runs.

#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace pv {

struct ScriptResult {
    bool ok = false;
    QString error; // empty when ok
};

// Splits a script into its statements at the semicolons that end them, outside quoted text,
// quoted names, dollar-quoted bodies and comments. Comments are dropped; empty statements too.
QStringList SplitSqlStatements(const QString& script);

// Runs every statement of `script` on `db` in one transaction: either all of it holds or none.
ScriptResult RunSqlScript(QSqlDatabase& db, const QString& script);

// The creation script files in `folder`: names matching "2015_*.sql" without regard to case,
// files only, sorted by name without regard to case.
QStringList ListCreationScripts(const QString& folder);

// Runs the compiled-in creation scripts of the connection's database, in name order; stops at
// the first failure with its text. Running them again on an existing schema changes nothing.
ScriptResult RunCreationScripts(QSqlDatabase& db);

} // namespace pv
