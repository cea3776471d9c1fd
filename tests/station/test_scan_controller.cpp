// DoScanning on SANE's test backend: the wait for the intake, the busy flags and the
// storage timer, the dialog's settings, the refresh that waits for decoding, a failed
// refresh whose pages come in before the next scan, and the Scanner ID question.
#include "ImagingLibrary.h"
#include "SaneTestBackend.h"
#include "SaneThread.h"
#include "ScanController.h"
#include "ScanOutcomeText.h"
#include "ScanWorkFiles.h"
#include "StationState.h"
#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class ScanControllerTest : public ::testing::Test {
protected:
    // SetUp creates the controller only after the setup fields are filled. The tests later change
    // `setup`, or expect the controller to write into it (scannerID), so they rely on the
    // controller working on this same object.
    void SetUp() override {
        pv::ImagingLibrary::Instance().SetLibraryFolder(QStringLiteral(PV_BINARY_DIR "/bin"));
        setup.scanDirectory = scan.folder();
        setup.scannerID = "AB";
        setup.colourDepthBits = 8;
        setup.storageResolutionIndex = 0;
        pv::ScanHooks hooks;
        // An empty answer counts as no Scanner ID: the test without one expects nothing to start
        // and no message.
        hooks.askScannerId = [this] { return askAnswer; };
        // Records only the last call, so a test reads whether the storage timer was left on or
        // off.
        hooks.storageTimer = [this](bool on) { timerOn = on; };
        // One entry is added per decode call: the page count of the batch handed over. The work
        // file "tkim.tif" must already be gone by then, so decoding always follows a completed
        // refresh.
        hooks.decode = [this](const QString& batch) {
            decoded << pv::TiffFilePageCount(batch);
            EXPECT_FALSE(QFile::exists(scan.file("tkim.tif")));
        };
        controller = std::make_unique<pv::ScanController>(state, setup, sane, config.folder(), hooks,
                                                          [this](const QString& l) { log << l; });
        // Collects every finished message and ends WaitFinished's loop when one is running. An
        // empty message is what a clean scan reports.
        QObject::connect(controller.get(), &pv::ScanController::finished, [this](const QString& m) {
            messages << m;
            if (loop) loop->quit();
        });
        // Keeps the choice the controller offers, so Choice() starts from the controller's own
        // defaults such as feeder and output bits.
        QObject::connect(controller.get(), &pv::ScanController::dialogWanted,
                         [this](const pv::ScanDialogChoice& d) { dialog = d; });
        // Solid white keeps the bilevel batch small and quick.
        pv::SaveScanDialogValues(config.folder(), {});
    }
    // Runs the event loop until the controller finishes (or `ms` pass).
    void WaitFinished(int ms = 60000) {
        // The loop quits on finished or after `ms`. It is entered only while the controller is
        // busy, because finished can already have come before this call. `loop` is reset
        // afterwards so a later finished never touches this stack object.
        QEventLoop l;
        loop = &l;
        QTimer::singleShot(ms, &l, &QEventLoop::quit);
        if (controller->Busy()) l.exec();
        loop = nullptr;
    }
    // The test device refills its feeder when it reports it empty; a batch stopped after
    // the tenth page leaves it empty for the next one.
    void EmptyTheFeederAfterThisBatch() {
        // `done` counts the pages scanned so far. Cancelling after the tenth leaves the device's
        // feeder empty for the next DoScanning.
        sane.SetBetweenPages([this](pv::SaneDevice&, int done) {
            if (done == 10) sane.Cancel();
        });
    }
    // Copies the offered choice and forces the test device, 50 dpi and one picture, which keeps
    // each batch small.
    pv::ScanDialogChoice Choice(const QString& picture = "Solid white") {
        pv::ScanDialogChoice c = dialog;
        c.device = "test:0";
        c.resolution = 50;
        c.options = {{"test-picture", picture}};
        return c;
    }

    // Declared first, so the test backend is set up before the SANE thread and the controller, and
    // is torn down after them.
    pvtest::SaneTestBackend backend{"number_of_devices 1\n"};
    pvtest::TempDir scan, config;
    pv::StationState state;
    pv::setupinformation setup;
    pv::SaneThread sane;
    // Members are destroyed in reverse order, so the controller goes before the state, setup and
    // SANE thread it was given.
    std::unique_ptr<pv::ScanController> controller;
    QEventLoop* loop = nullptr;
    QString askAnswer;
    // Starts true, so a test that sees false knows the controller switched the timer off.
    bool timerOn = true;
    QList<int> decoded;
    QStringList log, messages;
    pv::ScanDialogChoice dialog;
};

// Index 2 is expected to offer 250 dpi in the dialog. The 8 bits set in SetUp are expected to come
// back as the dialog's output bits.
TEST_F(ScanControllerTest, TheDialogScanDecodesTheNewBatchAndClearsTheFlags) {
    setup.storageResolutionIndex = 2;
    // What the window is told, in order: the pages, then the saving of the batch, which
    // comes before the batch file is replaced and decoded.
    QStringList events;
    QObject::connect(controller.get(), &pv::ScanController::pageScanned,
                     [&](int pages) { events << QString("scanned %1").arg(pages); });
    QObject::connect(controller.get(), &pv::ScanController::saving, [&](int pages) {
        events << QString("saving %1").arg(pages);
        EXPECT_TRUE(decoded.isEmpty());
    });
    QObject::connect(controller.get(), &pv::ScanController::finished, [&] { events << "finished"; });
    // DoScanning(true) raises all three flags, stops the storage timer and asks for the dialog
    // before it returns. The checks that follow run without any event loop.
    controller->DoScanning(true);
    EXPECT_TRUE(controller->Busy());
    EXPECT_TRUE(state.STOPFAXING && state.StationBusy && state.StationBusy2);
    EXPECT_FALSE(timerOn);
    EXPECT_EQ(dialog.resolution, 250);
    EXPECT_EQ(dialog.outputBits, 8);
    EXPECT_TRUE(dialog.useFeeder);
    controller->Continue(Choice());
    WaitFinished();
    ASSERT_EQ(messages, QStringList{""});
    // The test device's feeder gives 10 pages, and decoding gets all of them in one batch.
    EXPECT_EQ(decoded, QList<int>{10});
    EXPECT_EQ(controller->PagesScanned(), 10);
    EXPECT_FALSE(state.STOPFAXING || state.StationBusy || state.StationBusy2);
    EXPECT_EQ(pv::LoadScannerDevice(config.folder()), "test:0");
    EXPECT_EQ(pv::LoadScanDialogValues(config.folder()).value(0).second.toString(), "Solid white");
    // Ten "scanned n" events (n = 1..10), then "saving 10", then "finished": 12 in all.
    ASSERT_EQ(events.size(), 12) << events.join(", ").toStdString();
    EXPECT_EQ(events[9], "scanned 10");
    EXPECT_EQ(events[10], "saving 10");
    EXPECT_EQ(events[11], "finished");
}

// While the intake (Faxbusy) runs, the controller waits. Over 350 ms of waiting, the wait is
// logged once, not on each check.
TEST_F(ScanControllerTest, TheIntakeIsWaitedForOnceLoggedAndCancellable) {
    state.Faxbusy = true;
    controller->DoScanning(false);
    QEventLoop l;
    QTimer::singleShot(350, &l, &QEventLoop::quit);
    l.exec();
    EXPECT_EQ(log.count("Fax Process busy...waiting"), 1);
    // STOPFAXING is raised at once to ask the intake to stop. StationBusy waits until the scan
    // itself begins.
    EXPECT_TRUE(state.STOPFAXING);
    EXPECT_FALSE(state.StationBusy); // not scanning yet
    // Cancelling while waiting undoes everything: no flag left, timer back on, nothing decoded.
    controller->Cancel();
    EXPECT_FALSE(controller->Busy());
    EXPECT_FALSE(state.STOPFAXING);
    EXPECT_TRUE(timerOn);
    EXPECT_TRUE(decoded.isEmpty());

    // When the intake ends, the scan goes on by itself.
    controller->DoScanning(true);
    // Clearing Faxbusy after 200 ms lets the waiting controller go on to the dialog by itself. The
    // 5 s timer bounds the wait if it never does.
    QTimer::singleShot(200, [this] { state.Faxbusy = false; });
    QEventLoop w;
    QObject::connect(controller.get(), &pv::ScanController::dialogWanted, &w, &QEventLoop::quit);
    QTimer::singleShot(5000, &w, &QEventLoop::quit);
    w.exec();
    EXPECT_TRUE(state.StationBusy);
    // Abort at the dialog stage also ends the scan and switches the timer back on.
    controller->Abort();
    EXPECT_FALSE(controller->Busy());
    EXPECT_TRUE(timerOn);
}

TEST_F(ScanControllerTest, AScanEndingWithoutDecodingSwitchesTheStorageTimerOn) {
    EmptyTheFeederAfterThisBatch();
    controller->DoScanning(true);
    controller->Continue(Choice());
    WaitFinished();
    ASSERT_EQ(decoded, QList<int>{10});
    // The feeder is empty now: nothing to save either.
    timerOn = false;
    int savings = 0;
    QObject::connect(controller.get(), &pv::ScanController::saving, [&] { ++savings; });
    // With an empty feeder there are no pages. The expected result is no saving, no decoding and
    // the timer back on, while the 10-page batch from before stays as it was.
    controller->DoScanning(true);
    controller->Continue(Choice());
    WaitFinished();
    EXPECT_EQ(decoded.size(), 1);
    EXPECT_EQ(savings, 0);
    EXPECT_TRUE(timerOn);
    EXPECT_TRUE(messages.last().contains("feeder is empty")) << messages.last().toStdString();
    EXPECT_EQ(pv::TiffFilePageCount(scan.file("tkimageset.tif")), 10);
}

TEST_F(ScanControllerTest, TheRefreshWaitsUntilDecodingLetsGo) {
    // The old batch is held the way decoding holds it. The refresh has to wait for the hold to be
    // released.
    scan.write("tkimageset.tif", "old batch");
    auto hold = std::make_unique<pv::BatchDecodeHold>(scan.file("tkimageset.tif"));
    ASSERT_TRUE(hold->Held());
    QElapsedTimer clock;
    qint64 releasedAt = -1;
    // The release comes 400 ms after the scan ends. Its unfinished record is cleared first, so the
    // refresh replaces the old batch instead of moving it aside.
    QObject::connect(&sane, &pv::SaneThread::scanFinished, [&] {
        QTimer::singleShot(400, [&] {
            releasedAt = clock.elapsed();
            // Decoding finished every page of the old batch.
            pv::ClearBatchUnfinished(scan.file("tkimageset.tif"));
            hold.reset();
        });
    });
    clock.start();
    controller->DoScanning(true);
    controller->Continue(Choice());
    WaitFinished();
    ASSERT_GE(releasedAt, 0);
    // Finishing after the release shows that the controller waited for it.
    EXPECT_GE(clock.elapsed(), releasedAt);
    EXPECT_TRUE(log.contains("Waiting for decoding to let go of the batch file."));
    EXPECT_EQ(decoded, QList<int>{10});
}

TEST_F(ScanControllerTest, ABatchLeftUnfinishedByDecodingIsMovedAside) {
    scan.write("tkimageset.tif", "half decoded");
    // Marks 5 undecoded pages. The refresh then moves the old file aside under a
    // "tkimageset-unfinished-" name with its content unchanged, and the new batch still gets
    // decoded.
    ASSERT_TRUE(pv::MarkBatchUnfinished(scan.file("tkimageset.tif"), 5));
    controller->DoScanning(true);
    controller->Continue(Choice());
    WaitFinished();
    EXPECT_EQ(decoded, QList<int>{10});
    const QStringList aside = QDir(scan.path()).entryList({"tkimageset-unfinished-*.tif"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(scan.read(aside[0]), "half decoded");
}

TEST_F(ScanControllerTest, AFailedRefreshKeepsThePagesAndTheNextScanDecodesThemFirst) {
    EmptyTheFeederAfterThisBatch();
    // A folder in the batch file's place makes the refresh fail.
    QDir().mkpath(scan.file("tkimageset.tif/blocker"));
    controller->DoScanning(true);
    controller->Continue(Choice());
    WaitFinished();
    // A failed refresh does not decode anything, and the 10 new pages stay in the work file
    // "tkim.tif".
    EXPECT_TRUE(decoded.isEmpty()); // the old batch is not decoded again
    EXPECT_TRUE(messages.last().startsWith(pv::kRefreshFailedMessage));
    EXPECT_TRUE(log.contains(pv::kRefreshFailedMessage));
    EXPECT_EQ(pv::TiffFilePageCount(scan.file("tkim.tif")), 10);
    EXPECT_TRUE(timerOn);
    EXPECT_FALSE(state.StationBusy);

    // The way is clear again: the kept pages come in and are decoded before the new scan,
    // which then has an empty feeder (the test device gave its 10 pages).
    QDir(scan.file("tkimageset.tif")).removeRecursively();
    // With the way clear, DoScanning refreshes and decodes the kept pages before it returns.
    // `decoded` already holds them and the controller waits at the dialog.
    controller->DoScanning(true);
    EXPECT_EQ(decoded, QList<int>{10});
    ASSERT_TRUE(controller->Busy()); // now at the dialog
    controller->Continue(Choice());
    WaitFinished();
    // Still one decode: the new scan found the feeder empty and left the batch at its 10 pages.
    EXPECT_EQ(decoded, QList<int>{10});
    EXPECT_TRUE(messages.last().contains("feeder is empty"));
    EXPECT_EQ(pv::TiffFilePageCount(scan.file("tkimageset.tif")), 10);
}

TEST_F(ScanControllerTest, ClosingDuringAScanKeepsTheClosingFlagsAndTheUndecodedPages) {
    controller->DoScanning(true);
    pv::ScanDialogChoice c = Choice();
    // A long read delay slows the pages, so the shutdown falls in the middle of the batch.
    c.options.append({"read-delay", true});
    c.options.append({"read-delay-duration", 200000});
    controller->Continue(c);
    QObject::connect(controller.get(), &pv::ScanController::pageScanned, [this](int pages) {
        if (pages != 2) return;
        // Shutting down while the station is marked closing keeps the busy flags raised and the
        // timer off. Nothing is decoded.
        state.MarkClosing();
        controller->Shutdown();
    });
    WaitFinished();
    EXPECT_FALSE(controller->Busy());
    EXPECT_TRUE(state.STOPFAXING && state.StationBusy && state.StationBusy2);
    EXPECT_FALSE(timerOn);
    EXPECT_TRUE(decoded.isEmpty());
    // Between 2 and 9 pages were written to the batch. It is marked unfinished so that decoding
    // can still take them up.
    const int kept = pv::TiffFilePageCount(scan.file("tkimageset.tif"));
    EXPECT_GE(kept, 2);
    EXPECT_LT(kept, 10);
    EXPECT_TRUE(pv::IsBatchUnfinished(scan.file("tkimageset.tif")));
}

TEST_F(ScanControllerTest, WithoutScannerIdTheOperatorIsAsked) {
    setup.scannerID.clear();
    // With no answer, the scan ends quietly: not busy, no STOPFAXING, no finished message.
    askAnswer.clear();
    controller->DoScanning(true);
    EXPECT_FALSE(controller->Busy());
    EXPECT_FALSE(state.STOPFAXING);
    EXPECT_TRUE(messages.isEmpty());

    // The answer is stored both in the setup and in ScannerID.txt in the config folder.
    askAnswer = "XY";
    controller->DoScanning(true);
    EXPECT_TRUE(controller->Busy());
    EXPECT_EQ(setup.scannerID, "XY");
    EXPECT_EQ(config.read("ScannerID.txt").trimmed(), "XY");
    controller->Abort();
}

TEST_F(ScanControllerTest, WithoutTheDialogTheLastBatchsResolutionIsUsed) {
    controller->DoScanning(true);
    pv::ScanDialogChoice c = Choice();
    // Without the feeder the first batch has one page. It is scanned at 40 dpi so the batch file
    // records that resolution.
    c.resolution = 40;
    c.useFeeder = false;
    controller->Continue(c);
    WaitFinished();
    ASSERT_EQ(decoded, QList<int>{1});
    controller->SetUseFeeder(false);
    // Without the dialog the controller reads its settings from the last batch file, so the second
    // scan also runs at 40 dpi. The batch text reports the bilevel depth found there.
    controller->DoScanning(false);
    WaitFinished();
    ASSERT_EQ(decoded.size(), 2);
    EXPECT_EQ(controller->Info().ScanResolution(), 40);
    EXPECT_EQ(controller->Info().lastBatchText,
              "Colour Depth 1 bit\r\nColours detected 2 of 256\r\nResolution 40");
}

} // namespace
