#pragma once
// The store benchmarks' one administrative step on the throw-away PostgreSQL server: runs a
// statement (create or drop the benchmark's database) as the server's superuser.

#include "DataLink.h"
#include "DatabaseConnection.h"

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

} // namespace pvbench
