#include "AtomicFile.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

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
