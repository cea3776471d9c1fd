#pragma once
// Whether this machine can reach the configured database at all: the Qt Sql driver
// named by the connection file must be installed.

#include <QString>

namespace pv {

// The embedded default when the connection names no driver.
inline const QString kDefaultSqlDriver = QStringLiteral("QSQLITE");

// True when the Qt Sql driver `driverName` (for example "QSQLITE" or "QPSQL") can be
// loaded; an empty name means kDefaultSqlDriver. Never raises.
bool SqlClientInstalled(const QString& driverName);

} // namespace pv
