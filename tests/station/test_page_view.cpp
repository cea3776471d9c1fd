// The page view on real TIFF files read through the imaging library: its pages and tool bar,
// the mouse and the wheel; the image view window; the main window's batch and review views
// and its barcode settings.
#include "EventLog.h"
#include "ImageDataModule.h"
#include "ImagingLibrary.h"
#include "ImgViewForm.h"
#include "MainForm.h"
#include "PageIO.h"
#include "PageShrink.h"
#include "PageView.h"
#include "TempDir.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QGroupBox>
#include <QImageReader>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>

#include <tiffio.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using pv::PageTool;

// A TIFF with one 8-bit grey page per size, each page a different shade.
bool WriteGreyTiff(const QString& path, const std::vector<QSize>& pages) {
    // Mode "w" creates the file or replaces an existing one. A null handle is the only failure
    // reported.
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif) return false;
    // Each page is one flat shade: 40, 100 and 160 for three pages, which is why page 3 reads 160
    // below.
    int shade = 40;
    for (const QSize& size : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, size.width());
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, size.height());
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 200.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, 200.0f);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        // Each page is written as a single strip holding all of its rows.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, size.height());
        // FILETYPE_PAGE marks every directory as one page of a multi-page document.
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        std::vector<uint8_t> row(static_cast<size_t>(size.width()), static_cast<uint8_t>(shade));
        for (int y = 0; y < size.height(); ++y)
            TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
        // Ends the current page's directory so the next size starts a new page.
        TIFFWriteDirectory(tif);
        shade += 60;
    }
    TIFFClose(tif);
    return true;
}

// The three pages have different sizes, so the shown image's size tells which page is loaded.
const std::vector<QSize> kThreePages = {{400, 600}, {500, 300}, {300, 800}};

void UseBuiltImagingLibrary() {
    // PV_SCANLIB_DIR is set at build time to the folder of the imaging library built with the
    // tests.
    pv::ImagingLibrary::Instance().SetLibraryFolder(QStringLiteral(PV_SCANLIB_DIR));
}

struct ViewFixture {
    pvtest::TempDir dir;
    QString batch;
    std::unique_ptr<pv::PageView> view = std::make_unique<pv::PageView>();
    QToolBar* tools = nullptr;

    ViewFixture() {
        UseBuiltImagingLibrary();
        batch = dir.file("batch.tif");
        EXPECT_TRUE(WriteGreyTiff(batch, kThreePages));
        // A 300 × 400 view is smaller than every page, so fitting always reduces the page.
        view->resize(300, 400);
        view->SetScrollBarsShown(true);
        tools = view->CreateToolBar(true, view.get());
        view->show();
    }
    // Triggers the tool's action just as a click on its tool button would.
    void Press(PageTool tool) { view->ToolAction(tool)->trigger(); }
};

TEST(PageView, PagesOfATiffThroughTheImagingLibraryAndTheirButtons) {
    ViewFixture f;
    QString error;
    ASSERT_TRUE(f.view->LoadFile(f.batch, 0, &error)) << error.toStdString();
    EXPECT_EQ(f.view->Model().PageCount(), 3);
    EXPECT_EQ(f.view->PageImage().size(), kThreePages[0]);
    EXPECT_EQ(f.view->Info().Width, 400);
    struct Step {
        PageTool press;
        int page;
        bool previous, next;
    };
    // First and Previous are enabled everywhere except page 0; Next and Last everywhere except
    // page 2, the last of three.
    const std::vector<Step> steps = {
        {PageTool::NextPage, 1, true, true},     {PageTool::NextPage, 2, true, false},
        {PageTool::PreviousPage, 1, true, true}, {PageTool::FirstPage, 0, false, true},
        {PageTool::LastPage, 2, true, false},
    };
    // Right after loading, page 0 is shown, so Previous starts disabled before any press.
    EXPECT_FALSE(f.view->ToolAction(PageTool::PreviousPage)->isEnabled());
    for (const Step& s : steps) {
        f.Press(s.press);
        EXPECT_EQ(f.view->Model().Page(), s.page);
        EXPECT_EQ(f.view->PageImage().size(), kThreePages[static_cast<size_t>(s.page)]) << s.page;
        EXPECT_EQ(f.view->ToolAction(PageTool::PreviousPage)->isEnabled(), s.previous) << s.page;
        EXPECT_EQ(f.view->ToolAction(PageTool::FirstPage)->isEnabled(), s.previous) << s.page;
        EXPECT_EQ(f.view->ToolAction(PageTool::NextPage)->isEnabled(), s.next) << s.page;
        EXPECT_EQ(f.view->ToolAction(PageTool::LastPage)->isEnabled(), s.next) << s.page;
    }
    // The pixels are the file's: page 3 is the third shade.
    EXPECT_EQ(qGray(f.view->PageImage().pixel(10, 10)), 160);
}

TEST(PageView, AFileThatCannotBeShownKeepsThePageShown) {
    ViewFixture f;
    ASSERT_TRUE(f.view->LoadFile(f.batch));
    f.Press(PageTool::NextPage);
    // Three failures: a file that does not exist, a file holding only a few bytes after the TIFF
    // magic, and page index 3 of a three-page file.
    const std::vector<std::pair<QString, QString>> bad = {
        {f.dir.file("missing.tif"), "does not exist"},
        {f.dir.write("broken.tif", "II*\0 not a tiff"), "cannot read"},
        {f.batch, "has no page 4"},
    };
    for (const auto& [path, why] : bad) {
        QString error;
        // Only the batch is asked for page 3; the other two files are asked for their first page.
        EXPECT_FALSE(f.view->LoadFile(path, path == f.batch ? 3 : 0, &error)) << path.toStdString();
        EXPECT_TRUE(error.contains(why)) << error.toStdString();
        // After each failure the view still holds the batch at page 1, the page reached by
        // NextPage above.
        EXPECT_EQ(f.view->FilePath(), f.batch);
        EXPECT_EQ(f.view->Model().Page(), 1);
        EXPECT_EQ(f.view->PageImage().size(), kThreePages[1]);
    }
    // Other formats come through Qt's image reader.
    QImage png(120, 80, QImage::Format_Grayscale8);
    png.fill(200);
    ASSERT_TRUE(png.save(f.dir.file("page.png")));
    ASSERT_TRUE(f.view->LoadFile(f.dir.file("page.png")));
    EXPECT_EQ(f.view->Model().PageCount(), 1);
    EXPECT_EQ(f.view->PageImage().size(), QSize(120, 80));
}

TEST(PageView, MouseButtonsOnThePage) {
    ViewFixture f;
    ASSERT_TRUE(f.view->LoadFile(f.batch));
    QWidget* page = f.view->viewport();
    QSignalSpy review(f.view.get(), &pv::PageView::ReviewToggleRequested);

    // "Last Scan Batch" shown: a left click asks for the review, the scale stays.
    f.view->SetLastScanBatch(true);
    f.view->SetScale(50);
    QTest::mouseClick(page, Qt::LeftButton);
    EXPECT_EQ(review.count(), 1);
    EXPECT_EQ(f.view->Model().Scale(), 50);
    // Magnify on: the left click zooms in there too.
    f.Press(PageTool::Magnify);
    QTest::mouseClick(page, Qt::LeftButton);
    EXPECT_EQ(review.count(), 1);
    EXPECT_EQ(f.view->Model().Scale(), 60);
    // The second press turns Magnify off again before the problem-view checks.
    f.Press(PageTool::Magnify);

    // The problem view: left zooms in, right zooms out, middle fits the height.
    f.view->SetLastScanBatch(false);
    // In the problem view a plain left click zooms 60 to 70 without magnify being on.
    QTest::mouseClick(page, Qt::LeftButton);
    EXPECT_EQ(f.view->Model().Scale(), 70);
    EXPECT_EQ(review.count(), 1);
    f.view->SetScale(50);
    QTest::mouseClick(page, Qt::LeftButton);
    EXPECT_EQ(f.view->Model().Scale(), 60);
    QTest::mouseClick(page, Qt::RightButton);
    QTest::mouseClick(page, Qt::RightButton);
    // Two right clicks from 60 give 50 and then 40.
    EXPECT_EQ(f.view->Model().Scale(), 40);
    QTest::mouseClick(page, Qt::MiddleButton);
    // Page 1 is 600 pixels high, so fitting the height gives viewport height × 100 / 600.
    EXPECT_EQ(f.view->Model().Scale(), page->height() * 100 / 600);
    // The shown page has the scale's size.
    ASSERT_NE(f.view->widget(), nullptr);
    // The page widget is resized to the scaled page: 600 × scale / 100 pixels high.
    EXPECT_EQ(f.view->widget()->height(), 600 * f.view->Model().Scale() / 100);

    // A press shows the magnifier in the problem view; the release takes it away.
    QTest::mousePress(page, Qt::RightButton);
    // The press sets a cursor on the viewport, which sets WA_SetCursor; the release unsets it.
    EXPECT_TRUE(page->testAttribute(Qt::WA_SetCursor));
    QTest::mouseRelease(page, Qt::RightButton);
    EXPECT_FALSE(page->testAttribute(Qt::WA_SetCursor));
}

TEST(PageView, WheelScrollsByTheScale) {
    ViewFixture f;
    ASSERT_TRUE(f.view->LoadFile(f.batch));
    // At 200 % the 600-pixel page is 1200 pixels high, so the bar can reach past 600.
    f.view->SetScale(200);
    QApplication::processEvents();
    QScrollBar* bar = f.view->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 600);
    bar->setValue(600);
    // One notch up (120) at 200 % moves the bar 240 pixels, from 600 to 360; a notch down returns
    // it to 600.
    QWheelEvent wheel(QPointF(20, 20), f.view->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.view->viewport(), &wheel);
    EXPECT_EQ(bar->value(), 600 - 240);
    QWheelEvent down(QPointF(20, 20), f.view->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.view->viewport(), &down);
    EXPECT_EQ(bar->value(), 600);
}

TEST(PageView, TurningRefitsTheWidthAndResetFitsIt) {
    ViewFixture f;
    ASSERT_TRUE(f.view->LoadFile(f.batch));
    // ResetZoom fits the width of the 400-pixel page, and events are processed so the scroll bars
    // follow.
    f.Press(PageTool::ResetZoom);
    QApplication::processEvents();
    EXPECT_EQ(f.view->Model().Scale(), f.view->viewport()->width() * 100 / 400);
    EXPECT_EQ(f.view->horizontalScrollBar()->maximum(), 0) << "the page fits beside the scroll bar";
    f.Press(PageTool::Rotate90);
    QApplication::processEvents();
    EXPECT_EQ(f.view->Model().Rotation(), 90);
    // A quarter turn shows the 400 × 600 page as 600 × 400, and the scale is refitted to the new
    // 600-pixel width.
    EXPECT_EQ(f.view->DisplayedImage().size(), QSize(600, 400));
    EXPECT_EQ(f.view->Model().Scale(), f.view->viewport()->width() * 100 / 600);
    // The turns add up: 90 then 180 gives 270.
    f.Press(PageTool::Rotate180);
    EXPECT_EQ(f.view->Model().Rotation(), 270);
    f.Press(PageTool::Invert);
    // Inverting changes only the displayed shade, 40 becoming 215; PageImage keeps 40.
    EXPECT_EQ(qGray(f.view->DisplayedImage().pixel(5, 5)), 255 - 40);
    EXPECT_EQ(qGray(f.view->PageImage().pixel(5, 5)), 40) << "inverting is for the eye only";
    // Best fit: the whole turned page (600 × 400 shown) in the view.
    f.Press(PageTool::BestFit);
    const int scale = f.view->Model().Scale();
    EXPECT_LE(600 * scale / 100, f.view->viewport()->width());
    EXPECT_LE(400 * scale / 100, f.view->viewport()->height());
}

// A black-and-white page with a frame, a bar in its top left corner and a spot: any row
// order, polarity or bit order mistake moves or inverts one of them.
pv::PageBuffer MarkedPage(int width, int height) {
    // Page bits are 1 for paper, so inking clears a bit. The leftmost pixel of each byte is its
    // high bit, 0x80 >> (x % 8).
    pv::PageBuffer page(width, height, 300, 300);
    const auto ink = [&page](int x, int y) {
        uint8_t* row = page.paperRow(y);
        row[x / 8] = static_cast<uint8_t>(row[x / 8] & ~(0x80u >> (x % 8)));
    };
    // A one-pixel frame on all four edges shows whether an edge row or column is lost or moved.
    for (int x = 0; x < width; ++x) {
        ink(x, 0);
        ink(x, height - 1);
    }
    for (int y = 0; y < height; ++y) {
        ink(0, y);
        ink(width - 1, y);
    }
    // The bar covers columns 5–12 and rows 5–24, so it sits only in the top left corner.
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 13; ++x)
            ink(x, y);
    // A single spot 7 pixels from the right edge at half height.
    ink(width - 7, height / 2);
    return page;
}

// An uncompressed 1-bit page where 0 is black, the other way round from Group 4 pages.
bool WriteMinIsBlackTiff(const QString& path, const pv::PageBuffer& page) {
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif) return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width());
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.height());
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, page.height());
    // The engine's own bits already say 0 for ink.
    std::vector<uint8_t> row(static_cast<size_t>((page.width() + 7) / 8));
    for (int y = 0; y < page.height(); ++y) {
        // Only the row's first row.size() bytes are copied from the paper row, so extra bytes the
        // buffer may keep per row are never written.
        std::copy_n(page.paperRow(y), row.size(), row.begin());
        TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(tif);
    return true;
}

// What the imaging library itself makes of a page, as grey.
QImage LibraryPicture(const QString& path) {
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    // A negative result from GetImageAsPNG means the library could not render the page, and an
    // empty image is returned.
    if (pv::ImagingLibrary::Instance().GetImageAsPNG(path, png, 0, 100, 0) < 0) return {};
    // Converted to 8-bit grey so it can be compared pixel for pixel with the view's bits.
    return QImage::fromData(png.data(), "PNG").convertToFormat(QImage::Format_Grayscale8);
}

TEST(PageView, AGreyPageTooLargeForQtsLimitIsShownReduced) {
    // A 1200-dpi grey page exceeds Qt's limit on decoded pictures (128 MiB): the batch image
    // stayed empty. Here the limit is lowered to 1 MiB for a page of 1200 x 1000 pixels.
    ViewFixture f;
    const QString big = f.dir.file("big.tif");
    ASSERT_TRUE(WriteGreyTiff(big, {{1200, 1000}}));
    // The limit is restored right after the load and before any ASSERT, so a failing load does not
    // leave it lowered for later tests.
    const int oldLimit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(1);
    QString error;
    const bool loaded = f.view->LoadFile(big, 0, &error, pv::PageView::LoadFit::Width);
    QImageReader::setAllocationLimit(oldLimit);
    ASSERT_TRUE(loaded) << error.toStdString();
    const QImage shown = f.view->PageImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_LT(shown.width(), 1200);
    // At 4 bytes per pixel the reduced picture stays within the 1 MiB limit.
    EXPECT_LE(static_cast<long long>(shown.width()) * shown.height() * 4, 1024 * 1024);
    // The ratio of 1200 to 1000 is 1.2, so a reduction that kept the proportions shows about 1.2.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 1.2, 0.02); // the page's proportions
    EXPECT_EQ(qGray(shown.pixel(shown.width() / 2, shown.height() / 2)), 40);
    // Info still reports the page's full width of 1200 while the picture is reduced.
    EXPECT_EQ(f.view->Info().Width, 1200); // the page's own size is kept
}

TEST(PageView, BlackAndWhitePagesAreReadAsBitsAndDrawnOnceAtTheirFit) {
    ViewFixture f;
    // Larger than the view, so the view reduces it.
    constexpr int kWidth = 812, kHeight = 1160;
    const pv::PageBuffer page = MarkedPage(kWidth, kHeight);
    const QString g4 = f.dir.file("g4.tif");
    const QString minIsBlack = f.dir.file("minisblack.tif");
    // The same marked page is written twice, once as Group 4 and once as uncompressed
    // min-is-black, so both ink conventions are read.
    ASSERT_TRUE(pv::WriteTiffG4(g4.toStdString(), {&page}));
    ASSERT_TRUE(WriteMinIsBlackTiff(minIsBlack, page));
    for (const QString& file : {g4, minIsBlack}) {
        SCOPED_TRACE(file.toStdString());
        // A new spy for each file, so its count covers only this file's load and fit.
        QSignalSpy drawn(f.view.get(), &pv::PageView::Changed);
        QString error;
        ASSERT_TRUE(f.view->LoadFile(file, 0, &error, pv::PageView::LoadFit::Height)) << error.toStdString();
        EXPECT_EQ(drawn.count(), 1) << "loading and fitting draw the page once";
        // A black-and-white page stays 1-bit in memory; it is not widened to grey.
        EXPECT_EQ(f.view->PageImage().format(), QImage::Format_Mono);
        const QImage library = LibraryPicture(file);
        ASSERT_FALSE(library.isNull());
        EXPECT_EQ(f.view->PageImage().convertToFormat(QImage::Format_Grayscale8), library)
            << "the bits show the page as the imaging library does";
        // Fitting the height of a 1160-pixel page in this view gives a scale under 100, so the
        // page is drawn reduced.
        const int scale = f.view->viewport()->height() * 100 / kHeight;
        EXPECT_EQ(f.view->Model().Scale(), scale);
        ASSERT_LT(scale, 100);
        const QSize shown(kWidth * scale / 100, kHeight * scale / 100);
        const QImage drawnImage =
            f.view->widget()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
        EXPECT_EQ(drawnImage.size(), shown);
        // The widget's pixels must equal ShrinkMonoToGrey at the shown size: the bits are reduced
        // once, at the fitted size.
        EXPECT_EQ(drawnImage, pv::ShrinkMonoToGrey(f.view->PageImage(), shown));
        // A quarter turn: the small picture turned, the bar now in the top right corner.
        f.view->Rotate(90);
        f.view->FitHeight();
        const QImage turned = f.view->widget()->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
        // The turned page is 812 pixels high, so fitting the height uses kWidth.
        const int turnedScale = f.view->viewport()->height() * 100 / kWidth;
        ASSERT_EQ(turned.size(), QSize(kHeight * turnedScale / 100, kWidth * turnedScale / 100));
        EXPECT_LT(qGray(turned.pixel(turned.width() - 1 - 15 * turnedScale / 100, 9 * turnedScale / 100)),
                  128);
        EXPECT_GT(qGray(turned.pixel(15 * turnedScale / 100, 9 * turnedScale / 100)), 128);
    }
}

TEST(ImgViewForm, ShowsTheFileFittedAndDuplicatesTheShownPage) {
    UseBuiltImagingLibrary();
    pvtest::TempDir dir;
    const QString file = dir.file("R100~AT1.TIF");
    ASSERT_TRUE(WriteGreyTiff(file, kThreePages));
    pv::TImgViewForm form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "PageVane Image");
    ASSERT_TRUE(form.ShowImageFile(file)) << form.LastError().toStdString();
    QApplication::processEvents();
    EXPECT_FALSE(form.DuplicateAction()->isEnabled()) << "nothing to duplicate with";
    // The first page is 400 pixels wide, so fitting the width gives viewport width × 100 / 400.
    EXPECT_EQ(form.View()->Model().Scale(), form.View()->viewport()->width() * 100 / 400);
    // Resizing keeps the page filling the width.
    form.resize(form.width() + 200, form.height());
    QApplication::processEvents();
    EXPECT_EQ(form.View()->Model().Scale(), form.View()->viewport()->width() * 100 / 400);

    struct Call {
        QString id;
        int page = -1;
        int xResolution = 0;
        QString path;
    };
    std::vector<Call> calls;
    // The hook records the new id, the page, the x resolution and the path on each duplicate
    // request.
    form.DuplicateImage = [&calls](const QString& id, const TImageFormatInfo& info, int page,
                                   const QString& path) {
        calls.push_back({id, page, static_cast<int>(info.XResolution), path});
    };
    QString answer;
    form.AskNewId = [&answer](QWidget*) { return answer; };
    // The file is shown again after the hooks are set; only then does Duplicate become enabled.
    ASSERT_TRUE(form.ShowImageFile(file));
    EXPECT_TRUE(form.DuplicateAction()->isEnabled());
    form.View()->ToolAction(PageTool::NextPage)->trigger();
    // An answer of only blanks makes no DuplicateImage call.
    answer = "  ";
    form.DuplicateAction()->trigger();
    EXPECT_TRUE(calls.empty()) << "no number, no copy";
    answer = "R200";
    form.DuplicateAction()->trigger();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].id, "R200");
    // The page is zero-based: 1 is the second page, reached by NextPage, and 200 is the resolution
    // WriteGreyTiff stores.
    EXPECT_EQ(calls[0].page, 1);
    EXPECT_EQ(calls[0].xResolution, 200);
    EXPECT_EQ(calls[0].path, file);

    // A file that cannot be shown is reported, and the window keeps the one it showed.
    EXPECT_FALSE(form.ShowImageFile(dir.file("gone.tif")));
    EXPECT_TRUE(form.LastError().contains("does not exist"));
    // The failed load leaves the earlier file in the view.
    EXPECT_EQ(form.View()->FilePath(), file);
}

// A main window without a database fixture; the module's config folder and program folder are both
// the temporary folder.
struct Station {
    pvtest::TempDir folders;
    pv::StationState state;
    pv::setupinformation setup;
    std::unique_ptr<pv::TImageDataModule> module;
    std::unique_ptr<pv::EventLog> log;
    std::unique_ptr<pv::TMainForm> window;

    explicit Station(bool withBatch) {
        UseBuiltImagingLibrary();
        setup.mode = pv::OperatingMode::Single;
        setup.scannerID = "T1";
        setup.scanDirectory = folders.folder() + "scan/";
        setup.problemsDirectory = folders.folder() + "problems/";
        setup.decodedDirectory = folders.folder() + "decoded/";
        setup.backupDestination = folders.folder() + "backup/";
        setup.cdWriterDrive = folders.folder() + "media/";
        setup.viewImageStore = folders.folder() + "images/";
        // These reach the barcode engines as LineStep 5 and FalsePositiveLines 9.
        setup.scanLines = 5;
        setup.falsePositiveThreshold = 9;
        // The scan folder must exist before the batch file can be written into it.
        QDir().mkpath(setup.scanDirectory);
        if (withBatch) {
            // tkimageset.tif in the scan folder is the batch the window shows as "Last Scan
            // Batch".
            EXPECT_TRUE(WriteGreyTiff(setup.scanDirectory + "tkimageset.tif", kThreePages));
        }
        const QString config = folders.folder();
        module =
            std::make_unique<pv::TImageDataModule>(pv::ModuleFolders{[config] { return config; }, config});
        log = std::make_unique<pv::EventLog>(config);
        state.SetupUsable = true;
        window = std::make_unique<pv::TMainForm>(state, setup, *module, *log);
        window->ApplySetup();
        // A fixed window size keeps the batch box at the 215 × 314 checked below.
        window->resize(1100, 780);
        window->show();
        QApplication::processEvents();
    }
};

TEST(MainFormViews, BatchViewThenReviewByMenuAndBackByClick) {
    Station s(true);
    pv::TMainForm& w = *s.window;
    pv::PageView* image = w.BatchImage();
    // The batch view: the first page small, fitted to the box's width, no scroll bars or tools.
    EXPECT_EQ(image->size(), QSize(215, 314));
    EXPECT_EQ(image->Model().PageCount(), 3);
    // The batch view fits the width of the first, 400-pixel page.
    EXPECT_EQ(image->Model().Scale(), image->viewport()->width() * 100 / 400);
    EXPECT_EQ(image->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(w.DecodeDocToolBar()->isHidden());
    EXPECT_EQ(w.ScannerDocLabel()->text(), "Last Scan Batch: 3 page(s)");

    QAction* review = w.MenuAction("&Review Last Batch");
    ASSERT_NE(review, nullptr);
    EXPECT_TRUE(review->isEnabled());
    review->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(w.ReviewShown());
    EXPECT_EQ(review->text(), "Cancel &Review");
    EXPECT_FALSE(w.DecodeDocToolBar()->isHidden());
    EXPECT_GT(image->width(), 215);
    EXPECT_GT(image->height(), 314);
    EXPECT_EQ(image->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_TRUE(w.ScannerDocLabel()->isHidden());
    // The review's tool bar pages through the batch.
    const QList<QAction*> tools = w.DecodeDocToolBar()->actions();
    // The review's tool bar holds 10 actions.
    ASSERT_EQ(tools.size(), 10);
    image->ToolAction(PageTool::LastPage)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(image->PageImage().size(), kThreePages[2]);
    // The last page is 300 pixels wide, so the width is refitted by 300.
    EXPECT_EQ(image->Model().Scale(), image->viewport()->width() * 100 / 300);

    // A left click on the page while the box reads "Last Scan Batch" goes back.
    QTest::mouseClick(image->viewport(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(w.ReviewShown());
    EXPECT_EQ(review->text(), "&Review Last Batch");
    EXPECT_TRUE(w.DecodeDocToolBar()->isHidden());
    EXPECT_EQ(image->size(), QSize(215, 314));
    EXPECT_FALSE(w.ScannerDocLabel()->isHidden());
    EXPECT_EQ(image->Model().Page(), 0) << "the batch view shows the batch from its first page";
    // The storage timer is running again after leaving review.
    EXPECT_TRUE(w.StorageTimerActive());
}

TEST(MainFormViews, NoBatchYet) {
    Station s(false);
    EXPECT_FALSE(s.window->BatchImage()->Model().HasImage());
    EXPECT_EQ(s.window->ScannerDocLabel()->text(), "No batch scanned yet.");
}

TEST(MainFormViews, BarcodeSettingsReachBothReaderContexts) {
    Station s(false);
    const pv::StationEngines& e = s.window->Engines();
    // The main and the rotated reader contexts get the same line step, false-positive count and
    // option bits.
    for (const pv::TKCodabar* c : {&e.main, &e.rotated}) {
        EXPECT_EQ(c->LineStep, 5);
        EXPECT_EQ(c->FalsePositiveLines, 9);
        EXPECT_EQ(c->Options, s.setup.options().bits());
    }
}

} // namespace
