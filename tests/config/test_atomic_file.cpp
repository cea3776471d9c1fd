/*
 * Exercises the helpers that write, copy, rename and flush files without leaving a half-written or
 * replaced target. Each test builds files in a fresh TempDir, calls one helper, then checks both
 * the bytes and the folder listing, so a stray temporary file fails the test. Results come in
 * several shapes: a struct with ok and error text, an errno value where 0 means success, an error
 * string that is empty on success, and a list of the paths that failed. The no-replace helpers are
 * always tried against an existing target, which must keep its bytes.
 */
#include "AtomicFile.h"

#include "../support/TempDir.h"

#include <QDateTime>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>

using pvtest::TempDir;

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
    TempDir dir;
    // The old content is longer than the new, so a leftover tail from writing in place without
    // truncating would show in the comparison below.
    dir.write("setup.inf", "old content that is longer than the new one\r\n");
    const auto result = pv::WriteFileAtomic(dir.file("setup.inf"), "new\r\n");
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(dir.read("setup.inf"), QByteArray("new\r\n"));
    // Only the target is listed, so the temporary file used for the write was renamed or removed.
    EXPECT_EQ(dir.entries(), QStringList{"setup.inf"});
}

TEST(AtomicFile, MissingFolderIsAnErrorAndWritesNothing) {
    TempDir dir;
    // Several missing folders in a row: the write fails rather than creating them, and the listing
    // stays empty.
    const auto result = pv::WriteFileAtomic(dir.file("no/such/folder/x.txt"), "x");
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_TRUE(dir.entries().isEmpty());
}

TEST(AtomicFile, CopyKeepsBytesAndFailureKeepsDestination) {
    TempDir dir;
    // A size past 3 MiB that is no round multiple, filled with a position-dependent pattern, so a
    // dropped, repeated or shifted block would change the bytes.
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
    // Both files remain and nothing else, so the failed copy left no temporary file.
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
    // Results are errno values: EEXIST while the target exists, 0 on success, ENOENT once the
    // source has moved away.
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
    // A distinct mode and, below, an old modification time (seconds since the epoch) that the copy
    // must reproduce.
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
    // Hidden entries are listed too, so a dot-named temporary file would show.
    EXPECT_EQ(QDir(dir.file("dst")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"held.tif", "image.tif"}))
        << "no temporary file stays behind";
}

TEST(AtomicFile, NewFileWithWritebackStartedNeverReplacesAndLeavesNothingOnFailure) {
    TempDir dir;
    const QByteArray payload(300000, 'p');
    // An empty string means success; any failure returns error text.
    EXPECT_TRUE(pv::WriteNewFileStarted(dir.file("new.tif"), payload).isEmpty());
    EXPECT_EQ(dir.read("new.tif"), payload);
    EXPECT_TRUE(pv::StartWriteback(dir.file("new.tif")));
    EXPECT_FALSE(pv::StartWriteback(dir.file("missing.tif")));

    dir.write("held.tif", "held");
    EXPECT_FALSE(pv::WriteNewFileStarted(dir.file("held.tif"), payload).isEmpty());
    EXPECT_EQ(dir.read("held.tif"), QByteArray("held"));
    EXPECT_FALSE(pv::WriteNewFileStarted(dir.file("no/such/folder/x.tif"), payload).isEmpty());
    EXPECT_EQ(dir.entries(), (QStringList{"held.tif", "new.tif"}));
}

// Flushed together: each path that cannot be flushed is named, in the order given, and only
// those; a file given as a folder is refused.
TEST(AtomicFile, SyncTogetherNamesWhatItCouldNotFlush) {
    TempDir dir;
    QStringList files, folders;
    for (int i = 0; i < 20; ++i)
        files << dir.write(QStringLiteral("f%1.tif").arg(i), QByteArray(1000 + i, 'x'));
    QDir().mkpath(dir.file("sub"));
    folders << dir.path() << dir.file("sub");
    EXPECT_EQ(pv::SyncTogether(files, folders), QStringList());
    // Called with the file list alone.
    EXPECT_EQ(pv::SyncTogether({}), QStringList());

    const QStringList missing = {dir.file("gone1.tif"), dir.file("gone2.tif")};
    // Expected: the missing files in the order given, then f3.tif because a file passed as a
    // folder is refused, then the absent folder; the good files and the real folder are not named.
    EXPECT_EQ(pv::SyncTogether(QStringList{files[0]} + missing + QStringList{files[1]},
                               {dir.file("f3.tif"), dir.file("nofolder"), dir.path()}),
              (missing + QStringList{dir.file("f3.tif"), dir.file("nofolder")}));
}
