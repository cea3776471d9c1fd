/*
 * Reads, writes and locates the data link file that names the database. ParseDataLink turns
 * Key=Value text into a DataLinkDescription, or into the first error it meets. ReadDataLink adds
 * file reading and puts the path in front of any error. DataLinkText writes text that
 * ParseDataLink reads back. LocateDataLinkFile prefers the configuration folder and moves a file
 * found only in the program folder into it.
 */
#include "DataLink.h"

#include "AtomicFile.h"
#include "SafeName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

#include <cstring>

namespace pv {

namespace {

QString DecodeText(const QByteArray& content) {
    // A file written by a Windows editor may be UTF-16 with a byte order mark.
    if (content.startsWith("\xff\xfe") || content.startsWith("\xfe\xff")) {
        // The decoder takes the byte order from the mark.
        auto decoder = QStringDecoder(QStringConverter::Utf16);
        return decoder(content);
    }
    QString text = QString::fromUtf8(content);
    // A UTF-8 byte order mark becomes U+FEFF in the decoded text and would otherwise stick to the
    // first key.
    if (text.startsWith(QChar(0xfeff))) text.remove(0, 1);
    return text;
}

bool ParseDriver(const QString& value, DatabaseKind* kind) {
    // Both the dialect name and the Qt driver name are accepted, in any case.
    if (value.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0 ||
        value.compare(QLatin1String("QSQLITE"), Qt::CaseInsensitive) == 0) {
        *kind = DatabaseKind::SQLite;
        return true;
    }
    if (value.compare(QLatin1String("PostgreSQL"), Qt::CaseInsensitive) == 0 ||
        value.compare(QLatin1String("QPSQL"), Qt::CaseInsensitive) == 0) {
        *kind = DatabaseKind::PostgreSQL;
        return true;
    }
    return false;
}

bool ParseNumber(const QString& value, int low, int high, int* out) {
    bool ok = false;
    const int n = value.toInt(&ok);
    // Both bounds are inclusive, so a port of "0" or "65536" is refused.
    if (!ok || n < low || n > high) return false;
    *out = n;
    return true;
}

// Copies `source` to `destination` without ever replacing an existing destination.
bool CopyNoOverwrite(const QString& source, const QString& destination, QString* error) {
    // A nonzero result is an errno value, which strerror turns into words.
    if (const int failure = CopyFileNoReplace(source, destination)) {
        *error = QStringLiteral("cannot copy %1 to %2: %3")
                     .arg(source, destination, QString::fromLocal8Bit(std::strerror(failure)));
        return false;
    }
    // Syncing the folder makes the new directory entry durable before the source is deleted.
    SyncFolder(QFileInfo(destination).absolutePath());
    return true;
}

} // namespace

DataLinkReadResult ParseDataLink(const QByteArray& content, const QString& folder) {
    DataLinkReadResult result;
    DataLinkDescription& link = result.link;
    bool haveDriver = false;
    // Any of CR LF, LF or CR ends a line, so the reported line numbers match what an editor shows.
    const QStringList lines = DecodeText(content).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    int lineNumber = 0;
    for (const QString& raw : lines) {
        ++lineNumber;
        const QString line = raw.trimmed();
        // Blank lines, ';' and '#' comments and "[section]" headers are skipped, so the header
        // written by DataLinkText reads back cleanly.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')) ||
            (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // No '=' at all or an empty key, as in "=x", is refused; the value keeps any later '=', so
        // "Database=a=b" gives "a=b".
        if (eq <= 0) {
            result.error = QStringLiteral("line %1 is not Key=Value").arg(lineNumber);
            return result;
        }
        const QString key = line.left(eq).trimmed().toLower();
        // A key given twice keeps its last value.
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("driver")) {
            if (!ParseDriver(value, &link.kind)) {
                result.error = QStringLiteral("unknown driver \"%1\" (SQLite or PostgreSQL)").arg(value);
                return result;
            }
            haveDriver = true;
        } else if (key == QLatin1String("host")) {
            link.host = value;
        } else if (key == QLatin1String("port")) {
            if (!ParseNumber(value, 1, 65535, &link.port)) {
                result.error = QStringLiteral("port \"%1\" is not a number from 1 to 65535").arg(value);
                return result;
            }
        } else if (key == QLatin1String("database")) {
            link.database = value;
        } else if (key == QLatin1String("user")) {
            link.user = value;
        } else if (key == QLatin1String("locktimeout")) {
            if (!ParseNumber(value, 0, 3600000, &link.lockTimeoutMs)) {
                result.error =
                    QStringLiteral("lock timeout \"%1\" is not a number of milliseconds").arg(value);
                return result;
            }
        } else if (key.contains(QLatin1String("password")) || key == QLatin1String("pwd")) {
            result.error = QStringLiteral("a password must not be kept in the data link file; "
                                          "use PostgreSQL's password file (PGPASSFILE) instead");
            return result;
        } else {
            result.error =
                QStringLiteral("unknown key \"%1\" on line %2").arg(line.left(eq).trimmed()).arg(lineNumber);
            return result;
        }
    }
    if (!haveDriver) {
        result.error = QStringLiteral("no Driver line (SQLite or PostgreSQL)");
        return result;
    }
    if (link.database.isEmpty()) {
        result.error = QStringLiteral("no Database line");
        return result;
    }
    if (link.kind == DatabaseKind::SQLite && QFileInfo(link.database).isRelative())
        link.database = QDir(folder).absoluteFilePath(link.database);
    result.ok = true;
    return result;
}

DataLinkReadResult ReadDataLink(const QString& path) {
    DataLinkReadResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("Data link file %1 cannot be read: %2").arg(path, file.errorString());
        return result;
    }
    result = ParseDataLink(file.readAll(), QFileInfo(path).absolutePath());
    if (!result.ok) result.error = QStringLiteral("Data link file %1: %2").arg(path, result.error);
    return result;
}

QByteArray DataLinkText(const DataLinkDescription& link) {
    QString text =
        QStringLiteral("[PageVane data link]\r\n"
                       "; No password is kept here: PostgreSQL takes it from PGPASSFILE (~/.pgpass).\r\n");
    text += QStringLiteral("Driver=") + SqlDialect::For(link.kind).Name() + QStringLiteral("\r\n");
    // Host, Port and User are written only for PostgreSQL and only when set, and a port of 0 means
    // unset; LockTimeout is always written.
    if (link.kind == DatabaseKind::PostgreSQL) {
        if (!link.host.isEmpty()) text += QStringLiteral("Host=") + link.host + QStringLiteral("\r\n");
        if (link.port > 0)
            text += QStringLiteral("Port=") + QString::number(link.port) + QStringLiteral("\r\n");
        if (!link.user.isEmpty()) text += QStringLiteral("User=") + link.user + QStringLiteral("\r\n");
    }
    text += QStringLiteral("Database=") + link.database + QStringLiteral("\r\n");
    text += QStringLiteral("LockTimeout=") + QString::number(link.lockTimeoutMs) + QStringLiteral("\r\n");
    return text.toUtf8();
}

DataLinkLocation LocateDataLinkFile(const QString& configDir, const QString& programDir) {
    const QString name = QString::fromLatin1(kDataLinkFileName);
    DataLinkLocation location;
    // The file is looked up without regard to case; if it is absent, `path` still names where it
    // would be created in the configuration folder.
    const QString inConfig = FindFileNoCase(configDir, name);
    location.path = QDir(configDir).filePath(inConfig.isEmpty() ? name : inConfig);
    if (inConfig.isEmpty()) {
        const QString inProgram = FindFileNoCase(programDir, name);
        if (!inProgram.isEmpty()) {
            const QString programFile = QDir(programDir).filePath(inProgram);
            QString error;
            if (CopyNoOverwrite(programFile, location.path, &error)) {
                // When the copy succeeded but the original could not be removed, `moved` is still
                // set and `path` names the new copy, with the failure recorded in moveError.
                if (!QFile::remove(programFile))
                    location.moveError =
                        QStringLiteral("%1 was copied but cannot be deleted").arg(programFile);
                location.moved = true;
            } else {
                location.moveError = error;
                // When the copy fails, the file in the program folder is used where it is.
                location.path = programFile;
            }
        }
    }
    location.exists = QFileInfo::exists(location.path);
    return location;
}

} // namespace pv
