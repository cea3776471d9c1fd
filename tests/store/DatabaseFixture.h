#pragma once
// A fresh database per test, on SQLite (a file in a scratch folder) or on the throw-away
// PostgreSQL server of the CTest fixture (a database of its own, dropped afterwards), with a
// "pagevane.udl" describing it in a scratch configuration directory.

#include "DataLink.h"
#include "ImageDataModule.h"
#include "TempDir.h"

#include <QString>

#include <memory>
#include <ostream>

namespace pvtest {

enum class Backend { SQLite, PostgreSQL };

inline std::ostream& operator<<(std::ostream& os, Backend b) {
    return os << (b == Backend::SQLite ? "SQLite" : "PostgreSQL");
}

class TestDatabase {
public:
    explicit TestDatabase(Backend backend);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Empty when the database is ready; otherwise why it is not (the test must fail).
    const QString& Error() const { return error_; }
    Backend Kind() const { return backend_; }
    const pv::DataLinkDescription& Link() const { return link_; }

    QString ConfigDir() const { return config_.folder(); }
    QString ProgramDir() const { return program_.folder(); }
    // Writes "pagevane.udl" for this database into the configuration directory.
    void WriteDataLink(int lockTimeoutMs = 5000) const;
    // A module over this database (data link written first).
    std::unique_ptr<pv::TImageDataModule> NewModule(pv::ModuleLogSink log = {}) const;
    // Runs the creation scripts through a connection of its own; empty on success.
    QString CreateSchema() const;

private:
    Backend backend_;
    TempDir config_;
    TempDir program_;
    pv::DataLinkDescription link_;
    QString error_;
    bool created_ = false;
};

// The port of the fixture's PostgreSQL server, or 0 with `error` set.
int PostgresPort(QString* error);

} // namespace pvtest
