#pragma once
// "PageVaneCfg --check-database" and "--create-database": the Database page's report without
// a window. Exit status 0 when every table, column and index is there, 1 when not or when a
// creation script failed, 2 without a connection (no data link, no driver, no database).

#include <QString>
#include <QTextStream>

namespace pv {

inline constexpr int kDatabaseComplete = 0;
inline constexpr int kDatabaseIncomplete = 1;
inline constexpr int kDatabaseNotConnected = 2;

// The warning for a Qt Sql driver that is not installed, naming it and its Debian package.
QString SqlClientWarning(const QString& qtDriver);

// Runs the check (after the creation scripts when `create`), writing the report to `out` and
// progress and failures to `err`. A missing PostgreSQL database is created when `create`.
int RunDatabaseCommand(bool create, const QString& configurationDirectory, const QString& programDirectory,
                       QTextStream& out, QTextStream& err);

} // namespace pv
