#include "AtomicFile.h"

#include "../support/TempDir.h"

#include <QDateTime>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

using pvtest::TempDir;

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
    TempDir dir;
    dir.write("setup.inf", "old content that is longer than the new one\r\n");
    const auto result = pv::WriteFileAtomic(dir.file("setup.inf"), "new\r\n");
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(dir.read("setup.inf"), QByteArray("new\r\n"));
    EXPECT_EQ(dir.entries(), QStringList{"setup.inf"});
}

TEST(AtomicFile, MissingFolderIsAnErrorAndWritesNothing) {
    TempDir dir;
    const auto result = pv::WriteFileAtomic(dir.file("no/such/folder/x.txt"), "x");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_TRUE(dir.entries().isEmpty());
}

TEST(AtomicFile, CopyKeepsBytesAndFailureKeepsDestination) {
    TempDir dir;
    QByteArray payload(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 31 + 7);
    dir.write("src.bin", payload);
    dir.write("dst.bin", "previous");

    ASSERT_TRUE(pv::CopyFileAtomic(dir.file("src.bin"), dir.file("dst.bin")).ok);
    EXPECT_EQ(dir.read("dst.bin"), payload);

    const auto failed = pv::CopyFileAtomic(dir.file("missing.bin"), dir.file("dst.bin"));
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(dir.read("dst.bin"), payload) << "a failed copy must not touch the destination";
    EXPECT_EQ(dir.entries(), (QStringList{"dst.bin", "src.bin"}));
}

TEST(AtomicFile, SyncFolderAndFileNeedWhatTheyName) {
    TempDir dir;
    const QString file = dir.write("a.txt", "a");
    EXPECT_TRUE(pv::SyncFolder(dir.path()));
    EXPECT_FALSE(pv::SyncFolder(file)) << "a file is not a folder";
    EXPECT_FALSE(pv::SyncFolder(dir.file("missing")));
    EXPECT_TRUE(pv::SyncFile(file));
    EXPECT_FALSE(pv::SyncFile(dir.file("missing")));
}

TEST(AtomicFile, RenameNeverReplaces) {
    TempDir dir;
    dir.write("from.txt", "new");
    dir.write("to.txt", "kept");
    EXPECT_EQ(pv::RenameNoReplace(dir.file("from.txt"), dir.file("to.txt")), EEXIST);
    EXPECT_EQ(dir.read("to.txt"), QByteArray("kept"));
    EXPECT_EQ(dir.read("from.txt"), QByteArray("new"));
    EXPECT_EQ(pv::RenameNoReplace(dir.file("from.txt"), dir.file("moved.txt")), 0);
    EXPECT_EQ(dir.entries(), (QStringList{"moved.txt", "to.txt"}));
    EXPECT_EQ(pv::RenameNoReplace(dir.file("from.txt"), dir.file("again.txt")), ENOENT);
}

TEST(AtomicFile, CopyWithoutReplacingKeepsModeAndTimesAndLeavesNothingOnFailure) {
    TempDir dir;
    const QString source = dir.write("src/image.tif", QByteArray(200000, 'x'));
    QFile(source).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1300000000);
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    QDir().mkpath(dir.file("dst"));

    ASSERT_EQ(pv::CopyFileNoReplace(source, dir.file("dst/image.tif")), 0);
    const QFileInfo copy(dir.file("dst/image.tif"));
    EXPECT_EQ(dir.read("dst/image.tif"), QByteArray(200000, 'x'));
    EXPECT_EQ(copy.permissions(), QFileInfo(source).permissions());
    EXPECT_EQ(copy.lastModified(), stamp);

    dir.write("dst/held.tif", "held");
    EXPECT_EQ(pv::CopyFileNoReplace(source, dir.file("dst/held.tif")), EEXIST);
    EXPECT_EQ(dir.read("dst/held.tif"), QByteArray("held"));
    EXPECT_EQ(pv::CopyFileNoReplace(dir.file("src/missing.tif"), dir.file("dst/new.tif")), ENOENT);
    EXPECT_EQ(QDir(dir.file("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"held.tif", "image.tif"}))
        << "no temporary file stays behind";
}
