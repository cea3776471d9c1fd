#include "DirectoriesWritable.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using pvtest::TempDir;

// Runs the writability test as an unprivileged user: in this process when it is one,
// else (as root, where every directory is writable) through a small helper program
// run as "nobody". The scratch folders must then be reachable for that user, and so must
// everything the helper touches: it is copied to a folder of its own and started there, never
// from the build tree, whose parent folders may be closed to other users.
class UnprivilegedCheck {
public:
    UnprivilegedCheck() {
        if (::geteuid() != 0) return;
        const passwd* nobody = ::getpwnam("nobody");
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (!nobody || setpriv.isEmpty()) {
            skipReason_ =
                "running as root without setpriv or a \"nobody\" user: cannot test as an unprivileged user";
            return;
        }
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
        setpriv_ = setpriv;
        // A copy of the helper where "nobody" may run it.
        helper_ = bin_.file("writable_check_helper");
        QFile::copy(PV_WRITABLE_CHECK_HELPER, helper_);
        ::chmod(QFile::encodeName(bin_.path()).constData(), 0755);
        ::chmod(QFile::encodeName(helper_).constData(), 0755);
    }

    QString skipReason() const { return skipReason_; }
    bool asRoot() const { return !helper_.isEmpty(); }

    // Scratch folders of the test: reachable by the user who runs the check.
    void Share(const TempDir& dir) const {
        if (asRoot()) ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    }
    // A directory owned by the user who runs the check, or by root when it runs as
    // nobody, with the given mode.
    QString MakeDir(const TempDir& dir, const QString& name, mode_t mode) const {
        const QString path = dir.file(name);
        QDir().mkpath(path);
        ::chmod(QFile::encodeName(path).constData(), mode);
        return path + '/';
    }

    QString Run(const QStringList& directories) const {
        if (!asRoot()) return pv::CheckDirectoriesWritable(directories);
        QProcess helper;
        helper.setWorkingDirectory(bin_.path());
        helper.start(setpriv_, QStringList{QString("--reuid=%1").arg(uid_), QString("--regid=%1").arg(gid_),
                                           "--clear-groups", helper_} +
                                   directories);
        if (!helper.waitForFinished(30000) || helper.exitCode() != 0) {
            ADD_FAILURE() << "helper failed: " << helper.readAllStandardError().toStdString();
            return "<helper failed>";
        }
        return QString::fromUtf8(helper.readAllStandardOutput());
    }

private:
    TempDir bin_;
    QString setpriv_;
    QString helper_;
    QString skipReason_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

class DirectoriesWritable : public ::testing::Test {
protected:
    void SetUp() override {
        if (!check_.skipReason().isEmpty()) GTEST_SKIP() << check_.skipReason().toStdString();
        check_.Share(scratch_);
    }
    UnprivilegedCheck check_;
    TempDir scratch_;
};

TEST_F(DirectoriesWritable, PassesWritableFoldersAndSkipsUnusedOnes) {
    const QString scan = check_.MakeDir(scratch_, "Scan", 0777);
    const QString decoded = check_.MakeDir(scratch_, "Decoded", 0777);
    // A leftover test file from an earlier run is replaced and removed.
    QFile leftover(decoded + "check.writable.txt");
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    ::chmod(QFile::encodeName(leftover.fileName()).constData(), 0666);

    const QStringList directories{scan, "Drive Disabled", "", scratch_.file("missing/"), decoded};
    EXPECT_EQ(check_.Run(directories), QString());
    EXPECT_TRUE(QDir(scan).isEmpty());
    EXPECT_TRUE(QDir(decoded).isEmpty());
}

TEST_F(DirectoriesWritable, NamesTheLastFolderThatCannotBeWritten) {
    const QString scan = check_.MakeDir(scratch_, "Scan", 0777);
    const QString problems = check_.MakeDir(scratch_, "Problems", 0555);
    const QString decoded = check_.MakeDir(scratch_, "Decoded", 0777);
    const QString fax = check_.MakeDir(scratch_, "fax", 0555);

    const QString onlyProblems = check_.Run({scan, problems, decoded});
    EXPECT_TRUE(onlyProblems.startsWith(problems + ":")) << onlyProblems.toStdString();
    EXPECT_GT(onlyProblems.size(), problems.size() + 1) << "the error text follows";
    EXPECT_FALSE(onlyProblems.contains("no delete permissions"));

    const QString last = check_.Run({scan, problems, decoded, fax});
    EXPECT_TRUE(last.startsWith(fax + ":")) << last.toStdString();
    EXPECT_TRUE(QDir(scan).isEmpty() && QDir(decoded).isEmpty());
}

TEST_F(DirectoriesWritable, FileThatCannotBeDeletedIsReported) {
    if (!check_.asRoot())
        GTEST_SKIP() << "needs a test file owned by another user (run as root to test this)";
    // A shared folder with the sticky bit, holding a test file of root that anybody may
    // write: nobody can write it but not delete it.
    const QString shared = check_.MakeDir(scratch_, "Shared", 01777);
    QFile stuck(shared + "check.writable.txt");
    ASSERT_TRUE(stuck.open(QIODevice::WriteOnly));
    stuck.close();
    ::chmod(QFile::encodeName(stuck.fileName()).constData(), 0666);

    EXPECT_EQ(check_.Run({shared}), shared + ": no delete permissions for this user.");
}

} // namespace
