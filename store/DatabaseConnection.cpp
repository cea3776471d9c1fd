/*
 * Opens a Qt Sql connection for a data link. The dialect picks the Qt driver; SQLite is configured
 * through a file URL and PostgreSQL through host, port and user. After opening, one session
 * setting is run for each kind: the write-ahead log for SQLite, lock_timeout for PostgreSQL.
 * Failure is reported through the `error` text and a closed connection rather than by an
 * exception. Each message names the target as Target builds it.
 */
#include "DatabaseConnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace pv {

namespace {

bool RunSetting(QSqlDatabase& db, const QString& sql, const QVariant& value, QString* error) {
    QSqlQuery query(db);
    if (!query.prepare(sql)) {
        *error = query.lastError().text();
        return false;
    }
    if (value.isValid()) query.bindValue(QStringLiteral(":QValue"), value);
    if (!query.exec()) {
        *error = query.lastError().text();
        return false;
    }
    return true;
}

// Where the connection goes, for error texts: the SQLite file, or database@host:port.
QString Target(const DataLinkDescription& link) {
    // Example: user "pagevane", database "PagevaneImageData", no host and port 5432 give "pagevane
    // on PagevaneImageData@local socket:5432"; port 0 adds no ":port".
    if (link.kind == DatabaseKind::SQLite) return link.database;
    QString target = link.database;
    if (!link.user.isEmpty()) target = link.user + QStringLiteral(" on ") + target;
    target += QLatin1Char('@') + (link.host.isEmpty() ? QStringLiteral("local socket") : link.host);
    if (link.port > 0) target += QLatin1Char(':') + QString::number(link.port);
    return target;
}

} // namespace

QSqlDatabase OpenDataLinkConnection(const DataLinkDescription& link, const QString& connectionName,
                                    const OpenOptions& options, QString* error) {
    const SqlDialect& dialect = SqlDialect::For(link.kind);
    // A connection already registered under this name is removed first, so the new link replaces
    // it.
    if (QSqlDatabase::contains(connectionName)) QSqlDatabase::removeDatabase(connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(dialect.QtDriver(), connectionName);
    if (!db.isValid()) {
        *error = QStringLiteral("The Qt Sql driver %1 is not available").arg(dialect.QtDriver());
        return db;
    }
    if (link.kind == DatabaseKind::SQLite) {
        // The path goes through a file URL so that the mode query applies (QSQLITE_OPEN_URI
        // below): mode=rw fails on a missing file, while mode=rwc creates it.
        QUrl url = QUrl::fromLocalFile(link.database);
        url.setQuery(options.createSqliteFile ? QStringLiteral("mode=rwc") : QStringLiteral("mode=rw"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        // QSQLITE_BUSY_TIMEOUT makes a statement wait up to lockTimeoutMs for another connection's
        // lock before it fails.
        db.setConnectOptions(
            QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(link.lockTimeoutMs));
    } else {
        db.setDatabaseName(link.database);
        if (!link.host.isEmpty()) db.setHostName(link.host);
        if (link.port > 0) db.setPort(link.port);
        if (!link.user.isEmpty()) db.setUserName(link.user);
        db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=PageVane"));
    }
    // On failure the connection is still returned, but closed; the caller tells failure by `error`
    // or isOpen().
    if (!db.open()) {
        QString reason = db.lastError().text().trimmed();
        if (reason.isEmpty()) reason = QStringLiteral("unknown error");
        *error =
            QStringLiteral("%1 database %2 cannot be opened: %3").arg(dialect.Name(), Target(link), reason);
        db.close();
        return db;
    }
    bool ok = true;
    if (link.kind == DatabaseKind::SQLite) {
        // Readers do not wait for a writer and a writer does not wait for readers.
        ok = RunSetting(db, QStringLiteral("pragma journal_mode = wal"), {}, error);
    } else {
        // With false as its third argument, set_config sets lock_timeout for the whole session,
        // not just the current transaction.
        ok = RunSetting(db, QStringLiteral("select set_config('lock_timeout', :QValue, false)"),
                        QString::number(link.lockTimeoutMs), error);
    }
    // A failed setting closes the connection, so no open connection is handed out without its
    // session settings.
    if (!ok) {
        *error = QStringLiteral("%1 database %2: session settings failed: %3")
                     .arg(dialect.Name(), Target(link), *error);
        db.close();
    }
    return db;
}

} // namespace pv
