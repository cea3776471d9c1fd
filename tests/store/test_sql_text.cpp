// Script splitting and placeholder parsing.

#include "../support/TempDir.h"
#include "ModuleQuery.h"
#include "ModuleStatements.h"
#include "SqlScript.h"

#include <gtest/gtest.h>

namespace {

// The cases show which semicolons end a statement. Semicolons inside line or block comments,
// single-quoted strings (including doubled quotes), double-quoted names and $$ bodies do not.
// Empty statements from ";;  ;" are dropped, and a last statement without a semicolon is still
// returned. A script of only blanks and comments gives an empty list.
TEST(SplitSqlStatements, SplitsAtStatementEndsOnly) {
    struct Case {
        const char* script;
        QStringList statements;
    };
    const Case cases[] = {
        {"create table a (x int);\ncreate table b (y int);",
         {"create table a (x int)", "create table b (y int)"}},
        {"-- a note; with a semicolon\nselect 1;", {"select 1"}},
        {"insert into t values ('a;b', 'it''s');", {"insert into t values ('a;b', 'it''s')"}},
        {"select \"odd;name\" from t;", {"select \"odd;name\" from t"}},
        {"/* block; comment */ select 2;;  ;", {"select 2"}},
        {"do $$ begin perform 1; end $$;select 3", {"do $$ begin perform 1; end $$", "select 3"}},
        {"select $1;", {"select $1"}},
        {"   \n-- only a note\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pv::SplitSqlStatements(QString::fromUtf8(c.script)), c.statements) << c.script;
}

// Names come back once each, in first-seen order: ":QA" used twice gives "QA" then "QB". A colon
// inside quotes, after "--", or in a "::" cast is not a placeholder, so "'12:30'" yields none.
TEST(SqlPlaceholders, FindsNamedParametersOutsideTextAndCasts) {
    struct Case {
        const char* sql;
        QStringList names;
    };
    const Case cases[] = {
        {"update t set a = :QA, b=:QB where c = :QA", {"QA", "QB"}},
        {"select ':QNot' , \"x:QNot\" from t where y = :QYes", {"QYes"}},
        {"select cast(x as text), x::text from t where d = :Q_1", {"Q_1"}},
        {"select 1 -- :QComment\nwhere z = :QZ", {"QZ"}},
        {"select '12:30' from t", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pv::SqlPlaceholders(QString::fromUtf8(c.sql)), c.names) << c.sql;
}

// The two dialects' lists are compared entry by entry. They must have the same length, the same
// component at each index and the same placeholder names, so only the SQL spelling may differ.
TEST(CreationStatements, DifferOnlyWhereTheDialectsDiffer) {
    const auto& lite = pv::CreationStatements(pv::SqlDialect::For(pv::DatabaseKind::SQLite));
    const auto& pg = pv::CreationStatements(pv::SqlDialect::For(pv::DatabaseKind::PostgreSQL));
    ASSERT_EQ(lite.size(), pg.size());
    for (std::size_t i = 0; i < lite.size(); ++i) {
        EXPECT_EQ(lite[i].component, pg[i].component);
        EXPECT_EQ(pv::SqlPlaceholders(lite[i].sql), pv::SqlPlaceholders(pg[i].sql))
            << lite[i].component.toStdString();
        // No T-SQL survives in any statement.
        for (const auto* list : {&lite, &pg}) {
            // The text is lowered before matching, so upper-case T-SQL is caught too; the spaces
            // around "top" keep words that merely contain it from matching.
            const QString sql = (*list)[i].sql.toLower();
            for (const char* tsql : {"nolock", "isnull(", "scope_identity", " top ", "if (exists", "getdate"})
                EXPECT_FALSE(sql.contains(QLatin1String(tsql)))
                    << (*list)[i].component.toStdString() << ": " << tsql;
        }
    }
}

// Only plain files named "2015_" with an extension of ".sql" in any case are listed, sorted
// without regard to case. "2015.sql", "2014_x.sql" and "other.sql" are left out.
TEST(CreationScripts, AreTheFiles2015InNameOrderWithoutRegardToCase) {
    pvtest::TempDir dir;
    for (const char* name : {"2015_b.sql", "2015_A.sql", "2015_C.SQL", "other.sql", "2014_x.sql", "2015.sql"})
        dir.write(QString::fromLatin1(name), "select 1;");
    // A folder carrying a matching name must not be listed as a script.
    QDir().mkpath(dir.file(QStringLiteral("2015_dir.sql")));
    QStringList names;
    for (const QString& path : pv::ListCreationScripts(dir.path()))
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, (QStringList{"2015_A.sql", "2015_b.sql", "2015_C.SQL"}));

    // Both compiled-in sets hold the same files.
    QStringList lite, pg;
    // PV_SOURCE_DIR points the lister at the project's own script folders, so the two dialect sets
    // must name the same files.
    for (const QString& path : pv::ListCreationScripts(QStringLiteral(PV_SOURCE_DIR "/store/sql/sqlite")))
        lite << QFileInfo(path).fileName();
    for (const QString& path : pv::ListCreationScripts(QStringLiteral(PV_SOURCE_DIR "/store/sql/postgres")))
        pg << QFileInfo(path).fileName();
    // Without this check, two empty folders would also compare equal.
    EXPECT_FALSE(lite.isEmpty());
    EXPECT_EQ(lite, pg);
}

} // namespace

namespace {

// SQLite errors are judged by native code (5, 6 and 517 are transient). PostgreSQL errors are
// judged by SQLSTATE, or by the text alone when the code is empty, as in the "row locked" case.
TEST(SqlDialect, RecognisesLockConflictsAsTransient) {
    using pv::DatabaseKind;
    struct Case {
        DatabaseKind kind;
        const char* code;
        const char* text;
        bool transient;
    };
    const Case cases[] = {
        {DatabaseKind::SQLite, "5", "database is locked", true},
        {DatabaseKind::SQLite, "6", "database table is locked", true},
        {DatabaseKind::SQLite, "517", "database is locked", true}, // SQLITE_BUSY_SNAPSHOT
        {DatabaseKind::SQLite, "1", "no such table: x", false},
        {DatabaseKind::SQLite, "19", "UNIQUE constraint failed", false},
        {DatabaseKind::PostgreSQL, "55P03", "canceling statement due to lock timeout", true},
        {DatabaseKind::PostgreSQL, "40P01", "deadlock detected", true},
        {DatabaseKind::PostgreSQL, "40001", "could not serialize access", true},
        {DatabaseKind::PostgreSQL, "23505", "duplicate key value", false},
        {DatabaseKind::PostgreSQL, "", "row locked by another session", true},
        {DatabaseKind::PostgreSQL, "42P01", "relation does not exist", false},
    };
    for (const Case& c : cases) {
        // The case's text becomes the database text and its code the native error code; the driver
        // text stays empty.
        const QSqlError error(QString(), QString::fromLatin1(c.text), QSqlError::StatementError,
                              QString::fromLatin1(c.code));
        EXPECT_EQ(pv::SqlDialect::For(c.kind).IsTransientLockError(error), c.transient)
            << c.code << " " << c.text;
    }
    // An empty error, with no code and no text, never counts as a lock conflict.
    EXPECT_FALSE(pv::SqlDialect::For(DatabaseKind::SQLite).IsTransientLockError(QSqlError()));
}

} // namespace
