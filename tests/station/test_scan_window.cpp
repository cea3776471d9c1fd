// The scanning windows under the offscreen platform, driven as an operator would: "Set
// Interface" lists SANE's test devices and keeps the choice; the scan dialog builds the
// device's own options (also those the test options switch on), its values reach the
// device, the batch scans with progress, cancel keeps the pages scanned, and the batch is
// decoded after the scan.
#include "EventLog.h"
#include "EventWait.h"
#include "ImageDataModule.h"
#include "MainForm.h"
#include "PageIO.h"
#include "SaneTestBackend.h"
#include "SaneThread.h"
#include "ScanController.h"
#include "ScanDevicePreference.h"
#include "ScanDialogs.h"
#include "ScanOutcomeText.h"
#include "TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using pvtest::WaitFor;

// A main window set up for an operator with scan permission only, whose configuration and scan
// folder live in one temporary folder.
struct ScanStation {
    pvtest::TempDir folders;
    pv::StationState state;
    pv::setupinformation setup;
    std::unique_ptr<pv::TImageDataModule> module;
    std::unique_ptr<pv::EventLog> log;
    std::unique_ptr<pv::TMainForm> window;

    ScanStation() {
        // Set before the module and the window are built, so they find the temporary config
        // folder.
        qputenv("PAGEVANE_CONFIG_DIR", folders.folder().toLocal8Bit());
        setup.scannerID = "T1";
        setup.scanDirectory = folders.folder() + "scan/";
        QDir().mkpath(setup.scanDirectory);
        const QString config = folders.folder();
        // Both of the module's folders point at the temporary config folder.
        module =
            std::make_unique<pv::TImageDataModule>(pv::ModuleFolders{[config] { return config; }, config});
        log = std::make_unique<pv::EventLog>(config);
        // Marks the setup as usable and applies it before the user is set.
        state.SetupUsable = true;
        window = std::make_unique<pv::TMainForm>(state, setup, *module, *log);
        window->ApplySetup();
        window->SetUser("LAB", "op", pv::TPermissionSet{pv::TPermission::Scan});
        window->show();
    }
    // Reads the window's visible log, one line per list entry.
    QStringList LogLines() const {
        QStringList lines;
        for (int i = 0; i < window->LogList()->count(); ++i)
            lines << window->LogList()->item(i)->text();
        return lines;
    }
};

// Polls until the child appears. If WaitFor gives up, the last lookup is returned, which is null,
// so callers assert on it.
template <typename T> T* Find(QWidget* parent) {
    T* found = nullptr;
    WaitFor([&] { return (found = parent->findChild<T*>()) != nullptr; });
    return found;
}

TEST(ScanWindow, SetInterfaceListsTheDevicesAndKeepsTheChoice) {
    // The backend's default configuration gives two devices, test:0 and test:1.
    pvtest::SaneTestBackend backend;
    ScanStation s;
    s.window->MenuAction("Set Interface")->trigger();
    auto* dialog = Find<pv::TSetInterfaceDialog>(s.window.get());
    ASSERT_NE(dialog, nullptr);
    // The device list fills in the background, so the test waits for both devices.
    ASSERT_TRUE(WaitFor([&] { return dialog->DeviceList()->count() == 2; }));
    EXPECT_TRUE(dialog->DeviceList()->item(0)->text().startsWith("test:0"));
    EXPECT_TRUE(dialog->DeviceList()->item(1)->text().startsWith("test:1"));
    dialog->DeviceList()->setCurrentRow(1);
    dialog->accept();
    // Accepting the dialog saves the chosen row's device.
    EXPECT_EQ(pv::LoadScannerDevice(s.folders.folder()), "test:1");
}

TEST(ScanWindow, NoScannerIsTheTwainInterfaceProblem) {
    pvtest::SaneTestBackend backend;
    // Without dll.conf SANE loads no backend, so no device is found.
    QFile::remove(backend.path() + "/dll.conf"); // no backend at all
    ScanStation s;
    s.window->MenuAction("Set Interface")->trigger();
    auto* dialog = Find<pv::TSetInterfaceDialog>(s.window.get());
    ASSERT_NE(dialog, nullptr);
    // The problem is shown with the "F10." prefix, written to the window's log, and the list stays
    // empty.
    ASSERT_TRUE(WaitFor([&] { return dialog->StatusLabel()->text().startsWith("F10."); }));
    EXPECT_TRUE(dialog->StatusLabel()->text().contains("No scanner was found."));
    EXPECT_EQ(dialog->DeviceList()->count(), 0);
    EXPECT_TRUE(s.LogLines().join('\n').contains("F10.Problem with TWAIN Interface"));
    dialog->reject();
}

TEST(ScanWindow, TheDialogScansWithProgressAndCancelKeepsThePagesScanned) {
    // One device, so the dialog picks test:0.
    pvtest::SaneTestBackend backend("number_of_devices 1\n");
    ScanStation s;
    bool decodingDone = false;
    QObject::connect(s.window.get(), &pv::TMainForm::DecodingDone, [&] { decodingDone = true; });
    ASSERT_TRUE(s.window->ScanButton()->isEnabled());
    // Clicking turns off both scan buttons at once. They come back only after decoding.
    s.window->ScanButton()->click();
    EXPECT_FALSE(s.window->ScanButton()->isEnabled()); // while the scan runs
    EXPECT_FALSE(s.window->ScanMoreButton()->isEnabled());
    auto* dialog = Find<pv::TScanDialog>(s.window.get());
    ASSERT_NE(dialog, nullptr);
    // The options are read from the device in the background. If they never appear, the dialog's
    // status text is printed.
    ASSERT_TRUE(WaitFor([&] { return dialog->OptionEditor("test-picture") != nullptr; }))
        << dialog->findChild<QLabel*>("ScanDialogStatus")->text().toStdString();
    EXPECT_EQ(dialog->DeviceBox()->currentData().toString(), "test:0");
    EXPECT_FALSE(dialog->DuplexBox()->isEnabled()); // the test device has no duplex

    // The test options are built once the device turns them on (it reloads its options).
    auto* testOptions = qobject_cast<QCheckBox*>(dialog->OptionEditor("enable-test-options"));
    ASSERT_NE(testOptions, nullptr);
    // Clicked only when unticked, since a second click would switch the test options off again.
    if (!testOptions->isChecked()) testOptions->click();
    ASSERT_TRUE(WaitFor([&] { return dialog->OptionEditor("int-constraint-range") != nullptr; }));
    EXPECT_NE(qobject_cast<QComboBox*>(dialog->OptionEditor("string-constraint-string-list")), nullptr);
    EXPECT_NE(qobject_cast<QComboBox*>(dialog->OptionEditor("int-constraint-word-list")), nullptr);

    // Slow pages, a white picture, grey at 50 dpi.
    auto* picture = qobject_cast<QComboBox*>(dialog->OptionEditor("test-picture"));
    ASSERT_NE(picture, nullptr);
    // setCurrentText does not emit textActivated, so the signal is emitted by hand. The editor is
    // then looked up again, because the dialog may rebuild it.
    picture->setCurrentText("Solid white");
    emit picture->textActivated("Solid white");
    ASSERT_TRUE(WaitFor([&] {
        auto* p = qobject_cast<QComboBox*>(dialog->OptionEditor("test-picture"));
        return p && p->currentText() == "Solid white";
    }));
    // Ticking the delay makes the device offer its duration option.
    qobject_cast<QCheckBox*>(dialog->OptionEditor("read-delay"))->click();
    ASSERT_TRUE(WaitFor([&] { return dialog->OptionEditor("read-delay-duration") != nullptr; }));
    auto* delay = qobject_cast<QSpinBox*>(dialog->OptionEditor("read-delay-duration"));
    ASSERT_NE(delay, nullptr);
    // setValue does not emit editingFinished, so it is emitted by hand for the value to reach the
    // device.
    delay->setValue(200000);
    emit delay->editingFinished();
    ASSERT_TRUE(WaitFor([&] {
        auto* d = qobject_cast<QSpinBox*>(dialog->OptionEditor("read-delay-duration"));
        return d && d->value() == 200000;
    }));
    dialog->ColourBox()->setCurrentIndex(2); // grey, 8 bits: three buffers a page
    dialog->ResolutionBox()->setValue(50);
    // The feeder is ticked by default, so the batch continues until it is cancelled.
    ASSERT_TRUE(dialog->FeederBox()->isChecked());
    dialog->accept();

    QProgressDialog* progress = s.window->ScanProgress();
    // While the kept pages are saved the dialog says so, not the page that was cancelled.
    QString savingLabel;
    bool savingShown = false;
    // Takes the progress dialog's label and visibility at the moment of saving, before they
    // change.
    QObject::connect(&s.window->Scanning(), &pv::ScanController::saving, [&] {
        savingLabel = progress->labelText();
        savingShown = progress->isVisible();
    });
    // Cancelling after the second page leaves fewer than the 10 pages the test device offers.
    ASSERT_TRUE(WaitFor([&] { return s.LogLines().join('\n').contains("Page 2 scanned"); }, 60000));
    EXPECT_TRUE(progress->isVisible());
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(WaitFor([&] { return !s.window->Scanning().Busy(); }, 60000));
    // The pages kept are decoded at once (white pages: blank, dropped); the scan buttons come
    // back when decoding has ended.
    ASSERT_TRUE(WaitFor([&] { return decodingDone; }, 60000));
    EXPECT_TRUE(s.window->ScanButton()->isEnabled());
    const int kept = s.window->Scanning().PagesScanned();
    // The batch label reports the number of pages kept.
    EXPECT_TRUE(s.window->BatchLabel()->text().contains(QStringLiteral("Total Pages :%1").arg(kept)))
        << s.window->BatchLabel()->text().toStdString();
    EXPECT_GE(kept, 2);
    EXPECT_LT(kept, 10);
    EXPECT_EQ(savingLabel, QString("Saving the batch (%1 page(s))...").arg(kept));
    EXPECT_TRUE(savingShown);
    const QString batch = s.setup.scanDirectory + "tkimageset.tif";
    EXPECT_EQ(pv::TiffFilePageCount(batch), kept);
    // Every kept page is read back from the batch and must be all white bytes, as the picture
    // chosen.
    for (int page = 0; page < kept; ++page) {
        const pv::PageLoad load = pv::LoadTiffPage(batch.toStdString(), page);
        ASSERT_TRUE(load.ok());
        const auto bytes = load.page.bytes();
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; }))
            << "page " << page << " is not white";
    }
    // The window's message box reports the cancellation.
    auto* message = s.window->findChild<QMessageBox*>("ScanMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->text().startsWith("Scan cancelled")) << message->text().toStdString();
    // The dialog's values are kept for the next time.
    bool pictureKept = false;
    // The dialog's values and the device are saved for next time, even after a cancel.
    for (const auto& [name, value] : pv::LoadScanDialogValues(s.folders.folder()))
        if (name == "test-picture") pictureKept = value.toString() == "Solid white";
    EXPECT_TRUE(pictureKept);
    EXPECT_EQ(pv::LoadScannerDevice(s.folders.folder()), "test:0");
}

} // namespace
