#pragma once
// Base of the database tests: each test gets a fresh database with the schema created from
// the creation scripts and a connected module. Parameterised over SQLite and PostgreSQL.

#include "DatabaseFixture.h"
#include "ImageDataModule.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace pvtest {

using Params = std::map<QString, QVariant>;

inline std::string S(const QString& s) {
    return s.toStdString();
}

class DatabaseTestBase : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        db = std::make_unique<TestDatabase>(GetParam());
        ASSERT_TRUE(db->Error().isEmpty()) << S(db->Error());
        if (WithSchema()) {
            const QString error = db->CreateSchema();
            ASSERT_TRUE(error.isEmpty()) << S(error);
        }
        module = db->NewModule();
        ASSERT_TRUE(module->EnsureConnected()) << S(module->LastDatabaseError());
    }
    void TearDown() override {
        module.reset();
        db.reset();
    }
    virtual bool WithSchema() const { return true; }

    // Runs a statement on the module's AdminQuery with bound parameters; rows affected.
    int Exec(const QString& sql, const Params& params = {}) {
        pv::TModuleQuery& q = module->AdminQuery;
        q.SetSQL(sql);
        q.ClearParams();
        for (const auto& [name, value] : params)
            q.SetParam(name, value);
        q.ExecSQL();
        return q.RowsAffected();
    }
    // The first column of the first row of a select (invalid when there is no row).
    QVariant Scalar(const QString& sql, const Params& params = {}) {
        pv::TModuleQuery& q = module->AdminQuery;
        q.SetSQL(sql);
        q.ClearParams();
        for (const auto& [name, value] : params)
            q.SetParam(name, value);
        q.Open();
        const QVariant v = q.Eof() ? QVariant() : q.Query()->value(0);
        q.Close();
        return v;
    }
    // Inserts one ImageData row and gives its SeqNumber.
    qlonglong InsertImage(const QString& reqId, const QString& zipName = {}, const QVariant& cdLabel = {}) {
        pv::TModuleQuery& q = module->AdminQuery;
        q.SetSQL(QStringLiteral(
                     "insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, ViewTime, RemoteViewTime,"
                     " ScannerID, SentToSystem, ZipName, CDLabel) values (:QReqID, 'A01', 'tif', :QTime,"
                     " :QTime, :QTime, 'S1', 0, :QZipName, :QCDLabel)") +
                 module->Dialect()->Returning(QStringLiteral("SeqNumber")));
        q.ClearParams();
        q.SetParam(QStringLiteral("QReqID"), reqId);
        q.SetParam(QStringLiteral("QTime"), Now());
        if (zipName.isEmpty())
            q.SetParamNull(QStringLiteral("QZipName"), pv::ParamType::String);
        else
            q.SetParam(QStringLiteral("QZipName"), zipName);
        if (cdLabel.isNull())
            q.SetParamNull(QStringLiteral("QCDLabel"), pv::ParamType::String);
        else
            q.SetParam(QStringLiteral("QCDLabel"), cdLabel);
        return q.ExecReturningKey();
    }
    static QDateTime Now() {
        const QDateTime now = QDateTime::currentDateTime();
        return now.addMSecs(-now.time().msec());
    }

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<pv::TImageDataModule> module;
};

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}

} // namespace pvtest

// Instantiates a database test suite on both backends, named SQLite/... and PostgreSQL/...
#define PV_INSTANTIATE_ON_BOTH_DATABASES(Suite)                                                              \
    INSTANTIATE_TEST_SUITE_P(SQLite, Suite, ::testing::Values(::pvtest::Backend::SQLite),                    \
                             ::pvtest::BackendName);                                                         \
    INSTANTIATE_TEST_SUITE_P(PostgreSQL, Suite, ::testing::Values(::pvtest::Backend::PostgreSQL),            \
                             ::pvtest::BackendName)
