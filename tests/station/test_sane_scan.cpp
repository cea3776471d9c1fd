// Batches from SANE's test backend through the SANE thread into the batch file, read back
// with the barcode engine's TIFF reader and libtiff: pictures, depths, resolutions, sizes,
// the feeder and the flatbed, the empty feeder, failures and cancel between and inside
// pages, and SANE's awkward data (unknown line count, padded lines, three frames, 16 bits).
#include "PageIO.h"
#include "SaneTestBackend.h"
#include "SaneThread.h"
#include "ScanOutcomeText.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>

namespace {

using pv::ScanRequest;
using pv::ScanResult;

// Collects what one batch's signals delivered; pagesSignalled holds the last page number reported
// by pageScanned, not a count of those signals.
struct Scanned {
    ScanResult result;
    int pagesSignalled = 0;
    int progressSignals = 0;
    int ticksWhileScanning = 0; // the caller's event loop kept running
    QStringList log;
};

// Runs one batch on `sane`, optionally cancelling when `cancelAtPage` starts, and keeps
// the calling thread's event loop turning meanwhile.
Scanned Scan(pv::SaneThread& sane, const ScanRequest& request, int cancelAtPage = 0, int cancelDelayMs = 0) {
    Scanned s;
    // The loop waits for scanFinished, and the 10 ms ticker proves that this thread's events kept
    // running during the scan.
    QEventLoop loop;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&s] { ++s.ticksWhileScanning; });
    ticker.start(10);
    // Each connection uses the loop as its context so the handlers run on this thread; all are
    // disconnected at the end because they capture locals by reference and the SaneThread outlives
    // this call.
    const auto a =
        QObject::connect(&sane, &pv::SaneThread::pageScanned, &loop, [&s](int n) { s.pagesSignalled = n; });
    const auto b =
        QObject::connect(&sane, &pv::SaneThread::progress, &loop, [&s](int, int) { ++s.progressSignals; });
    const auto c =
        QObject::connect(&sane, &pv::SaneThread::log, &loop, [&s](const QString& l) { s.log << l; });
    // A cancelAtPage of 0 never cancels; otherwise Cancel is called cancelDelayMs after that page
    // starts, so a non-zero delay lands inside the page.
    const auto d = QObject::connect(&sane, &pv::SaneThread::pageStarted, &loop, [&](int page) {
        if (cancelAtPage > 0 && page == cancelAtPage)
            QTimer::singleShot(cancelDelayMs, &loop, [&sane] { sane.Cancel(); });
    });
    const auto e = QObject::connect(&sane, &pv::SaneThread::scanFinished, &loop, [&](const ScanResult& r) {
        s.result = r;
        loop.quit();
    });
    // A 120 s guard quits the loop if scanFinished never arrives, leaving the result at its
    // default.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    sane.Scan(request);
    loop.exec();
    for (const auto& conn : {a, b, c, d, e})
        QObject::disconnect(conn);
    return s;
}

struct PageFacts {
    int width = 0, height = 0, bits = 0, samples = 0;
    float xres = 0, yres = 0;
};

// Walks every directory of the TIFF and collects one entry per page; an unopenable file gives an
// empty vector, so the size checks fail instead of crashing.
std::vector<PageFacts> ReadFacts(const QString& path) {
    std::vector<PageFacts> pages;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) return pages;
    do {
        PageFacts f;
        uint32_t w = 0, h = 0;
        uint16_t bits = 0, spp = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        // Bits and samples use libtiff's defaults when the tags are absent; the resolutions stay 0
        // when absent.
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &f.xres);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &f.yres);
        f.width = int(w);
        f.height = int(h);
        f.bits = bits;
        f.samples = spp;
        pages.push_back(f);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

// Share of ink pixels on page `index`, as the barcode engine sees the page.
double InkShare(const QString& path, int index) {
    const pv::PageLoad load = pv::LoadTiffPage(path.toStdString(), index);
    EXPECT_TRUE(load.ok()) << load.error;
    // -1 marks a failed or empty load, which falls outside every expected ink range.
    if (!load.ok() || load.page.empty()) return -1;
    const auto bytes = load.page.bytes();
    long long ink = 0;
    for (int y = 0; y < load.page.height(); ++y)
        for (int x = 0; x < load.page.width(); ++x)
            if (!((bytes[size_t(y) * load.page.stride() + size_t(x >> 3)] >> (7 - (x & 7))) & 1)) ++ink;
    return double(ink) / (double(load.page.width()) * load.page.height());
}

class SaneScan : public ::testing::Test {
protected:
    // Every request scans device test:0 into tkim.tif in the test's temporary folder; only the
    // depth, source and resolution vary.
    ScanRequest Request(int bits, bool feeder, int dpi = 50) {
        ScanRequest r;
        r.device = QStringLiteral("test:0");
        r.workFile = scanDir.file(QStringLiteral("tkim.tif"));
        r.outputBits = bits;
        r.useFeeder = feeder;
        r.resolution = dpi;
        return r;
    }
    pvtest::SaneTestBackend backend;
    pvtest::TempDir scanDir;
};

TEST_F(SaneScan, PicturesAtEveryDepthReadBackAsTheyWereScanned) {
    struct Case {
        int bits;
        const char* picture;
        double inkMin, inkMax;
    };
    // Solid pages must read back as all ink or no ink at every depth; the grid is only required to
    // land between 20% and 80% ink at 1 bit.
    const Case cases[] = {
        {1, "Solid black", 1.0, 1.0},  {1, "Solid white", 0.0, 0.0},  {4, "Solid black", 1.0, 1.0},
        {4, "Solid white", 0.0, 0.0},  {8, "Solid black", 1.0, 1.0},  {8, "Solid white", 0.0, 0.0},
        {24, "Solid black", 1.0, 1.0}, {24, "Solid white", 0.0, 0.0}, {1, "Grid", 0.2, 0.8},
    };
    pv::SaneThread sane;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bit, " + c.picture);
        ScanRequest r = Request(c.bits, false, 60);
        r.options = {{QStringLiteral("test-picture"), QString::fromLatin1(c.picture)}};
        const Scanned s = Scan(sane, r);
        ASSERT_EQ(s.result.outcome, ScanResult::Outcome::Complete) << s.result.error.toStdString();
        ASSERT_EQ(s.result.pages, 1);
        const auto facts = ReadFacts(r.workFile);
        ASSERT_EQ(facts.size(), 1u);
        // The requested depth is the product of bits and samples, so 24 bits reads back as 8 x 3
        // and 1 bit as 1 x 1.
        EXPECT_EQ(facts[0].bits * facts[0].samples, c.bits);
        // The test device's area is 200 x 200 mm at most: A4 is clamped to it.
        const int side = int(std::lround(200 / 25.4 * 60));
        EXPECT_NEAR(facts[0].width, side, 2);
        EXPECT_NEAR(facts[0].height, side, 2);
        EXPECT_FLOAT_EQ(facts[0].xres, 60);
        EXPECT_FLOAT_EQ(facts[0].yres, 60);
        const double ink = InkShare(r.workFile, 0);
        EXPECT_GE(ink, c.inkMin);
        EXPECT_LE(ink, c.inkMax);
    }
}

TEST_F(SaneScan, ResolutionTagsCarryWhatTheDeviceReports) {
    pv::SaneThread sane;
    for (int dpi : {75, 150, 300}) {
        ScanRequest r = Request(1, false, dpi);
        r.widthMm = 20; // a small area keeps it quick
        r.heightMm = 30;
        const Scanned s = Scan(sane, r);
        ASSERT_EQ(s.result.outcome, ScanResult::Outcome::Complete);
        EXPECT_DOUBLE_EQ(s.result.resolution, dpi);
        const auto facts = ReadFacts(r.workFile);
        ASSERT_EQ(facts.size(), 1u);
        EXPECT_FLOAT_EQ(facts[0].yres, float(dpi));
        // At 75 dpi, 20 mm gives 59.1 pixels and 30 mm gives 88.6.
        EXPECT_NEAR(facts[0].width, 20 / 25.4 * dpi, 2);
        EXPECT_NEAR(facts[0].height, 30 / 25.4 * dpi, 2);
    }
}

TEST_F(SaneScan, FeederGivesTenPagesFlatbedOneAndTheEmptyFeederNone) {
    pv::SaneThread sane;
    const Scanned feeder = Scan(sane, Request(1, true));
    ASSERT_EQ(feeder.result.outcome, ScanResult::Outcome::Complete) << feeder.result.error.toStdString();
    EXPECT_EQ(feeder.result.pages, 10);
    EXPECT_TRUE(feeder.result.feeder);
    EXPECT_EQ(feeder.pagesSignalled, 10);
    EXPECT_GT(feeder.progressSignals, 0);
    EXPECT_EQ(ReadFacts(scanDir.file("tkim.tif")).size(), 10u);
    // Renamed so that the ten pages survive as the batch while later scans reuse tkim.tif; the
    // empty-feeder case checks that this batch is untouched.
    ASSERT_TRUE(QFile::rename(scanDir.file("tkim.tif"), scanDir.file("tkimageset.tif")));

    // The test device refills its feeder when it reports it empty; a batch stopped after
    // the tenth page leaves it empty for the next one.
    sane.SetBetweenPages([&sane](pv::SaneDevice&, int done) {
        if (done == 10) sane.Cancel();
    });
    ASSERT_EQ(Scan(sane, Request(1, true)).result.pages, 10);
    // Removed so that the check below shows the empty-feeder scan created no work file.
    QFile::remove(scanDir.file("tkim.tif"));
    // The feeder is empty now: a clear message, no work file, the batch untouched.
    const Scanned empty = Scan(sane, Request(1, true));
    EXPECT_EQ(empty.result.outcome, ScanResult::Outcome::NoDocuments);
    EXPECT_EQ(empty.result.pages, 0);
    EXPECT_FALSE(QFile::exists(scanDir.file("tkim.tif")));
    EXPECT_EQ(ReadFacts(scanDir.file("tkimageset.tif")).size(), 10u);
    EXPECT_TRUE(pv::ScanOutcomeMessage(empty.result).startsWith("F3.Scanner Error : "));
    EXPECT_TRUE(pv::ScanOutcomeMessage(empty.result).contains("feeder is empty"));

    const Scanned flatbed = Scan(sane, Request(1, false));
    ASSERT_EQ(flatbed.result.outcome, ScanResult::Outcome::Complete);
    EXPECT_EQ(flatbed.result.pages, 1);
    EXPECT_FALSE(flatbed.result.feeder);
}

TEST_F(SaneScan, AFailureAfterPageThreeKeepsThreeReadablePages) {
    // A fresh SaneThread for each status keeps the failure option set on one device from reaching
    // the next case.
    for (const char* status : {"SANE_STATUS_JAMMED", "SANE_STATUS_IO_ERROR", "SANE_STATUS_COVER_OPEN"}) {
        SCOPED_TRACE(status);
        pv::SaneThread sane;
        sane.SetBetweenPages([status](pv::SaneDevice& device, int done) {
            // Once three pages are done, the device is told to return this status on reads, so the
            // fourth page fails.
            if (done == 3) device.Set(QStringLiteral("read-return-value"), QString::fromLatin1(status));
        });
        const Scanned s = Scan(sane, Request(8, true));
        EXPECT_EQ(s.result.outcome, ScanResult::Outcome::Failed);
        EXPECT_EQ(s.result.pages, 3);
        EXPECT_EQ(ReadFacts(scanDir.file("tkim.tif")).size(), 3u);
        // Each kept page must still decode fully, with the share of ink the test expects from the
        // default picture.
        for (int page = 0; page < 3; ++page)
            EXPECT_EQ(InkShare(scanDir.file("tkim.tif"), page), 1.0);
        const QString message = pv::ScanOutcomeMessage(s.result);
        EXPECT_TRUE(message.startsWith("F3.Scanner Error : ")) << message.toStdString();
        EXPECT_TRUE(message.contains(pv::SaneStatusText(s.result.status))) << message.toStdString();
        EXPECT_TRUE(message.contains("3 pages")) << message.toStdString();
    }
}

TEST_F(SaneScan, CancelInsideASlowPageKeepsTheFinishedOnesAndTheWindowRuns) {
    pv::SaneThread sane;
    ScanRequest r = Request(8, true, 50);
    // About three buffers a page, each 0.2 s late.
    r.options = {{QStringLiteral("read-delay"), true}, {QStringLiteral("read-delay-duration"), 200000}};
    // The cancel comes 150 ms after page 3 starts, in the middle of its delayed reads, so only
    // pages 1 and 2 are finished and kept.
    const Scanned s = Scan(sane, r, /*cancelAtPage=*/3, /*cancelDelayMs=*/150);
    EXPECT_EQ(s.result.outcome, ScanResult::Outcome::Cancelled);
    EXPECT_EQ(s.result.pages, 2);
    EXPECT_EQ(ReadFacts(scanDir.file("tkim.tif")).size(), 2u);
    // With the ticker at 10 ms, more than 10 ticks shows the scan did not block this thread.
    EXPECT_GT(s.ticksWhileScanning, 10); // the caller's events kept flowing
    EXPECT_TRUE(pv::ScanOutcomeMessage(s.result).contains("2 pages"))
        << pv::ScanOutcomeMessage(s.result).toStdString();

    // Cancelled before the first page: nothing is kept, no work file.
    const Scanned none = Scan(sane, r, 1, 0);
    EXPECT_EQ(none.result.outcome, ScanResult::Outcome::Cancelled);
    EXPECT_EQ(none.result.pages, 0);
    EXPECT_FALSE(QFile::exists(scanDir.file("tkim.tif")));
}

TEST_F(SaneScan, AwkwardDataBecomesOrdinaryPages) {
    struct Case {
        const char* what;
        int bits;
        std::vector<std::pair<QString, QVariant>> options;
        int expectWidth; // 0: the clamped 200 mm
        double ink;
    };
    // 200 mm at 50 dpi is 393.7, so 394 pixels.
    const int side = int(std::lround(200 / 25.4 * 50));
    const Case cases[] = {
        {"hand scanner, lines unknown", 1, {{"hand-scanner", true}}, int(std::lround(110 / 25.4 * 50)), 1.0},
        {"lost pixels at each line's end", 8, {{"ppl-loss", 7}}, side - 7, 1.0},
        {"three frames", 24, {{"three-pass", true}}, side, 1.0},
        {"16-bit grey", 8, {{"depth", 16}}, side, 1.0},
        {"16-bit grey to 1 bit", 1, {{"depth", 16}, {"test-picture", QString("Solid white")}}, side, 0.0},
        {"16-bit colour", 24, {{"depth", 16}}, side, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pv::SaneThread sane; // a fresh device: the options of one case stay on it
        ScanRequest r = Request(c.bits, false, 50);
        r.options = c.options;
        const Scanned s = Scan(sane, r);
        ASSERT_EQ(s.result.outcome, ScanResult::Outcome::Complete) << s.result.error.toStdString();
        const auto facts = ReadFacts(r.workFile);
        ASSERT_EQ(facts.size(), 1u);
        // A 16-bit device depth is still written at the requested 8, 24 or 1 bits.
        EXPECT_EQ(facts[0].bits * facts[0].samples, c.bits);
        EXPECT_NEAR(facts[0].width, c.expectWidth, 2);
        EXPECT_GT(facts[0].height, 0);
        EXPECT_EQ(InkShare(r.workFile, 0), c.ink);
    }
}

TEST_F(SaneScan, DevicesAreListedAndAnUnknownOneIsAClearError) {
    pv::SaneThread sane;
    QEventLoop loop;
    QList<pv::SaneDeviceInfo> devices;
    // This wait has no timeout guard, unlike Scan.
    QObject::connect(&sane, &pv::SaneThread::devicesListed, &loop,
                     [&](const QList<pv::SaneDeviceInfo>& d, const QString&) {
                         devices = d;
                         loop.quit();
                     });
    sane.ListDevices();
    loop.exec();
    QStringList names;
    for (const auto& d : devices)
        names << d.name;
    // The default test backend offers these two devices.
    EXPECT_EQ(names, (QStringList{"test:0", "test:1"}));

    // Two devices and none named: the scan does not guess.
    ScanRequest r = Request(1, false);
    // With no device named and two present, the scan stops with NoDevice and names the count
    // instead of picking one.
    r.device.clear();
    const Scanned ambiguous = Scan(sane, r);
    EXPECT_EQ(ambiguous.result.outcome, ScanResult::Outcome::NoDevice);
    EXPECT_TRUE(ambiguous.result.error.contains("2 scanners")) << ambiguous.result.error.toStdString();

    r.device = QStringLiteral("nosuch:7");
    const Scanned unknown = Scan(sane, r);
    EXPECT_EQ(unknown.result.outcome, ScanResult::Outcome::NoDevice);
    // An unknown device maps to the interface-problem message and leaves no work file behind.
    EXPECT_TRUE(pv::ScanOutcomeMessage(unknown.result).startsWith("F10.Problem with TWAIN Interface"));
    EXPECT_FALSE(QFile::exists(r.workFile));
}

TEST(SaneScanOneDevice, TheOnlyDeviceIsUsedWhenNoneIsNamed) {
    // This backend is configured with one device, so a request naming none falls back to test:0
    // and reports it in the result.
    pvtest::SaneTestBackend backend("number_of_devices 1\n");
    pvtest::TempDir dir;
    pv::SaneThread sane;
    ScanRequest r;
    r.workFile = dir.file("tkim.tif");
    r.useFeeder = false;
    r.resolution = 30;
    const Scanned s = Scan(sane, r);
    EXPECT_EQ(s.result.outcome, ScanResult::Outcome::Complete) << s.result.error.toStdString();
    EXPECT_EQ(s.result.device, "test:0");
}

} // namespace
