// The result model of the periodic work, and the file steps given as Results: every cause
// has its own code, and a failed step leaves the files as they were.

#include "FileResults.h"
#include "Result.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

namespace {

using pvtest::TempDir;

// Ok() gives kResultOk; Ok(n) carries a positive count; Ok(0) does not keep 0 but gives kResultOk.
// Failure carries its code and text, and converting it to bool gives false.
TEST(Result, PositiveCodesSucceedNegativeCodesFail) {
    EXPECT_TRUE(pv::Result::Ok().IsOk());
    EXPECT_EQ(pv::Result::Ok().Code(), pv::kResultOk);
    EXPECT_EQ(pv::Result::Ok(12).Code(), 12) << "a count";
    EXPECT_EQ(pv::Result::Ok(0).Code(), pv::kResultOk) << "success is never 0 or below";
    const pv::Result failed = pv::Result::Failure(pv::kResultExists, QStringLiteral("x exists"));
    EXPECT_FALSE(failed.IsOk());
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_EQ(failed.Code(), pv::kResultExists);
    EXPECT_EQ(failed.Text(), QStringLiteral("x exists"));
}

// Each failed move has its own code and a message starting "moving ", and leaves every file in
// place. An empty target means the file keeps its name.
TEST(FileResults, MovingGivesOneCodePerCause) {
    TempDir from, to;
    from.write(QStringLiteral("1234567~A.tif"), "image");
    from.write(QStringLiteral("taken.tif"), "new");
    to.write(QStringLiteral("taken.tif"), "old");
    struct Case {
        const char* what;
        QString source;
        QString target;
        int code;
    };
    // A blank-only name counts as bad input, not as an unsafe name.
    const Case cases[] = {
        {"no source", QStringLiteral("missing.tif"), {}, pv::kResultNotFound},
        {"destination exists", QStringLiteral("taken.tif"), {}, pv::kResultExists},
        {"unsafe source", QStringLiteral("../1234567~A.tif"), {}, pv::kResultUnsafeName},
        {"unsafe target", QStringLiteral("1234567~A.tif"), QStringLiteral("../x.tif"), pv::kResultUnsafeName},
        {"empty name", QStringLiteral("  "), {}, pv::kResultBadInput},
    };
    for (const Case& c : cases) {
        const pv::Result r = pv::MoveFileResult(from.folder(), c.source, to.folder(), c.target);
        EXPECT_EQ(r.Code(), c.code) << c.what << ": " << r.Text().toStdString();
        EXPECT_TRUE(r.Text().startsWith(QStringLiteral("moving "))) << c.what;
    }
    // Every file is where it was.
    EXPECT_EQ(from.read(QStringLiteral("1234567~A.tif")), QByteArray("image"));
    EXPECT_EQ(from.read(QStringLiteral("taken.tif")), QByteArray("new"));
    EXPECT_EQ(to.read(QStringLiteral("taken.tif")), QByteArray("old"));

    // With the target left out the file arrives under its own name and the source is removed.
    const pv::Result moved = pv::MoveFileResult(from.folder(), QStringLiteral("1234567~A.tif"), to.folder());
    EXPECT_TRUE(moved.IsOk()) << moved.Text().toStdString();
    EXPECT_EQ(to.read(QStringLiteral("1234567~A.tif")), QByteArray("image"));
    EXPECT_FALSE(QFile::exists(from.file(QStringLiteral("1234567~A.tif"))));
}

// Writes and copies that succeed leave the contents in place. A missing folder gives
// kResultFileError with the path in the text. A missing source gives kResultNotFound and creates
// no target.
TEST(FileResults, AtomicWritesAndCopies) {
    TempDir dir;
    EXPECT_TRUE(pv::WriteFileResult(dir.file(QStringLiteral("a.txt")), "text").IsOk());
    EXPECT_EQ(dir.read(QStringLiteral("a.txt")), QByteArray("text"));
    EXPECT_TRUE(
        pv::CopyFileResult(dir.file(QStringLiteral("a.txt")), dir.file(QStringLiteral("b.txt"))).IsOk());
    EXPECT_EQ(dir.read(QStringLiteral("b.txt")), QByteArray("text"));

    const pv::Result noFolder = pv::WriteFileResult(dir.file(QStringLiteral("no/such/a.txt")), "text");
    EXPECT_EQ(noFolder.Code(), pv::kResultFileError);
    EXPECT_TRUE(noFolder.Text().contains(QStringLiteral("no/such/a.txt"))) << noFolder.Text().toStdString();

    const pv::Result noSource =
        pv::CopyFileResult(dir.file(QStringLiteral("missing.txt")), dir.file(QStringLiteral("c.txt")));
    EXPECT_EQ(noSource.Code(), pv::kResultNotFound);
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("c.txt"))));
    const pv::Result copyNoFolder =
        pv::CopyFileResult(dir.file(QStringLiteral("a.txt")), dir.file(QStringLiteral("no/c.txt")));
    EXPECT_EQ(copyNoFolder.Code(), pv::kResultFileError);
}

} // namespace
