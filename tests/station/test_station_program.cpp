// PageVaneNG as a child process: --batch on a temporary demo station, its report and exit
// codes, and the refusals at start (second instance, no setup, unreadable setup, usage),
// also in window mode with a stand-in setup editor.
#include "DecodedPageFile.h"
#include "DemoEnvironment.h"
#include "RunningInstance.h"
#include "StationFixture.h"
#include "TempDir.h"

#include "ZipArchive.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <tiffio.h>
#include <utime.h>

#include <vector>

namespace {

const QString kBin = QStringLiteral(PV_BINARY_DIR "/bin/");

// Moves a file's times back past the time a decoded file may still be being written.
void Age(const QString& path) {
    const time_t t = time(nullptr) - 60;
    utimbuf times{t, t};
    utime(QFile::encodeName(path).constData(), &times);
}

// A one-bit Group 4 page at 200 dpi, as decoding leaves it in the Decoded Directory.
void WriteDecodedPage(const QString& path) {
    ASSERT_TRUE(pvtest::WriteDecodedPage(
        path, {.width = 320, .height = 440, .dpi = 200.0f, .ink = 0xF0, .period = 4}))
        << path.toStdString();
}

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

class StationProgram : public ::testing::Test {
protected:
    // The station scans from SANE's test backend in `saneFolder`. SANE unloads its backend at
    // sane_exit; what the backend kept is then reported by a sanitizer build's leak checker
    // from an unknown module, which no suppression by library name can match. The child's
    // leak check is therefore off in these runs; the same scanning code runs in-process under
    // the leak checker, with SANE's libraries suppressed by name, in station_sane_tests.
    void UseTestScanner(const QString& saneFolder) {
        env.insert("SANE_CONFIG_DIR", saneFolder);
        env.insert("LSAN_OPTIONS", QStringLiteral("detect_leaks=0"));
    }

    void SetUp() override {
        env = pvtest::DemoEnvironment(runtime.path(), demo.folder(), demo.folder() + "config/");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    }
    void MakeDemo() {
        QProcess p;
        p.start(kBin + "pvstationdemo", {"--dir", demo.path()});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
    // Runs `program` with `args`, keeping this thread's event loop alive (a running instance
    // in this process answers the child's activation request).
    Outcome Run(const QStringList& args, const QString& program = kBin + "PageVaneNG") {
        QProcess p;
        p.setProcessEnvironment(env);
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        p.start(program, args);
        loop.exec();
        Outcome o;
        o.code =
            p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        o.out = QString::fromUtf8(p.readAllStandardOutput());
        o.err = QString::fromUtf8(p.readAllStandardError());
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
        return o;
    }

    pvtest::TempDir demo;
    pvtest::TempDir runtime;
    QProcessEnvironment env;
};

TEST_F(StationProgram, BatchOnTheDemoReportsTheCountersAndExitsZero) {
    MakeDemo();
    demo.write("config/Problems/p1.tif", "x");
    demo.write("config/Decoded/d1.tif", "x");
    const Outcome o = Run({"--batch"});
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, "Images Scanned\t0\nImages Decoded\t1\nAwaiting BackUp\t0\nProblems\t1\n"
                     "Media Service\tNot Installed\n");
    EXPECT_TRUE(o.err.contains("PageVaneNG --batch: steps intake, scan, decode, store"))
        << o.err.toStdString();
    // The log lines also reach the station's event log.
    QFile log(demo.file("config/event.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("PageVaneNG --batch: steps intake, scan, decode, store"));
    // A second run keeps the demo and gives the same report.
    EXPECT_EQ(Run({"--batch", "--debug"}).out, o.out);
}

// The storage step: the decoded pages are stored once each (view and backup copy, one row),
// a page nothing here can write stays with its reason, and "--no-store" leaves them all.
TEST_F(StationProgram, BatchStoresTheDecodedPagesOnce) {
    MakeDemo();
    const QString config = demo.folder() + "config/";
    const QStringList pages = {"1234567~A.tif", "2234567~A.tif"};
    for (const QString& name : pages)
        WriteDecodedPage(config + "Decoded/" + name);
    const QString pcx = demo.write("config/Decoded/3234567~A.pcx", "pcx");
    Age(pcx);

    const Outcome skipped = Run({"--batch", "--no-store"});
    ASSERT_EQ(skipped.code, 0) << skipped.err.toStdString();
    EXPECT_FALSE(skipped.out.contains("store\t")) << skipped.out.toStdString();
    EXPECT_TRUE(skipped.out.contains("Images Decoded\t2\n")) << skipped.out.toStdString();

    const Outcome o = Run({"--batch"});
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    const QStringList lines = o.out.split('\n');
    for (const QString& name : pages) {
        EXPECT_TRUE(lines.contains("store\t" + config + "Decoded/" + name + "\t1\tstored\t" + name))
            << o.out.toStdString();
        EXPECT_TRUE(QFile::exists(config + "Images/" + name.left(4) + "/" + name)) << name.toStdString();
        EXPECT_TRUE(QFile::exists(config + "BKPImages/" + name)) << name.toStdString();
        EXPECT_FALSE(QFile::exists(config + "Decoded/" + name)) << name.toStdString();
    }
    EXPECT_EQ(lines.filter("store\t" + pcx + "\t1\tkept\tS41.").size(), 1) << o.out.toStdString();
    EXPECT_TRUE(QFile::exists(pcx));
    // The same cycle archives them (the demo's media folder is set): none awaits backup, and
    // the open archive of each one's group holds it.
    EXPECT_TRUE(o.out.contains("Images Decoded\t0\nAwaiting BackUp\t0\n")) << o.out.toStdString();
    const auto archived = [&] {
        int entries = 0;
        for (const QString& archive : QDir(config + "BKPImages/ZipFiles").entryList({"*.zip"}, QDir::Files))
            entries += pv::ZipEntryCount(config + "BKPImages/ZipFiles/" + archive);
        return entries;
    };
    EXPECT_EQ(archived(), 2);

    // Run again: nothing is stored a second time.
    const Outcome again = Run({"--batch"});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_FALSE(again.out.contains("\tstored\t")) << again.out.toStdString();
    EXPECT_TRUE(again.out.contains("Awaiting BackUp\t0\n")) << again.out.toStdString();
    EXPECT_EQ(archived(), 2);
    EXPECT_EQ(QDir(config + "BKPImages").entryList(QDir::Files).size(), 2);
}

// While another process holds the storage lock (the service, or a window station), a batch
// run stores nothing and says so in debug mode.
TEST_F(StationProgram, BatchLeavesStorageToTheHolderOfTheLock) {
    MakeDemo();
    const QString config = demo.folder() + "config/";
    WriteDecodedPage(config + "Decoded/1234567~A.tif");
    QProcess holder;
    holder.start("flock", {"-o", config + "storagecycle.lock", "sleep", "60"});
    ASSERT_TRUE(holder.waitForStarted());
    QThread::msleep(300);
    const Outcome o = Run({"--batch", "--debug"});
    holder.kill();
    holder.waitForFinished();
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("SF-3 ")) << o.err.toStdString();
    EXPECT_FALSE(o.out.contains("\tstored\t"));
    EXPECT_TRUE(QFile::exists(config + "Decoded/1234567~A.tif"));
    // Freed: the next run stores it.
    EXPECT_TRUE(Run({"--batch"}).out.contains("\tstored\t1234567~A.tif"));
}

TEST_F(StationProgram, RefusalsExitTwoWithTheirTexts) {
    struct Case {
        const char* name;
        bool demo;
        QStringList args;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no setup", false, {"--batch"}, "PAGEVANE_CONFIG_DIR"},
        {"unknown option", true, {"--batch", "--bogus"}, "Unknown option: --bogus"},
        {"a device without its name", true, {"--batch", "--scan", "--device"}, "Unknown option: --device"},
    };
    for (const Case& c : cases) {
        if (c.demo) MakeDemo();
        const Outcome o = Run(c.args);
        EXPECT_EQ(o.code, 2) << c.name;
        EXPECT_TRUE(o.err.contains(c.text)) << c.name << ": " << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty()) << c.name;
    }
}

TEST_F(StationProgram, UnreadableSetupRefusesTheBatch) {
    MakeDemo();
    const QString config = demo.folder() + "config/";
    pvtest::WriteStationSetup(config, pvtest::WithRecord(pvtest::StationSetupLines(config), 2, ""));
    const Outcome o = Run({"--batch"});
    EXPECT_EQ(o.code, 2);
    EXPECT_TRUE(o.err.contains("A Critical Directory has not been set up correctly.")) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("PageVaneNG needs to be configured."));
}

TEST_F(StationProgram, SecondStartIsRefusedAndRaisesTheFirst) {
    MakeDemo();
    pv::RunningInstance first("PageVaneNG");
    ASSERT_TRUE(first.Claim("PageVaneNG DEMO  USER:HOST\\op [Scan documents]"));
    int raised = 0;
    first.SetRaiseHandler([&raised] {
        ++raised;
        return true;
    });
    for (const QStringList& args : {QStringList{"--batch"}, QStringList{}}) {
        const Outcome o = Run(args);
        EXPECT_EQ(o.code, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(o.err.contains("PageVaneNG already running.")) << o.err.toStdString();
    }
    EXPECT_EQ(raised, 2);
}

TEST_F(StationProgram, WindowWithoutSetupStartsTheEditorFromTheProgramFolder) {
    // A copy of the program beside a stand-in editor that records its arguments and folder.
    pvtest::TempDir program;
    ASSERT_TRUE(QFile::copy(kBin + "PageVaneNG", program.file("PageVaneNG")));
    QFile::setPermissions(program.file("PageVaneNG"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    program.write("PageVaneCfg", "#!/bin/sh\necho \"$(pwd)|$#|$*\" > \"$(dirname \"$0\")/editor.txt\"\n");
    QFile::setPermissions(program.file("PageVaneCfg"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const Outcome o = Run({}, program.file("PageVaneNG"));
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    QFile record(program.file("editor.txt"));
    for (int i = 0; i < 50 && !record.exists(); ++i)
        QThread::msleep(100);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(record.readAll()).trimmed(), program.path() + "|0|");

    // Without an editor the window program refuses with the clear message instead.
    QFile::remove(program.file("PageVaneCfg"));
    const Outcome none = Run({}, program.file("PageVaneNG"));
    EXPECT_EQ(none.code, 2);
    EXPECT_TRUE(none.err.contains("bash tools/run.sh")) << none.err.toStdString();
}

} // namespace

namespace {

// Pages and their vertical resolutions of a TIFF file.
std::vector<float> TiffPageResolutions(const QString& path) {
    std::vector<float> pages;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) return pages;
    do {
        float y = 0;
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y);
        pages.push_back(y);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

// The share of ink (black pixels) on the first page of a black-and-white TIFF file; -1
// when the page is not bilevel or cannot be read.
double FirstPageInkShare(const QString& path) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) return -1;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    double share = -1;
    if (bits == 1 && width > 0 && height > 0) {
        std::vector<unsigned char> line(static_cast<size_t>(TIFFScanlineSize(tif)));
        long long ink = 0;
        bool ok = true;
        for (uint32_t y = 0; y < height && ok; ++y) {
            ok = TIFFReadScanline(tif, line.data(), y, 0) >= 0;
            for (uint32_t x = 0; x < width; ++x) {
                const bool one = (line[x >> 3] >> (7 - (x & 7))) & 1;
                ink += one == (photometric == PHOTOMETRIC_MINISWHITE);
            }
        }
        if (ok) share = double(ink) / (double(width) * height);
    }
    TIFFClose(tif);
    return share;
}

QStringList ScannedLines(const QString& out) {
    QStringList lines;
    for (const QString& line : out.split('\n'))
        if (line.startsWith("scan\t")) lines << line;
    return lines;
}

} // namespace

TEST_F(StationProgram, BatchScanOnTheDemoScansOneBatchFromTheFeeder) {
    MakeDemo();
    // A demo made by an older version, whose test.conf named the picture in a way the test
    // backend ignores, gets the current scanner settings when it is kept.
    {
        QFile old(demo.file("sane/test.conf"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("number_of_devices 1\ntest_picture grid\n");
    }
    MakeDemo();
    UseTestScanner(demo.folder() + "sane/");
    const Outcome o = Run({"--batch", "--scan", "--device", "test:0"});
    ASSERT_EQ(o.code, 0) << o.err.toStdString();
    const QStringList lines = ScannedLines(o.out);
    ASSERT_EQ(lines.size(), 10) << o.out.toStdString();
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(lines[i], QString("scan\ttkimageset.tif\t%1\tscanned\t300 dpi, 1 bit").arg(i + 1));
    const std::vector<float> pages = TiffPageResolutions(demo.file("config/Scan/tkimageset.tif"));
    EXPECT_EQ(pages, std::vector<float>(10, 300.f));
    // The demo's scanner draws its grid, not a solid page (which decoding drops as blank).
    const double ink = FirstPageInkShare(demo.file("config/Scan/tkimageset.tif"));
    EXPECT_GT(ink, 0.01);
    EXPECT_LT(ink, 0.5);
    EXPECT_FALSE(QFile::exists(demo.file("config/Scan/tkim.tif")));
    // The scan opened the document definition store (its local copy is made).
    EXPECT_TRUE(QFile::exists(demo.file("data/PageVaneNG/ngDocumentDetection.ddtbl")));
    // The demo's scanner is the only one: no --device is needed.
    const Outcome again = Run({"--batch", "--scan"});
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_EQ(ScannedLines(again.out).size(), 10);
}

TEST_F(StationProgram, BatchScanRefusesWithoutScannerIdOrChosenDevice) {
    MakeDemo();
    UseTestScanner(demo.folder() + "sane/");
    const QString config = demo.folder() + "config/";
    pvtest::WriteStationSetup(config, pvtest::WithRecord(pvtest::StationSetupLines(config), 18, ""));
    Outcome o = Run({"--batch", "--scan"});
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains("No Scanner ID")) << o.err.toStdString();
    EXPECT_TRUE(ScannedLines(o.out).isEmpty());

    // Two scanners and none named.
    MakeDemo();
    pvtest::WriteStationSetup(config, pvtest::WithRecord(pvtest::StationSetupLines(config), 18, "DEMO"));
    demo.write("twosane/dll.conf", "test\n");
    UseTestScanner(demo.folder() + "twosane/");
    o = Run({"--batch", "--scan"});
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains("F10.Problem with TWAIN Interface")) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("--device")) << o.err.toStdString();
}

TEST_F(StationProgram, AFailedRefreshKeepsTheNewPagesForTheNextRun) {
    MakeDemo();
    UseTestScanner(demo.folder() + "sane/");
    demo.write("config/Scan/tkimageset.tif/blocker", "x"); // a folder cannot be replaced by a file
    Outcome o = Run({"--batch", "--scan"});
    EXPECT_EQ(o.code, 1);
    EXPECT_TRUE(o.err.contains("F18.Scanning batch refresh failed.  File is locked by another process"))
        << o.err.toStdString();
    EXPECT_EQ(TiffPageResolutions(demo.file("config/Scan/tkim.tif")).size(), 10u);

    // Once the way is clear, the next run brings them in instead of scanning over them.
    QDir(demo.file("config/Scan/tkimageset.tif")).removeRecursively();
    o = Run({"--batch", "--scan"});
    EXPECT_EQ(o.code, 0) << o.err.toStdString();
    EXPECT_TRUE(ScannedLines(o.out).isEmpty());
    EXPECT_TRUE(o.err.contains("brought into the batch")) << o.err.toStdString();
    EXPECT_EQ(TiffPageResolutions(demo.file("config/Scan/tkimageset.tif")).size(), 10u);
    EXPECT_FALSE(QFile::exists(demo.file("config/Scan/tkim.tif")));
}
