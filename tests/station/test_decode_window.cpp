// Decoding from the station's window under the offscreen platform: a click on the "Images
// Decoded" counter decodes the batch in the Scan Directory on the decoding worker, while the
// window thread goes on turning its event loop; the pages land in the Decoded and Problems
// Directories, the batch summary is shown, the scan buttons are off while it runs and the
// storage timer is switched on again after it.
#include "DecodeFixture.h"
#include "DecodeRunner.h"
#include "EventLog.h"
#include "EventWait.h"
#include "ImageDataModule.h"
#include "MainForm.h"
#include "UnfinishedBatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

using pvtest::PageWith;
using Sym = pv::corpus::Symbology;

bool WaitFor(const std::function<bool()>& done) {
    return pvtest::WaitFor(done, 60000);
}

struct DecodeWindow {
    pvtest::DecodeStation station;
    pv::StationState state;
    std::unique_ptr<pv::TImageDataModule> module;
    std::unique_ptr<pv::EventLog> log;
    std::unique_ptr<pv::TMainForm> window;

    DecodeWindow() {
        const QString config = station.dir().folder();
        qputenv("PAGEVANE_CONFIG_DIR", config.toLocal8Bit());
        pv::ImagingLibrary::Instance().SetLibraryFolder(QStringLiteral(PV_BINARY_DIR "/bin"));
        module =
            std::make_unique<pv::TImageDataModule>(pv::ModuleFolders{[config] { return config; }, config});
        log = std::make_unique<pv::EventLog>(config);
        state.SetupUsable = true;
    }
    void Open() {
        window = std::make_unique<pv::TMainForm>(state, station.setup(), *module, *log);
        window->ApplySetup();
        window->SetUser("LAB", "op", pv::TPermissionSet{pv::TPermission::Scan});
        window->show();
    }
    void Click(QLabel* label) { QTest::mouseClick(label, Qt::LeftButton); }
};

TEST(DecodeWindow, TheCounterClickDecodesTheBatchWhileTheWindowGoesOn) {
    DecodeWindow w;
    ASSERT_TRUE(w.station.usable()) << w.station.loadMessage().toStdString();
    // Named pages and pages without any barcode (problems), enough for the decoding to take a while.
    std::vector<pv::PageBuffer> pages;
    for (int i = 0; i < 4; ++i) {
        pages.push_back(PageWith({{Sym::Code128, "123456" + std::to_string(i)}}));
        pages.push_back(PageWith({}));
    }
    ASSERT_TRUE(w.station.WriteBatch(pages));
    w.Open();
    ASSERT_TRUE(w.window->ScanButton()->isEnabled());

    // The window thread keeps turning while the worker decodes.
    int ticksWhileDecoding = 0;
    bool scanOffThroughout = true;
    bool storageOffThroughout = true;
    int lastDone = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!w.window->Decoding().Running()) return;
        ++ticksWhileDecoding;
        scanOffThroughout = scanOffThroughout && !w.window->ScanButton()->isEnabled() &&
                            !w.window->ScanMoreButton()->isEnabled();
        storageOffThroughout = storageOffThroughout && !w.window->StorageTimerActive();
        lastDone = std::max(lastDone, w.window->DecodeProgress()->value());
    });
    ticker.start(1);
    std::optional<bool> done;
    QObject::connect(w.window.get(), &pv::TMainForm::DecodingDone, [&](bool ok) { done = ok; });
    int statusShownAfter = 0;
    QObject::connect(w.window.get(), &pv::TMainForm::StatusShown, [&] {
        if (done) ++statusShownAfter;
    });

    w.Click(w.window->CounterLabel("Images Decoded"));
    EXPECT_TRUE(w.window->Decoding().Running()); // the click returned at once
    EXPECT_FALSE(w.window->ScanButton()->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return done.has_value(); }));
    EXPECT_TRUE(*done);
    EXPECT_GT(ticksWhileDecoding, 0);
    EXPECT_TRUE(scanOffThroughout);
    EXPECT_TRUE(storageOffThroughout);
    EXPECT_GT(lastDone, 0);

    QStringList decoded = w.station.entries("Decoded");
    EXPECT_EQ(decoded.size(), 4) << decoded.join(' ').toStdString();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(decoded.filter(QStringLiteral("123456%1~").arg(i)).size(), 1) << i;
    const QStringList problems = w.station.entries("Problems");
    EXPECT_EQ(problems.filter(".tif").size(), 4) << problems.join(' ').toStdString();
    EXPECT_EQ(problems.filter(".scn").size(), 4);

    const QString summary = w.window->BatchLabel()->text();
    EXPECT_TRUE(summary.contains("Total Pages :8")) << summary.toStdString();
    EXPECT_TRUE(summary.contains("Resolution  :200 dpi")) << summary.toStdString();
    EXPECT_FALSE(w.window->DecodeProgress()->isVisible());
    EXPECT_TRUE(w.window->ScanButton()->isEnabled());
    EXPECT_TRUE(w.window->StorageTimerActive());
    EXPECT_FALSE(w.state.STOPFAXING.load());
    // The status refresh runs after decoding.
    EXPECT_TRUE(WaitFor([&] { return statusShownAfter > 0; }));
}

TEST(DecodeWindow, AMissingBatchIsToldAndNothingIsDecoded) {
    DecodeWindow w;
    ASSERT_TRUE(w.station.usable());
    w.Open();
    std::optional<bool> done;
    QObject::connect(w.window.get(), &pv::TMainForm::DecodingDone, [&](bool ok) { done = ok; });
    w.Click(w.window->CounterLabel("Awaiting Lab IS"));
    ASSERT_TRUE(WaitFor([&] { return done.has_value(); }));
    EXPECT_FALSE(*done);
    auto* message = w.window->findChild<QMessageBox*>("DecodeMessage");
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->text(), "The Scan job failed.  You must re-scan the last batch.");
    EXPECT_TRUE(w.window->ScanButton()->isEnabled());
}

TEST(DecodeWindow, WithoutTheScanRightTheClickDecodesNothing) {
    DecodeWindow w;
    ASSERT_TRUE(w.station.WriteBatch({PageWith({{Sym::Code128, "1234567"}})}));
    w.Open();
    w.window->SetUser("LAB", "viewer", pv::TPermissionSet{});
    w.Click(w.window->CounterLabel("Images Decoded"));
    EXPECT_FALSE(w.window->Decoding().Running());
    QTest::qWait(200);
    EXPECT_TRUE(w.station.entries("Decoded").isEmpty());
}

TEST(DecodeWindow, ClosingStopsAfterThePageInHandAndKeepsTheRestForNextTime) {
    DecodeWindow w;
    std::vector<pv::PageBuffer> pages;
    for (int i = 0; i < 12; ++i)
        pages.push_back(PageWith({{Sym::Code128, "765432" + std::to_string(i % 10)}}));
    ASSERT_TRUE(w.station.WriteBatch(pages));
    w.Open();
    // Progress comes on the decoding thread: after the first page it waits there until the
    // window's close has asked decoding to stop, so the rest of the batch cannot be decoded
    // before the close however fast the pages go.
    std::atomic<int> done{0};
    pv::DecodeRunner& runner = w.window->Decoding();
    QObject::connect(&runner, &pv::DecodeRunner::Progress, [&](int d, int) {
        done = d;
        QElapsedTimer waited;
        waited.start();
        while (d == 1 && !runner.Stopping() && waited.elapsed() < 30000)
            QThread::msleep(1);
    });
    w.Click(w.window->CounterLabel("Images Decoded"));
    ASSERT_TRUE(WaitFor([&] { return done >= 1; }));
    w.window->close(); // waits for the page in hand
    EXPECT_FALSE(w.window->Decoding().Running());
    const int landed = static_cast<int>(w.station.entries("Decoded").size());
    EXPECT_GE(landed, 1);
    ASSERT_LT(landed, 12) << "decoding was not stopped";
    // The pages not reached are recorded; the next decoding takes only those.
    const auto left = pv::ReadUnfinishedPages(w.station.batchFile());
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(static_cast<int>(left->size()), 12 - landed);
    EXPECT_EQ(left->front(), landed + 1);
}

} // namespace
