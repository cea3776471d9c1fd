#pragma once
// The data link file "pagevane.udl": which database the programs use and how they reach it.
// It is a small text file of "Key=Value" lines that names the driver and the connection
// (host, port, database, user). It never holds a password: PostgreSQL takes that from its
// own password file (PGPASSFILE, ~/.pgpass) or logs in as the operating system user.
//
//   [PageVane data link]
//   ; lines starting with ";" or "#" are notes
//   Driver=PostgreSQL          (or SQLite)
//   Host=dbserver
//   Port=5432
//   Database=PagevaneImageData (for SQLite: the database file, relative to this file's folder)
//   User=pagevane
//   LockTimeout=5000           (milliseconds a statement waits for a lock; optional)

#include "SqlDialect.h"

#include <QByteArray>
#include <QString>

namespace pv {

inline constexpr char kDataLinkFileName[] = "pagevane.udl";

struct DataLinkDescription {
    DatabaseKind kind = DatabaseKind::SQLite;
    QString host;     // PostgreSQL only; empty means the local socket
    int port = 0;     // PostgreSQL only; 0 means the driver's default
    QString database; // PostgreSQL database name, or the SQLite file (absolute once read)
    QString user;     // PostgreSQL only
    int lockTimeoutMs = 5000;
};

struct DataLinkReadResult {
    bool ok = false;
    DataLinkDescription link;
    QString error; // empty when ok
};

// Reads a data link file. A relative SQLite database path is taken relative to the file's folder.
DataLinkReadResult ReadDataLink(const QString& path);
// Parses the content of a data link file; `folder` resolves a relative SQLite path.
DataLinkReadResult ParseDataLink(const QByteArray& content, const QString& folder);
// The text of a data link file describing `link` (CR LF line ends).
QByteArray DataLinkText(const DataLinkDescription& link);

// Where the data link file is, after moving it from the program directory into the
// configuration directory when only the program directory has one.
struct DataLinkLocation {
    QString path;        // full path of the file in use
    bool exists = false; // the file in use exists
    bool moved = false;  // it was moved from the program directory just now
    QString moveError;   // why a move that was needed failed (the program directory's file is used)
};

// Chooses "pagevane.udl" in `configDir`; when that folder has none and `programDir` has one,
// copies it there (never over an existing file), deletes the program directory's file once
// the copy is safely written, and uses the copy; when the copy fails the program directory's
// file is used. Names are matched without regard to case.
DataLinkLocation LocateDataLinkFile(const QString& configDir, const QString& programDir);

} // namespace pv
