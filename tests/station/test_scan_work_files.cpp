// The batch file refresh and the unfinished-record shared with decoding, the settings
// read from the last batch, and the scanner settings list, on real files.
#include "ImagingLibrary.h"
#include "LastBatch.h"
#include "ScanDevicePreference.h"
#include "ScanWorkFiles.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <tiffio.h>

namespace {

// A bilevel TIFF of `pages` pages, with a resolution unless `dpi` is 0.
void WriteTiff(const QString& path, int pages, float dpi) {
    // ASSERT_NE returns from this void function at once if the file cannot be opened.
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(tif, nullptr);
    for (int p = 0; p < pages; ++p) {
        // Each page is 64 × 32 pixels at 1 bit with one strip. A row is 8 bytes of zeros, which is
        // white in min-is-white.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 64u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 32u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 32u);
        // A dpi of 0 writes no resolution tags, so readers fall back to their default.
        if (dpi > 0) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, dpi);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, dpi);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        std::vector<uint8_t> row(8, 0);
        for (uint32_t y = 0; y < 32; ++y)
            TIFFWriteScanline(tif, row.data(), y, 0);
        // Each TIFFWriteDirectory closes one page and starts the next.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

class BatchRefreshTest : public ::testing::Test {
protected:
    pvtest::TempDir scan;
};

// The work file takes the batch's place and is gone afterwards. A second refresh without a work
// file reports NoWorkFile and leaves the batch alone.
TEST_F(BatchRefreshTest, TheWorkFileReplacesTheBatchByOneRename) {
    scan.write("tkimageset.tif", "old");
    scan.write("tkim.tif", "new");
    const pv::BatchRefresh r = pv::RefreshBatchFile(scan.folder());
    EXPECT_EQ(r.outcome, pv::BatchRefresh::Outcome::Replaced);
    EXPECT_EQ(scan.read("tkimageset.tif"), "new");
    EXPECT_FALSE(QFile::exists(scan.file("tkim.tif")));

    EXPECT_EQ(pv::RefreshBatchFile(scan.folder()).outcome, pv::BatchRefresh::Outcome::NoWorkFile);
    EXPECT_EQ(scan.read("tkimageset.tif"), "new");
}

// Names match in any letter case, and the batch keeps its existing name, so only "TKImageSet.tif"
// is left.
TEST_F(BatchRefreshTest, AnyLetterCaseIsTheSameFile) {
    scan.write("TKImageSet.tif", "old");
    scan.write("TKIM.TIF", "new");
    const pv::BatchRefresh r = pv::RefreshBatchFile(scan.path());
    EXPECT_EQ(r.outcome, pv::BatchRefresh::Outcome::Replaced);
    EXPECT_EQ(scan.entries(), QStringList{"TKImageSet.tif"});
    EXPECT_EQ(scan.read("TKImageSet.tif"), "new");
}

TEST_F(BatchRefreshTest, ARenameThatFailsKeepsTheNewPagesAndTheOldBatch) {
    // A folder in the batch file's place cannot be replaced by a file, not even by root.
    QDir().mkpath(scan.file("tkimageset.tif/inside"));
    scan.write("tkim.tif", "new");
    const pv::BatchRefresh r = pv::RefreshBatchFile(scan.folder());
    // A failed rename reports an error text and leaves the new pages and the old folder in place.
    EXPECT_EQ(r.outcome, pv::BatchRefresh::Outcome::Failed);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(scan.read("tkim.tif"), "new");
    EXPECT_TRUE(QFileInfo(scan.file("tkimageset.tif/inside")).isDir());
}

TEST_F(BatchRefreshTest, ABatchDecodingLeftUnfinishedIsMovedAsideNotReplaced) {
    scan.write("tkimageset.tif", "half decoded");
    // Marks 7 undecoded pages. The old batch is moved aside together with its record, and the new
    // batch comes without one.
    ASSERT_TRUE(pv::MarkBatchUnfinished(scan.file("tkimageset.tif"), 7));
    scan.write("tkim.tif", "new");
    const pv::BatchRefresh r = pv::RefreshBatchFile(scan.folder());
    ASSERT_EQ(r.outcome, pv::BatchRefresh::Outcome::Replaced);
    ASSERT_FALSE(r.movedAside.isEmpty());
    EXPECT_EQ(scan.read("tkimageset.tif"), "new");
    EXPECT_FALSE(pv::IsBatchUnfinished(scan.file("tkimageset.tif")));
    QFile aside(r.movedAside);
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), "half decoded");
    EXPECT_TRUE(QFileInfo(r.movedAside).fileName().startsWith("tkimageset-unfinished-"));
    EXPECT_TRUE(pv::IsBatchUnfinished(r.movedAside)); // the record went with it
}

// The hold is seen only while the object lives. Leaving the scope releases it.
TEST_F(BatchRefreshTest, DecodingsHoldIsSeenUntilItLetsGo) {
    const QString batch = scan.write("tkimageset.tif", "x");
    EXPECT_FALSE(pv::BatchBeingDecoded(batch));
    {
        pv::BatchDecodeHold hold(batch);
        ASSERT_TRUE(hold.Held());
        EXPECT_TRUE(pv::BatchBeingDecoded(batch));
        // The hold is no record of undecoded pages: a batch being decoded is not unfinished.
        EXPECT_FALSE(pv::IsBatchUnfinished(batch));
    }
    EXPECT_FALSE(pv::BatchBeingDecoded(batch));
}

TEST_F(BatchRefreshTest, TheUnfinishedRecordListsThePagesAsDecodingReadsIt) {
    const QString batch = scan.write("tkimageset.tif", "x");
    // The record is a sidecar file "<batch>.undecoded" that lists pages 1 to n, one per CRLF line.
    // For 3 that is "1\r\n2\r\n3\r\n".
    ASSERT_TRUE(pv::MarkBatchUnfinished(batch, 3));
    EXPECT_EQ(scan.read("tkimageset.tif.undecoded"), "1\r\n2\r\n3\r\n");
    EXPECT_TRUE(pv::IsBatchUnfinished(batch));
    EXPECT_TRUE(pv::ClearBatchUnfinished(batch));
    EXPECT_FALSE(pv::IsBatchUnfinished(batch));
}

class LastBatchTest : public ::testing::Test {
protected:
    // Each test loads the imaging library from the build's bin folder and stops if it is not
    // loaded.
    void SetUp() override {
        imaging.SetLibraryFolder(QStringLiteral(PV_BINARY_DIR "/bin"));
        imaging.EnsureImagingLibrary();
        ASSERT_TRUE(imaging.IsLoaded());
    }
    pv::ImagingLibrary imaging;
    pvtest::TempDir scan;
    QStringList log;
    // Collects the lines that ReadLastBatchSettings logs.
    std::function<void(const QString&)> sink = [this](const QString& l) { log << l; };
};

TEST_F(LastBatchTest, TheBatchFileGivesResolutionPagesAndText) {
    // Three pages at 200 dpi: the resolution, page count and width come from the file. The width
    // in cm is 64 / 200 × 2.54 = 0.8128.
    WriteTiff(scan.file("tkimageset.tif"), 3, 200);
    const pv::TilInfo info = pv::ReadLastBatchSettings(imaging, scan.file("tkimageset.tif"), sink, false);
    EXPECT_EQ(info.yResolution, 200);
    EXPECT_EQ(info.ScanResolution(), 200);
    EXPECT_EQ(info.pageCount, 3);
    EXPECT_TRUE(info.useFeeder);
    EXPECT_EQ(info.width, 64);
    EXPECT_NEAR(info.widthCm, 64 / 200.0 * 2.54, 1e-9);
    EXPECT_EQ(info.lastBatchText, "Colour Depth 1 bit\r\nColours detected 2 of 2\r\nResolution 200");
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(LastBatchTest, ABatchWithoutResolutionScansAt300) {
    // A batch with no resolution tags gives the default of 300 for both values.
    WriteTiff(scan.file("tkimageset.tif"), 1, 0);
    const pv::TilInfo info = pv::ReadLastBatchSettings(imaging, scan.file("tkimageset.tif"), sink, false);
    EXPECT_EQ(info.ScanResolution(), 300);
    EXPECT_EQ(info.yResolution, 300);
}

TEST_F(LastBatchTest, AnUnreadableBatchIsLoggedAndTheDefaultsStay) {
    scan.write("tkimageset.tif", "not a picture");
    // An unreadable file logs two lines and keeps the defaults: 300 dpi, 1 bit, feeder on.
    const pv::TilInfo info = pv::ReadLastBatchSettings(imaging, scan.file("tkimageset.tif"), sink, true);
    EXPECT_EQ(info.ScanResolution(), 300);
    EXPECT_EQ(info.colourDepth, 1);
    EXPECT_TRUE(info.useFeeder);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], "Image Info read error " + scan.file("tkimageset.tif"));
    EXPECT_TRUE(log[1].startsWith("SI-1 Unable to obtain Image info on "));

    log.clear();
    // A missing file logs nothing, even with the same last argument, and also keeps the defaults.
    const pv::TilInfo none = pv::ReadLastBatchSettings(imaging, scan.file("missing.tif"), sink, true);
    EXPECT_EQ(none.ScanResolution(), 300);
    EXPECT_TRUE(log.isEmpty());
}

TEST(TwainConfig, ResolutionsAreNumbersOrZero) {
    pvtest::TempDir dir;
    pv::TtkTwainConfig config;
    // Loading a missing file fails. A resolution that is not a number reads as 0.
    EXPECT_FALSE(config.LoadFromFile(dir.file("last.settings.dat")));
    dir.write("last.settings.dat", "XResolution=200.5\r\nYResolution=abc\r\nOther=1\r\n");
    ASSERT_TRUE(config.LoadFromFile(dir.file("last.settings.dat")));
    EXPECT_DOUBLE_EQ(config.XResolution(), 200.5);
    EXPECT_DOUBLE_EQ(config.YResolution(), 0);
    // A value set by hand survives a save and a reload. Keys are found in any letter case: "other"
    // finds "Other".
    config.SetValue("YResolution", "-1");
    ASSERT_TRUE(config.SaveToFile(dir.file("copy.dat")));
    pv::TtkTwainConfig again;
    ASSERT_TRUE(again.LoadFromFile(dir.file("copy.dat")));
    EXPECT_DOUBLE_EQ(again.YResolution(), -1);
    EXPECT_EQ(again.Value("other"), "1");
    // Saving into a missing folder fails and leaves an error text.
    EXPECT_FALSE(config.SaveToFile(dir.file("no/such/folder/x.dat")));
    EXPECT_FALSE(config.Error().isEmpty());
}

TEST(ScannerPreference, TheDeviceAndDialogValuesAreKeptInTheStationsState) {
    pvtest::TempDir config;
    // With no device given, the saved one is used. A device given explicitly wins over the saved
    // one.
    EXPECT_EQ(pv::ScannerDeviceFor({}, config.folder()), "");
    ASSERT_TRUE(pv::SaveScannerDevice(config.folder(), "test:1").ok);
    EXPECT_EQ(pv::ScannerDeviceFor({}, config.folder()), "test:1");
    EXPECT_EQ(pv::ScannerDeviceFor("test:0", config.folder()), "test:0");
    const pv::ScanDialogValues values{
        {"resolution", 150.0}, {"test-picture", "Grid"}, {"hand-scanner", true}};
    // The dialog values come back equal after reload. Saving them keeps the device key, and both
    // are written to sessionSettings.txt.
    ASSERT_TRUE(pv::SaveScanDialogValues(config.folder(), values).ok);
    EXPECT_EQ(pv::LoadScanDialogValues(config.folder()), values);
    EXPECT_EQ(pv::LoadScannerDevice(config.folder()), "test:1"); // other keys stay
    EXPECT_TRUE(config.read("sessionSettings.txt").contains("SCANNERDEVICE=test:1"));
}

} // namespace
