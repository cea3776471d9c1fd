/*
 * Tests the zip archive functions against real files and real archives, with the external unzip
 * tool as the independent judge of whether an archive is whole and what it holds. ZipTest keeps
 * four scratch folders: the source images, the work folder that holds archives, the move target,
 * and a build folder where ArchiveWith makes archives of a given size. Direct libzip access lets
 * the tests write entry names byte for byte and read compressed entry bytes. With it they build
 * archives the functions must refuse, and compare entries exactly with libdeflate level-9 streams.
 * Many tests check that a failing call leaves every archive byte-identical and no temporary file
 * behind.
 */
#include "ZipArchive.h"

#include "../support/TempDir.h"

#include <QBuffer>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <libdeflate.h>
#include <zip.h>

#include <cstdlib>
#include <vector>

namespace {

// --- Fixture: real image files, real archives, unzip as the judge ------------------------

struct UnzipRun {
    // Stays -1 when unzip did not finish in time or did not exit normally.
    int exitCode = -1;
    QByteArray out;
};

UnzipRun Unzip(const QStringList& arguments) {
    QProcess unzip;
    unzip.start("unzip", arguments);
    // After 30 seconds without finishing, the default run with exit code -1 is returned.
    if (!unzip.waitForFinished(30000)) return {};
    return {unzip.exitStatus() == QProcess::NormalExit ? unzip.exitCode() : -1,
            unzip.readAllStandardOutput()};
}

bool PassesUnzipTest(const QString& archive) {
    // The -tqq option tests every entry quietly; the exit code is 0 only when all of them check
    // out.
    return Unzip({"-tqq", archive}).exitCode == 0;
}

QStringList EntryNames(const QString& archive) {
    // The -Z1 option lists only the entry names, one per line, in archive order.
    const UnzipRun run = Unzip({"-Z1", archive});
    if (run.exitCode != 0) return {};
    return QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
}

QByteArray EntryContent(const QString& archive, const QString& entry) {
    // The -p option writes the entry's content to standard output.
    return Unzip({"-p", archive, entry}).out;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes an archive with libzip directly, entry names exactly as given (also hostile
// ones), stored without compression.
void CraftArchive(const QString& path, const std::vector<std::pair<QByteArray, QByteArray>>& entries) {
    int error = 0;
    // ZIP_TRUNCATE replaces any archive already at the path.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, content] : entries) {
        zip_source_t* src =
            zip_source_buffer(za, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
        // ZIP_FL_ENC_RAW stores the name bytes unchanged, so names with "..", backslashes or a
        // leading '/' reach the archive as given.
        const zip_int64_t index = zip_file_add(za, name.constData(), src, ZIP_FL_ENC_RAW);
        ASSERT_GE(index, 0) << name.constData();
        // Stored entries keep their content bytes verbatim in the file; the damaged-entry test
        // relies on this to find a byte and change it.
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(za), 0);
}

class ZipTest : public ::testing::Test {
protected:
    // n image files named "<prefix>NNN~R01.tif" with distinct content; the
    // specification text lists them one a line.
    QString MakeImages(int n, const QString& prefix = "img") {
        QString spec;
        for (int i = 0; i < n; ++i) {
            // Names like "img000~R01.tif": the index is zero-padded to three digits.
            const QString name = QString("%1%2~R01.tif").arg(prefix).arg(i, 3, 10, QChar('0'));
            // The write returns the file's path, and each spec line ends in CRLF.
            spec += images.write(name, ImageBytes(name)) + "\r\n";
        }
        return spec;
    }
    // The content repeats the name 40 times, so each image differs from the others.
    static QByteArray ImageBytes(const QString& name) { return "II*\0 page " + name.toUtf8().repeated(40); }

    // An archive in the work folder holding n entries, made by ZipAddFiles itself
    // (which moves one of 100 entries or more into its target folder at once).
    QString ArchiveWith(int n, const QString& name = "backup.zip") {
        const QString archive = work.file(name);
        // For 0 the archive is not created; only its path is returned.
        if (n == 0) return archive;
        const QString moved = build.folder() + "moved/";
        // The prefix carries n, so archives of different sizes hold different entry names.
        EXPECT_EQ(pv::ZipAddFiles(build.file(name), MakeImages(n, QString("e%1_").arg(n)), moved, false), n);
        // With kZipFullCount entries or more, ZipAddFiles has already moved the archive into
        // `moved`, so it is collected from there.
        const QString made = n >= pv::kZipFullCount ? moved + name : build.file(name);
        EXPECT_TRUE(QFile::rename(made, archive));
        return archive;
    }

    // The source files that spec lists name.
    pvtest::TempDir images;
    // Archives under test live here.
    pvtest::TempDir work;
    // The folder that full or moved archives go to.
    pvtest::TempDir target;
    // Scratch space where ArchiveWith builds archives before renaming them into work.
    pvtest::TempDir build;
};

// --- ZipAddFiles ------------------------------------------------------------------------

TEST_F(ZipTest, AddsListedFilesAtBestCompressionAndTheArchivePassesUnzipTest) {
    const QString archive = work.file("a.zip");
    // Blank and whitespace-only lines are skipped, so the result stays 3.
    const QString spec = MakeImages(3) + "\r\n  \r\n"; // blank lines are ignored
    EXPECT_EQ(pv::ZipAddFiles(archive, spec, target.path(), false), 3);
    ASSERT_TRUE(PassesUnzipTest(archive));
    EXPECT_EQ(EntryNames(archive), QStringList({"img000~R01.tif", "img001~R01.tif", "img002~R01.tif"}));
    EXPECT_EQ(EntryContent(archive, "img001~R01.tif"), ImageBytes("img001~R01.tif"));
    // zipinfo marks entries deflated at the maximum level as "defX".
    EXPECT_TRUE(Unzip({"-Zs", archive}).out.contains("defX")) << "not deflated at the maximum level";
    // With move off and the archive below the full count, nothing goes to the target.
    EXPECT_TRUE(target.entries().isEmpty());

    // Adding to the existing archive, and replacing an entry of the same name.
    EXPECT_EQ(pv::ZipAddFiles(archive, MakeImages(2, "more"), target.path(), false), 5);
    images.write("img001~R01.tif", "replaced");
    // An entry of the same name is replaced, so the count stays 5.
    EXPECT_EQ(pv::ZipAddFiles(archive, images.file("img001~R01.tif"), target.path(), false), 5);
    EXPECT_TRUE(PassesUnzipTest(archive));
    EXPECT_EQ(EntryContent(archive, "img001~R01.tif"), QByteArray("replaced"));
}

TEST_F(ZipTest, AddsAStreamAsOneEntryNamedByTheFirstLine) {
    const QString archive = work.file("s.zip");
    QBuffer stream;
    stream.setData("From: signer\r\n\r\nsigned image");
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    // With a stream, only the first spec line counts, and only its file name becomes the entry
    // name; the result is 1.
    EXPECT_EQ(pv::ZipAddFiles(archive, "/backup/12~R01AB.eml\r\nignored.tif", target.path(), false, &stream),
              1);
    ASSERT_TRUE(PassesUnzipTest(archive));
    EXPECT_EQ(EntryNames(archive), QStringList({"12~R01AB.eml"}));
    EXPECT_EQ(EntryContent(archive, "12~R01AB.eml"), QByteArray("From: signer\r\n\r\nsigned image"));
}

TEST_F(ZipTest, MoveSwitchMovesTheArchiveIntoANewTargetFolder) {
    const QString archive = work.file("m.zip");
    const QString folder = target.folder() + "media/2026/";
    // With move on, the archive is moved after the add even below the full count, and missing
    // target folders are created.
    EXPECT_EQ(pv::ZipAddFiles(archive, MakeImages(2), folder, true), 2);
    EXPECT_FALSE(QFile::exists(archive));
    EXPECT_TRUE(PassesUnzipTest(folder + "m.zip"));
    EXPECT_EQ(EntryNames(folder + "m.zip").size(), 2);
}

struct LimitCase {
    int existing; // entries before the call
    bool move;
    int expected; // result of ZipAddFiles
    bool moved;   // the archive ends in the target folder
    int entriesAfter;
};

class ZipLimit : public ZipTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(ZipLimit, FullArchivesMoveOn) {
    const LimitCase c = GetParam();
    const QString archive = ArchiveWith(c.existing);
    EXPECT_EQ(pv::ZipAddFiles(archive, MakeImages(1, "new"), target.path(), c.move), c.expected);
    const QString moved = target.file("backup.zip");
    EXPECT_EQ(QFile::exists(moved), c.moved);
    EXPECT_EQ(QFile::exists(archive), !c.moved);
    const QString now = c.moved ? moved : archive;
    ASSERT_TRUE(PassesUnzipTest(now));
    EXPECT_EQ(EntryNames(now).size(), c.entriesAfter);
    EXPECT_EQ(EntryNames(now).contains("new000~R01.tif"), c.expected > 0);
}

// At 99 entries, adding one reaches the full count of 100, so the archive moves even with move off
// and the result is 100. At 100 or more nothing is added, the archive moves and the result is
// -1000.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipLimit,
    ::testing::Values(LimitCase{0, false, 1, false, 1}, LimitCase{98, false, 99, false, 99},
                      LimitCase{98, true, 99, true, 99}, LimitCase{99, false, 100, true, 100},
                      LimitCase{100, false, -1000, true, 100}, LimitCase{101, false, -1000, true, 101}),
    [](const ::testing::TestParamInfo<LimitCase>& p) {
        // Names the generated cases, for example "Holding98Move".
        return "Holding" + std::to_string(p.param.existing) + (p.param.move ? "Move" : "Keep");
    });

TEST_F(ZipTest, FullArchiveMovesIntoATargetFolderThatDoesNotExistYet) {
    const QString archive = ArchiveWith(100);
    const QString folder = target.folder() + "media/new/";
    // A full archive is still moved when its target folder has to be created first.
    EXPECT_EQ(pv::ZipAddFiles(archive, MakeImages(1, "new"), folder, false), -1000);
    EXPECT_FALSE(QFile::exists(archive));
    ASSERT_TRUE(PassesUnzipTest(folder + "backup.zip"));
    EXPECT_EQ(EntryNames(folder + "backup.zip").size(), 100);
}

TEST_F(ZipTest, FailuresLeaveTheArchiveAsItWas) {
    const QString archive = ArchiveWith(2);
    const QByteArray before = ReadAll(archive);
    const QString corrupt = work.write("corrupt.zip", "this is not a zip archive at all");
    QBuffer unopened;
    QBuffer stream;
    stream.setData("x");
    stream.open(QIODevice::ReadOnly);

    struct Case {
        const char* what;
        QString archive;
        QString spec;
        QIODevice* stream;
        int expected;
    };
    // A bad list or a broken archive gives -1, an unreadable stream gives -2, and any problem
    // writing the stream as an entry gives -3.
    const std::vector<Case> cases = {
        {"a listed file is missing", archive, MakeImages(1) + images.file("missing.tif"), nullptr, -1},
        {"the list is empty", archive, "\r\n", nullptr, -1},
        {"the archive is not a zip", corrupt, MakeImages(1), nullptr, -1},
        {"the stream cannot be read", archive, "x.eml", &unopened, -2},
        {"the stream goes to a broken archive", corrupt, "x.eml", &stream, -3},
        {"the stream has no entry name", archive, "", &stream, -3},
        {"the entry name is unsafe", archive, "..", &stream, -3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pv::ZipAddFiles(c.archive, c.spec, target.path(), false, c.stream), c.expected) << c.what;
        // Every failure must leave the archive byte-identical.
        EXPECT_EQ(ReadAll(archive), before) << c.what;
        EXPECT_EQ(ReadAll(corrupt), QByteArray("this is not a zip archive at all")) << c.what;
        EXPECT_TRUE(target.entries().isEmpty()) << c.what;
    }
    // Only the two archives the test made may remain in work.
    EXPECT_EQ(work.entries(), QStringList({"backup.zip", "corrupt.zip"})) << "temporary files were left";
}

TEST_F(ZipTest, ATargetFolderThatCannotBeMadeGivesMinus90) {
    const QString archive = work.file("t.zip");
    const QString blocker = target.write("file", "a file where the folder should be");
    // A file sits where the folder should be, so "blocker/sub" cannot be made. The call gives -90,
    // but the archive has already been written.
    EXPECT_EQ(pv::ZipAddFiles(archive, MakeImages(1), blocker + "/sub", true), -90);
    EXPECT_TRUE(PassesUnzipTest(archive)) << "the add itself stands";
}

// --- Entries deflated on worker threads ------------------------------------------------

// Each entry of `archive` as libzip reads it, in the archive's order: name, method, raw
// (compressed) bytes, recorded CRC-32, size and modification time, and its content read back
// through libzip (which checks the CRC; empty when reading fails).
struct RawEntry {
    QString name;
    int method = -1;
    QByteArray compressed;
    zip_uint32_t crc = 0;
    zip_uint64_t size = 0;
    time_t mtime = 0;
    QByteArray content;
};

QByteArray ReadThrough(zip_file_t* file, zip_uint64_t size) {
    // The buffer is sized up front to the size the archive records.
    QByteArray data(static_cast<qsizetype>(size), '\0');
    zip_int64_t total = 0;
    // Reads until the recorded size is reached or a read returns no more; got starts at 1 so that
    // the loop is entered.
    for (zip_int64_t got = 1; got > 0 && total < static_cast<zip_int64_t>(size); total += got)
        got = zip_fread(file, data.data() + total, size - static_cast<zip_uint64_t>(total));
    char beyond = 0;
    // The data counts as whole only when exactly the recorded size was read and one more read
    // finds the end; longer data is rejected.
    const bool whole = total == static_cast<zip_int64_t>(size) && zip_fread(file, &beyond, 1) == 0;
    // The file is closed on every path, whether the read succeeded or not.
    zip_fclose(file);
    return whole ? data : QByteArray();
}

std::vector<RawEntry> RawEntries(const QString& archive) {
    std::vector<RawEntry> entries;
    int error = 0;
    // ZIP_CHECKCONS adds consistency checks when opening; an archive that fails them gives an
    // empty list.
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!za) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_stat_init(&st);
        zip_stat_index(za, index, 0, &st);
        RawEntry entry{QString::fromUtf8(st.name), st.comp_method, {}, st.crc, st.size, st.mtime, {}};
        // ZIP_FL_COMPRESSED returns the raw stored bytes without inflating them.
        if (zip_file_t* raw = zip_fopen_index(za, index, ZIP_FL_COMPRESSED))
            entry.compressed = ReadThrough(raw, st.comp_size);
        if (zip_file_t* file = zip_fopen_index(za, index, 0)) entry.content = ReadThrough(file, st.size);
        entries.push_back(entry);
    }
    // zip_discard closes the archive without writing anything back.
    zip_discard(za);
    return entries;
}

// `data` as a raw deflate stream made by libdeflate at `level`.
QByteArray LibdeflateStream(const QByteArray& data, int level) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
    const auto size = static_cast<std::size_t>(data.size());
    // The buffer is sized to libdeflate's upper bound, then cut to the length actually written; a
    // result of 0 leaves it empty.
    QByteArray out(static_cast<qsizetype>(libdeflate_deflate_compress_bound(compressor, size)), '\0');
    out.truncate(static_cast<qsizetype>(libdeflate_deflate_compress(compressor, data.constData(), size,
                                                                    out.data(), std::size_t(out.size()))));
    libdeflate_free_compressor(compressor);
    return out;
}

// The same data deflated at level 9 by libzip (zlib), the plain way: the compressed bytes of
// each entry.
std::vector<QByteArray> ZlibLevelNine(const QString& path, const std::vector<pv::ZipBuffer>& buffers) {
    int error = 0;
    // ZIP_EXCL makes the reference archive a new file beside the one under test.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_EXCL, &error);
    for (const pv::ZipBuffer& buffer : buffers) {
        zip_source_t* src =
            zip_source_buffer(za, buffer.data.constData(), static_cast<zip_uint64_t>(buffer.data.size()), 0);
        const zip_int64_t index = zip_file_add(za, buffer.name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        // libzip's own deflate at level 9 gives the reference the test must not match.
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    zip_close(za);
    std::vector<QByteArray> streams;
    for (const RawEntry& entry : RawEntries(path))
        streams.push_back(entry.compressed);
    return streams;
}

// Entries of different sizes, more of them than there are processors: text of words drawn from
// a small vocabulary, on which level 9 deflates differently from the default level 6 once an
// entry is large enough.
std::vector<pv::ZipBuffer> VariedBuffers(int n) {
    // A fixed seed makes the text the same on every run.
    QRandomGenerator random(20261214);
    QList<QByteArray> words;
    for (int w = 0; w < 300; ++w) {
        QByteArray word;
        // Each word has 2 to 6 letters drawn from the first ten letters of the alphabet.
        for (int c = int(random.bounded(2, 7)); c > 0; --c)
            word += char('a' + random.bounded(10));
        words << word;
    }
    std::vector<pv::ZipBuffer> buffers;
    for (int i = 0; i < n; ++i) {
        QByteArray data;
        // Entry i has 2000 + 1500i words, so the first has 2000 and the twenty-fourth 36500. Every
        // thirteenth word, starting with the first, ends its line with CRLF instead of a space.
        for (int w = 0; w < 2000 + 1500 * i; ++w)
            data += words[int(random.bounded(300))] + (w % 13 ? " " : "\r\n");
        // Entries are named from "900~R01.eml" upward.
        buffers.push_back({QString("%1~R01.eml").arg(900 + i), data});
    }
    return buffers;
}

// Every entry of `archive` is, in order, the matching one of `expected`: deflated, its raw bytes
// libdeflate's level-9 stream of the content (not level 6, not libzip's own deflate), its
// recorded CRC-32 and size those of the content, and the content reads back through libzip.
void ExpectLibdeflateLevelNine(const QString& archive, const std::vector<pv::ZipBuffer>& expected) {
    const std::vector<RawEntry> entries = RawEntries(archive);
    ASSERT_EQ(entries.size(), expected.size()) << archive.toStdString();
    // A reference archive is written beside the one under test.
    const std::vector<QByteArray> zlib = ZlibLevelNine(archive + ".zlib", expected);
    ASSERT_EQ(zlib.size(), expected.size());
    int differsFromLevelSix = 0, differsFromZlib = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const pv::ZipBuffer& want = expected[i];
        const RawEntry& got = entries[i];
        SCOPED_TRACE(want.name.toStdString());
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.method, ZIP_CM_DEFLATE);
        const QByteArray stream = LibdeflateStream(want.data, 9);
        EXPECT_EQ(got.compressed, stream) << "not libdeflate's level-9 stream of the content";
        EXPECT_EQ(got.size, static_cast<zip_uint64_t>(want.data.size()));
        EXPECT_EQ(got.crc, libdeflate_crc32(0, want.data.constData(), std::size_t(want.data.size())));
        EXPECT_EQ(got.content, want.data) << "the entry does not inflate to its content";
        // The comparison gives a bool, which adds 0 or 1 to the count.
        differsFromLevelSix += LibdeflateStream(want.data, 6) != stream;
        differsFromZlib += zlib[i] != stream;
    }
    // The comparison tells the level and the deflater apart on this data.
    EXPECT_GT(differsFromLevelSix, 0);
    EXPECT_GT(differsFromZlib, 0);
}

TEST_F(ZipTest, EntriesDeflatedOnWorkerThreadsAreLibdeflateLevelNineStreams) {
    // Buffers (signed messages), added in two calls to an archive that grows.
    const std::vector<pv::ZipBuffer> buffers = VariedBuffers(24);
    // The first call adds 9 entries and the second adds 15; the second reports the total of 24.
    const std::vector<pv::ZipBuffer> first(buffers.begin(), buffers.begin() + 9);
    const std::vector<pv::ZipBuffer> second(buffers.begin() + 9, buffers.end());
    const QString archive = work.file("threads.zip");
    EXPECT_EQ(pv::ZipAddBuffers(archive, first, target.path(), false), 9);
    EXPECT_EQ(pv::ZipAddBuffers(archive, second, target.path(), false), 24);
    ASSERT_TRUE(PassesUnzipTest(archive));
    // ZipReadsBackWhole is expected to accept the archive the two calls built.
    EXPECT_TRUE(pv::ZipReadsBackWhole(archive));
    ExpectLibdeflateLevelNine(archive, buffers);
    for (const pv::ZipBuffer& buffer : {buffers.front(), buffers[12], buffers.back()})
        EXPECT_EQ(EntryContent(archive, buffer.name), buffer.data) << buffer.name.toStdString();

    // Files: named by file name, in the order listed, keeping their modification time; an
    // empty file among them.
    QString spec = MakeImages(30, "t") + images.write("empty~R01.tif", "") + "\r\n";
    for (const pv::ZipBuffer& buffer : VariedBuffers(6))
        spec += images.write(buffer.name, buffer.data) + "\r\n";
    const QString files = work.file("files.zip");
    EXPECT_EQ(pv::ZipAddFiles(files, spec, target.path(), false), 37);
    ASSERT_TRUE(PassesUnzipTest(files));
    std::vector<pv::ZipBuffer> same;
    // The expected entries are rebuilt in the listed order, from the files' own names and
    // contents.
    for (const QString& line : spec.split("\r\n", Qt::SkipEmptyParts))
        same.push_back({QFileInfo(line).fileName(), ReadAll(line)});
    ExpectLibdeflateLevelNine(files, same);
    const std::vector<RawEntry> added = RawEntries(files);
    ASSERT_EQ(added.size(), 37u);
    const time_t written = QFileInfo(images.file("t007~R01.tif")).lastModified().toSecsSinceEpoch();
    // Zip entry times have two-second resolution, so up to 2 seconds of difference is accepted.
    EXPECT_LE(std::abs(static_cast<long>(added[7].mtime - written)), 2L) << "the file's time is kept";
}

// /proc/self/mem is a readable file whose reading fails (EIO) only when its data is read: in a
// worker thread, after the other entries were deflated.
TEST_F(ZipTest, AnEntryThatFailsWhileDeflatingLeavesEverythingAsItWas) {
    const QString archive = ArchiveWith(2);
    const QByteArray before = ReadAll(archive);
    const QString failing = "/proc/self/mem";
    ASSERT_TRUE(QFileInfo(failing).isFile());
    const QString spec = MakeImages(6, "a") + failing + "\r\n" + MakeImages(6, "b");
    // The unreadable entry among twelve others makes the whole add fail.
    EXPECT_EQ(pv::ZipAddFiles(archive, spec, target.path(), false), pv::kZipAddFilesFailed);
    EXPECT_EQ(ReadAll(archive), before);
    // Even a new archive is not created; the work folder check below shows nothing of it remains.
    EXPECT_EQ(pv::ZipAddFiles(work.file("new.zip"), spec, target.path(), false), pv::kZipAddFilesFailed);

    QString error;
    // The combined archive would take the existing entries plus these files; one unreadable file
    // fails the whole write and sets error.
    EXPECT_FALSE(pv::ZipWriteCombined(work.file("combined.zip"), archive, EntryNames(archive),
                                      {images.file("a000~R01.tif"), failing}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(work.entries(), QStringList({"backup.zip"})) << "something was left half-written";
    EXPECT_TRUE(target.entries().isEmpty());
}

// --- ZipMoveTo --------------------------------------------------------------------------

TEST_F(ZipTest, MoveCopiesChecksRenamesAndOnlyThenDeletes) {
    const QString archive = ArchiveWith(3);
    const QByteArray content = ReadAll(archive);
    target.write("backup.zip", "an older archive of the same name");
    // The result is 0, and an older file of the same name in the target is replaced.
    EXPECT_EQ(pv::ZipMoveTo(archive, target.path()), 0);
    EXPECT_FALSE(QFile::exists(archive));
    EXPECT_EQ(ReadAll(target.file("backup.zip")), content);
    EXPECT_EQ(target.entries(), QStringList({"backup.zip"})) << "a temporary copy was left";
}

TEST_F(ZipTest, MoveFailuresKeepTheSourceAndGiveMinus1000) {
    const QString archive = ArchiveWith(3);
    const QByteArray content = ReadAll(archive);
    const QString notZip = work.write("notzip.zip", "garbage");
    // ZipMoveTo does not create a missing target folder. That, a source that is not a zip and a
    // missing source all give -1000.
    EXPECT_EQ(pv::ZipMoveTo(archive, target.folder() + "missing/"), -1000);
    EXPECT_EQ(pv::ZipMoveTo(notZip, target.path()), -1000);
    EXPECT_EQ(pv::ZipMoveTo(work.file("absent.zip"), target.path()), -1000);
    EXPECT_EQ(ReadAll(archive), content);
    EXPECT_EQ(ReadAll(notZip), QByteArray("garbage"));
    EXPECT_TRUE(target.entries().isEmpty());
    // Moving into the folder it is already in keeps it.
    EXPECT_EQ(pv::ZipMoveTo(archive, work.path()), 0);
    EXPECT_EQ(ReadAll(archive), content);
}

// --- ZipDeleteEntries ------------------------------------------------------------------------

class ZipDeleteTest : public ZipTest {
protected:
    QString ArchiveAt(const pvtest::TempDir& dir) {
        const QString path = dir.file("d.zip");
        // Bare LF line breaks also separate spec lines.
        const QString spec = images.write("12~R01.tif", "tif") + "\n" + images.write("12~R01.eml", "eml") +
                             "\n" + images.write("34~R01.tif", "other");
        EXPECT_EQ(pv::ZipAddFiles(path, spec, target.path(), false), 3);
        return path;
    }
};

TEST_F(ZipDeleteTest, DeletesTheImageAndItsSignedMessage) {
    const QString archive = ArchiveAt(work);
    // Matching ignores case and drops the extension, so both 12~R01.tif and 12~R01.eml go; the
    // result is the 1 entry left.
    EXPECT_EQ(pv::ZipDeleteEntries(archive, "12~r01.TIF", target.path()), 1);
    ASSERT_TRUE(PassesUnzipTest(archive));
    EXPECT_EQ(EntryNames(archive), QStringList({"34~R01.tif"}));
    // An absent name still reports the remaining count.
    EXPECT_EQ(pv::ZipDeleteEntries(archive, "99~R01.tif", target.path()), 1)
        << "an absent name deletes nothing";
}

TEST_F(ZipDeleteTest, CopiesAMissingArchiveBackAndMovesItAgain) {
    pvtest::TempDir stored;
    const QString storedArchive = ArchiveAt(stored);
    const QString archive = work.file("d.zip");
    // The archive is missing from work, so it is copied back from the stored folder, the entry is
    // deleted, and the archive is moved back. The result is the 2 entries left, and no copy
    // remains in work.
    EXPECT_EQ(pv::ZipDeleteEntries(archive, "34~R01.tif", stored.path()), 2);
    EXPECT_FALSE(QFile::exists(archive));
    ASSERT_TRUE(PassesUnzipTest(storedArchive));
    EXPECT_EQ(EntryNames(storedArchive), QStringList({"12~R01.tif", "12~R01.eml"}));
    EXPECT_EQ(stored.entries(), QStringList({"d.zip"}));
}

TEST_F(ZipDeleteTest, AnArchiveLeftEmptyIsRemoved) {
    pvtest::TempDir stored;
    const QString storedArchive = ArchiveAt(stored);
    EXPECT_EQ(pv::ZipDeleteEntries(work.file("d.zip"), "12~R01.tif", stored.path()), 1);
    // Deleting the last entry gives 0 and removes the archive from both folders.
    EXPECT_EQ(pv::ZipDeleteEntries(work.file("d.zip"), "34~R01.tif", stored.path()), 0);
    EXPECT_FALSE(QFile::exists(storedArchive));
    EXPECT_FALSE(QFile::exists(work.file("d.zip")));
}

TEST_F(ZipDeleteTest, NegativeResults) {
    pvtest::TempDir stored;
    ArchiveAt(stored);
    const QByteArray storedContent = ReadAll(stored.file("d.zip"));
    // Neither here nor in the archive folder.
    EXPECT_EQ(pv::ZipDeleteEntries(work.file("other.zip"), "12~R01.tif", stored.path()), -2);
    // The copy back cannot be written (its folder is missing).
    EXPECT_EQ(pv::ZipDeleteEntries(work.folder() + "missing/d.zip", "12~R01.tif", stored.path()), -50);
    EXPECT_EQ(ReadAll(stored.file("d.zip")), storedContent);
    // Not a zip archive.
    const QString broken = work.write("broken.zip", "garbage");
    // -3: the file is not a zip, and it is left as it was.
    EXPECT_EQ(pv::ZipDeleteEntries(broken, "12~R01.tif", stored.path()), -3);
    EXPECT_EQ(ReadAll(broken), QByteArray("garbage"));
}

// --- ZipMissingNames ------------------------------------------------------------------------

TEST_F(ZipTest, MissingNamesAreThoseWithoutAnEntryOfTheSameBase) {
    const QString archive = work.file("n.zip");
    const QString spec = images.write("12~R01.tif", "a") + "\n" + images.write("34~R01.eml", "b");
    ASSERT_EQ(pv::ZipAddFiles(archive, spec, target.path(), false), 2);

    // Names are compared by base name, ignoring extension and case. The three 12~R01 and 34~R01
    // names match the entries "12~R01.tif" and "34~R01.eml", which leaves 56~R01.tif and 78.
    QStringList names = {"12~R01.tif", "12~r01.png", "34~R01.tif", "56~R01.tif", "12~R01", "78"};
    EXPECT_EQ(pv::ZipMissingNames(archive, names), 2);
    // The list is cut down in place to the missing names, in their original order.
    EXPECT_EQ(names, QStringList({"56~R01.tif", "78"}));

    QStringList untouched = {"12~R01.tif"};
    // A missing archive gives -99999 and leaves the list untouched.
    EXPECT_EQ(pv::ZipMissingNames(work.file("absent.zip"), untouched), -99999);
    EXPECT_EQ(untouched, QStringList({"12~R01.tif"}));
}

// --- ZipExtract ----------------------------------------------------------------------------

class ZipExtractTest : public ZipTest {
protected:
    void SetUp() override {
        archive = work.file("x.zip");
        QString spec;
        // "123~R01.tif" also starts with "12", which lets the cases tell "12*" from "12~*".
        for (const char* name : {"12~R01A.tif", "12~R01B.tif", "123~R01.tif", "34~R01.tif"})
            spec += images.write(name, QByteArray("content of ") + name) + "\n";
        ASSERT_EQ(pv::ZipAddFiles(archive, spec, target.path(), false), 4);
    }
    QString archive;
    pvtest::TempDir dest;
};

struct ExtractCase {
    const char* spec;
    const char* expected; // result text; "%A" stands for the archive path
    std::vector<const char*> files;
};

class ZipExtractTable : public ZipExtractTest, public ::testing::WithParamInterface<ExtractCase> {};

TEST_P(ZipExtractTable, Selects) {
    const ExtractCase c = GetParam();
    // The expected text names the archive path, which is only known at run time.
    const QString expected = QString::fromLatin1(c.expected).replace("%A", archive);
    EXPECT_EQ(pv::ZipExtract(archive, c.spec, dest.path()), expected);
    QStringList files;
    for (const char* f : c.files) {
        files << f;
        EXPECT_EQ(dest.read(f), QByteArray("content of ") + f);
    }
    EXPECT_EQ(dest.entries(), files);
}

// A trailing '*' selects every entry with that prefix, ignoring case, and the result lists them
// one per CRLF line. Without '*' only the first matching entry is taken. A lone "*", an empty spec
// or a prefix that matches nothing gives the "not Present" error.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipExtractTable,
    ::testing::Values(ExtractCase{"12~*", "12~R01A.tif\r\n12~R01B.tif\r\n", {"12~R01A.tif", "12~R01B.tif"}},
                      ExtractCase{"12*",
                                  "12~R01A.tif\r\n12~R01B.tif\r\n123~R01.tif\r\n",
                                  {"123~R01.tif", "12~R01A.tif", "12~R01B.tif"}},
                      ExtractCase{"12~r01b*", "12~R01B.tif\r\n", {"12~R01B.tif"}},
                      ExtractCase{"12~", "12~R01A.tif\r\n", {"12~R01A.tif"}}, // no "*": the first match only
                      ExtractCase{"34~R01.tif", "34~R01.tif\r\n", {"34~R01.tif"}},
                      ExtractCase{"*", "ERROR: File * not Present in Archive %A", {}},
                      ExtractCase{"56~*", "ERROR: File 56~* not Present in Archive %A", {}},
                      ExtractCase{"", "ERROR: File  not Present in Archive %A", {}}));

TEST_F(ZipExtractTest, AMissingArchiveIsNamed) {
    const QString missing = work.file("none.zip");
    // A missing archive is reported with its full path.
    EXPECT_EQ(pv::ZipExtract(missing, "12*", dest.path()), "ERROR: Archive " + missing + " not found.");
}

TEST_F(ZipExtractTest, ReplacesExistingFilesAndCreatesTheFolder) {
    dest.write("34~R01.tif", "old");
    // An existing file of the same name is overwritten with the entry's content.
    EXPECT_EQ(pv::ZipExtract(archive, "34*", dest.path()), QString("34~R01.tif\r\n"));
    EXPECT_EQ(dest.read("34~R01.tif"), QByteArray("content of 34~R01.tif"));
    const QString sub = dest.folder() + "new/";
    // A missing destination folder is created.
    EXPECT_EQ(pv::ZipExtract(archive, "34*", sub), QString("34~R01.tif\r\n"));
    EXPECT_TRUE(QFile::exists(sub + "34~R01.tif"));
}

TEST_F(ZipExtractTest, AnEntryCannotReachOutsideTheDestination) {
    pvtest::TempDir root;
    const QString crafted = root.file("crafted.zip");
    const QString destination = root.folder() + "dest/";
    QDir().mkpath(destination);
    const QString absolute = root.file("absolute.tif");
    // One plain entry, plus names that climb out through "12~/../..", start with "..", give an
    // absolute path, or use a backslash "..".
    CraftArchive(crafted, {{"12~ok.tif", "fine"},
                           {"12~/../../evil.tif", "evil"},
                           {"../12~evil.tif", "evil"},
                           {("/" + QFile::encodeName(absolute)), "evil"},
                           {"..\\12~evil.tif", "evil"}});
    ASSERT_TRUE(QFile::exists(crafted));
    // Each spec selects at least one of the refused names, and the whole extraction is refused.
    for (const char* spec : {"12*", "../*", "/*", "..\\*"}) {
        const QString result = pv::ZipExtract(crafted, spec, destination);
        EXPECT_TRUE(result.startsWith("ERROR: Unsafe entry")) << spec << ": " << result.toStdString();
    }
    EXPECT_EQ(root.entries(), QStringList({"crafted.zip", "dest"}));
    EXPECT_TRUE(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "nothing at all is written when a selected entry is unsafe";
    EXPECT_FALSE(QFile::exists(absolute));
    // Nothing is written above the root folder either.
    EXPECT_FALSE(QFile::exists(QDir(root.path()).filePath("../evil.tif")));
    // The safe entry alone can still be taken.
    EXPECT_EQ(pv::ZipExtract(crafted, "12~ok", destination), QString("12~ok.tif\r\n"));
}

TEST_F(ZipExtractTest, ASymbolicLinkInTheDestinationIsReplacedNotFollowed) {
    pvtest::TempDir outside;
    const QString victim = outside.write("victim.tif", "keep me");
    // The destination name is a link to a file in another folder.
    ASSERT_TRUE(QFile::link(victim, dest.file("34~R01.tif")));
    EXPECT_EQ(pv::ZipExtract(archive, "34~R01.tif", dest.path()), QString("34~R01.tif\r\n"));
    EXPECT_EQ(outside.read("victim.tif"), QByteArray("keep me"));
    // The link is replaced by a regular file holding the entry's content.
    EXPECT_FALSE(QFileInfo(dest.file("34~R01.tif")).isSymLink());
    EXPECT_EQ(dest.read("34~R01.tif"), QByteArray("content of 34~R01.tif"));
}

TEST_F(ZipExtractTest, ADamagedEntryIsAnExtractionError) {
    pvtest::TempDir root;
    const QString crafted = root.file("damaged.zip");
    CraftArchive(crafted, {{"12~R01.tif", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"}});
    QByteArray bytes = ReadAll(crafted);
    // The entry is stored without compression, so its bytes can be found in the raw file.
    const qsizetype at = bytes.indexOf("ABCDEFGHIJ");
    ASSERT_GE(at, 0);
    bytes[at + 3] = 'x'; // stored data no longer matches its CRC
    {
        // The scope closes the file, so the change is written before extraction.
        QFile f(crafted);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString result = pv::ZipExtract(crafted, "12*", dest.path());
    EXPECT_TRUE(result.startsWith("ERROR: Zip File extraction error ")) << result.toStdString();
    // A failed entry leaves no partial file in the destination.
    EXPECT_TRUE(dest.entries().isEmpty());
}

} // namespace
