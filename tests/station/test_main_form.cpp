// The main window as a view: its layout by mode and records, the menu items whose actions
// come later, the counters it shows, and closing.
#include "EventLog.h"
#include "EventWait.h"
#include "ImageDataModule.h"
#include "ImagingLibrary.h"
#include "MainForm.h"
#include "MediaServiceStatus.h"
#include "PageCorpus.h"
#include "PageIO.h"
#include "TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using pv::OperatingMode;

struct Station {
    pvtest::TempDir folders;
    pv::StationState state;
    pv::setupinformation setup;
    std::unique_ptr<pv::TImageDataModule> module;
    std::unique_ptr<pv::EventLog> log;
    std::unique_ptr<pv::TMainForm> window;

    explicit Station(OperatingMode mode, const QString& media = {}, bool setupUsable = true) {
        setup.mode = mode;
        setup.scannerID = "T1";
        setup.scanDirectory = folders.folder() + "scan/";
        setup.problemsDirectory = folders.folder() + "problems/";
        setup.decodedDirectory = folders.folder() + "decoded/";
        setup.backupDestination = folders.folder() + "backup/";
        setup.cdWriterDrive = media.isNull() ? folders.folder() + "media/" : media;
        setup.viewImageStore = folders.folder() + "images/";
        setup.faxFolder = folders.folder() + "fax/";
        setup.faxFileMask = "*.tif";
        setup.faxDirectory = setup.faxFolder + setup.faxFileMask;
        for (const char* sub : {"scan", "problems", "decoded", "fax"})
            QDir().mkpath(folders.folder() + sub);
        const QString config = folders.folder();
        module =
            std::make_unique<pv::TImageDataModule>(pv::ModuleFolders{[config] { return config; }, config});
        log = std::make_unique<pv::EventLog>(config);
        state.SetupUsable = setupUsable;
        window = std::make_unique<pv::TMainForm>(state, setup, *module, *log);
        window->ApplySetup();
    }
};

TEST(MainForm, LayoutByModeAndMediaRecord) {
    struct Case {
        const char* name;
        OperatingMode mode;
        QString media;
        bool discShown, discEnabled, backupShown;
        const char* backupTitle;
    };
    const std::vector<Case> cases = {
        {"SINGLE", OperatingMode::Single, {}, true, true, true, "Awaiting BackUp"},
        {"REMOTE", OperatingMode::Remote, {}, false, true, true, "Awaiting Upload"},
        {"PEERGROUP", OperatingMode::PeerGroup, {}, false, true, false, "Awaiting BackUp"},
        {"record 7 Drive Disabled", OperatingMode::Single, "Drive Disabled", true, false, false,
         "Awaiting BackUp"},
    };
    for (const Case& c : cases) {
        Station s(c.mode, c.media);
        pv::TMainForm& w = *s.window;
        EXPECT_EQ(!w.DiscMediaGroup()->isHidden(), c.discShown) << c.name;
        EXPECT_EQ(w.DiscMediaGroup()->isEnabled(), c.discEnabled) << c.name;
        QWidget* backup = w.CounterLabel("Awaiting BackUp")->parentWidget();
        EXPECT_EQ(!backup->isHidden(), c.backupShown) << c.name;
        EXPECT_EQ(static_cast<QGroupBox*>(backup)->title(), c.backupTitle) << c.name;
        if (!c.discEnabled) {
            EXPECT_FALSE(s.state.MediaProcessing) << c.name;
        }
    }
}

TEST(MainForm, MenuItemsOfLaterWorkArePresentAndDisabled) {
    Station s(OperatingMode::Single);
    for (const char* text : {"&Administrator ", "&Reset Tasks", "(default)", "Abou&t"}) {
        QAction* a = s.window->MenuAction(text);
        ASSERT_NE(a, nullptr) << text;
        EXPECT_FALSE(a->isEnabled()) << text;
    }
    // "A&liasing" offers its profiles once the window is shown; until then "Auto" alone.
    ASSERT_NE(s.window->MenuAction("&Auto (default)"), nullptr);
    EXPECT_TRUE(s.window->MenuAction("&Auto (default)")->isChecked());
    // Scanning is built: its items are there; "Set Size and Scan" waits for a user with the
    // right "Scan".
    EXPECT_TRUE(s.window->MenuAction("Set Interface")->isEnabled());
    EXPECT_TRUE(s.window->MenuAction("&Use ADF")->isChecked());
    EXPECT_FALSE(s.window->MenuAction("Set Size and Scan")->isEnabled());
    EXPECT_EQ(s.window->MenuAction("Set Size and Scan")->shortcut(), QKeySequence("Ctrl+P"));
    s.window->SetUser("LAB", "op", pv::TPermissionSet{pv::TPermission::Scan});
    EXPECT_TRUE(s.window->MenuAction("Set Size and Scan")->isEnabled());
    s.window->SetUser("LAB", "op", pv::TPermissionSet{pv::TPermission::Problems});
    EXPECT_FALSE(s.window->MenuAction("Set Size and Scan")->isEnabled());
    EXPECT_FALSE(s.window->ScanMoreButton()->isEnabled());
    ASSERT_NE(s.window->MenuAction("&Detect Barcodes"), nullptr);
    EXPECT_FALSE(s.window->MenuAction("&Detect Barcodes")->isVisible());
    EXPECT_EQ(s.window->MenuAction("&Review Last Batch")->shortcut(), QKeySequence("Ctrl+R"));
    // Until systemd has answered the service check, media processing cannot be switched.
    EXPECT_FALSE(s.window->MenuAction("Me&dia Process ON")->isEnabled());
    EXPECT_EQ(s.window->MediaServiceLabel()->text(), "Stopped");
}

TEST(MainForm, CaptionAndCountersShown) {
    Station s(OperatingMode::Single);
    s.folders.write("problems/p.tif", "x");
    s.window->SetUser("LAB", "op", pv::TPermissionSet{pv::TPermission::Scan, pv::TPermission::Problems});
    EXPECT_EQ(s.window->windowTitle(), "PageVaneNG T1  USER:LAB\\op [Scan documents, Fix problems]");
    // Both buttons follow the rights "Scan" and "Problems".
    EXPECT_TRUE(s.window->ScanButton()->isEnabled());
    EXPECT_TRUE(s.window->FixProblemsButton()->isEnabled());
    // The counts are made on a worker thread and shown when they arrive.
    QSignalSpy shown(s.window.get(), &pv::TMainForm::StatusShown);
    s.window->RefreshStatus();
    ASSERT_TRUE(shown.wait(60000));
    EXPECT_EQ(s.window->CounterLabel("Problems")->text(), "1");
    EXPECT_TRUE(s.window->CounterLabel("Problems")->styleSheet().contains("red"));
    // No database here: the backup count shows ERR in red instead of a reassuring 0.
    EXPECT_EQ(s.window->CounterLabel("Awaiting BackUp")->text(), "ERR");
}

TEST(MainForm, UnreadableSetupKeepsStorageOff) {
    Station usable(OperatingMode::Single);
    EXPECT_TRUE(usable.window->StorageTimerActive());
    Station unreadable(OperatingMode::Single, {}, false);
    EXPECT_FALSE(unreadable.window->StorageTimerActive());
    unreadable.window->SetUser("LAB", "op",
                               pv::TPermissionSet{pv::TPermission::Scan, pv::TPermission::Problems});
    EXPECT_FALSE(unreadable.window->ScanButton()->isEnabled());
}

// A storage timer tick starts the cycle on a worker thread: the window stays free, the
// timer stays off until the cycle has ended, and the cycle's lines reach the log list.
TEST(MainForm, TheStorageTimerRunsTheCycleOffTheWindowThread) {
    Station s(OperatingMode::Single); // no data link: the cycle cannot reach a database
    QSignalSpy done(s.window.get(), &pv::TMainForm::StorageCycleDone);
    s.window->StoreCycle().StoreFileTimerTimer();
    EXPECT_TRUE(s.window->StoreCycle().CycleRunning());
    EXPECT_FALSE(s.window->StorageTimerActive());
    ASSERT_TRUE(done.wait(60000));
    EXPECT_FALSE(s.window->StoreCycle().CycleRunning());
    EXPECT_TRUE(s.window->StorageTimerActive());
    EXPECT_FALSE(
        s.window->LogList()->findItems("SQL Server connection failed with: ", Qt::MatchContains).isEmpty());
}

// "Process Now" runs the intake on its worker thread: the page waiting in the intake folder is
// decoded and the file leaves the folder; nothing happens while STOPFAXING is set.
TEST(MainForm, ProcessNowTakesTheIntakeFolder) {
    pv::ImagingLibrary::Instance().SetLibraryFolder(PV_SCANLIB_DIR);
    Station s(OperatingMode::Single);
    pv::PageBuffer page(800, 1100, 200, 200);
    pv::corpus::Rng rng(7);
    for (int y = 300; y < 800; y += 40)
        pv::corpus::DrawTextLine(page, rng, 100, 700, y, 14, 2);
    page.clearPadding();
    const QString file = s.setup.faxFolder + "FAX_1_001.tif";
    ASSERT_TRUE(pv::WriteTiffG4(file.toStdString(), {&page}));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-30), QFileDevice::FileModificationTime));
    f.close();
    auto* processNow = s.window->findChild<QPushButton*>("ProcessNowButton");
    ASSERT_NE(processNow, nullptr);
    ASSERT_TRUE(processNow->isEnabled());

    QSignalSpy done(s.window.get(), &pv::TMainForm::IntakeDone);
    s.state.STOPFAXING = true;
    processNow->click();
    EXPECT_FALSE(done.wait(500));
    EXPECT_FALSE(s.state.ProcessNow);
    EXPECT_TRUE(QFile::exists(file));

    s.state.STOPFAXING = false;
    processNow->click();
    ASSERT_TRUE(done.wait(120000));
    EXPECT_EQ(done.takeFirst().at(0).toInt(), 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(s.state.ProcessNow) << "the run clears the request";
    EXPECT_FALSE(s.state.Faxbusy);
    // A page of print without a barcode lands as a problem page.
    EXPECT_FALSE(QDir(s.setup.problemsDirectory).entryList({"*.tif"}, QDir::Files).isEmpty());
}

TEST(MainForm, ClosingStopsNewWork) {
    Station s(OperatingMode::Single);
    s.window->show();
    EXPECT_TRUE(s.window->close());
    EXPECT_FALSE(s.window->StorageTimerActive());
    EXPECT_TRUE(s.state.STOPFAXING);
    EXPECT_TRUE(s.state.StationBusy);
    EXPECT_TRUE(s.state.StationBusy2);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {

TEST(MainForm, ServerEventsGoOnTopOfTheListButNotIntoTheEventLog) {
    // The window asks systemd about the service at each refresh: a stand-in systemctl first
    // on PATH answers that it runs, so the answer cannot switch the service's lines off.
    pvtest::TempDir bin;
    const QString fake =
        bin.write("systemctl", "#!/bin/sh\nprintf 'LoadState=loaded\\nActiveState=active\\n'\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    struct RestorePath {
        QByteArray path;
        ~RestorePath() { qputenv("PATH", path); }
    } restore{path};
    Station s(OperatingMode::Single);
    s.folders.write("svcevent.log", "13/12 08:00:00 +before the station looked\r\n");
    s.state.ServiceInstalled = true;
    // The counts come from a worker; the service's lines are shown with them.
    QSignalSpy shown(s.window.get(), &pv::TMainForm::StatusShown);
    const auto refresh = [&] {
        s.window->RefreshStatus();
        ASSERT_TRUE(shown.wait(60000));
    };
    refresh(); // the first look only notes where the service's log ends
    auto append = [&](const QByteArray& lines) {
        s.folders.write("svcevent.log", s.folders.read("svcevent.log") + lines);
    };
    append("13/12 08:00:01 +first\r\n13/12 08:00:02 +second\r\n");
    refresh();
    QListWidget* list = s.window->LogList();
    // The station's own lines (the worker's report of the missing database) may come in
    // between; the service's lines are there, newest above.
    const auto row = [list](const QString& text) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == text) return i;
        return -1;
    };
    ASSERT_GE(row("13/12 08:00:02 +second"), 0);
    EXPECT_GT(row("13/12 08:00:01 +first"), row("13/12 08:00:02 +second"));
    for (int i = 0; i < list->count(); ++i)
        EXPECT_NE(list->item(i)->text(), "13/12 08:00:00 +before the station looked");
    EXPECT_TRUE(s.log->recentLines().contains("13/12 08:00:02 +second"));
    EXPECT_FALSE(s.folders.read("event.log").contains("+first")) << "the service's lines stay in its own log";

    // Without the service the station shows none of its lines.
    bin.write("systemctl", "#!/bin/sh\nprintf 'LoadState=not-found\\n'\n");
    // A check an earlier refresh started may still be waiting for the first answer; landing
    // after the switch below it would turn the service's lines on again.
    ASSERT_TRUE(pvtest::WaitFor([&] { return !s.window->ServiceCheck()->IsRunning(); }, 60000));
    s.state.ServiceInstalled = false;
    append("13/12 08:00:03 +third\r\n");
    refresh();
    for (int i = 0; i < list->count(); ++i)
        EXPECT_NE(list->item(i)->text(), "13/12 08:00:03 +third");
}

} // namespace
