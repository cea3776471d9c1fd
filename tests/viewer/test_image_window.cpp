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
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QTextBrowser>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "viewer_window_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class ImageWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        qputenv("XDG_CONFIG_HOME", (dir_.folder() + "home-config").toUtf8());
        page_ = pvtest::G4PageBytes(100, 5);
        store_ = dir_.folder() + "Store/";
        Put("1234/1234567~A01230E10A8C0D5.tif", {2026, 1, 1});
        Put("1234/1234567~B01230E10A8C0D6.tif", {2026, 1, 2});
        Put("1234/1234567~C01230E10A8C0D7.tif", {2026, 1, 3});
        list_.Paths().AddSearchPath(store_ + "****....");
        form_ = std::make_unique<pv::TDetachedImageForm>(list_, [this](const QString& path) {
            opened_ << path;
            return true;
        });
        form_->resize(800, 600);
    }

    void Put(const QString& relative, QDate day, const QByteArray& content = {}) {
        pvtest::PutFile(store_, relative, content.isEmpty() ? page_ : content, QDateTime(day, QTime(9, 0)));
    }

    pvtest::TempDir dir_;
    QByteArray page_;
    QString store_;
    pv::RequestImageList list_;
    std::unique_ptr<pv::TDetachedImageForm> form_;
    QStringList opened_;
};

TEST_F(ImageWindowTest, ShowsTheFirstPageFittedWithItsStatus) {
    EXPECT_TRUE(form_->ShowReference("1234567").isEmpty());
    ASSERT_EQ(form_->List()->count(), 3);
    EXPECT_EQ(form_->List()->currentRow(), 0);
    ASSERT_TRUE(form_->View()->HasImage());
    const QImage& image = form_->View()->Image();
    EXPECT_NEAR(form_->View()->Zoom(), form_->View()->viewport()->width() * 100.0 / image.width(), 0.01);
    const auto panels = form_->PanelTexts();
    EXPECT_EQ(panels[0], "Page 1 of 3");
    EXPECT_EQ(panels[1], "Doc. Type: A01230E10A8C0D5");
    EXPECT_EQ(panels[2], "Scanner: 0123");
    EXPECT_TRUE(panels[3].startsWith("Scanned: ")) << panels[3].toStdString();
    EXPECT_EQ(panels[4], "File Created: 01/01/2026 09:00");
    EXPECT_EQ(panels[5], "File Name: " + store_ + "1234/1234567~A01230E10A8C0D5.tif");
    EXPECT_FALSE(form_->PreviousEnabled());
    EXPECT_TRUE(form_->NextEnabled());

    form_->NextFile();
    form_->NextFile();
    EXPECT_EQ(form_->List()->currentRow(), 2);
    EXPECT_EQ(form_->PanelTexts()[0], "Page 3 of 3");
    EXPECT_TRUE(form_->PreviousEnabled());
    EXPECT_FALSE(form_->NextEnabled());
    form_->NextFile(); // stays on the last
    EXPECT_EQ(form_->PanelTexts()[0], "Page 3 of 3");
    // Choosing an item in the list shows it.
    form_->List()->setCurrentRow(1);
    EXPECT_EQ(form_->PanelTexts()[1], "Doc. Type: B01230E10A8C0D6");
}

TEST_F(ImageWindowTest, OneItemLeavesBothButtonsDisabledAndNothingEmptiesThePanels) {
    Put("7654/7654321~A01230E10A8C0D9.tif", {2026, 1, 4});
    form_->ShowReference("7654321");
    EXPECT_EQ(form_->PanelTexts()[0], "Page 1 of 1");
    EXPECT_FALSE(form_->PreviousEnabled());
    EXPECT_FALSE(form_->NextEnabled());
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
    Put("5555/5555555~E01230E10A8C0D5.desktop", {2026, 1, 5}, "[Desktop Entry]\nExec=rm -rf ~\n");
    form_->ShowReference("5555555");
    ASSERT_EQ(form_->List()->count(), 5);
    // HTML in the browser, nothing handed over.
    EXPECT_FALSE(form_->Browser()->isHidden());
    EXPECT_TRUE(form_->View()->isHidden());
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
    EXPECT_TRUE(view.ShowPage(1));
    EXPECT_EQ(view.Page(), 1);
    EXPECT_FALSE(view.ShowPage(2));

    const QSize size = view.Image().size();
    view.TurnClockwise();
    EXPECT_EQ(view.DisplayedImage().size(), size.transposed());
    EXPECT_EQ(view.Image().size(), size); // display only
    view.SetZoom(200);
    EXPECT_EQ(view.Zoom(), 200);

    form_->show();
    QApplication::processEvents();
    ASSERT_GT(view.verticalScrollBar()->maximum(), 2 * pv::ImageView::kWheelStep);
    const int before = view.verticalScrollBar()->value();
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
    QObject::connect(form_.get(), &pv::TDetachedImageForm::ImageListChanged, [&notices] { ++notices; });
    form_->ShowReference("1234567");
    form_->show();
    const int before = notices;
    emit form_->View()->EscapePressed();
    EXPECT_FALSE(form_->isVisible());
    EXPECT_EQ(form_->List()->count(), 0);
    EXPECT_FALSE(form_->View()->HasImage());
    EXPECT_EQ(notices, before);
}

TEST_F(ImageWindowTest, RefreshListsTheReferenceAgainAndOpenShowsOneFile) {
    form_->ShowReference("1234567");
    Put("1234/1234567~D01230E10A8C0D8.tif", {2026, 1, 4});
    EXPECT_EQ(form_->List()->count(), 3);
    form_->Refresh();
    EXPECT_EQ(form_->List()->count(), 4);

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
    form_->SaveState();
    {
        const auto settings = pv::ViewerUserSettings();
        EXPECT_EQ(settings->value("DetachedFormHieght").toInt(), 500);
        EXPECT_EQ(settings->value("DetachedFormWidth").toInt(), 700);
        EXPECT_EQ(settings->value("DetachedFormSortOrder").toInt(), 2);
        EXPECT_EQ(settings->value("DetachedFormOfficeOption").toInt(), 1);
        EXPECT_EQ(settings->value("DetachedFormLocalCache").toInt(), 1);
    }
    pv::TDetachedImageForm again(list_, [](const QString&) { return true; });
    again.RestoreState();
    EXPECT_EQ(again.size(), QSize(700, 500));
    EXPECT_EQ(again.Model().ViewOrder(), 2);
    EXPECT_EQ(again.CheckedViewOrder(), 2);
    EXPECT_TRUE(again.OfficeOption());
    // With Local Cache on the page is read from memory.
    EXPECT_TRUE(again.ShowReference("1234567").isEmpty());
    EXPECT_TRUE(again.View()->HasImage());

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        const auto settings = pv::ViewerUserSettings();
        settings->setValue("DetachedFormWidth", 5000);
        settings->setValue("DetachedFormHieght", "tall");
        settings->setValue("DetachedFormSortOrder", 255);
    }
    pv::TDetachedImageForm third(list_, [](const QString&) { return true; });
    third.RestoreState();
    EXPECT_EQ(third.width(), area.width());
    EXPECT_EQ(third.height(), std::min(480, area.height())); // unreadable: 0, which means 480
    EXPECT_EQ(third.CheckedViewOrder(), -1);
    third.ShowReference("1234567");
    EXPECT_EQ(third.Model().SelectedEntry()->FileName, "1234567~A01230E10A8C0D5.tif"); // listing order
}

TEST_F(ImageWindowTest, PrintsToPdfAtThePrintedSizeAndKeepsTheShownImage) {
    form_->ShowReference("1234567");
    const QImage shown = form_->View()->Image();
    for (const bool negative : {false, true}) {
        form_->SetNegativeOnPrint(negative);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString pdf = dir_.file(negative ? "negative.pdf" : "print.pdf");
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setFullPage(true);
        ASSERT_TRUE(form_->PrintImage(printer));
        EXPECT_EQ(form_->View()->Image(), shown);
        QProcess render;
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
    EXPECT_TRUE(commands.Search("1234567").isEmpty());
    EXPECT_TRUE(form_->isVisible());
    EXPECT_FALSE(commands.SearchFieldRed());
    EXPECT_EQ(commands.ImageIds().count(','), 3);
    EXPECT_EQ(ids.last(), commands.ImageIds());

    commands.Execute("SHOW 2");
    EXPECT_EQ(form_->Model().Selected(), 2);
    commands.Execute("show " + form_->Model().Entries()[1].Caption.toLower());
    EXPECT_EQ(form_->Model().Selected(), 1);
    commands.Execute("VIEWORDER 9");
    EXPECT_EQ(form_->CheckedViewOrder(), 4);
    commands.Poke("123   456\r\n789");
    EXPECT_EQ(commands.SearchField(), "123,456,789");

    form_->hide();
    EXPECT_TRUE(commands.Search("999").isEmpty());
    EXPECT_TRUE(commands.SearchFieldRed());
    EXPECT_FALSE(form_->isVisible());
    EXPECT_FALSE(commands.Search("../x").isEmpty());
    EXPECT_TRUE(commands.SearchFieldRed());
    commands.Execute("HIDE");
    EXPECT_FALSE(form_->isVisible());
}

TEST_F(ImageWindowTest, SearchPathsPageSavesTheSettingsFile) {
    pv::ViewerCommands commands(*form_);
    pv::RequestImageList list;
    const QString inf = dir_.write("config/vistrel.inf", "Colour=red\r\n");
    pv::TVistrelMainWindow window(list, commands, pv::ViewerSettingsFile(inf));
    window.FolderEdit()->setText(store_);
    window.PatternEdit()->setText("****....");
    window.AddClicked();
    EXPECT_EQ(list.Paths().Paths(), QStringList({store_ + "****...."}));
    EXPECT_EQ(window.PathList()->count(), 1);
    EXPECT_EQ(dir_.read("config/vistrel.inf"), ("Colour=red\r\nSource Directory=" + store_ +
                                                "\r\nSubDirectory=****....\r\nDDE Client App=\r\nDDE Client "
                                                "Service=\r\nDDE Client Topic=\r\nDDE Client Item=\r\n")
                                                   .toUtf8());
    window.DeleteClicked();
    EXPECT_TRUE(list.Paths().IsEmpty());
    EXPECT_EQ(dir_.read("config/vistrel.inf"),
              "Colour=red\r\nDDE Client App=\r\nDDE Client Service=\r\nDDE Client "
              "Topic=\r\nDDE Client Item=\r\n");
    // The link text of the server page fills the client page.
    QApplication::clipboard()->setText("VistrelEX|com.tolvek.VistrelEX|/VISTRELVIEWER|SEARCHFIELD");
    window.PasteLinkFromClipboard();
    EXPECT_EQ(window.LinkFields().service, "com.tolvek.VistrelEX");
    EXPECT_EQ(window.LinkFields().item, "SEARCHFIELD");
    EXPECT_EQ(pv::ParseLinkText("a|b|c"), std::nullopt);
}

} // namespace
