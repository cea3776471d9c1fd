/*
 * Tests the station setup as a whole: the process-wide snapshot that readers fetch with
 * StationSetup, the nearest document type lookup, the folders checked for write access, and how
 * the scanner ID file and the event log folder are found. LoadedDefaultSetup parses the fixture's
 * good setup lines with chosen lines replaced, so each test starts from the same valid setup
 * rooted in a scratch folder. Tests that install a setup first keep the previous snapshot and
 * reinstall it at the end, because every test in the process shares the installed setup. The last
 * test installs new setups on one thread while three others read, and checks that no reader ever
 * sees a mix of two setups.
 */
#include "DirectoriesWritable.h"
#include "DocumentTypes.h"
#include "EventLog.h"
#include "ScannerId.h"
#include "SetupLoader.h"
#include "StationSetup.h"

#include "../support/TempDir.h"
#include "SetupFixture.h"

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using pvtest::TempDir;

// The default setup with its folders under a scratch configuration directory.
pv::setupinformation LoadedDefaultSetup(const TempDir& config, const QStringList& edits = {}) {
    // The edits are flattened (line number, value) pairs. A trailing odd item is ignored, because
    // the loop needs i + 1 to be in range.
    QStringList lines = pvtest::GoodSetup(config.folder());
    for (int i = 0; i + 1 < edits.size(); i += 2)
        lines = pvtest::WithValue(lines, edits[i].toInt(), edits[i + 1]);
    const pv::SetupLoadResult loaded = pv::ParseSetupLines(lines);
    // This uses EXPECT rather than ASSERT because gtest's ASSERT cannot return from a function
    // that returns a value; a failed parse still hands back loaded.setup.
    EXPECT_TRUE(loaded.ok) << loaded.error.toStdString();
    return loaded.setup;
}

TEST(StationSetup, InstalledSnapshotIsWhatEveryReaderSees) {
    // Kept so it can be reinstalled at the end, since later tests in the same process read the
    // same global snapshot.
    const auto before = pv::StationSetup();
    ASSERT_NE(before, nullptr) << "never null, even before the setup is loaded";

    TempDir config;
    pv::setupinformation setup = LoadedDefaultSetup(config, {"18", "T7"});
    pv::InstallStationSetup(setup);
    const auto installed = pv::StationSetup();
    EXPECT_EQ(installed->scannerID, QString("T7"));
    EXPECT_EQ(installed->documentTypes.size(), 4u);

    pv::InstallStationSetup(LoadedDefaultSetup(config, {"18", "T8"}));
    // The handle taken earlier still shows T7: installing swaps in a new snapshot instead of
    // changing the one a reader holds.
    EXPECT_EQ(installed->scannerID, QString("T7")) << "a snapshot held by a reader does not change under it";
    EXPECT_EQ(pv::StationSetup()->scannerID, QString("T8"));
    pv::InstallStationSetup(*before);
}

TEST(StationSetup, NearestDocumentTypeOverTheSetupsTypes) {
    TempDir config;
    const pv::setupinformation setup = LoadedDefaultSetup(config);
    // The default types: A5 148, Medicare 90, A4 290, Tear Off 240.
    EXPECT_EQ(pv::NearestDocumentType(160, setup), 0);
    // The lookup picks the smallest distance. For 160 the distances are 12, 70, 130 and 80, so
    // index 0 wins.
    EXPECT_EQ(pv::NearestDocumentType(194, setup), 0) << "46 against 46: the earlier type";
    // 195 is 47 from A5 (148) but only 45 from Tear Off (240), so index 3 wins.
    EXPECT_EQ(pv::NearestDocumentType(195, setup), 3);
    EXPECT_EQ(pv::NearestDocumentType(50, setup), 1);
    // DocumentHeightUnits returns something that must be dereferenced; for (112, 100) its value is
    // expected to lie nearest A4 (290).
    EXPECT_EQ(pv::NearestDocumentType(*pv::DocumentHeightUnits(112, 100), setup), 2);
    // A setup with no document types has no nearest one, so the lookup gives -1.
    EXPECT_EQ(pv::NearestDocumentType(200, pv::setupinformation{}), -1);
}

TEST(StationSetup, WritableCheckCoversScanProblemsDecodedFaxAndFaxList) {
    TempDir config;
    const QString base = config.folder();
    const pv::setupinformation setup = LoadedDefaultSetup(config, {"8", base + "fax/*.tif", "9", ""});
    EXPECT_EQ(pv::WritableCheckDirectories(setup),
              (QStringList{base + "Scan/", base + "Problems/", base + "Decoded/", base + "fax/",
                           "Drive Disabled"}));

    // The folders exist and are writable except the Decoded one, which is a file here.
    for (const char* dir : {"Scan", "Problems", "fax"})
        QDir().mkpath(config.file(dir));
    config.write("Decoded", "not a folder");
    EXPECT_EQ(pv::CheckDirectoriesWritable(pv::WritableCheckDirectories(setup)), QString());
    // The write check must not leave any probe file behind in the folders it tried.
    EXPECT_TRUE(QDir(config.file("fax")).isEmpty());
}

TEST(StationSetup, ScannerIdFileIsReadBackByTheSetupLoader) {
    TempDir config;
    const QStringList lines = pvtest::WithValue(pvtest::GoodSetup(config.folder()), 18, "");
    config.write("pagevane.inf", pv::SetupLinesToBytes(lines));

    const QString id = QString::fromLatin1("\xC4"
                                           "1"); // an 8-bit letter, as typed on a German keyboard
    // The lambda stands in for the input box and gives the identifier on the first question.
    EXPECT_EQ(pv::AskScannerID(config.folder(), [&id] { return id; }), id);
    // The config folder passed here is the same folder AskScannerID just wrote to.
    const pv::SetupLoadResult loaded = pv::LoadSetupFile(config.file("pagevane.inf"), config.folder());
    ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
    EXPECT_EQ(loaded.setup.scannerID, id) << "an 8-bit identifier survives the round trip";
}

TEST(StationSetup, DefaultFoldersComeFromTheEnvironment) {
    TempDir config;
    const QByteArray saved = qgetenv("PAGEVANE_CONFIG_DIR");
    // A default-constructed EventLog places event.log in this folder; the old value is restored
    // below.
    qputenv("PAGEVANE_CONFIG_DIR", config.path().toUtf8());
    pv::EventLog log;
    // The first logged event creates event.log when it does not exist yet.
    EXPECT_TRUE(log.LogEvent("F1.test"));
    EXPECT_EQ(log.filePath(), config.file("event.log"));
    EXPECT_TRUE(QFileInfo::exists(config.file("event.log")));
    if (saved.isNull())
        qunsetenv("PAGEVANE_CONFIG_DIR");
    else
        qputenv("PAGEVANE_CONFIG_DIR", saved);
}

TEST(StationSetup, ReadersOnOtherThreadsSeeWholeSnapshotsWhileOneIsInstalled) {
    const auto before = pv::StationSetup();
    // Every installed setup names its generation in two values; a reader that met a setup
    // half replaced would see two different generations.
    auto generation = [](int n) {
        pv::setupinformation setup;
        setup.scannerID = QString::number(n);
        setup.scanDirectory = QStringLiteral("/scan/%1/").arg(n);
        // The scanner ID, the folder text and the vector length all come from the same n. A reader
        // can then check that the three agree.
        setup.documentTypes.resize(std::size_t(n % 7));
        return setup;
    };
    pv::InstallStationSetup(generation(0));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!done.load()) {
                // Each pass takes one snapshot and checks all of its fields from that one handle;
                // any disagreement counts as torn.
                const auto setup = pv::StationSetup();
                const int n = setup->scannerID.toInt();
                if (setup->scanDirectory != QStringLiteral("/scan/%1/").arg(n) ||
                    setup->documentTypes.size() != std::size_t(n % 7))
                    ++torn;
                ++reads;
            }
        });
    // At least 2000 installs, and on until the readers have read 1000 times between them.
    int n = 0;
    // The condition ensures many installs, and it also ensures the readers really ran alongside
    // them rather than starting after the loop ended.
    while (n < 2000 || reads.load() < 1000)
        pv::InstallStationSetup(generation(++n));
    // done is atomic, so the spinning readers see it, finish their current read and can be joined.
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
    // The last install wins: the global setup is generation n.
    EXPECT_EQ(pv::StationSetup()->scannerID, QString::number(n));
    // Puts the original setup back for the tests that follow.
    pv::InstallStationSetup(*before);
}

} // namespace
