/*
 * Tests the file helpers for images and their folders: file times as local day numbers, directory
 * listings in a fixed text format, moves between folders, folder paths built from a name and a
 * character pattern, and time-stamped unique image names. Listing and moving run in TempDir
 * folders built fresh for each test, with parameter tables holding inputs and expected strings.
 * The name stamper is driven by FakeTime, whose clock stands still until the stamper sleeps, so
 * names and sleep counts are exact; only the last test uses the process-wide stamper and a real
 * clock.
 */
#include "FileManip.h"

#include "../support/TempDir.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// --- File times --------------------------------------------------------------

TEST(FileTime, ConvertsToLocalDaysWithTheOffsetInForceAtThatInstant) {
    // The same UTC time in January and July, so Berlin's offset differs: one hour in winter, two
    // in summer.
    const QDateTime winter(QDate(2018, 1, 21), QTime(14, 5), Qt::UTC);
    const QDateTime summer(QDate(2018, 7, 21), QTime(14, 5), Qt::UTC);
    // 21 January 2018 is day 43121; 14:05 is 845 minutes.
    const double winterUtc = 43121 + 845 / 1440.0;
    // In UTC the result is the day number plus the fraction of the day, 845 / 1440 for 14:05.
    EXPECT_NEAR(pv::FileTimeToLocal(pv::FileTimeFromDateTime(winter), QTimeZone("UTC")), winterUtc, 1e-9);
    // File time 0 lies before the origin of the day numbers, so the value is negative.
    EXPECT_NEAR(pv::FileTimeToLocal(0, QTimeZone("UTC")), -109205.0, 1e-9); // 1 January 1601

    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    EXPECT_NEAR(pv::FileTimeToLocal(pv::FileTimeFromDateTime(winter), berlin), winterUtc + 1 / 24.0, 1e-9);
    // 21 July is 181 days after 21 January, so day 43302, plus two hours of summer time.
    EXPECT_NEAR(pv::FileTimeToLocal(pv::FileTimeFromDateTime(summer), berlin),
                43302 + 845 / 1440.0 + 2 / 24.0, 1e-9);
}

// --- Listing -------------------------------------------------------------------

class ListFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("a.tif", "12345");
        dir.write("B.TIF", "1");
        dir.write("c.txt", "");
        dir.write(".hidden.tif", "xy");
        dir.write("noext", "");
        // A folder whose name matches *.tif; it shows only when the attributes ask for folders.
        QDir(dir.path()).mkdir("sub.tif");
        const QString readOnly = dir.write("r.tif", "abc");
        // Readable by the owner alone, so this file lists with attributes 33 where plain files
        // show 32.
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
        QFile f(dir.file("a.tif"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The only file with a known write time, used by the time test.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2018, 1, 21), QTime(14, 5, 30)),
                                  QFileDevice::FileModificationTime));
    }
    // Every mask is searched in the scratch folder; a default DateReading reads dates day first.
    QString list(const char* mask, int attributes, int fields, pv::DateReading reading = {}) const {
        return pv::ListFiles(dir.folder() + mask, attributes, fields, reading);
    }
    pvtest::TempDir dir;
};

struct ListCase {
    const char* mask;
    int attributes;
    int fields;
    const char* expected;
};

class ListFilesTable : public ListFilesTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListFilesTable, Lists) {
    const ListCase c = GetParam();
    EXPECT_EQ(list(c.mask, c.attributes, c.fields), QString::fromLatin1(c.expected))
        << "mask " << c.mask << " attributes " << c.attributes << " fields " << c.fields;
}

// Output is the count and a CR, then for each entry every requested field followed by LF and the
// entry closed by CR; entries come sorted by name without regard to case (.hidden, a, B, r). With
// fields 0 each entry is a bare CR: six files for "*.*", where the folder is left out by attribute
// 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListFilesTable,
    ::testing::Values(
        // Attribute 0: files only, masks without regard to case, hidden files included.
        ListCase{"*.tif", 0, pv::kFieldName, "4\r.hidden.tif\n\ra.tif\n\rB.TIF\n\rr.tif\n\r"},
        ListCase{"*.TIF", 0, pv::kFieldName | pv::kFieldSize,
                 "4\r.hidden.tif\n2\n\ra.tif\n5\n\rB.TIF\n1\n\rr.tif\n3\n\r"},
        // 63: everything, folders too.
        ListCase{"*.tif", 63, pv::kFieldName | pv::kFieldAttributes,
                 "5\r.hidden.tif\n34\n\ra.tif\n32\n\rB.TIF\n32\n\rr.tif\n33\n\rsub.tif\n16\n\r"},
        // Other values: entries holding all the bits.
        ListCase{"*", 16, pv::kFieldName, "1\rsub.tif\n\r"},
        ListCase{"*", 33, pv::kFieldName, "1\rr.tif\n\r"},
        ListCase{"*", 2, pv::kFieldName, "1\r.hidden.tif\n\r"},
        // "*.*" matches names without a dot as well; a plain name is a mask of one.
        ListCase{"*.*", 0, 0, "6\r\r\r\r\r\r\r"},
        ListCase{"NOEXT", 0, pv::kFieldShortName | pv::kFieldName, "1\rnoext\nnoext\n\r"},
        ListCase{"?.t*", 0, pv::kFieldName, "4\ra.tif\n\rB.TIF\n\rc.txt\n\rr.tif\n\r"},
        // Nothing found.
        ListCase{"*.png", 0, pv::kFieldName, "0\r"}, ListCase{"", 0, pv::kFieldName, "0\r"},
        ListCase{"missing/*.tif", 0, pv::kFieldName, "0\r"}));

// The time is day/month/year hour:minute with seconds dropped: 14:05:30 lists as 14:05.
TEST_F(ListFilesTest, TimesReadInTheShortDateFormatWithAFourDigitYear) {
    EXPECT_EQ(list("a.tif", 0, pv::kFieldWriteTime), QString("1\r21/01/2018 14:05\n\r"));
    pv::DateReading monthFirst;
    monthFirst.order = pv::DateReading::Order::MonthFirst;
    EXPECT_EQ(list("a.tif", 0, pv::kFieldWriteTime, monthFirst), QString("1\r01/21/2018 14:05\n\r"));
    // Creation and access times are listed as times too.
    const QString listed = list("a.tif", 0, pv::kFieldCreationTime | pv::kFieldAccessTime);
    // Two fields split into three parts: the count with the first field, the second field, and the
    // closing CR.
    const QStringList parts = listed.split('\n');
    ASSERT_EQ(parts.size(), 3) << listed.toStdString();
    EXPECT_EQ(pv::TextBefore(listed, "\r"), QString("1"));
    for (const QString& field : {pv::TextAfter(parts[0], "\r"), parts[1]})
        EXPECT_NE(pv::ParseFreeDate(field), pv::kNoDate) << field.toStdString();
}

// --- Moving -------------------------------------------------------------------

class MoveFileTest : public ::testing::Test {
protected:
    pvtest::TempDir from;
    pvtest::TempDir to;
};

struct MoveCase {
    const char* sourceName;
    const char* destinationName;
    const char* existing; // a file already in the destination folder, or ""
    const char* expected;
};

class MoveFileTable : public MoveFileTest, public ::testing::WithParamInterface<MoveCase> {};

// Each case starts from one source file; a destination file given by the case holds other bytes,
// so a replace would show.
TEST_P(MoveFileTable, Moves) {
    const MoveCase c = GetParam();
    from.write("12~R01.tif", "image");
    if (*c.existing) to.write(c.existing, "older");
    const QString result = pv::MoveFileTo(from.path(), c.sourceName, to.folder(), c.destinationName);
    EXPECT_TRUE(result.startsWith(QString::fromLatin1(c.expected))) << result.toStdString();
    // Errors are matched above by prefix only; here only the exact OK counts as a move, after
    // which the source must be gone.
    const bool moved = result == "OK";
    EXPECT_EQ(from.entries().contains("12~R01.tif"), !moved);
    if (moved) {
        // An empty destination name keeps the source name.
        const QString target = *c.destinationName ? c.destinationName : c.sourceName;
        EXPECT_EQ(to.read(target), QByteArray("image"));
    }
    if (*c.existing) {
        // Holds even when the existing name differs only in case from the requested one.
        EXPECT_EQ(to.read(c.existing), QByteArray("older")) << "an existing destination was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MoveFileTable,
    ::testing::Values(MoveCase{"12~R01.tif", "34~R01.tif", "", "OK"},
                      MoveCase{"12~R01.tif", "", "", "OK"}, // empty destination name: the source name
                      MoveCase{"12~r01.TIF", "12~R01.tif", "", "OK"}, // source found without regard to case
                      MoveCase{"  ", "x.tif", "", "ERROR - no source filename"},
                      MoveCase{"", "x.tif", "", "ERROR - no source filename"},
                      MoveCase{"99~R01.tif", "x.tif", "", "ERROR - no source file"},
                      MoveCase{"12~R01.tif", "x.tif", "x.tif", "ERROR - destination exists"},
                      MoveCase{"12~R01.tif", "x.tif", "X.TIF", "ERROR - destination exists"},
                      MoveCase{"12~R01.tif", "", "12~R01.tif", "ERROR - destination exists"},
                      MoveCase{"12~R01.tif", "../x.tif", "", "ERROR - unsafe file name"},
                      MoveCase{"../12~R01.tif", "x.tif", "", "ERROR - unsafe file name"}));

TEST_F(MoveFileTest, AddsTheMissingTrailingSeparatorAndRefusesAFolderAsSource) {
    from.write("a.tif", "a");
    QDir(from.path()).mkdir("folder");
    // The source folder is given with its separator and the destination without: both forms are
    // accepted.
    EXPECT_EQ(pv::MoveFileTo(from.folder(), "a.tif", to.path(), "b.tif"), QString("OK"));
    // A folder is not taken as a source file even when its name matches.
    EXPECT_EQ(pv::MoveFileTo(from.path(), "folder", to.path(), "folder"), QString("ERROR - no source file"));
}

TEST_F(MoveFileTest, ReportsTheSystemErrorNumber) {
    from.write("a.tif", "a");
    // The destination folder is missing; the text carries errno (ENOENT) and the source stays in
    // place.
    const QString result = pv::MoveFileTo(from.path(), "a.tif", to.path() + "/missing-folder", "a.tif");
    EXPECT_EQ(result, QString("ERROR - system error %1").arg(ENOENT));
    EXPECT_EQ(from.read("a.tif"), QByteArray("a"));
}

TEST_F(MoveFileTest, CopiesAcrossFileSystemsAndKeepsTheWriteTime) {
    QTemporaryDir other("/dev/shm/pv-move-XXXXXX");
    struct stat a {
    }, b{};
    // The move only crosses file systems when /dev/shm is on another device than the scratch
    // folder; otherwise the test is skipped.
    if (!other.isValid() || ::stat("/dev/shm", &a) != 0 || ::stat(QFile::encodeName(from.path()), &b) != 0 ||
        a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to move across";
    const QString source = from.write("big.tif", QByteArray(300000, 'x'));
    const QDateTime written(QDate(2019, 5, 6), QTime(7, 8, 9));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    EXPECT_EQ(pv::MoveFileTo(from.path(), "big.tif", other.path(), ""), QString("OK"));
    EXPECT_FALSE(QFile::exists(source));
    const QFileInfo moved(other.filePath("big.tif"));
    EXPECT_EQ(moved.size(), 300000);
    EXPECT_EQ(moved.lastModified(), written);
    // Hidden files are counted too, so a dot-named partial copy would show.
    EXPECT_EQ(QDir(other.path()).entryList(QDir::Files | QDir::Hidden).size(), 1)
        << "a temporary copy was left";

    // Moving back onto an existing name is refused and leaves both files alone.
    from.write("big.tif", "newer");
    // The existing-name check also holds on the path that copies across file systems.
    EXPECT_EQ(pv::MoveFileTo(from.path(), "big.tif", other.path(), ""),
              QString("ERROR - destination exists"));
    EXPECT_EQ(from.read("big.tif"), QByteArray("newer"));
    EXPECT_EQ(QFileInfo(other.filePath("big.tif")).size(), 300000);
}

// --- PatternPath --------------------------------------------------------------------

pv::StoredImageName Name(const QString& fileName) {
    // Parses a stored image name; a refusal fails the test with its reason and a fallback name
    // lets the test run on.
    QString reason;
    const auto name = pv::StoredImageName::FromFileName(fileName, &reason);
    EXPECT_TRUE(name.has_value()) << fileName.toStdString() << ": " << reason.toStdString();
    return name.value_or(*pv::StoredImageName::Make("0", "", "tif"));
}

struct PatternCase {
    const char* name;
    const char* pattern;
    const char* expected;
};

class PatternPathTable : public ::testing::TestWithParam<PatternCase> {};

TEST_P(PatternPathTable, SelectsCharacters) {
    const PatternCase c = GetParam();
    QString reason;
    // value_or turns a refusal into text with its reason, so a failed comparison shows why.
    EXPECT_EQ(pv::PatternPath(Name(c.name), c.pattern, &reason).value_or("refused: " + reason),
              QString::fromLatin1(c.expected))
        << c.name << " with " << c.pattern;
}

// Each * copies the name character at its place and each . skips it; the selected characters form
// the folder, then / and the whole name. ..**.* on 1234567~A.tif takes 3, 4 and 6. A pattern
// longer than the name stops at its end, and no selection gives an empty folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternPathTable,
    ::testing::Values(PatternCase{"1234567~A.tif", "***....", "123/1234567~A.tif"},
                      PatternCase{"12~A.tif", "**", "12/12~A.tif"},
                      PatternCase{"12~A.tif", "*****", "12~A./12~A.tif"}, // past the request part
                      PatternCase{"1234567~A.tif", "..**.*", "346/1234567~A.tif"},
                      PatternCase{"1234567~A.tif", "", "/1234567~A.tif"},
                      PatternCase{"1234567~A.tif", "....", "/1234567~A.tif"},
                      PatternCase{"12~A.tif", "*********************", "12~A.tif/12~A.tif"},
                      PatternCase{"AB12~X.png", "*", "A/AB12~X.png"}));

TEST(PatternPath, RequestNumberAloneGivesItsFolderAndItself) {
    const auto request = pv::ReqId::Make("1234567");
    ASSERT_TRUE(request);
    EXPECT_EQ(pv::PatternPath(*request, "****...."), std::optional<QString>("1234/1234567"));
    // A character that is neither * nor . selects nothing, so "12" gives an empty folder.
    EXPECT_EQ(pv::PatternPath(*request, "12"), std::optional<QString>("/1234567"));
}

// Names that are safe on their own but whose selected characters spell "." or "..".
TEST(PatternPath, RefusesASelectionThatIsNotAFolderOfItsOwn) {
    struct Case {
        const char* name;
        const char* pattern;
    };
    // 1.2.~A.tif and a.~.tif with .*.* both select the two dots, "..", and .5~A.tif with * selects
    // ".".
    for (const Case c : {Case{"1.2.~A.tif", ".*.*"}, Case{".5~A.tif", "*"}, Case{"a.~.tif", ".*.*"}}) {
        QString reason;
        EXPECT_EQ(pv::PatternPath(Name(c.name), c.pattern, &reason), std::nullopt)
            << c.name << " " << c.pattern;
        // The reason names the pattern that was refused.
        EXPECT_TRUE(reason.contains(c.pattern)) << reason.toStdString();
    }
    // Request ids follow the same rule.
    const auto request = pv::ReqId::Make("1.2.");
    ASSERT_TRUE(request);
    EXPECT_EQ(pv::PatternPath(*request, ".*.*"), std::nullopt);
}

TEST(StoredImagePath, StaysInsideTheStoreFolder) {
    pvtest::TempDir store;
    QString reason;
    EXPECT_EQ(pv::StoredImagePath(store.folder(), Name("1234567~AT1.tif"), "***....", &reason),
              std::optional<QString>(store.folder() + "123/1234567~AT1.tif"))
        << reason.toStdString();
    // The store path here lacks its trailing separator, yet the result starts with the same
    // folder; the empty pattern adds "/" and the name.
    EXPECT_EQ(pv::StoredImagePath(store.path(), Name("1234567~AT1.tif"), "", &reason),
              std::optional<QString>(store.folder() + "/1234567~AT1.tif"));

    // A sub-folder that an intruder turned into a link out of the store is refused.
    pvtest::TempDir elsewhere;
    // Turns the store's sub-folder "999" into a link to another scratch folder.
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(),
                        QFile::encodeName(store.file("999")).constData()),
              0);
    // *** on 9999~AT1.tif selects "999", the link, so the path would leave the store.
    EXPECT_EQ(pv::StoredImagePath(store.folder(), Name("9999~AT1.tif"), "***", &reason), std::nullopt);
    EXPECT_TRUE(reason.contains("outside the store folder")) << reason.toStdString();
    // The same for a selection that spells "..".
    EXPECT_EQ(pv::StoredImagePath(store.folder(), Name("1.2.~A.tif"), ".*.*", &reason), std::nullopt);
}

// --- Unique image names ---------------------------------------------------------------

// A clock that stands still except when the stamper sleeps.
struct FakeTime {
    QDateTime now;
    std::vector<int> sleeps;
    // The thread test calls the clock and the sleeper from four threads at once.
    std::mutex mutex;
    pv::ImageNameStamper::Clock clock() {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex);
            return now;
        };
    }
    pv::ImageNameStamper::Sleeper sleeper() {
        return [this](int ms) {
            std::lock_guard<std::mutex> lock(mutex);
            sleeps.push_back(ms);
            // Sleeping is the only thing that moves this clock.
            now = now.addMSecs(ms);
        };
    }
};

struct StampCase {
    int year, month, day, hour, minute, second, counter;
    const char* expected;
};

class StampTable : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampTable, EncodesDaysHalfDaySecondsAndCounter) {
    const StampCase c = GetParam();
    const QDateTime t(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second));
    EXPECT_EQ(pv::ImageNameStamper::Stamp(t, c.counter), QString::fromLatin1(c.expected));
}

// Read as hex, 80010E10FF for 13:00:00 on 2 January 2010 is 80 for past noon, 01 for one day after
// 1 January 2010, 0E10 for the 3600 seconds past noon and FF for counter 255. On 1 February 1F is
// 31 days and A8BF is 43199 seconds.
INSTANTIATE_TEST_SUITE_P(Cases, StampTable,
                         ::testing::Values(StampCase{2010, 1, 1, 0, 0, 1, 1, "0000000101"},
                                           StampCase{2010, 1, 2, 13, 0, 0, 255, "80010E10FF"},
                                           StampCase{2010, 1, 2, 12, 0, 0, 2,
                                                     "0001A8C002"}, // noon is not past
                                           StampCase{2010, 1, 2, 12, 0, 1, 2, "8001000102"},
                                           StampCase{2010, 2, 1, 23, 59, 59, 16, "801FA8BF10"}));

TEST(UniqueImageName, KeepsCodeLetterAndScannerIdAndStampsTheName) {
    pvtest::TempDir dir;
    FakeTime time{QDateTime(QDate(2010, 1, 2), QTime(13, 0, 0)), {}, {}};
    pv::ImageNameStamper stamper(time.clock(), time.sleeper());
    // From RAB0000000001 the code letter R and, with 2, the id AB are kept and the ten stamp
    // characters replaced; with 3, RABC is kept. The frozen clock leaves the time part alone while
    // the counter goes 01, 02, 03 across calls.
    EXPECT_EQ(stamper.UniqueImageName(dir.folder(), Name("12345~RAB0000000001.tif"), 2),
              QString("12345~RAB80010E1001"));
    EXPECT_EQ(stamper.UniqueImageName(dir.folder(), Name("12345~RABC.tif"), 3),
              QString("12345~RABC80010E1002"));
    EXPECT_EQ(stamper.UniqueImageName(dir.folder(), Name("9~R.tif"), 2), QString("9~R80010E1003"));
}

TEST(UniqueImageName, AMissingFolderGivesNoName) {
    FakeTime time{QDateTime(QDate(2010, 1, 2), QTime(13, 0, 0)), {}, {}};
    pv::ImageNameStamper stamper(time.clock(), time.sleeper());
    // A missing folder and an empty folder path both give an empty name.
    EXPECT_EQ(stamper.UniqueImageName("/nonexistent/folder/", Name("1~RAB.tif"), 2), QString());
    EXPECT_EQ(stamper.UniqueImageName("", Name("1~RAB.tif"), 2), QString());
}

TEST(UniqueImageName, WaitsForTheClockWhileTheNameIsTaken) {
    pvtest::TempDir dir;
    FakeTime time{QDateTime(QDate(2010, 1, 2), QTime(13, 0, 0)), {}, {}};
    pv::ImageNameStamper stamper(time.clock(), time.sleeper());
    // The names of the first call at 13:00:00 and 13:00:00.050 are taken; a different
    // extension does not count.
    dir.write("1~RAB80010E1001.TIF", "");
    dir.write("1~RAB80010E1001.png", "");
    const QString name = stamper.UniqueImageName(dir.folder(), Name("1~RAB.tif"), 2);
    // 80010E1101: the seconds part moved from 0E10 (3600) to 0E11 (3601) with the counter still
    // 01.
    EXPECT_EQ(name, QString("1~RAB80010E1101")) << "counter kept, time moved to 13:00:01";
    // The number of sleeps needed to get past the taken second is fixed here.
    EXPECT_EQ(time.sleeps.size(), 20u);
}

TEST(UniqueImageName, CounterRestartsAfterAPauseOf1000Milliseconds) {
    pvtest::TempDir dir;
    FakeTime time{QDateTime(QDate(2010, 1, 2), QTime(13, 0, 0)), {}, {}};
    pv::ImageNameStamper stamper(time.clock(), time.sleeper());
    QString name;
    // 255 calls at the frozen clock use counters 01 to FF without sleeping.
    for (int i = 1; i <= 255; ++i)
        name = stamper.UniqueImageName(dir.folder(), Name("1~RAB.tif"), 2);
    EXPECT_EQ(name, QString("1~RAB80010E10FF"));
    EXPECT_TRUE(time.sleeps.empty());
    EXPECT_EQ(stamper.UniqueImageName(dir.folder(), Name("1~RAB.tif"), 2), QString("1~RAB80010E1101"));
    // The 256th call sleeps 1000 ms once, and the counter starts again at 01 in the next second.
    EXPECT_EQ(time.sleeps, std::vector<int>{1000});
}

TEST(UniqueImageName, ThreadsSharingAStamperNeverGetTheSameName) {
    pvtest::TempDir dir;
    FakeTime time{QDateTime(QDate(2010, 1, 2), QTime(13, 0, 0)), {}, {}};
    pv::ImageNameStamper stamper(time.clock(), time.sleeper());
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<QStringList> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                names[t].append(stamper.UniqueImageName(dir.folder(), Name("1~RAB.tif"), 2));
        });
    for (std::thread& thread : threads)
        thread.join();
    QSet<QString> all;
    for (const QStringList& list : names)
        for (const QString& n : list)
            all.insert(n);
    EXPECT_EQ(all.size(), kThreads * kEach);
    // 800 names at 255 per second need 3 waits (800 / 255 in integer division).
    EXPECT_EQ(time.sleeps.size(), static_cast<size_t>(kThreads * kEach / 255));
}

TEST(UniqueImageName, ProcessWideNamesStayUniqueOver300CallsInOneSecond) {
    pvtest::TempDir dir;
    QSet<QString> names;
    // 300 names are more than the 255 counter values of one second, so this run must wait on the
    // real clock at least once.
    for (int i = 0; i < 300; ++i) {
        const QString name = pv::UniqueImageName(dir.folder(), Name("12345~RAB0000000001.tif"), 2);
        ASSERT_TRUE(name.startsWith("12345~RAB")) << name.toStdString();
        // The kept prefix is followed by a stamp of exactly ten characters.
        ASSERT_EQ(name.size(), QString("12345~RAB").size() + 10);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 300);
}

} // namespace
