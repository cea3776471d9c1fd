/*
 * Gives each test a database of its own: for SQLite a file in the scratch configuration folder,
 * and for PostgreSQL a uniquely named database created on the fixture server through a short-lived
 * admin connection and dropped by the destructor. PostgresPort reads that server's port from the
 * file named by PV_PG_PORT_FILE. Failures are kept in error_ rather than thrown, so callers check
 * Error() before CreateSchema and NewModule.
 */
#include "DatabaseFixture.h"

#include "AtomicFile.h"
#include "DatabaseConnection.h"
#include "SqlScript.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace pvtest {

namespace {

// Shared by admin, schema and database names; fetch_add keeps each name distinct even across
// threads.
std::atomic<int> counter{0};

// Runs `sql` on the server's maintenance database "postgres".
QString RunOnServer(int port, const QString& sql) {
    const QString name = QStringLiteral("pvtest-admin-%1").arg(counter.fetch_add(1));
    QString error;
    {
        pv::DataLinkDescription admin;
        admin.kind = pv::DatabaseKind::PostgreSQL;
        admin.host = QStringLiteral("127.0.0.1");
        admin.port = port;
        admin.user = QStringLiteral("postgres");
        admin.database = QStringLiteral("postgres");
        QSqlDatabase db = pv::OpenDataLinkConnection(admin, name, {}, &error);
        if (db.isOpen()) {
            QSqlQuery query(db);
            if (!query.exec(sql)) error = query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace

int PostgresPort(QString* error) {
    const QString file = qEnvironmentVariable("PV_PG_PORT_FILE");
    if (file.isEmpty()) {
        *error = QStringLiteral("PV_PG_PORT_FILE is not set: run the PostgreSQL cases through ctest, "
                                "whose fixture postgres_server starts the test server");
        return 0;
    }
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The PostgreSQL test server is not running: %1 cannot be read (%2); "
                                "see the output of the test postgres_server_start")
                     .arg(file, f.errorString());
        return 0;
    }
    bool ok = false;
    // trimmed drops a trailing newline, so "5432\n" gives 5432; text that is not a number leaves
    // ok false.
    const int port = QString::fromLatin1(f.readAll()).trimmed().toInt(&ok);
    if (!ok || port <= 0) {
        *error = QStringLiteral("%1 holds no port number").arg(file);
        return 0;
    }
    return port;
}

TestDatabase::TestDatabase(Backend backend) : backend_(backend) {
    if (backend == Backend::SQLite) {
        link_.kind = pv::DatabaseKind::SQLite;
        link_.database = config_.file(QStringLiteral("pagevane.db"));
        created_ = true;
        return;
    }
    // On failure error_ already holds the reason and created_ stays false, so the destructor drops
    // nothing.
    const int port = PostgresPort(&error_);
    if (port == 0) return;
    link_.kind = pv::DatabaseKind::PostgreSQL;
    link_.host = QStringLiteral("127.0.0.1");
    link_.port = port;
    link_.user = QStringLiteral("postgres");
    // With pid 4242 and counter 5 this gives "pvtest_4242_5", made only of letters, digits and
    // underscores, so it needs no quoting in the SQL.
    link_.database =
        QStringLiteral("pvtest_%1_%2").arg(QCoreApplication::applicationPid()).arg(counter.fetch_add(1));
    error_ = RunOnServer(port, QStringLiteral("create database %1").arg(link_.database));
    // Set only when create succeeded, so the destructor drops no database it did not make.
    created_ = error_.isEmpty();
}

TestDatabase::~TestDatabase() {
    // The drop's error is ignored, since a destructor has nowhere to report it.
    if (backend_ == Backend::PostgreSQL && created_)
        RunOnServer(link_.port,
                    QStringLiteral("drop database if exists %1 with (force)").arg(link_.database));
}

void TestDatabase::WriteDataLink(int lockTimeoutMs) const {
    // A copy, so the lock timeout changes only the written file and never link_.
    pv::DataLinkDescription link = link_;
    link.lockTimeoutMs = lockTimeoutMs;
    pv::WriteFileAtomic(config_.file(QString::fromLatin1(pv::kDataLinkFileName)), pv::DataLinkText(link));
}

std::unique_ptr<pv::TImageDataModule> TestDatabase::NewModule(pv::ModuleLogSink log) const {
    WriteDataLink();
    const QString configDir = ConfigDir();
    return std::make_unique<pv::TImageDataModule>(
        pv::ModuleFolders{[configDir] { return configDir; }, ProgramDir()}, std::move(log));
}

QString TestDatabase::CreateSchema() const {
    const QString name = QStringLiteral("pvtest-schema-%1").arg(counter.fetch_add(1));
    QString error;
    {
        pv::OpenOptions options;
        options.createSqliteFile = true;
        QSqlDatabase db = pv::OpenDataLinkConnection(link_, name, options, &error);
        if (db.isOpen()) {
            const pv::ScriptResult result = pv::RunCreationScripts(db);
            if (!result.ok) error = result.error;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return error;
}

} // namespace pvtest
