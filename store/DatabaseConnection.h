#pragma once
// Opening a Qt Sql connection from a data link description, with the session settings every
// connection of the system uses (lock waits, SQLite's write-ahead log).

#include "DataLink.h"

#include <QSqlDatabase>
#include <QString>

namespace pv {

struct OpenOptions {
    // SQLite: create the database file when it is missing (the configuration editor before
    // running the creation scripts). Otherwise a missing file is an error, so that a wrong
    // path in the data link never yields a new empty database.
    bool createSqliteFile = false;
};

// Adds (or replaces) the Qt connection `connectionName` for `link` and opens it. The result
// is the open connection; on failure it is closed and `error` holds the reason.
QSqlDatabase OpenDataLinkConnection(const DataLinkDescription& link, const QString& connectionName,
                                    const OpenOptions& options, QString* error);

} // namespace pv
