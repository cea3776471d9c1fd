/*
 * Splits SQL script text into statements and runs scripts, including the compiled-in creation
 * scripts of the schema. RunCreationScripts finds the folder through CreationScriptFolder, which
 * registers the Qt resources first, lists the files with ListCreationScripts and hands them to
 * RunCreationScriptFiles. That reads each file and passes its text to RunSqlScript, which splits
 * it with SplitSqlStatements and executes the statements inside one transaction per script. On
 * SQLite, an ALTER TABLE … ADD COLUMN whose column already exists is passed over, so a script can
 * run again on a schema that has it.
 */
#include "SqlScript.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

// The creation scripts are compiled into this library as Qt resources.
static void InitStoreScriptResources() {
    // Q_INIT_RESOURCE registers the resources built into a library; it is called from this
    // global-namespace function because the macro declares a function of the global namespace.
    Q_INIT_RESOURCE(pv_store_sql);
}

namespace pv {

// For "insert into t values ('a;b'); -- note" the result is one statement, "insert into t values
// ('a;b')": the quoted semicolon stays in the text and the comment is dropped.
QStringList SplitSqlStatements(const QString& script) {
    QStringList statements;
    QString current;
    const qsizetype n = script.size();
    auto flush = [&]() {
        const QString s = current.trimmed();
        if (!s.isEmpty()) statements << s;
        current.clear();
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = script.at(i);
        const QChar next = i + 1 < n ? script.at(i + 1) : QChar();
        // A -- comment runs to the end of the line; the newline itself is copied on the next pass,
        // so the statement's lines stay apart.
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            while (i < n && script.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        // A block comment becomes one space so the text on either side does not join; an unclosed
        // one takes the rest of the script.
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            current += QLatin1Char(' ');
            continue;
        }
        // For 'it''s' the doubled quote is stepped over and the whole literal is copied as one
        // piece; an unclosed quote takes the rest of the script.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text or name; a doubled quote stays inside.
            qsizetype j = i + 1;
            while (j < n) {
                if (script.at(j) == c) {
                    if (j + 1 < n && script.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // end is one past the closing quote, or n when the quote never closes.
            const qsizetype end = std::min(j + 1, n);
            current += script.mid(i, end - i);
            i = end;
            continue;
        }
        // A $ followed by letters, digits or underscores and another $ opens a tag; a tag starting
        // with a digit is refused, so a positional parameter such as $1 is copied as an ordinary
        // character. "$$" is the empty tag.
        if (c == QLatin1Char('$')) {
            // A dollar-quoted body ($$ ... $$ or $tag$ ... $tag$).
            qsizetype j = i + 1;
            while (j < n && (script.at(j).isLetterOrNumber() || script.at(j) == QLatin1Char('_')))
                ++j;
            if (j < n && script.at(j) == QLatin1Char('$') && !(j > i + 1 && script.at(i + 1).isDigit())) {
                const QString tag = script.mid(i, j - i + 1);
                // The body runs to the next copy of the same tag, semicolons included; with no
                // closing tag it takes the rest of the script.
                const qsizetype close = script.indexOf(tag, j + 1);
                const qsizetype end = close < 0 ? n : close + tag.size();
                current += script.mid(i, end - i);
                i = end;
                continue;
            }
        }
        // A semicolon outside all of the above ends the statement; flush drops one that holds only
        // whitespace, so ";;" adds nothing.
        if (c == QLatin1Char(';')) {
            flush();
            ++i;
            continue;
        }
        current += c;
        ++i;
    }
    // The last statement needs no closing semicolon.
    flush();
    return statements;
}

namespace {

// SQLite has no "ADD COLUMN IF NOT EXISTS": a script that adds a column runs again on a
// database that has it when such a statement is passed over. True when `statement` adds a
// column that the table has already (an SQLite connection only).
bool AddsExistingSqliteColumn(QSqlDatabase& db, const QString& statement) {
    DatabaseKind kind;
    if (!DatabaseKindOfDriver(db.driverName(), &kind) || kind != DatabaseKind::SQLite) return false;
    // Matches only a statement that begins alter table, the table name, add, an optional column
    // and the column name, with plain word names; any other form runs as written.
    static const QRegularExpression addColumn(
        QStringLiteral("^\\s*alter\\s+table\\s+(\\w+)\\s+add\\s+(?:column\\s+)?(\\w+)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = addColumn.match(statement);
    if (!match.hasMatch()) return false;
    // The probe runs inside the script's transaction, so it also sees a column added earlier in
    // the same script; a probe that fails counts as no column, and the ALTER then runs and reports
    // its own error.
    QSqlQuery probe(db);
    probe.prepare(QStringLiteral("select count(*) from pragma_table_info(:QTable) where name = :QColumn"
                                 " collate nocase"));
    probe.bindValue(QStringLiteral(":QTable"), match.captured(1));
    probe.bindValue(QStringLiteral(":QColumn"), match.captured(2));
    return probe.exec() && probe.next() && probe.value(0).toInt() > 0;
}

} // namespace

ScriptResult RunSqlScript(QSqlDatabase& db, const QString& script, const StatementProgress& progress) {
    ScriptResult result;
    if (!db.isOpen()) {
        result.error = QStringLiteral("The database connection is not open");
        return result;
    }
    const QStringList statements = SplitSqlStatements(script);
    // DDL takes part in transactions on both SQLite and PostgreSQL, so a failed statement leaves
    // none of the script's changes behind.
    if (!db.transaction()) {
        result.error = db.lastError().text();
        return result;
    }
    int number = 0;
    for (const QString& statement : statements) {
        // Passed-over statements are counted too, so the numbers run from 1 up to the full
        // statement count.
        if (progress) progress(++number, int(statements.size()));
        if (AddsExistingSqliteColumn(db, statement)) continue;
        QSqlQuery query(db);
        if (!query.exec(statement)) {
            result.error = query.lastError().text();
            query.clear();
            db.rollback();
            return result;
        }
    }
    // A failed commit is followed by a rollback, so the connection is not left inside the
    // transaction.
    if (!db.commit()) {
        result.error = db.lastError().text();
        db.rollback();
        return result;
    }
    result.ok = true;
    return result;
}

QStringList ListCreationScripts(const QString& folder) {
    QDir dir(folder);
    QStringList files;
    // QDir::Hidden also lists names that start with a dot.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : entries) {
        if (name.startsWith(QLatin1String("2015_"), Qt::CaseInsensitive) &&
            name.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive))
            files << dir.filePath(name);
    }
    // Sorted by file name alone, without regard to case, so 2015_02_x.sql runs before
    // 2015_10_a.sql whatever their case.
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return QFileInfo(a).fileName().compare(QFileInfo(b).fileName(), Qt::CaseInsensitive) < 0;
    });
    return files;
}

QString CreationScriptFolder(const QSqlDatabase& db) {
    // The resources are registered before the folder is looked up, since that folder is a resource
    // path.
    InitStoreScriptResources();
    DatabaseKind kind;
    if (!DatabaseKindOfDriver(db.driverName(), &kind)) return {};
    return SqlDialect::For(kind).ScriptFolder();
}

CreationRunReport RunCreationScriptFiles(QSqlDatabase& db, const QStringList& files,
                                         const CreationProgressSink& progress) {
    CreationRunReport report;
    // Every file is listed first with run false, so a report that stops early still names the
    // files that never ran.
    for (const QString& path : files)
        report.files.push_back({QFileInfo(path).fileName(), false, false, {}});
    for (int i = 0; i < files.size(); ++i) {
        CreationFileOutcome& outcome = report.files[size_t(i)];
        outcome.run = true;
        QFile file(files[i]);
        ScriptResult result;
        if (!file.open(QIODevice::ReadOnly)) {
            result.error = file.errorString();
        } else {
            const auto onStatement = [&](int statement, int count) {
                // Each progress call carries the file's name and position alongside the statement
                // numbers RunSqlScript passes in.
                if (progress) progress({outcome.file, i + 1, int(files.size()), statement, count});
            };
            result = RunSqlScript(db, QString::fromUtf8(file.readAll()), onStatement);
        }
        outcome.ok = result.ok;
        outcome.error = result.error;
        if (!result.ok) {
            // Stops at the first failing file: the files before it have committed and the later
            // ones keep run false.
            report.error = outcome.file + QStringLiteral(": ") + result.error;
            return report;
        }
    }
    report.ok = true;
    return report;
}

ScriptResult RunCreationScripts(QSqlDatabase& db) {
    const QString folder = CreationScriptFolder(db);
    if (folder.isEmpty())
        return {false, QStringLiteral("No creation scripts for the database driver %1").arg(db.driverName())};
    const QStringList files = ListCreationScripts(folder);
    if (files.isEmpty())
        return {false, QStringLiteral("Unable to locate creation scripts in folder ") + folder};
    const CreationRunReport report = RunCreationScriptFiles(db, files);
    return {report.ok, report.error};
}

} // namespace pv
