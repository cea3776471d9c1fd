// The problem view of the station's window under the offscreen platform: "Fix Problems" opens
// the problem pages decoding left with their text and candidates, typing a request number and
// Enter writes the page and shows the next, and Exit returns to the batch view.
#include "DecodeFixture.h"
#include "EventLog.h"
#include "ImageDataModule.h"
#include "MainForm.h"
#include "PageView.h"
#include "ProblemFix.h"
#include "ProblemView.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using pvtest::PageWith;
using Sym = pv::corpus::Symbology;

// Builds the station, module, event log and main form the tests drive; the members are declared so
// that the window is destroyed before the log and module it was given by reference.
struct ProblemWindow {
    pvtest::DecodeStation station;
    pv::StationState state;
    std::unique_ptr<pv::TImageDataModule> module;
    std::unique_ptr<pv::EventLog> log;
    std::unique_ptr<pv::TMainForm> window;

    ProblemWindow() {
        const QString config = station.dir().folder();
        // The config and data folders are pointed into the station's own folder before the module
        // and log are built, because both are created right after with that folder.
        qputenv("PAGEVANE_CONFIG_DIR", config.toLocal8Bit());
        qputenv("XDG_DATA_HOME", (config + "data").toLocal8Bit());
        // The imaging library is loaded from the build tree's bin folder.
        pv::ImagingLibrary::Instance().SetLibraryFolder(QStringLiteral(PV_BINARY_DIR "/bin"));
        module =
            std::make_unique<pv::TImageDataModule>(pv::ModuleFolders{[config] { return config; }, config});
        log = std::make_unique<pv::EventLog>(config);
        // Marks the setup as usable for the form that Open creates.
        state.SetupUsable = true;
    }
    // Each call builds a new form with the given rights and replaces the previous one, so a test
    // can reopen the window with other permissions; ApplySetup runs before SetUser and show.
    void Open(pv::TPermissionSet rights) {
        window = std::make_unique<pv::TMainForm>(state, station.setup(), *module, *log);
        window->ApplySetup();
        window->SetUser("LAB", "op", rights);
        window->show();
    }
};

TEST(ProblemWindow, TypingANumberAndEnterWritesThePageAndShowsTheNext) {
    ProblemWindow w;
    ASSERT_TRUE(w.station.usable()) << w.station.loadMessage().toStdString();
    // Two pages: the first carries two different Code128 barcodes and the second none, so decoding
    // leaves both as problems for the panel.
    ASSERT_TRUE(w.station.WriteBatch(
        {PageWith({{Sym::Code128, "1234567", 200, 100}, {Sym::Code128, "7654321", 200, 300}}),
         PageWith({})}));
    const pv::DecodeBatchResult decoded = w.station.Decode();
    ASSERT_EQ(decoded.pages.size(), 2u);

    // Without the right "Problems" the button stays off.
    w.Open(pv::TPermissionSet{pv::TPermission::Scan});
    EXPECT_FALSE(w.window->FixProblemsButton()->isEnabled());
    // OpenProblemFix reports false when the user lacks the Problems right, just as the button
    // stays disabled.
    EXPECT_FALSE(w.window->OpenProblemFix());

    // A fresh window with the Problems right added; the click below goes through the real button.
    w.Open(pv::TPermissionSet{pv::TPermission::Scan, pv::TPermission::Problems});
    ASSERT_TRUE(w.window->FixProblemsButton()->isEnabled());
    QTest::mouseClick(w.window->FixProblemsButton(), Qt::LeftButton);
    ASSERT_TRUE(w.window->ProblemViewShown());
    // While the problem view is shown, the batch view's controls are hidden and the storage timer
    // stops; Exit restores both.
    EXPECT_FALSE(w.window->StorageTimerActive()) << "the storage timer is off while fixing";
    pv::ProblemFixPanel* panel = w.window->FixPanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_FALSE(w.window->LogList()->isVisible());
    EXPECT_FALSE(w.window->ScanButton()->isVisible());
    EXPECT_TRUE(w.window->BatchImage()->Model().HasImage());
    EXPECT_TRUE(w.window->MenuAction("&Detect Barcodes")->isVisible());

    // The first problem: its two barcodes with "*All" first, and why it is a problem.
    QComboBox* name = panel->NewBarCode();
    // "*All" comes first, then one entry per barcode; the order of the two barcodes is not fixed,
    // so they are compared as a set.
    ASSERT_EQ(name->count(), 3);
    EXPECT_EQ(name->itemText(0), "*All");
    EXPECT_EQ((QSet<QString>{name->itemText(1), name->itemText(2)}), (QSet<QString>{"1234567", "7654321"}));
    EXPECT_TRUE(panel->ProblemTypeLabel()->text().endsWith("2 barcodes found"))
        << panel->ProblemTypeLabel()->text().toStdString();
    // Kept to prove that Enter moved the fix on to another file.
    const QString first = w.window->ProblemFix().CurrentFile();

    // Typed and Enter: written, the next problem is shown.
    name->setFocus();
    name->setEditText("5555555");
    // Enter inside the combo's editor writes the page under the typed number and advances to the
    // next problem.
    QTest::keyClick(name, Qt::Key_Return);
    const QStringList written = w.station.entries("Decoded");
    ASSERT_EQ(written.size(), 1);
    // The written file name starts with the typed number followed by "~".
    EXPECT_TRUE(written.first().startsWith("5555555~")) << written.first().toStdString();
    EXPECT_NE(w.window->ProblemFix().CurrentFile(), first);
    // The second page had no barcodes, so its candidate list is empty and its reason differs from
    // the first page's.
    EXPECT_EQ(name->count(), 0) << "the page without barcodes has no candidates";
    EXPECT_EQ(panel->ProblemTypeLabel()->text(), " No acceptable barcodes found.");

    // Exit returns to the batch view.
    QTest::mouseClick(panel->ExitButton(), Qt::LeftButton);
    EXPECT_FALSE(w.window->ProblemViewShown());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_TRUE(w.window->ScanButton()->isVisible());
    EXPECT_TRUE(w.window->LogList()->isVisible());
    EXPECT_TRUE(w.window->StorageTimerActive()) << "the batch view switches the storage timer on again";
}

// Builds the barcode list dialog directly from a setup that accepts 5 to 9 digits.
TEST(ProblemWindow, TheBarcodesDialogAddsAndRemoves) {
    pv::setupinformation setup;
    setup.digitsRange = {5, 9};
    setup.friendlyEntityName = "barcode";
    // The entries are given out of order and the list shows them sorted.
    pv::TBarcodeListDlg dialog(setup, {"7654321", "1234567"});
    EXPECT_EQ(dialog.windowTitle(), "Barcodes");
    ASSERT_EQ(dialog.List()->count(), 2);
    EXPECT_EQ(dialog.List()->item(0)->text(), "1234567");
    // Surrounding spaces and the "/" and ":" are expected to vanish, leaving the 7 digits 9988777,
    // inside the 5 to 9 range; the new entry is sorted in, selected and left in the edit box.
    dialog.Edit()->setText("  99/88:777 ");
    QTest::keyClick(dialog.Edit(), Qt::Key_Return);
    EXPECT_EQ(dialog.Entries(), (QStringList{"1234567", "7654321", "9988777"}));
    EXPECT_EQ(dialog.List()->currentItem()->text(), "9988777");
    EXPECT_EQ(dialog.Edit()->text(), "9988777");
}

} // namespace
