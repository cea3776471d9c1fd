#pragma once
// SANE's `test` backend for one test: the SANE_CONFIG_DIR folder holds a dll.conf with
// "test" (and a test.conf when given) for the test's lifetime. libsane reads
// SANE_CONFIG_DIR once per process and keeps the path, so the folder is one per process
// (CTest runs each case as a process of its own) and each test writes its files afresh.
#include "TempDir.h"

#include <QByteArray>
#include <QFile>

#include <cstdlib>
#include <dlfcn.h>

// The same suppressions as lsan.supp, built into every test program that scans, so they
// hold whatever environment the test runs in. Only SANE's own libraries are named.
extern "C" __attribute__((used)) inline const char* __lsan_default_suppressions() {
    return "leak:libsane.so\nleak:libsane-test.so\nleak:libsane-dll.so\nleak:libfontconfig.so\n";
}

namespace pvtest {

// SANE unloads its backend modules at sane_exit; what they keep is then reported by the
// leak checker from an unknown module, which no suppression by library name can match.
// Keeping the test backend loaded lets the suppressions (lsan.supp) name it.
inline const bool kSaneTestBackendKept = [] {
    dlopen("libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    return true;
}();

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
