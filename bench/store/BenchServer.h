#pragma once
// The store benchmarks' databases: the one administrative step on the throw-away PostgreSQL
// server (a statement run as its superuser) and a fresh database with the schema.

#include "AtomicFile.h"
#include "DataLink.h"
#include "DatabaseConnection.h"
#include "SqlScript.h"

#include <QFile>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

namespace pvbench {

inline bool RunOnServer(int port, const QString& sql, QString* error) {
    const QString name = QStringLiteral("bench-admin");
    bool ok = false;
    {
        pv::DataLinkDescription admin;
        admin.kind = pv::DatabaseKind::PostgreSQL;
        admin.host = QStringLiteral("127.0.0.1");
        admin.port = port;
        admin.user = QStringLiteral("postgres");
        admin.database = QStringLiteral("postgres");
        QSqlDatabase db = pv::OpenDataLinkConnection(admin, name, {}, error);
        if (db.isOpen()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok) *error = q.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// A fresh database (PostgreSQL: named `name`, on the server whose port PV_PG_PORT_FILE
// holds) with the schema and "pagevane.udl" for it in `config`; empty on success.
inline QString PrepareDatabase(pv::DatabaseKind kind, const QString& config, const QString& name) {
    pv::DataLinkDescription link;
    link.kind = kind;
    QString error;
    if (kind == pv::DatabaseKind::SQLite) {
        link.database = config + QStringLiteral("bench.db");
    } else {
        QFile portFile(qEnvironmentVariable("PV_PG_PORT_FILE"));
        if (!portFile.open(QIODevice::ReadOnly)) return QStringLiteral("no PostgreSQL server");
        link.host = QStringLiteral("127.0.0.1");
        link.port = QString::fromLatin1(portFile.readAll()).trimmed().toInt();
        link.user = QStringLiteral("postgres");
        link.database = name;
        if (!pvbench::RunOnServer(link.port, QStringLiteral("drop database if exists %1").arg(link.database),
                                  &error) ||
            !pvbench::RunOnServer(link.port, QStringLiteral("create database %1").arg(link.database), &error))
            return error;
    }
    {
        pv::OpenOptions create;
        create.createSqliteFile = true;
        QSqlDatabase db = pv::OpenDataLinkConnection(link, QStringLiteral("bench-schema"), create, &error);
        if (db.isOpen()) {
            const pv::ScriptResult r = pv::RunCreationScripts(db);
            if (!r.ok) error = r.error;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-schema"));
    if (!error.isEmpty()) return error;
    const pv::AtomicWriteResult written =
        pv::WriteFileAtomic(config + QString::fromLatin1(pv::kDataLinkFileName), pv::DataLinkText(link));
    return written.ok ? QString() : written.error;
}

} // namespace pvbench
