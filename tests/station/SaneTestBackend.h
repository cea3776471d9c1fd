#pragma once
// SANE's `test` backend for one test: the SANE_CONFIG_DIR folder holds a dll.conf with
// "test" (and a test.conf when given) for the test's lifetime. libsane reads
// SANE_CONFIG_DIR once per process and keeps the path, so the folder is one per process
// (CTest runs each case as a process of its own) and each test writes its files afresh.
#include "TempDir.h"

#include <QByteArray>
#include <QFile>

#include <cstdlib>

namespace pvtest {

class SaneTestBackend {
public:
    explicit SaneTestBackend(const QByteArray& testConf = {}) {
        static TempDir folder;
        dir_ = &folder;
        ::setenv("SANE_CONFIG_DIR", folder.path().toLocal8Bit().constData(), 1);
        folder.write(QStringLiteral("dll.conf"), "test\n");
        QFile::remove(folder.file(QStringLiteral("test.conf")));
        if (!testConf.isEmpty()) folder.write(QStringLiteral("test.conf"), testConf);
    }
    QString path() const { return dir_->path(); }

private:
    TempDir* dir_ = nullptr;
};

} // namespace pvtest
