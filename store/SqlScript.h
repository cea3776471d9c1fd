#pragma once
// Running SQL scripts: the creation scripts of the schema (one set per database, compiled in)
// and any script file an administrator runs.

#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace pv {

struct ScriptResult {
    bool ok = false;
    QString error; // empty when ok
};

// Splits a script into its statements at the semicolons that end them, outside quoted text,
// quoted names, dollar-quoted bodies and comments. Comments are dropped; empty statements too.
QStringList SplitSqlStatements(const QString& script);

// Called before each statement of a script: its number from 1 and the script's count.
using StatementProgress = std::function<void(int statement, int statementCount)>;

// Runs every statement of `script` on `db` in one transaction: either all of it holds or none.
ScriptResult RunSqlScript(QSqlDatabase& db, const QString& script, const StatementProgress& progress = {});

// Where a run of creation scripts is: the file (name, number from 1, count) and statement.
struct CreationProgress {
    QString file;
    int fileNumber = 0;
    int fileCount = 0;
    int statement = 0;
    int statementCount = 0;
};
using CreationProgressSink = std::function<void(const CreationProgress&)>;

// One creation script file of a run: run or not (after a failure), and its outcome.
struct CreationFileOutcome {
    QString file; // the file name
    bool run = false;
    bool ok = false;
    QString error;
};
struct CreationRunReport {
    bool ok = false;
    QString error; // the first failure
    std::vector<CreationFileOutcome> files;
};

// Runs the script files in the order given, each in a transaction of its own; stops at the
// first failure (that file leaves nothing, the files before it stay, the later ones are not run).
CreationRunReport RunCreationScriptFiles(QSqlDatabase& db, const QStringList& files,
                                         const CreationProgressSink& progress = {});

// The compiled-in creation script folder of the connection's database; empty for a driver
// that has none.
QString CreationScriptFolder(const QSqlDatabase& db);

// The creation script files in `folder`: names matching "2015_*.sql" without regard to case,
// files only, sorted by name without regard to case.
QStringList ListCreationScripts(const QString& folder);

// Runs the compiled-in creation scripts of the connection's database, in name order; stops at
// the first failure with its text. Running them again on an existing schema changes nothing.
ScriptResult RunCreationScripts(QSqlDatabase& db);

} // namespace pv
