// The image window and the commands without a display (QT_QPA_PLATFORM=offscreen): what it
// shows for each kind of file, status texts, navigation, state kept between runs, printing.

#include "ImageView.h"
#include "TDetachedImageForm.h"
#include "TVistrelMainWindow.h"
#include "ViewerCommands.h"

#include "StoreFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QThread>
#include <QToolBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Builds the one QApplication lazily on first call and never deletes it, so every test in the
// process shares it; argc and argv are static because QApplication keeps using them for its whole
// life.
QApplication& App() {
    static int argc = 1;
    static char name[] = "viewer_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Fixture: a temporary store with three pages of reference 1234567, a request list that searches
// that store, and a detached form whose open-externally handler only records the paths it is
// given.
class ImageWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // Points XDG_CONFIG_HOME below the temporary folder before any settings are touched here,
        // so saved viewer state is written there and not in the user's home.
        qputenv("XDG_CONFIG_HOME", (dir_.folder() + "home-config").toUtf8());
        // The same dpi and seed form the cache key, so every test reuses one generated page's
        // bytes.
        page_ = pvtest::G4PageBytes(100, 5);
        store_ = dir_.folder() + "Store/";
        // The three files differ only in the name's letter and last character; their days give the
        // File Created panel its expected text, e.g. 01/01/2026 09:00 for the first.
        Put("1234/1234567~A01230E10A8C0D5.tif", {2026, 1, 1});
        Put("1234/1234567~B01230E10A8C0D6.tif", {2026, 1, 2});
        Put("1234/1234567~C01230E10A8C0D7.tif", {2026, 1, 3});
        // The store folder joined with its subfolder pattern is the only search path the form's
        // list uses.
        list_.Paths().AddSearchPath(store_ + "****....");
        // The second argument is the open-externally handler: it records the path and answers
        // true, so PDF, CSV and video hand-overs can be counted without starting any desktop
        // program.
        form_ = std::make_unique<pv::TDetachedImageForm>(list_, [this](const QString& path) {
            opened_ << path;
            return true;
        });
        // Gives the view a real viewport, from whose width the fitted zoom in the first test is
        // computed.
        form_->resize(800, 600);
    }

    // Writes a store file dated 09:00 on `day`; empty content means the generated G4 page, so only
    // non-TIFF files pass their own bytes.
    void Put(const QString& relative, QDate day, const QByteArray& content = {}) {
        pvtest::PutFile(store_, relative, content.isEmpty() ? page_ : content, QDateTime(day, QTime(9, 0)));
    }

    pvtest::TempDir dir_;
    QByteArray page_;
    QString store_;
    // Shared by the fixture's form and the extra forms built in the settings test, so the search
    // path added in SetUp is seen by all of them.
    pv::RequestImageList list_;
    std::unique_ptr<pv::TDetachedImageForm> form_;
    // Every path handed to the open-externally handler, in the order given.
    QStringList opened_;
};

TEST_F(ImageWindowTest, ShowsTheFirstPageFittedWithItsStatus) {
    // An empty answer from ShowReference means success; all three files of 1234567 are listed and
    // the first is shown.
    EXPECT_TRUE(form_->ShowReference("1234567").isEmpty());
    ASSERT_EQ(form_->List()->count(), 3);
    EXPECT_EQ(form_->List()->currentRow(), 0);
    ASSERT_TRUE(form_->View()->HasImage());
    const QImage& image = form_->View()->Image();
    // Fitted means zoom in percent equals viewport width times 100 over image width, e.g. a
    // 780-pixel viewport and an 850-pixel page give about 91.8.
    EXPECT_NEAR(form_->View()->Zoom(), form_->View()->viewport()->width() * 100.0 / image.width(), 0.01);
    const auto panels = form_->PanelTexts();
    // The panels in order: page position, document type, scanner, scan time, file time and full
    // path; the scan time is checked only for its prefix.
    EXPECT_EQ(panels[0], "Page 1 of 3");
    EXPECT_EQ(panels[1], "Doc. Type: A01230E10A8C0D5");
    EXPECT_EQ(panels[2], "Scanner: 0123");
    EXPECT_TRUE(panels[3].startsWith("Scanned: ")) << panels[3].toStdString();
    EXPECT_EQ(panels[4], "File Created: 01/01/2026 09:00");
    EXPECT_EQ(panels[5], "File Name: " + store_ + "1234/1234567~A01230E10A8C0D5.tif");
    // At the first item Previous is off and Next is on.
    EXPECT_FALSE(form_->PreviousEnabled());
    EXPECT_TRUE(form_->NextEnabled());

    form_->NextFile();
    form_->NextFile();
    EXPECT_EQ(form_->List()->currentRow(), 2);
    EXPECT_EQ(form_->PanelTexts()[0], "Page 3 of 3");
    EXPECT_TRUE(form_->PreviousEnabled());
    EXPECT_FALSE(form_->NextEnabled());
    // NextFile at the last item neither wraps nor fails.
    form_->NextFile(); // stays on the last
    EXPECT_EQ(form_->PanelTexts()[0], "Page 3 of 3");
    // Choosing an item in the list shows it.
    form_->List()->setCurrentRow(1);
    // setCurrentRow alone, with no Next or Previous call, makes the form show row 1.
    EXPECT_EQ(form_->PanelTexts()[1], "Doc. Type: B01230E10A8C0D6");
}

TEST_F(ImageWindowTest, OneItemLeavesBothButtonsDisabledAndNothingEmptiesThePanels) {
    Put("7654/7654321~A01230E10A8C0D9.tif", {2026, 1, 4});
    // A reference with a single file: page 1 of 1 with both buttons off.
    form_->ShowReference("7654321");
    EXPECT_EQ(form_->PanelTexts()[0], "Page 1 of 1");
    EXPECT_FALSE(form_->PreviousEnabled());
    EXPECT_FALSE(form_->NextEnabled());
    // A reference with no files clears the list, the panels and the view instead of keeping the
    // previous image.
    form_->ShowReference("999");
    EXPECT_EQ(form_->List()->count(), 0);
    EXPECT_EQ(form_->PanelTexts()[0], "");
    EXPECT_FALSE(form_->View()->HasImage());
}

TEST_F(ImageWindowTest, EachKindIsShownOrHandedOverAndUnknownTypesNeverAre) {
    Put("5555/5555555~A01230E10A8C0D1.html", {2026, 1, 1},
        "<html><body><p>Lab report 5555555</p></body></html>");
    Put("5555/5555555~B01230E10A8C0D2.pdf", {2026, 1, 2}, "%PDF-1.4\n");
    Put("5555/5555555~C01230E10A8C0D3.csv", {2026, 1, 3}, "a,b\n");
    Put("5555/5555555~D01230E10A8C0D4.wmv", {2026, 1, 4}, "x");
    // A .desktop file holding a command; the handler count below shows it is never handed over.
    Put("5555/5555555~E01230E10A8C0D5.desktop", {2026, 1, 5}, "[Desktop Entry]\nExec=rm -rf ~\n");
    form_->ShowReference("5555555");
    ASSERT_EQ(form_->List()->count(), 5);
    // HTML in the browser, nothing handed over.
    EXPECT_FALSE(form_->Browser()->isHidden());
    EXPECT_TRUE(form_->View()->isHidden());
    // HTML is rendered into the browser widget while the image view is hidden.
    EXPECT_TRUE(form_->Browser()->toPlainText().contains("Lab report 5555555"));
    EXPECT_TRUE(opened_.isEmpty());
    // PDF, CSV and video go to the desktop's program; the view says so.
    for (int row = 1; row <= 3; ++row) {
        form_->ShowImage(row);
        ASSERT_EQ(opened_.size(), row);
        EXPECT_EQ(opened_.last(),
                  form_->Model().SelectedEntry()->Folder + form_->Model().SelectedEntry()->FileName);
        EXPECT_TRUE(form_->Browser()->toPlainText().contains("Document opening in external application"));
    }
    // A type the viewer does not know is not opened at all.
    form_->ShowImage(4);
    EXPECT_EQ(opened_.size(), 3);
    EXPECT_TRUE(form_->Notice().contains("not known")) << form_->Notice().toStdString();
    EXPECT_EQ(form_->PanelTexts()[0], "Page 5 of 5");
}

TEST_F(ImageWindowTest, PagesTurnsZoomAndWheel) {
    pv::ImageView& view = *form_->View();
    // A two-page file: the generator's page twice.
    const pv::corpus::CorpusPage page = pv::corpus::MakePage({});
    const QString two = dir_.file("two.tif");
    ASSERT_TRUE(pv::WriteTiffG4(two.toStdString(), {&page.page, &page.page}));
    ASSERT_TRUE(view.Load(two));
    EXPECT_EQ(view.PageCount(), 2);
    // Pages are zero-based: 1 is the second page, and 2 is past the end, so ShowPage answers
    // false.
    EXPECT_TRUE(view.ShowPage(1));
    EXPECT_EQ(view.Page(), 1);
    EXPECT_FALSE(view.ShowPage(2));

    const QSize size = view.Image().size();
    // Rotation changes only DisplayedImage: a w by h page is displayed as h by w while Image keeps
    // its size.
    view.TurnClockwise();
    EXPECT_EQ(view.DisplayedImage().size(), size.transposed());
    EXPECT_EQ(view.Image().size(), size); // display only
    view.SetZoom(200);
    EXPECT_EQ(view.Zoom(), 200);

    // The form must be shown and events processed before the scroll bars get their ranges at 200
    // percent.
    form_->show();
    QApplication::processEvents();
    // Room for more than two wheel steps, so the scrolled value cannot be clamped at the maximum.
    ASSERT_GT(view.verticalScrollBar()->maximum(), 2 * pv::ImageView::kWheelStep);
    const int before = view.verticalScrollBar()->value();
    // An angle delta of -120, one wheel notch towards the user, moves the vertical bar down by
    // exactly kWheelStep; +120 then moves it back.
    QWheelEvent down(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &down);
    EXPECT_EQ(view.verticalScrollBar()->value(), before + pv::ImageView::kWheelStep);
    QWheelEvent up(QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &up);
    EXPECT_EQ(view.verticalScrollBar()->value(), before);
}

TEST_F(ImageWindowTest, EscHidesAndEmptiesWithoutNotice) {
    int notices = 0;
    // Counts ImageListChanged signals, so the count can show that Esc emits none.
    QObject::connect(form_.get(), &pv::TDetachedImageForm::ImageListChanged, [&notices] { ++notices; });
    form_->ShowReference("1234567");
    form_->show();
    const int before = notices;
    // Emits the view's EscapePressed signal directly instead of a key event; the form hides and
    // empties its list and view.
    emit form_->View()->EscapePressed();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->List()->count(), 0);
    EXPECT_FALSE(form_->View()->HasImage());
    EXPECT_EQ(notices, before);
}

TEST_F(ImageWindowTest, RefreshListsTheReferenceAgainAndOpenShowsOneFile) {
    form_->ShowReference("1234567");
    // A file added after the listing stays unseen until Refresh lists the reference again: 3
    // entries before, 4 after.
    Put("1234/1234567~D01230E10A8C0D8.tif", {2026, 1, 4});
    EXPECT_EQ(form_->List()->count(), 3);
    form_->Refresh();
    EXPECT_EQ(form_->List()->count(), 4);

    // ShowFile takes a path outside any search path and lists only that file.
    const QString other = pvtest::PutFile(dir_.folder(), "elsewhere/scan.tif", page_);
    EXPECT_TRUE(form_->ShowFile(other));
    EXPECT_EQ(form_->List()->count(), 1);
    EXPECT_TRUE(form_->View()->HasImage());
    EXPECT_EQ(form_->PanelTexts()[5], "File Name: " + dir_.folder() + "elsewhere/scan.tif");
}

TEST_F(ImageWindowTest, StateIsKeptBetweenRunsAndFittedToTheWorkArea) {
    form_->ApplyViewOrder(2);
    form_->SetOfficeOption(true);
    form_->SetLocalCache(true);
    form_->move(30, 40);
    form_->resize(700, 500);
    // SaveState writes every value set above in one go.
    form_->SaveState();
    {
        const auto settings = pv::ViewerUserSettings();
        EXPECT_EQ(settings->value("DetachedFormHieght").toInt(), 500);
        EXPECT_EQ(settings->value("DetachedFormWidth").toInt(), 700);
        EXPECT_EQ(settings->value("DetachedFormSortOrder").toInt(), 2);
        // Switches are stored as 1 for on.
        EXPECT_EQ(settings->value("DetachedFormOfficeOption").toInt(), 1);
        EXPECT_EQ(settings->value("DetachedFormLocalCache").toInt(), 1);
    }
    // A new form on the same list reads the saved state back.
    pv::TDetachedImageForm again(list_, [](const QString&) { return true; });
    again.RestoreState();
    EXPECT_EQ(again.size(), QSize(700, 500));
    EXPECT_EQ(again.Model().ViewOrder(), 2);
    EXPECT_EQ(again.CheckedViewOrder(), 2);
    EXPECT_TRUE(again.OfficeOption());
    // With Local Cache on the page is read from memory.
    EXPECT_TRUE(again.ShowReference("1234567").isEmpty());
    EXPECT_TRUE(again.View()->HasImage());

    // The primary screen's work area, to which restored sizes are fitted.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        const auto settings = pv::ViewerUserSettings();
        // Broken values: a width wider than the screen, a height that is not a number, and a sort
        // order out of range.
        settings->setValue("DetachedFormWidth", 5000);
        settings->setValue("DetachedFormHieght", "tall");
        settings->setValue("DetachedFormSortOrder", 255);
    }
    pv::TDetachedImageForm third(list_, [](const QString&) { return true; });
    third.RestoreState();
    // The 5000 width is cut down to the work-area width.
    EXPECT_EQ(third.width(), area.width());
    EXPECT_EQ(third.height(), std::min(480, area.height())); // unreadable: 0, which means 480
    // An out-of-range sort order leaves no view-order choice checked, which answers -1.
    EXPECT_EQ(third.CheckedViewOrder(), -1);
    third.ShowReference("1234567");
    EXPECT_EQ(third.Model().SelectedEntry()->FileName, "1234567~A01230E10A8C0D5.tif"); // listing order
}

TEST_F(ImageWindowTest, PrintsToPdfAtThePrintedSizeAndKeepsTheShownImage) {
    form_->ShowReference("1234567");
    const QImage shown = form_->View()->Image();
    // Prints twice, once plain and once with SetNegativeOnPrint, each to its own PDF.
    for (const bool negative : {false, true}) {
        form_->SetNegativeOnPrint(negative);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = dir_.file(negative ? "negative.pdf" : "print.pdf");
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        // Full-page mode, so the printer adds no margins around the image.
        printer.setFullPage(true);
        ASSERT_TRUE(form_->PrintImage(printer));
        // Printing leaves the shown image unchanged, also after the negative print.
        EXPECT_EQ(form_->View()->Image(), shown);
        QProcess render;
        // pdftoppm from the system renders the PDF at 20 dpi in grey into one PGM, named by the
        // last argument plus ".pgm".
        render.start("pdftoppm",
                     {"-r", "20", "-gray", "-singlefile", pdf, dir_.file(negative ? "neg" : "pos")});
        ASSERT_TRUE(render.waitForFinished(30000));
        ASSERT_EQ(render.exitCode(), 0) << render.readAllStandardError().toStdString();
        const QImage page(dir_.file(negative ? "neg.pgm" : "pos.pgm"));
        ASSERT_FALSE(page.isNull());
        // Mean grey of the printed page: a page of mostly white paper, or its negative.
        double sum = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                sum += qGray(page.pixel(x, y));
        // qGray runs from 0 (black) to 255 (white), so a mean above 180 is mostly white paper and
        // one below 80 is its negative.
        const double mean = sum / (page.width() * page.height());
        if (negative)
            EXPECT_LT(mean, 80) << mean;
        else
            EXPECT_GT(mean, 180) << mean;
    }
}

TEST_F(ImageWindowTest, CommandsSearchShowAndMarkANoHitSearch) {
    pv::ViewerCommands commands(*form_);
    QStringList ids;
    QObject::connect(&commands, &pv::ViewerCommands::ImageIdsChanged,
                     [&ids](const QString& text) { ids << text; });
    // Search lists the reference and shows the form; an empty answer means no error and the field
    // is not red.
    EXPECT_TRUE(commands.Search("1234567").isEmpty());
    EXPECT_TRUE(form_->isVisible());
    EXPECT_FALSE(commands.SearchFieldRed());
    // The id text holds three commas for the three listed files, and the last ImageIdsChanged
    // carried the same text.
    EXPECT_EQ(commands.ImageIds().count(','), 3);
    EXPECT_EQ(ids.last(), commands.ImageIds());

    // SHOW with a number selects that entry index, so "SHOW 2" gives Selected() 2.
    commands.Execute("SHOW 2");
    EXPECT_EQ(form_->Model().Selected(), 2);
    // Commands are matched regardless of case, and SHOW also takes an entry's caption, here
    // lower-cased.
    commands.Execute("show " + form_->Model().Entries()[1].Caption.toLower());
    EXPECT_EQ(form_->Model().Selected(), 1);
    // A view order of 9 is out of range; afterwards order 4 is the checked one.
    commands.Execute("VIEWORDER 9");
    EXPECT_EQ(form_->CheckedViewOrder(), 4);
    // Poke turns runs of spaces and CR/LF breaks into single commas: "123   456\r\n789" becomes
    // "123,456,789".
    commands.Poke("123   456\r\n789");
    EXPECT_EQ(commands.SearchField(), "123,456,789");

    form_->hide();
    // A search without hits answers no error, turns the field red and does not show the hidden
    // form.
    EXPECT_TRUE(commands.Search("999").isEmpty());
    EXPECT_TRUE(commands.SearchFieldRed());
    EXPECT_FALSE(form_->isVisible());
    // A value with a path part in it answers an error text, and the field stays red.
    EXPECT_FALSE(commands.Search("../x").isEmpty());
    EXPECT_TRUE(commands.SearchFieldRed());
    commands.Execute("HIDE");
    EXPECT_FALSE(form_->isVisible());
}

TEST_F(ImageWindowTest, SearchPathsPageSavesTheSettingsFile) {
    pv::ViewerCommands commands(*form_);
    pv::RequestImageList list;
    // The settings file starts with one unrelated key in CRLF form, which has to survive every
    // save.
    const QString inf = dir_.write("config/vistrel.inf", "Colour=red\r\n");
    pv::TVistrelMainWindow window(list, commands, pv::ViewerSettingsFile(inf));
    window.FolderEdit()->setText(store_);
    window.PatternEdit()->setText("****....");
    window.AddClicked();
    // AddClicked joins the folder and the pattern into one search path.
    EXPECT_EQ(list.Paths().Paths(), QStringList({store_ + "****...."}));
    EXPECT_EQ(window.PathList()->count(), 1);
    // After the add the file keeps the old key first, then Source Directory, SubDirectory and four
    // empty DDE Client keys, all ending in CRLF.
    EXPECT_EQ(dir_.read("config/vistrel.inf"), ("Colour=red\r\nSource Directory=" + store_ +
                                                "\r\nSubDirectory=****....\r\nDDE Client App=\r\nDDE Client "
                                                "Service=\r\nDDE Client Topic=\r\nDDE Client Item=\r\n")
                                                   .toUtf8());
    // Deleting the only path drops both path keys but keeps the DDE Client keys.
    window.DeleteClicked();
    EXPECT_TRUE(list.Paths().IsEmpty());
    EXPECT_EQ(dir_.read("config/vistrel.inf"),
              "Colour=red\r\nDDE Client App=\r\nDDE Client Service=\r\nDDE Client "
              "Topic=\r\nDDE Client Item=\r\n");
    // The link text of the server page fills the client page.
    QApplication::clipboard()->setText("VistrelEX|com.tolvek.VistrelEX|/VISTRELVIEWER|SEARCHFIELD");
    // The link text is four fields split by "|": application, service, topic and item.
    window.PasteLinkFromClipboard();
    EXPECT_EQ(window.LinkFields().service, "com.tolvek.VistrelEX");
    EXPECT_EQ(window.LinkFields().item, "SEARCHFIELD");
    // Three fields are too few, so parsing answers nullopt.
    EXPECT_EQ(pv::ParseLinkText("a|b|c"), std::nullopt);
}

// The main window: the shrunk toolbar, its saved state, "/m", dragging and the client link.
class MainWindowTest : public ImageWindowTest {
protected:
    // Adds an empty settings file and one ViewerCommands on the form, shared by every window
    // MakeWindow builds.
    void SetUp() override {
        ImageWindowTest::SetUp();
        inf_ = dir_.write("config/vistrel.inf", "");
        commands_ = std::make_unique<pv::ViewerCommands>(*form_);
    }

    // Each call builds a new main window on the same settings file and commands, and collects the
    // texts it reports into messages_.
    std::unique_ptr<pv::TVistrelMainWindow> MakeWindow() {
        auto window =
            std::make_unique<pv::TVistrelMainWindow>(mainList_, *commands_, pv::ViewerSettingsFile(inf_));
        window->SetMessageSink([this](const QString& text) { messages_ << text; });
        return window;
    }

    // Reads a saved integer straight from user settings; -1 means the key was never written.
    static int Saved(const char* key) { return pv::ViewerUserSettings()->value(key, -1).toInt(); }

    QString inf_;
    pv::RequestImageList mainList_;
    std::unique_ptr<pv::ViewerCommands> commands_;
    QStringList messages_;
};

TEST_F(MainWindowTest, ShrinkingLeavesTheCaptionAloneAndRestoringTheFullWindow) {
    auto window = MakeWindow();
    window->show();
    // false means no "/m" on the command line.
    window->RestoreMainState(false);
    const QSize full = window->size();
    auto* caption = window->findChild<QLabel*>();
    auto* toolbar = window->findChild<QToolBar*>();
    ASSERT_NE(caption, nullptr);

    // The toolbar's own menu toggles, like its button.
    ASSERT_EQ(window->ToolbarMenu()->actions().size(), 1);
    EXPECT_EQ(window->ToolbarMenu()->actions()[0]->text(), "&Shrink/Restore");
    window->ToolbarMenu()->actions()[0]->trigger();
    EXPECT_TRUE(window->Shrunk());
    EXPECT_FALSE(window->findChild<QTabWidget*>()->isVisible());
    // As wide as the caption reaches (the toolbar keeps room for its extension button).
    const int captionRight = caption->mapTo(window.get(), QPoint(caption->width(), 0)).x();
    EXPECT_GE(window->width(), captionRight);
    EXPECT_LE(window->width(), captionRight + 24);
    EXPECT_EQ(window->height(), toolbar->sizeHint().height());
    // Shrunk, the window has no frame and is only as high as the toolbar's size hint.
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    // The toolbar mode is saved as 6 while shrunk and as 5 once restored.
    EXPECT_EQ(Saved("exToolbarMode"), 6);

    window->SetShrunk(false);
    // Restoring gives back exactly the size from before shrinking.
    EXPECT_EQ(window->size(), full);
    EXPECT_TRUE(window->findChild<QTabWidget*>()->isVisible());
    EXPECT_EQ(Saved("exToolbarMode"), 5);
}

TEST_F(MainWindowTest, StateIsRestoredAndAPlaceOffTheScreenIsCentred) {
    {
        auto window = MakeWindow();
        window->show();
        window->RestoreMainState(false);
        window->move(40, 30);
        window->findChild<QTabWidget*>()->setCurrentIndex(2); // saves
        window->SetShrunk(true);
        // The tab and the left edge are already saved without any explicit save call.
        EXPECT_EQ(Saved("exActiveTab"), 2);
        EXPECT_EQ(Saved("exLeft"), 40);
    }
    {
        auto window = MakeWindow();
        window->show();
        window->RestoreMainState(false);
        EXPECT_TRUE(window->Shrunk());
        // The top is compared with the saved value, not with 30.
        EXPECT_EQ(window->pos(), QPoint(40, Saved("exTop")));
        EXPECT_EQ(window->findChild<QTabWidget*>()->currentIndex(), 2);
        EXPECT_FALSE(window->isMinimized());
    }
    // A left edge off the screen and a top far below it.
    pv::ViewerUserSettings()->setValue("exLeft", -200);
    pv::ViewerUserSettings()->setValue("exTop", 100000);
    auto window = MakeWindow();
    window->show();
    window->RestoreMainState(false);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // An off-screen place is replaced by the window centred on the primary screen's full geometry,
    // not its work area.
    EXPECT_EQ(window->pos(), QPoint(screen.x() + (screen.width() - window->width()) / 2,
                                    screen.y() + (screen.height() - window->height()) / 2));
}

TEST_F(MainWindowTest, SlashMOrTheSavedSwitchStartsOutOfSight) {
    for (const bool byCommandLine : {true, false}) {
        // Each pass uses only one trigger: first "/m" with the saved switch off, then the saved
        // switch on without "/m".
        pv::ViewerUserSettings()->setValue("exMinimised", !byCommandLine);
        auto window = MakeWindow();
        window->show();
        window->RestoreMainState(byCommandLine);
        // Without a notification area (offscreen) the window is minimised instead.
        EXPECT_TRUE(window->isMinimized() || !window->isVisible()) << byCommandLine;
    }
    // With neither trigger the window stays visible and not minimised.
    pv::ViewerUserSettings()->setValue("exMinimised", false);
    auto window = MakeWindow();
    window->show();
    window->RestoreMainState(false);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST_F(MainWindowTest, DraggingTheCaptionMovesTheWindowAndSavesWhereItWent) {
    auto window = MakeWindow();
    window->show();
    window->RestoreMainState(false);
    window->move(50, 60);
    auto* caption = window->findChild<QLabel*>();
    const QPoint grab(5, 5);
    // Sends one mouse event to the caption: the local position is always the grab point and only
    // the global one changes; moves carry no button of their own, only the held buttons.
    const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(grab), QPointF(grab), QPointF(global),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(caption, &event);
    };
    const QPoint start = window->pos() + QPoint(20, 10);
    // Press, move by (30, 25) and release: the window goes from (50, 60) to (80, 85), and both
    // coordinates are saved.
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(30, 25), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(30, 25), Qt::NoButton);
    EXPECT_EQ(window->pos(), QPoint(80, 85));
    EXPECT_EQ(Saved("exLeft"), 80);
    EXPECT_EQ(Saved("exTop"), 85);
    // A move without a press does nothing.
    send(QEvent::MouseMove, start, Qt::LeftButton);
    EXPECT_EQ(window->pos(), QPoint(80, 85));
}

// A private session bus for one test (dbus-daemon from the system), its address put where
// QDBusConnection::sessionBus() looks for it.
class PrivateSessionBus {
public:
    // Starts dbus-daemon and reads the first line it prints, its bus address; if starting or
    // reading takes longer than 5 s, the address stays empty and the environment is left as it
    // was.
    PrivateSessionBus() {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        if (!address_.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    }
    // Kills the daemon and waits up to 5 s for it to end.
    ~PrivateSessionBus() {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    QString Address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

TEST_F(MainWindowTest, TheClientLinkFollowsAnotherProgramsPropertyUntilClosed) {
    static PrivateSessionBus bus; // sessionBus() connects once per process
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    // The other program: its own connection owning a name and announcing a property.
    QDBusConnection other = QDBusConnection::connectToBus(bus.Address(), "other-program");
    ASSERT_TRUE(other.isConnected());
    ASSERT_TRUE(other.registerService("org.pvtest.Lis"));
    // Emits the standard PropertiesChanged signal from /Lis with one changed property and no
    // invalidated ones.
    const auto announce = [&other](const QString& item, const QString& value) {
        QDBusMessage signal =
            QDBusMessage::createSignal("/Lis", "org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << QString("org.pvtest.Lis") << QVariantMap{{item, value}} << QStringList();
        EXPECT_TRUE(other.send(signal));
    };
    // Runs the event loop 20 times for up to 25 ms, with 10 ms sleeps between, so bus traffic can
    // arrive.
    const auto settle = [] {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
            QThread::msleep(10);
        }
    };

    auto window = MakeWindow();
    // With no link fields, ToggleLink reports one message and the link stays closed.
    window->ToggleLink(); // nothing filled in
    EXPECT_EQ(messages_, QStringList({"Not enough information to establish link"}));
    EXPECT_EQ(window->Link(), pv::TVistrelMainWindow::kLinkClosed);

    QApplication::clipboard()->setText("LIS|org.pvtest.Lis|/Lis|Request");
    window->PasteLinkFromClipboard();
    // Topic /Lis and item Request: only that property is followed, so Patient is ignored, and the
    // request's spaces and newline become commas.
    window->ToggleLink();
    EXPECT_EQ(window->Link(), pv::TVistrelMainWindow::kLinkOpen);
    settle();
    announce("Request", "123 456\n789");
    announce("Patient", "ignored");
    settle();
    EXPECT_EQ(commands_->SearchField(), "123,456,789");

    // Closing the link stops updates, so a later announcement leaves the field unchanged.
    window->ToggleLink();
    EXPECT_EQ(window->Link(), pv::TVistrelMainWindow::kLinkClosed);
    announce("Request", "555");
    settle();
    EXPECT_EQ(commands_->SearchField(), "123,456,789");

    // A topic that is no object path cannot be followed: the failed state and the reason.
    QApplication::clipboard()->setText("LIS|org.pvtest.Lis|not a path|Request");
    window->PasteLinkFromClipboard();
    window->ToggleLink();
    EXPECT_EQ(window->Link(), pv::TVistrelMainWindow::kLinkFailed);
    // The failed state adds exactly one more message, the reason.
    EXPECT_EQ(messages_.size(), 2);
}

} // namespace
