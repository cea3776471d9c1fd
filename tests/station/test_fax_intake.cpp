// The fax and scan-to folder intake on real files in scratch folders: generated pages and
// multi-page Group 4 files, the real imaging library and the real batch decoding; file
// times set with utimensat and the station clock injected rather than sleeping.
#include "AsNobody.h"
#include "DecodeFixture.h"
#include "FaxIntake.h"
#include "FileManip.h"
#include "ImageNaming.h"
#include "IntakeBatchStep.h"
#include "StationState.h"
#include "TiffPageJoin.h"
#include "UnfinishedBatch.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace {

using pv::DecodedPage;
using pv::FaxIntakeOutcome;
using pvtest::DecodeStation;
using pvtest::PageWith;
using Sym = pv::corpus::Symbology;

struct timespec RealNow() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// Sets a file's access and write time to `secondsAgo` before `base` (the real clock's now when
// not given), so that files dropped one after another keep exact gaps.
void SetAge(const QString& path, double secondsAgo, struct timespec base = RealNow()) {
    // Splits the age into whole seconds and a nanosecond remainder, so 0.2 s gives 0 whole seconds
    // and 200000000 ns, and 189 s gives 189 and 0.
    const auto whole = static_cast<long>(secondsAgo);
    const long nanos = static_cast<long>((secondsAgo - static_cast<double>(whole)) * 1e9);
    struct timespec t = base;
    t.tv_sec -= whole;
    t.tv_nsec -= nanos;
    // Borrows one second when the nanoseconds fall below zero. For example, 10.1 s less 0.2 s
    // first leaves tv_nsec at -100000000, which becomes 9.9 s; this keeps tv_nsec inside
    // 0..999999999, the range utimensat accepts.
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1000000000L;
        t.tv_sec -= 1;
    }
    // Access and write times get the same instant. AT_SYMLINK_NOFOLLOW makes the call age a link
    // itself rather than the file it points at.
    const struct timespec times[2] = {t, t};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

using pvtest::AsNobody;

// A station with a fax folder (record 8 "<folder>*.tif"), the intake over it and the real
// decoding. The station clock is the real clock moved by `clockOffsetSeconds`.
class IntakeRig {
public:
    // fax_ is declared before station_, so the fax folder exists and its path is known when
    // WithFax puts it into record 8. The imaging library is loaded before the first intake is
    // built.
    explicit IntakeRig(QMap<int, QString> records = {}) : station_(WithFax(records, fax_)) {
        station_.imaging().EnsureImagingLibrary();
        Rebuild();
    }

    // Replaces the intake with a new one built from the rig's current fields. Tests call it again
    // after they change timerIntervalSeconds or singleRun, and the readiness table also calls it
    // after setting the clock offset.
    void Rebuild() {
        intake_ = std::make_unique<pv::FaxIntake>(pv::FaxIntakeEnvironment{
            station_.setup(), state, station_.imaging(), [this](const QString& line) { log << line; },
            [this](const QString& batch) { return Decode(batch); },
            [this] {
                // The offset is read on every call, in milliseconds. An offset of 300 puts the
                // station clock 300000 ms ahead, so a file written just now looks as if the folder
                // clock ran 5 minutes behind.
                return QDateTime::currentDateTime().addMSecs(static_cast<qint64>(clockOffsetSeconds * 1000));
            },
            timerIntervalSeconds, singleRun,
            // As a share that keeps no birth time reports it (the creation time is the write
            // time), so that utimensat ages a file.
            [](const QString& path) {
                // A snapshot is made only when MakeFaxScanToFile returns one. Setting Created to
                // Written means the file's age follows whatever SetAge wrote, whether or not the
                // file system keeps a birth time.
                auto snapshot = pv::MakeFaxScanToFile(path);
                if (snapshot) snapshot->Created = snapshot->Written;
                return snapshot;
            }});
    }

    // The call is counted and its batch path recorded before beforeDecode runs. A hook that throws
    // therefore still shows up in decodes and batchesDecoded, which the error case of
    // TheStationFlags expects as two decodes.
    pv::DecodeBatchResult Decode(const QString& batch) {
        ++decodes;
        batchesDecoded << batch;
        if (beforeDecode) beforeDecode();
        pv::StationEngines engines;
        // Each batch gets fresh engines, set up from the station's setup, so no engine state
        // carries over from one batch to the next.
        pv::InitStationEngines(engines, station_.setup());
        pv::DecodeEnvironment env{station_.setup(),
                                  station_.imaging(),
                                  engines,
                                  {},
                                  {},
                                  [this](const QString& line) { log << line; }};
        pv::DecodeImages decoder(env);
        // onPage hears the decoder's pageDecoded signal for every page, which lets a test change
        // the folders between pages of a single batch.
        if (onPage) QObject::connect(&decoder, &pv::DecodeImages::pageDecoded, onPage);
        return decoder.Decode(pv::DecodeSource{batch, true});
    }

    // A Group 4 file in the fax folder with one page per request number ("" for a page
    // without barcode), written `secondsAgo`.
    QString Drop(const QString& name, const std::vector<std::string>& requests, double secondsAgo = 5) {
        // An empty request string gives a page without any barcode, and such a page is expected to
        // land among the problems.
        std::vector<pv::PageBuffer> pages;
        for (const std::string& request : requests)
            pages.push_back(request.empty() ? PageWith({}) : PageWith({{Sym::Code128, request}}));
        const QString path = fax_.folder() + name;
        EXPECT_TRUE(station_.WriteBatch(pages, path));
        // The file is aged from the rig's fixed base_, not from the clock's current time, so drops
        // made 300 s and 200 s ago stay exactly 100 s apart however long the writing took.
        SetAge(path, secondsAgo, base_);
        return path;
    }
    // Writes the bytes exactly as given and ages them from base_, for files that are not batches
    // the station wrote: truncated, empty, foreign or damaged ones.
    QString DropBytes(const QString& name, const QByteArray& bytes, double secondsAgo = 5) {
        const QString path = fax_.write(name, bytes);
        SetAge(path, secondsAgo, base_);
        return path;
    }

    // Raises Process Now before the run when asked. The tests then check that the run lowers the
    // flag again.
    std::vector<FaxIntakeOutcome> Tick(bool processNow = false) {
        if (processNow) state.ProcessNow = true;
        return intake_->Run();
    }

    QString faxFolder() const { return fax_.folder(); }
    QStringList faxEntries() const { return fax_.entries(); }
    DecodeStation& station() { return station_; }
    pv::FaxIntake& intake() { return *intake_; }
    // The request numbers of the images in the Decoded Directory, sorted.
    QStringList Decoded() const {
        // The request number is the part of a Decoded Directory name before its first '~'. Only
        // .tif names are counted, and the list is sorted so the comparison does not depend on the
        // order of decoding.
        QStringList requests;
        for (const QString& name : station_.entries("Decoded"))
            if (name.endsWith(".tif")) requests << name.section('~', 0, 0);
        requests.sort();
        return requests;
    }
    // Counts the log lines that begin with the given text; an empty log or no match gives 0.
    int Logged(const QString& start) const {
        int n = 0;
        for (const QString& line : log)
            if (line.startsWith(start)) ++n;
        return n;
    }

    // The intake sees this state. Tests set ProcessNow, Faxbusy, STOPFAXING and DebugMode on it
    // before a run and read the flags back afterwards.
    pv::StationState state;
    QStringList log;
    int decodes = 0;
    QStringList batchesDecoded;
    // Seconds the station clock runs ahead of the real clock; a negative value puts it behind.
    double clockOffsetSeconds = 0;
    int timerIntervalSeconds = 10;
    bool singleRun = false;
    // Runs inside Decode before any page is decoded. Tests use it to lock the folder, raise
    // STOPFAXING or throw.
    std::function<void()> beforeDecode;
    std::function<void(int, int)> onPage;

private:
    // A record 8 the test passes in, such as "Drive Disabled", is kept as it is; only when it is
    // absent does the rig point record 8 at "<fax folder>*.tif".
    static QMap<int, QString> WithFax(QMap<int, QString> records, const pvtest::TempDir& fax) {
        if (!records.contains(8)) records[8] = fax.folder() + QStringLiteral("*.tif");
        return records;
    }

    pvtest::TempDir fax_;
    DecodeStation station_;
    // Taken once when the rig is built. Every Drop and DropBytes age counts back from this
    // instant.
    struct timespec base_ = RealNow(); // the instant file ages count back from
    std::unique_ptr<pv::FaxIntake> intake_;
};

// Gives the file names of the outcomes whose deleted flag equals the one asked for, sorted, so a
// comparison holds whatever order the run took the files in.
QStringList Names(const std::vector<FaxIntakeOutcome>& outcomes, bool deleted) {
    QStringList names;
    for (const FaxIntakeOutcome& o : outcomes)
        if (o.deleted == deleted) names << QFileInfo(o.file).fileName();
    names.sort();
    return names;
}

// The snapshot is expected to report name, size and inode for a plain file, start with no page
// number or progress flags, and describe a symbolic link without following it.
TEST(FaxScanToFile, TheSnapshotDescribesTheEntryWithoutFollowingLinks) {
    pvtest::TempDir dir;
    const QString file = dir.write("FAX_1_001.tif", QByteArray(1234, 'x'));
    SetAge(file, 3600);
    auto snapshot = pv::MakeFaxScanToFile(file);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->FileName, "FAX_1_001.tif");
    EXPECT_EQ(snapshot->Size, 1234);
    EXPECT_EQ(snapshot->PageNumber, -1);
    EXPECT_FALSE(snapshot->Ready || snapshot->Processed || snapshot->Undeleted);
    EXPECT_TRUE(snapshot->RegularFile);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(snapshot->Inode, st.st_ino);
    const double expectedWritten =
        pv::FileTimeToLocal(pv::FileTimeFromDateTime(QFileInfo(file).lastModified()));
    // Both times are day counts in local time. 1/86400000 of a day is one millisecond, so the
    // tolerance allowed here is two milliseconds.
    EXPECT_NEAR(snapshot->Written, expectedWritten, 1.0 / 86400000.0 * 2);
    const double hourAgo =
        pv::FileTimeToLocal(pv::FileTimeFromDateTime(QDateTime::currentDateTime().addSecs(-3600)));
    // 5/86400 of a day is five seconds: the write time must be within that of an hour ago, as
    // SetAge set it.
    EXPECT_NEAR(snapshot->Written, hourAgo, 5.0 / 86400);
    // Created is the birth time (now) where the file system keeps one, else the write time.
    EXPECT_GE(snapshot->Created, snapshot->Written);

    // The link points at a readable file outside the folder. Its snapshot must exist but must not
    // be marked as a regular file.
    ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(dir.file("link.tif")).constData()), 0);
    auto link = pv::MakeFaxScanToFile(dir.file("link.tif"));
    ASSERT_TRUE(link);
    EXPECT_FALSE(link->RegularFile) << "a link is described, never followed";
    QDir(dir.path()).mkdir("x.tif");
    // A directory named like a page and a path that does not exist both give no snapshot at all.
    EXPECT_FALSE(pv::MakeFaxScanToFile(dir.file("x.tif")));
    EXPECT_FALSE(pv::MakeFaxScanToFile(dir.file("missing.tif")));
}

// Each row maps the colour depth, the colour flag and the depth the library writes to an expected
// conversion depth and colour code. Two rows differ only in the flag: 4-bit colour gives code 1
// and 4-bit grey gives code 3, both at depth 8.
TEST(FaxIntake, ConversionDepthFollowsTheColourDepthAndWhatTheLibraryWrites) {
    struct Case {
        int bits;
        bool colour;
        int fileBits;
        int depth;
        int code;
    };
    const Case cases[] = {
        {1, false, 24, 1, 0}, {2, false, 8, 8, 3},  {4, true, 24, 8, 1},   {4, false, 24, 8, 3},
        {8, true, 24, 8, 1},  {8, false, 24, 8, 0}, {16, true, 24, 24, 9}, {24, false, 24, 24, 0},
        {24, true, 1, 1, 9},  {24, true, 8, 8, 9},  {8, false, 4, 8, 0},   {24, false, 16, 24, 0},
    };
    for (const Case& c : cases) {
        const pv::FaxConversion conversion = pv::FaxConversionFor(c.bits, c.colour, c.fileBits);
        EXPECT_EQ(conversion.depth, c.depth) << c.bits << " bits, file " << c.fileBits;
        EXPECT_EQ(conversion.colourCode, c.code) << c.bits << " bits, colour " << c.colour;
    }
}

// Which files each tick takes, from files dropped at given ages.
TEST(FaxIntake, ReadinessTable) {
    struct File {
        const char* name;
        double secondsAgo;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        std::vector<bool> ticks; // Process Now per tick
        std::vector<QStringList> taken;
        int timerInterval = 10;
        double clockOffset = 0;
    };
    // Each case lists the files with their ages, whether Process Now is raised on each tick, and
    // the names expected to be taken on that tick. The timer interval defaults to 10 s and the
    // clock offset to 0.
    const std::vector<Case> cases = {
        {"the first page once the second is listed; the last waits",
         {{"FAX_1_001.tif", 3}, {"FAX_1_002.tif", 3}},
         {false, false, false},
         {{}, {"FAX_1_001.tif"}, {}}},
        {"leading zeros to the name's width",
         {{"FAX_1_009.tif", 3}, {"FAX_1_010.tif", 3}},
         {false, false},
         {{}, {"FAX_1_009.tif"}}},
        {"the next page written plainly",
         {{"FAX_1_09.tif", 3}, {"FAX_1_10.tif", 3}},
         {false, false},
         {{}, {"FAX_1_09.tif"}}},
        {"no sequence across prefixes",
         {{"FAX_1_001.tif", 3}, {"FAX_2_002.tif", 3}},
         {false, false},
         {{}, {}}},
        {"the last page unchanged for a timer interval",
         {{"FAX_1_001.tif", 30}},
         {false, false},
         {{}, {"FAX_1_001.tif"}}},
        {"Process Now takes every quiet file at once",
         {{"FAX_1_001.tif", 3}, {"other.tif", 3}},
         {true},
         {{"FAX_1_001.tif", "other.tif"}}},
        {"Process Now leaves a file written within 2 s", {{"FAX_1_001.tif", 0.2}}, {true}, {{}}},
        {"older than twice the average page interval (89 s gaps count)",
         {{"a.tif", 189}, {"b.tif", 100}},
         {false, false},
         {{}, {"a.tif"}},
         3600},
        {"90 s gaps do not count", {{"a.tif", 190}, {"b.tif", 100}}, {false, false}, {{}, {}}, 3600},
        {"a folder clock 5 minutes ahead", {{"FAX_1_001.tif", 3}}, {true}, {{"FAX_1_001.tif"}}, 10, -300},
        {"a folder clock 5 minutes behind", {{"FAX_1_001.tif", 0.3}}, {true}, {{}}, 10, 300},
    };
    // Each case gets a fresh rig and a fresh fax folder. Rebuild is needed because the interval
    // and the offset are set after the constructor has already built an intake.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntakeRig rig;
        rig.timerIntervalSeconds = c.timerInterval;
        rig.clockOffsetSeconds = c.clockOffset;
        rig.Rebuild();
        int page = 0;
        for (const File& f : c.files)
            rig.Drop(f.name, {std::to_string(1234560 + ++page)}, f.secondsAgo);
        for (std::size_t t = 0; t < c.ticks.size(); ++t) {
            const auto outcomes = rig.Tick(c.ticks[t]);
            EXPECT_EQ(Names(outcomes, true), c.taken[t]) << "tick " << t + 1;
            EXPECT_FALSE(rig.state.ProcessNow) << "the request is cleared by the run";
            EXPECT_FALSE(rig.state.Faxbusy);
        }
        // ClockDifference is a day count, so multiplying by 86400 gives seconds. A 300 s offset
        // must be measured within 2 s.
        if (c.clockOffset != 0) {
            EXPECT_NEAR(rig.intake().ClockDifference() * 86400, c.clockOffset, 2)
                << "the folder's offset is measured";
        }
    }
}

// The drops are 300, 200, 170 and 160 s old, giving gaps of 100, 30 and 10 s. The 100 s gap is at
// 90 s or more and is left out. The 40 s that remain are spread over three positions, which gives
// about 13333 ms. All four files stay as entries.
TEST(FaxIntake, TheAveragePageIntervalCountsGapsBelow90Seconds) {
    IntakeRig rig;
    rig.timerIntervalSeconds = 3600;
    rig.Rebuild();
    rig.Drop("a.tif", {"1234561"}, 300);
    rig.Drop("b.tif", {"1234562"}, 200); // 100 s after a: left out
    rig.Drop("c.tif", {"1234563"}, 170); // 30 s after b
    rig.Drop("d.tif", {"1234564"}, 160); // 10 s after c
    rig.Tick();
    // Gaps 100 s (left out), 30 s, 10 s: the total 40 s over the positions 0..2.
    EXPECT_NEAR(rig.intake().AveragePageInterval(), 40000.0 / 3, 1);
    EXPECT_EQ(rig.intake().EntryCount(), 4);
}

// One file holding three pages gives a single outcome with three decoded pages. The file is then
// deleted and the intake keeps no entry for it.
TEST(FaxIntake, EveryPageOfAMultiPageFileIsDecodedAndThenTheFileDeleted) {
    IntakeRig rig;
    const QString file = rig.Drop("scan.tif", {"1234561", "1234562", "1234563"});
    const auto outcomes = rig.Tick(true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].deleted);
    EXPECT_EQ(outcomes[0].result.pages.size(), 3u);
    EXPECT_EQ(rig.Decoded(), (QStringList{"1234561", "1234562", "1234563"}));
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(rig.intake().EntryCount(), 0);
}

// After page 1 the output folders are swapped for plain files, so pages 2 and 3 cannot land. The
// record must then list 2 and 3, and a later Process Now run must decode only those two before the
// file is deleted.
TEST(FaxIntake, PagesThatLandNowhereKeepTheFileAndOnlyThoseAreDecodedNextTime) {
    IntakeRig rig;
    DecodeStation& station = rig.station();
    const QString file = rig.Drop("scan.tif", {"1234561", "1234562", "1234563"});
    // After the first page the Decoded and Problems Directories become plain files.
    rig.onPage = [&](int done, int) {
        if (done != 1) return;
        for (const char* sub : {"Decoded", "Problems"}) {
            // chopped(1) removes the folder path's last character, its closing separator, so the
            // folder is renamed to its own name with ".away" added, and opening a file in write
            // mode creates an empty file under the folder's name.
            QDir(station.folder(sub)).rename(station.folder(sub), station.folder(sub).chopped(1) + ".away");
            QFile f(station.folder(sub).chopped(1));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    };
    const auto first = rig.Tick(true);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].deleted);
    EXPECT_TRUE(first[0].result.Failed());
    EXPECT_TRUE(QFileInfo::exists(file)) << "the source stays";
    const QString batch = rig.batchesDecoded.last();
    const auto recorded = pv::ReadUnfinishedPages(batch);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(*recorded, (std::vector<int>{2, 3}));

    rig.onPage = nullptr;
    for (const char* sub : {"Decoded", "Problems"}) {
        // Removes the blocking file and renames the folder back, so the second run can land its
        // pages again.
        QFile::remove(station.folder(sub).chopped(1));
        QDir().rename(station.folder(sub).chopped(1) + ".away", station.folder(sub).chopped(1));
    }
    // Unchanged and failed a moment ago: the next tick leaves it.
    EXPECT_EQ(rig.Tick().size(), 1u);
    // The plain tick returned an outcome for the file, yet no second decoding ran, so the failed
    // file was left alone.
    EXPECT_EQ(rig.decodes, 1);
    const auto second = rig.Tick(true);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(second[0].deleted);
    ASSERT_EQ(second[0].result.pages.size(), 2u) << "only the pages that landed nowhere";
    EXPECT_EQ(second[0].result.pages[0].page, 2);
    EXPECT_EQ(second[0].result.pages[1].page, 3);
    EXPECT_EQ(rig.Decoded(), (QStringList{"1234561", "1234562", "1234563"}));
    EXPECT_FALSE(QFileInfo::exists(file));
}

// Each bad file is dropped 30 s old and ticked five times, with Process Now on the first tick
// only. It stays in the folder, is never decoded, and logs one F12.1 line unless it is empty. A
// new write time counts as a change and brings one more line; Process Now on an unchanged file
// brings none.
TEST(FaxIntake, AFileThatCannotBeConvertedStaysAndIsTriedAgainOnlyAfterAChange) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool logged; // an F12.1 line (a zero-byte file is never taken at all)
    };
    QByteArray tiff;
    {
        // A valid one-page batch is written in scratch space and read back, so the truncated case
        // can cut its bytes to half.
        pvtest::TempDir scratch;
        DecodeStation maker;
        maker.WriteBatch({PageWith({{Sym::Code128, "1234561"}})}, scratch.file("t.tif"));
        tiff = scratch.read("t.tif");
    }
    const Case cases[] = {
        {"truncated.tif", tiff.left(tiff.size() / 2), true},
        {"empty.tif", QByteArray(), false},
        {"document.tif", QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer\n%%EOF\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeRig rig;
        const QString path = rig.DropBytes(c.name, c.bytes, 30);
        for (int tick = 0; tick < 5; ++tick)
            rig.Tick(tick == 0);
        EXPECT_TRUE(QFileInfo::exists(path)) << "left in the folder";
        EXPECT_EQ(rig.Logged("F12.1.Fax/Scan To Image " + QString(c.name) + "  conversion failed"),
                  c.logged ? 1 : 0);
        EXPECT_EQ(rig.decodes, 0);
        if (!c.logged) continue;
        SetAge(path, 20); // changed: tried again
        rig.Tick();
        rig.Tick();
        EXPECT_EQ(rig.Logged("F12.1."), 2);
        rig.Tick(true); // and on Process Now
        EXPECT_EQ(rig.Logged("F12.1."), 2) << "the line is written once per state of the file";
        EXPECT_TRUE(QFileInfo::exists(path));
    }
}

// A batch already sitting in the Scan Directory must not be decoded with the fax: only 1234561 is
// expected. The second time the batch carries an unfinished-pages record, and two entries whose
// names contain "-unfinished-" are expected to appear in the Scan Directory.
TEST(FaxIntake, AStaleBatchIsReplacedAndAnUnfinishedOneMovedAside) {
    IntakeRig rig;
    DecodeStation& station = rig.station();
    ASSERT_TRUE(station.WriteBatch({PageWith({{Sym::Code128, "7777777"}})}));
    rig.Drop("fax.tif", {"1234561"});
    rig.Tick(true);
    EXPECT_EQ(rig.Decoded(), QStringList{"1234561"}) << "the stale batch's barcode is never decoded";

    // An unfinished scan batch stays, moved aside, with its record.
    ASSERT_TRUE(station.WriteBatch({PageWith({{Sym::Code128, "7777777"}})}));
    // An empty result from WriteUnfinishedPages is what this assertion takes as a written record.
    ASSERT_TRUE(pv::WriteUnfinishedPages(station.batchFile(), {1}).isEmpty());
    rig.Drop("fax2.tif", {"1234562"});
    rig.Tick(true);
    EXPECT_EQ(rig.Decoded(), (QStringList{"1234561", "1234562"}));
    QStringList aside;
    for (const QString& name : station.entries("Scan"))
        if (name.contains("-unfinished-")) aside << name;
    EXPECT_EQ(aside.size(), 2) << aside.join(' ').toStdString();
}

TEST(FaxIntake, NamesDifferingInCaseAreTwoFiles) {
    IntakeRig rig;
    rig.Drop("FAX.tif", {"1234561"});
    rig.Drop("fax.tif", {"1234562"});
    const auto outcomes = rig.Tick(true);
    // Both names are taken and both requests decoded, so the intake keeps names that differ only
    // in case apart.
    EXPECT_EQ(Names(outcomes, true), (QStringList{"FAX.tif", "fax.tif"}));
    EXPECT_EQ(rig.Decoded(), (QStringList{"1234561", "1234562"}));
}

TEST(FaxIntake, UnsafeEntriesAreLoggedOnceAndLeft) {
    IntakeRig rig;
    pvtest::TempDir outside;
    const QString outsidePage = outside.file("page.tif");
    ASSERT_TRUE(rig.station().WriteBatch({PageWith({{Sym::Code128, "7777777"}})}, outsidePage));
    const QString folder = rig.faxFolder();
    rig.Drop("line\nbreak.tif", {"7777771"});
    {
        // The raw bytes 0xff and 0xfe are not valid UTF-8, so the file is created through open()
        // with an encoded byte path, and the four bytes written are a little-endian TIFF header.
        const QByteArray raw = QFile::encodeName(folder) + QByteArray("bad\xff\xfe.tif");
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "II*\0", 4), 4);
        ::close(fd);
    }
    // A named pipe under a .tif name. Opening it for reading would block until a writer came, so
    // it must be listed and left, never read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "pipe.tif").constData(), 0644), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(outsidePage).constData(),
                        QFile::encodeName(folder + "link.tif").constData()),
              0);
    ASSERT_TRUE(QDir(folder).mkdir("x.tif"));
    {
        // Over the imaging library's 1 GiB source limit (sparse: nothing is written).
        QFile huge(folder + "huge.tif");
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        // resize makes a sparse file of 1 GiB plus one byte, which is one byte over the limit.
        ASSERT_TRUE(huge.resize((qint64{1} << 30) + 1));
    }
    // The file is aged 60 s so that age is not what holds it back.
    SetAge(folder + "huge.tif", 60);
    rig.Drop("good.tif", {"1234561"});
    rig.Tick(true);
    rig.Tick(true);
    EXPECT_EQ(rig.Decoded(), QStringList{"1234561"}) << "the run goes on past them";
    const QString logged = rig.log.join('\n');
    // Newlines are expected escaped as \x0a and invalid bytes shown as ?, each entry logged once
    // over two runs even though it stays.
    for (const char* what : {"line\\x0abreak.tif", "bad\\?\\?.tif", "pipe.tif", "link.tif", "huge.tif"}) {
        EXPECT_EQ(rig.log.filter(QString("\"") + what + "\" left in place").size(), 1)
            << what << "\n"
            << logged.toStdString();
    }
    EXPECT_TRUE(rig.log.filter("x.tif").isEmpty()) << "a folder is no file: it is not listed at all";
    EXPECT_TRUE(QFileInfo::exists(outsidePage));
    int left = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.toStdString()))
        ++left;
    // Six entries are expected: the five logged ones plus the x.tif folder. good.tif was taken.
    EXPECT_EQ(left, 6) << "every one of them is left";
}

// As an unprivileged user: a file the station cannot delete is not decoded (F13 once), and one
// that became undeletable during its decoding is deleted by a later run's removal walk, unless
// another file took its name meanwhile.
TEST(FaxIntake, FilesThatCannotBeDeleted) {
    IntakeRig rig;
    DecodeStation& station = rig.station();
    const QString folder = rig.faxFolder();
    // The scratch folders are opened to every user so the unprivileged user can write the batch
    // and its outputs.
    for (const QString& path : {station.dir().path(), QFileInfo(folder).absolutePath(), folder.chopped(1)})
        ::chmod(QFile::encodeName(path).constData(), 0777);
    for (const char* sub : {"Scan", "Problems", "Decoded", "BKPImages"})
        ::chmod(QFile::encodeName(station.folder(sub)).constData(), 0777);
    ASSERT_TRUE(station.imaging().IsLoaded());
    // The file is created as root. Once the sticky bit is set, only its owner or the folder's
    // owner may delete it, so the unprivileged user cannot.
    const QString stickyFile = rig.Drop("theirs.tif", {"1234561"});
    ::chmod(QFile::encodeName(folder).constData(), 01777); // sticky; the file is root's
    {
        AsNobody nobody;
        // The run needs root to switch users; without it, or without a "nobody" account, the test
        // is skipped rather than failed.
        if (!nobody.switched()) GTEST_SKIP() << "not root, or no \"nobody\" user";
        if (!QFileInfo(stickyFile).isReadable()) GTEST_SKIP() << "the scratch folder is closed to nobody";
        rig.Tick(true);
        rig.Tick(true);
        rig.Tick();
    }
    EXPECT_EQ(rig.Logged("F13.Failed To Delete Image from Fax/Scan TO Folder"), 1);
    EXPECT_EQ(rig.decodes, 0) << "not decoded: each restart would decode it again";
    EXPECT_TRUE(QFileInfo::exists(stickyFile));
    QFile::remove(stickyFile);
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    // From here the folder is nobody's, so that nobody can close it while a file decodes.
    const passwd* nobodyUser = ::getpwnam("nobody");
    ASSERT_NE(nobodyUser, nullptr);
    // The folder now belongs to the unprivileged user, so that user's own hook can chmod it to
    // 0555 in the middle of a run.
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), nobodyUser->pw_uid, nobodyUser->pw_gid), 0);

    // Undeletable only once decoded: the removal walk deletes it later, never decoding it again.
    const QString later = rig.Drop("later.tif", {"1234562"});
    // Locks the folder after the file is taken but before it is decoded. The decoding succeeds,
    // the deletion then fails, and the entry is marked Undeleted with a second F13 line.
    rig.beforeDecode = [&] { ::chmod(QFile::encodeName(folder).constData(), 0555); };
    {
        AsNobody nobody;
        rig.Tick(true);
    }
    rig.beforeDecode = nullptr;
    EXPECT_EQ(rig.Logged("F13."), 2);
    EXPECT_TRUE(QFileInfo::exists(later));
    ASSERT_NE(rig.intake().Entry("later.tif"), nullptr);
    EXPECT_TRUE(rig.intake().Entry("later.tif")->Undeleted);
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    {
        AsNobody nobody;
        rig.Tick(true);
    }
    EXPECT_FALSE(QFileInfo::exists(later));
    // The removal walk deleted later.tif without decoding it again: decodes is still 1.
    EXPECT_EQ(rig.decodes, 1);
    EXPECT_EQ(rig.Decoded(), QStringList{"1234562"});

    // A new file under an undeleted name is a new entry, decoded in its turn.
    const QString again = rig.Drop("again.tif", {"1234563"});
    rig.beforeDecode = [&] { ::chmod(QFile::encodeName(folder).constData(), 0555); };
    {
        AsNobody nobody;
        rig.Tick(true);
    }
    rig.beforeDecode = nullptr;
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    QFile::remove(again);
    // Dropping the file 4 s old gives the new file a different write time, so it counts as a new
    // entry even if the file system reuses the inode. Three decodes are then expected: later.tif
    // and both again.tif files.
    rig.Drop("again.tif", {"1234564"}, 4); // (another write time: the inode may be the same)
    {
        AsNobody nobody;
        rig.Tick(true);
    }
    EXPECT_EQ(rig.decodes, 3);
    EXPECT_FALSE(QFileInfo::exists(again));
    EXPECT_EQ(rig.Decoded(), (QStringList{"1234562", "1234563", "1234564"}));
}

// Each case ticks once with Process Now over a.tif (6 s old) and b.tif (5 s old). It then compares
// the FD and F14 lines in log order and the number of decodes.
TEST(FaxIntake, TheStationFlags) {
    struct Case {
        const char* what;
        bool debug;
        std::function<void(IntakeRig&)> arrange;
        QStringList expectedLines; // in order, among the log
        int decodes;
    };
    const std::vector<Case> cases = {
        {"STOPFAXING before the run",
         true,
         [](IntakeRig& r) { r.state.STOPFAXING = true; },
         {"FD1.Fax/Scanto.", "FD2.Fax/Scanto exited due to \"STOPFAXING\"=TRUE"},
         0},
        {"Faxbusy set",
         true,
         [](IntakeRig& r) { r.state.Faxbusy = true; },
         {"FD1.Fax/Scanto.", "FD3.Fax/Scanto exited due to \"Faxbusy\"=true"},
         0},
        {"STOPFAXING raised while a file decodes",
         true,
         [](IntakeRig& r) { r.beforeDecode = [&r] { r.state.STOPFAXING = true; }; },
         {"FD1.Fax/Scanto.", "FD6.Fax/Scanto processing images",
          "FD5.3.Fax/Scanto exited due to \"Faxbusy\"=true"},
         1},
        {"an error while a file is processed: logged, and the walk goes on",
         false,
         [](IntakeRig& r) { r.beforeDecode = [] { throw std::runtime_error("disk on fire"); }; },
         {"F14.Unable to process Fax/Scan To Image a.tif. File could not be opened exclusively",
          "F14.Unable to process Fax/Scan To Image b.tif. File could not be opened exclusively"},
         2},
        {"no debug lines without debug mode", false, [](IntakeRig&) {}, {}, 2},
        {"a whole run in debug mode",
         true,
         [](IntakeRig&) {},
         {"FD1.Fax/Scanto.", "FD6.Fax/Scanto processing images",
          "FD7.Fax/Scanto Removing completed fax images."},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IntakeRig rig;
        rig.state.DebugMode = c.debug;
        rig.Drop("a.tif", {"1234561"}, 6);
        rig.Drop("b.tif", {"1234562"}, 5);
        c.arrange(rig);
        // Remembering Faxbusy before the run lets the check hold both ways: a flag set by the case
        // stays up, and the run's own flag comes down again.
        const bool busyBefore = rig.state.Faxbusy.load();
        rig.Tick(true);
        EXPECT_EQ(rig.state.Faxbusy.load(), busyBefore) << "a run clears only the Faxbusy it set";
        EXPECT_EQ(rig.decodes, c.decodes);
        QStringList seen;
        for (const QString& line : rig.log)
            if (line.startsWith("FD") || line.startsWith("F14.")) seen << line;
        EXPECT_EQ(seen, c.expectedLines);
    }
}

TEST(FaxIntake, RecordEightThatNamesNoFolder) {
    {
        // A record 8 that is not a folder logs F11 on every run.
        IntakeRig rig({{8, "Drive Disabled"}});
        rig.Tick();
        rig.Tick();
        EXPECT_EQ(rig.Logged("F11.Can't see the fax source"), 2) << "every run";
    }
    {
        // A folder made only of separators logs nothing and leaves Faxbusy down.
        IntakeRig rig({{8, "/*.tif"}});
        rig.Tick();
        EXPECT_TRUE(rig.log.isEmpty()) << "a folder of separators only ends silently";
        EXPECT_FALSE(rig.state.Faxbusy);
    }
}

// A child appends a file in chunks, one chunk between two ticks: never taken while it grows
// (by the previous listing, and by its age with Process Now and in a single run), taken whole
// once finished.
TEST(FaxIntake, AGrowingFileIsNeverTaken) {
    for (const char* mode : {"ticks", "process now", "single run"}) {
        SCOPED_TRACE(mode);
        IntakeRig rig;
        rig.singleRun = QString(mode) == "single run";
        rig.Rebuild();
        pvtest::TempDir source;
        ASSERT_TRUE(rig.station().WriteBatch(
            {PageWith({{Sym::Code128, "1234561"}}), PageWith({{Sym::Code128, "1234562"}})},
            source.file("s.tif")));
        const qint64 total = QFileInfo(source.file("s.tif")).size();
        // Dividing by six and adding one gives at most six chunks. A 6000-byte file gives
        // 1001-byte chunks at offsets 0 through 5005, and the last chunk is shorter.
        const qint64 chunk = total / 6 + 1;
        const QString target = rig.faxFolder() + "FAX_1_001.tif";
        QProcess writer;
        // For each line the test sends, the shell copies the next chunk into place with
        // conv=notrunc and answers "ok". A tick runs only after that answer, so every tick sees
        // the file between two writes.
        writer.start("/bin/sh",
                     {"-c",
                      "i=0; while read line; do dd if=\"$1\" of=\"$2\" bs=$3 skip=$i seek=$i count=1 "
                      "conv=notrunc status=none; i=$((i+1)); echo ok; done",
                      "sh", source.file("s.tif"), target, QString::number(chunk)});
        ASSERT_TRUE(writer.waitForStarted());
        for (int i = 0; i * chunk < total; ++i) {
            writer.write("go\n");
            ASSERT_TRUE(writer.waitForReadyRead(10000));
            writer.readAll();
            rig.Tick(QString(mode) != "ticks");
            EXPECT_TRUE(QFileInfo::exists(target)) << "taken while growing, after chunk " << i + 1;
        }
        writer.closeWriteChannel();
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(QFileInfo(target).size(), total);
        EXPECT_EQ(rig.decodes, 0);
        SetAge(target, 30);
        // In tick mode, a listed next page is what makes the finished file ready, and this takes
        // two ticks. FAX_1_002 is the last page, so it waits, and 1234563 is not expected among
        // the decoded requests.
        if (QString(mode) == "ticks") {
            rig.Drop("FAX_1_002.tif", {"1234563"}); // the next page makes it ready
            rig.Tick();
            rig.Tick();
        } else {
            rig.Tick(true);
        }
        EXPECT_FALSE(QFileInfo::exists(target));
        EXPECT_EQ(rig.Decoded(), (QStringList{"1234561", "1234562"})) << "taken whole";
    }
}

// The intake step's report: one line a page, and "kept" with the reason for a file left.
TEST(FaxIntake, TheBatchStepReportsEveryPageAndEveryFileLeft) {
    // In a single run with Process Now, a good page, a page without a barcode and a corrupt file
    // each give one report line: decoded, problem and kept. Only the corrupt file is left in the
    // folder.
    IntakeRig rig;
    rig.singleRun = true;
    rig.Rebuild();
    rig.Drop("good.tif", {"1234561"});
    rig.Drop("problem.tif", {""});
    // Eleven bytes: a TIFF header followed by junk that cannot be converted.
    const QString corrupt = rig.DropBytes("corrupt.tif", QByteArray("II*\0garbage", 11));
    const auto outcomes = rig.Tick(true);
    const std::vector<pv::BatchPageLine> lines = pv::IntakeReportLines(outcomes);
    QStringList report;
    for (const pv::BatchPageLine& line : lines)
        report << QFileInfo(line.source).fileName() + " " + QString::number(line.page) + " " + line.outcome;
    report.sort();
    EXPECT_EQ(report, (QStringList{"corrupt.tif 1 kept", "good.tif 1 decoded", "problem.tif 1 problem"}));
    EXPECT_TRUE(QFileInfo::exists(corrupt));
    EXPECT_EQ(rig.faxEntries(), QStringList{"corrupt.tif"});
}

} // namespace

// Pages taken into the batch as they are, beside pages the imaging library converts.
namespace taken {

// How a test page is laid out in its TIFF file.
struct Layout {
    // The defaults are Group 4, min-is-white, most significant bit first, inch, with the whole
    // page in one strip. This is the layout the join table expects to be taken as it is.
    uint16_t compression = COMPRESSION_CCITTFAX4;
    uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint16_t orientation = 0; // 0: no tag
    uint16_t resolutionUnit = RESUNIT_INCH;
    uint32_t rowsPerStrip = 0; // 0: the whole page in one strip
    bool grey = false;         // 8 bits a pixel instead of 1
};

// The page written as a single-page TIFF image with the layout, in memory.
QByteArray TiffOf(const pv::PageBuffer& page, const Layout& layout) {
    // The page is written through libtiff to a scratch file and read back as bytes; if the file
    // cannot be opened, the result is empty.
    pvtest::TempDir scratch;
    const QString path = scratch.file("page.tif");
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    EXPECT_NE(t, nullptr);
    if (!t) return {};
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(page.width()));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(page.height()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, layout.grey ? 8 : 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(t, TIFFTAG_FILLORDER, layout.fillOrder);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (layout.orientation != 0) TIFFSetField(t, TIFFTAG_ORIENTATION, layout.orientation);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                 layout.rowsPerStrip != 0 ? layout.rowsPerStrip : static_cast<uint32_t>(page.height()));
    // With centimetres the dpi is divided by 2.54, so 300 dpi is written as about 118.11 dots per
    // centimetre.
    const double scale = layout.resolutionUnit == RESUNIT_CENTIMETER ? 1 / 2.54 : 1;
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, layout.resolutionUnit);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(page.xDpi() * scale));
    TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(page.yDpi() * scale));
    // With min-is-white a set bit is ink, so each paper row is inverted; with min-is-black it is
    // copied as it is.
    const bool inkIsOne = layout.photometric == PHOTOMETRIC_MINISWHITE;
    std::vector<uint8_t> line(layout.grey ? static_cast<std::size_t>(page.width()) : page.stride());
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width() && layout.grey; ++x)
            line[static_cast<std::size_t>(x)] = page.isInk(x, y) == inkIsOne ? 255 : 0;
        for (std::size_t b = 0; b < page.stride() && !layout.grey; ++b)
            line[b] = inkIsOne ? static_cast<uint8_t>(~page.paperRow(y)[b]) : page.paperRow(y)[b];
        // TIFFWriteScanline returns -1 on failure, so any row that fails to write fails the test.
        EXPECT_GE(TIFFWriteScanline(t, line.data(), static_cast<uint32_t>(y), 0), 0);
    }
    TIFFClose(t);
    return scratch.read("page.tif");
}

// The first page of a TIFF image in memory, with its first strip's data cut to half: the
// tags are whole, the data is not.
QByteArray WithHalfTheData(const QByteArray& tiff) {
    // Only the first strip is copied, so a page with more than one strip would lose everything
    // after it. The callers pass the default layout, which keeps the page in one strip.
    pvtest::TempDir scratch;
    const QString in = scratch.write("in.tif", tiff);
    const QString out = scratch.file("out.tif");
    TIFF* from = TIFFOpen(QFile::encodeName(in).constData(), "r");
    TIFF* to = TIFFOpen(QFile::encodeName(out).constData(), "w");
    EXPECT_TRUE(from && to);
    if (!from || !to) return {};
    // Width, length and rows per strip are read as 32-bit values; the tags in the next loop are
    // 16-bit, and their defaults are taken where the source leaves them out.
    for (const ttag_t tag : {TIFFTAG_IMAGEWIDTH, TIFFTAG_IMAGELENGTH, TIFFTAG_ROWSPERSTRIP}) {
        uint32_t value = 0;
        TIFFGetField(from, tag, &value);
        TIFFSetField(to, tag, value);
    }
    for (const ttag_t tag : {TIFFTAG_BITSPERSAMPLE, TIFFTAG_SAMPLESPERPIXEL, TIFFTAG_COMPRESSION,
                             TIFFTAG_PHOTOMETRIC, TIFFTAG_RESOLUTIONUNIT}) {
        uint16_t value = 0;
        TIFFGetFieldDefaulted(from, tag, &value);
        TIFFSetField(to, tag, value);
    }
    uint64_t* counts = nullptr;
    // libtiff owns the counts array. counts[0] is the byte size of strip 0, and only half of it is
    // written to the new file.
    TIFFGetField(from, TIFFTAG_STRIPBYTECOUNTS, &counts);
    std::vector<uint8_t> data(static_cast<std::size_t>(counts[0]));
    TIFFReadRawStrip(from, 0, data.data(), static_cast<tmsize_t>(data.size()));
    TIFFWriteRawStrip(to, 0, data.data(), static_cast<tmsize_t>(data.size() / 2));
    TIFFClose(from);
    TIFFClose(to);
    return scratch.read("out.tif");
}

// A page as the imaging library converts it for the batch (1 bit).
std::int32_t Converted(pv::ImagingLibrary& imaging, QByteArray tiff, int page, QByteArray& out) {
    QBuffer in(&tiff);
    in.open(QIODevice::ReadOnly);
    QBuffer converted(&out);
    converted.open(QIODevice::WriteOnly);
    // The 1 asks for one bit a pixel and page picks the page. The tests take a return of 0 as
    // success.
    return imaging.ConvertStreamToTiff(in, converted, 1, page, 0, 0);
}

// A batch of the pages written by the join, read back by the decoding's page reader.
std::vector<pv::PageBuffer> Joined(const std::vector<pv::JoinedPage>& pages) {
    pvtest::TempDir scratch;
    const QString path = scratch.file("batch.tif");
    QString error;
    EXPECT_TRUE(pv::WriteJoinedTiff(path, pages, &error)) << error.toStdString();
    std::vector<pv::PageBuffer> read;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pv::PageLoad load = pv::LoadPageFile(path.toStdString(), static_cast<int>(i));
        EXPECT_TRUE(load.ok()) << load.error;
        read.push_back(std::move(load.page));
    }
    return read;
}

void ExpectSamePixels(const pv::PageBuffer& a, const pv::PageBuffer& b) {
    ASSERT_EQ(a.width(), b.width());
    ASSERT_EQ(a.height(), b.height());
    EXPECT_DOUBLE_EQ(a.xDpi(), b.xDpi());
    EXPECT_DOUBLE_EQ(a.yDpi(), b.yDpi());
    // Size, both resolutions and every pixel byte must match.
    EXPECT_TRUE(std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin(), b.bytes().end()));
}

} // namespace taken

TEST(TiffPageJoin, OnlyPagesTheConversionWouldWriteAgainAreTakenAsTheyAre) {
    using taken::Layout;
    struct Case {
        const char* what;
        Layout layout;
        bool asTheyAre;
    };
    // Only Group 4 min-is-white, most significant bit first, in inches and with no orientation
    // other than top-left is expected to be taken as it is. One strip or strips of 64 rows both
    // qualify.
    const Case cases[] = {
        {"Group 4, one strip", {}, true},
        {"Group 4 in strips of 64 rows", {.rowsPerStrip = 64}, true},
        {"Group 4, orientation top-left written", {.orientation = ORIENTATION_TOPLEFT}, true},
        {"Group 3", {.compression = COMPRESSION_CCITTFAX3}, false},
        {"LZW", {.compression = COMPRESSION_LZW}, false},
        {"uncompressed", {.compression = COMPRESSION_NONE}, false},
        {"Group 4, white as 1", {.photometric = PHOTOMETRIC_MINISBLACK}, false},
        {"Group 4, bits in reverse order", {.fillOrder = FILLORDER_LSB2MSB}, false},
        {"Group 4, turned", {.orientation = ORIENTATION_BOTRIGHT}, false},
        {"Group 4, dots per centimetre", {.resolutionUnit = RESUNIT_CENTIMETER}, false},
        {"8-bit grey",
         {.compression = COMPRESSION_LZW, .photometric = PHOTOMETRIC_MINISBLACK, .grey = true},
         false},
    };
    DecodeStation station;
    station.imaging().EnsureImagingLibrary();
    ASSERT_TRUE(station.imaging().IsLoaded());
    const pv::PageBuffer page = PageWith({{Sym::Code128, "1234561"}}, 1200, 1700, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray tiff = taken::TiffOf(page, c.layout);
        EXPECT_EQ(pv::PageNeedsNoConversion(tiff, 0), c.asTheyAre);
        // Page 1 does not exist in a one-page file, so it must never be taken as it is.
        EXPECT_FALSE(pv::PageNeedsNoConversion(tiff, 1)) << "no such page";
        QByteArray converted;
        ASSERT_EQ(taken::Converted(station.imaging(), tiff, 0, converted), 0);
        // Whatever the layout, the library's converted output must itself qualify to be taken as
        // it is.
        EXPECT_TRUE(pv::PageNeedsNoConversion(converted, 0)) << "what the library writes needs nothing more";
    }
    // Damaged data under whole tags: the library refuses it, and so it is not taken as it is.
    const QByteArray damaged = taken::WithHalfTheData(taken::TiffOf(page, {}));
    QByteArray converted;
    EXPECT_NE(taken::Converted(station.imaging(), damaged, 0, converted), 0);
    EXPECT_FALSE(pv::PageNeedsNoConversion(damaged, 0));
    EXPECT_FALSE(pv::PageNeedsNoConversion(QByteArray("%PDF-1.4\n"), 0));
}

TEST(TiffPageJoin, APageTakenAsItIsReadsTheSameAsItsConversion) {
    DecodeStation station;
    station.imaging().EnsureImagingLibrary();
    ASSERT_TRUE(station.imaging().IsLoaded());
    const pv::PageBuffer first = PageWith({{Sym::Code128, "1234561"}}, 1200, 1700, 300);
    const pv::PageBuffer second = PageWith({{Sym::Code128, "1234562"}}, 1000, 1400, 200);
    // A two-page Group 4 file (as a fax arrives), and pages in strips of 64 rows.
    pvtest::TempDir scratch;
    ASSERT_TRUE(station.WriteBatch({first, second}, scratch.file("fax.tif")));
    const QByteArray fax = scratch.read("fax.tif");
    const QByteArray strips = taken::TiffOf(first, {.rowsPerStrip = 64});
    // Each pair names the file's bytes and a page index: both pages of the two-page fax, and the
    // single page written in strips.
    for (const auto& [file, page] : {std::pair{&fax, 0}, std::pair{&fax, 1}, std::pair{&strips, 0}}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(pv::PageNeedsNoConversion(*file, page));
        QByteArray converted;
        ASSERT_EQ(taken::Converted(station.imaging(), *file, page, converted), 0);
        const auto asItIs = taken::Joined({{file, page}});
        const auto asConverted = taken::Joined({{&converted, 0}});
        ASSERT_EQ(asItIs.size(), 1u);
        ASSERT_EQ(asConverted.size(), 1u);
        taken::ExpectSamePixels(asItIs[0], asConverted[0]);
        // Page 1 of the fax is the second source page, at 1000 by 1400 and 200 dpi, so the
        // expected pixels come from second.
        taken::ExpectSamePixels(asItIs[0], page == 0 ? first : second);
    }
}

TEST(FaxIntake, PagesThatNeedConversionAreConvertedAndTheOthersTakenAsTheyAre) {
    IntakeRig rig;
    const pv::PageBuffer plain = PageWith({{Sym::Code128, "1234561"}});
    const pv::PageBuffer inverted = PageWith({{Sym::Code128, "1234562"}});
    // Page 1 Group 4 as the conversion writes it, page 2 LZW with white as 1.
    const QByteArray pageOne = taken::TiffOf(plain, {});
    // The LZW page stored with white as 1 does not qualify, so it must go through the library
    // while page 1 does not.
    const QByteArray pageTwo =
        taken::TiffOf(inverted, {.compression = COMPRESSION_LZW, .photometric = PHOTOMETRIC_MINISBLACK});
    pvtest::TempDir scratch;
    QString error;
    ASSERT_TRUE(
        pv::WriteJoinedTiff(scratch.file("mixed.tif"), std::vector<QByteArray>{pageOne, pageTwo}, &error))
        << error.toStdString();
    const QString file = rig.DropBytes("mixed.tif", scratch.read("mixed.tif"));
    const auto outcomes = rig.Tick(true);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].deleted);
    EXPECT_EQ(rig.Decoded(), (QStringList{"1234561", "1234562"}));
    EXPECT_FALSE(QFileInfo::exists(file));

    // The batch: page 1 holds the file's own Group 4 data, page 2 was converted to Group 4.
    const QString batch = rig.batchesDecoded.last();
    TIFF* t = TIFFOpen(QFile::encodeName(batch).constData(), "r");
    ASSERT_NE(t, nullptr);
    // Reads the raw, still compressed bytes of strip 0 in the current directory. Matching bytes
    // show the data was copied, not decoded and encoded again.
    const auto rawStrip = [](TIFF* tif) {
        uint64_t* counts = nullptr;
        TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
        QByteArray data(static_cast<qsizetype>(counts[0]), Qt::Uninitialized);
        TIFFReadRawStrip(tif, 0, data.data(), data.size());
        return data;
    };
    QByteArray sourceStrip;
    {
        pvtest::TempDir one;
        TIFF* source = TIFFOpen(QFile::encodeName(one.write("one.tif", pageOne)).constData(), "r");
        ASSERT_NE(source, nullptr);
        sourceStrip = rawStrip(source);
        TIFFClose(source);
    }
    EXPECT_EQ(rawStrip(t), sourceStrip) << "taken as it is";
    // Directory 1 is the batch's second page: it must now be Group 4 min-is-white, where the
    // source was LZW.
    ASSERT_TRUE(TIFFSetDirectory(t, 1));
    uint16_t compression = 0;
    uint16_t photometric = 0;
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX4) << "converted";
    EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
    TIFFClose(t);
}

TEST(FaxIntake, DamagedGroup4DataUnderWholeTagsIsNotTakenAsItIs) {
    IntakeRig rig;
    const QByteArray damaged =
        taken::WithHalfTheData(taken::TiffOf(PageWith({{Sym::Code128, "1234561"}}), {}));
    const QString path = rig.DropBytes("damaged.tif", damaged, 30);
    for (int tick = 0; tick < 3; ++tick)
        rig.Tick(tick == 0);
    EXPECT_TRUE(QFileInfo::exists(path)) << "left in the folder";
    EXPECT_EQ(rig.Logged("F12.1.Fax/Scan To Image damaged.tif  conversion failed"), 1);
    EXPECT_EQ(rig.decodes, 0);
    EXPECT_TRUE(rig.Decoded().isEmpty());
}
