// Start-up of the station: its switches, the refusals in their order, the setup it runs
// with, and what it makes of the storage manager service's state.
#include "MediaServiceStatus.h"
#include "StationCaption.h"
#include "StationFixture.h"
#include "StationServiceCheck.h"
#include "StationStartup.h"
#include "StatusRefresh.h"
#include "TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <vector>

namespace {

using pv::StartupDecision;
using Outcome = StartupDecision::Outcome;

// Each case pairs an argument list with the debug, admin and batch flags expected from it.
// Switches count only in the first or second parameter, in any letter case, with either a "/" or a
// "--" prefix. With --batch, --debug counts at any position. A single dash, as in "-debug", is not
// a switch.
TEST(StationSwitches, FirstOrSecondParameterAnyCase) {
    struct Case {
        QStringList args;
        bool debug, admin, batch;
    };
    const std::vector<Case> cases = {
        {{}, false, false, false},
        {{"/debug"}, true, false, false},
        {{"/DEBUG", "/Admin"}, true, true, false},
        {{"x", "/admin"}, false, true, false},
        {{"x", "y", "/admin"}, false, false, false}, // third parameter: ignored
        {{"x", "y", "/debug"}, false, false, false},
        {{"--admin", "--Debug"}, true, true, false},
        {{"--batch", "--no-store", "--debug"}, true, false, true}, // --debug anywhere with --batch
        {{"-debug"}, false, false, false},
    };
    for (const Case& c : cases) {
        const pv::StationSwitches s = pv::ParseStationSwitches(c.args);
        // The joined arguments label each failing expectation, so a failure shows which row broke.
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_EQ(s.debug, c.debug) << what;
        EXPECT_EQ(s.admin, c.admin) << what;
        EXPECT_EQ(s.batch, c.batch) << what;
    }
}

// Stands in for the machine at start-up: the flags choose what each callback answers, and the
// counters and vectors record how often, and with what, the checks called them.
struct World {
    pvtest::TempDir config;
    pvtest::TempDir program;
    // The defaults give a machine where a start-up can go through: the driver is there, the
    // instance claim succeeds, and the setup editor fails to start.
    bool driver = true;
    bool claim = true;
    bool editor = false;
    int activations = 0;
    std::vector<QStringList> editorStarts;
    std::vector<QString> driversAsked;

    // Every callback captures this, so the World must outlive both the environment and the
    // RunStartupChecks call that uses it.
    pv::StartupEnvironment Env() {
        pv::StartupEnvironment env;
        env.configDir = config.folder();
        env.programDir = program.folder();
        // Records which Qt driver name the checks asked about before answering, which
        // DriverIsTheOneTheDataLinkNames relies on.
        env.sqlClientInstalled = [this](const QString& d) {
            driversAsked.push_back(d);
            return driver;
        };
        env.claimInstance = [this] { return claim; };
        env.activateRunning = [this] { ++activations; };
        env.startSetupEditor = [this](const QStringList& a) {
            editorStarts.push_back(a);
            return editor;
        };
        return env;
    }
};

TEST(StartupChecks, RefusalsInOrderWithTheirTexts) {
    struct Case {
        const char* name;
        bool driver, claim, setupInConfig, setupInProgram, editor;
        Outcome outcome;
        int activations;
    };
    // The rows remove refusal causes one at a time, so together they fix the order of the checks.
    // With everything missing, the outcome is NoSqlClient, so the driver check comes first. With a
    // setup present but the claim refused, the outcome is AlreadyRunning and the running instance
    // is activated once.
    const std::vector<Case> cases = {
        {"no driver wins over everything", false, false, false, false, false, Outcome::NoSqlClient, 0},
        {"second instance", true, false, true, false, false, Outcome::AlreadyRunning, 1},
        {"no setup, editor started", true, true, false, false, true, Outcome::NoSetupEditorStarted, 0},
        {"no setup, no editor", true, true, false, false, false, Outcome::NoSetup, 0},
        {"setup in the configuration directory", true, true, true, false, false, Outcome::Proceed, 0},
        {"setup only in the program directory", true, true, false, true, false, Outcome::Proceed, 0},
    };
    for (const Case& c : cases) {
        World w;
        w.driver = c.driver;
        w.claim = c.claim;
        w.editor = c.editor;
        // A setup file holding only "x" still reaches Proceed, so this stage goes by the file
        // being there and does not read its contents.
        if (c.setupInConfig) w.config.write("pagevane.inf", "x");
        if (c.setupInProgram) w.program.write("pagevane.inf", "x");
        const StartupDecision d = pv::RunStartupChecks(w.Env());
        EXPECT_EQ(d.outcome, c.outcome) << c.name;
        EXPECT_EQ(w.activations, c.activations) << c.name;
        switch (c.outcome) {
        case Outcome::NoSqlClient:
            EXPECT_EQ(d.message, "Microsoft SQL CLIENT Driver not detected. Pagevane will close.");
            // No data link file is written here, and the log line names the SQLite package;
            // compare libqt6sql6-psql when the link names PostgreSQL.
            EXPECT_TRUE(d.logLine.contains("libqt6sql6-sqlite")) << d.logLine.toStdString();
            break;
        case Outcome::AlreadyRunning:
            EXPECT_EQ(d.message, "PageVaneNG already running.");
            break;
        case Outcome::NoSetupEditorStarted:
            ASSERT_EQ(w.editorStarts.size(), 1u);
            // When no setup file exists anywhere, the editor is started with an empty argument
            // list.
            EXPECT_TRUE(w.editorStarts[0].isEmpty()); // no parameters when there is no file at all
            break;
        case Outcome::NoSetup:
            // The refusal text must name both folders that were searched, the environment variable
            // that moves the configuration folder, and the run script.
            for (const QString& part :
                 {w.config.folder(), w.program.folder(), QStringLiteral("PAGEVANE_CONFIG_DIR"),
                  QStringLiteral("bash tools/run.sh")})
                EXPECT_TRUE(d.message.contains(part)) << c.name << ": " << d.message.toStdString();
            break;
        case Outcome::Proceed:
            // setupPath is the file in whichever folder the case wrote it to.
            EXPECT_EQ(d.setupPath, (c.setupInConfig ? w.config : w.program).file("pagevane.inf")) << c.name;
            break;
        default:
            break;
        }
    }
}

TEST(StartupChecks, DriverIsTheOneTheDataLinkNames) {
    World w;
    // The data link uses CRLF line ends, and its Driver=PostgreSQL entry must become the Qt driver
    // name QPSQL.
    w.config.write("pagevane.udl", "Driver=PostgreSQL\r\nHost=db\r\nDatabase=pv\r\n");
    w.driver = false;
    const StartupDecision d = pv::RunStartupChecks(w.Env());
    // The installed-driver callback is asked exactly once, and only about the driver the link
    // names.
    ASSERT_EQ(w.driversAsked.size(), 1u);
    EXPECT_EQ(w.driversAsked[0], "QPSQL");
    EXPECT_TRUE(d.logLine.contains("libqt6sql6-psql")) << d.logLine.toStdString();
}

TEST(StartupChecks, ConfigurationDirectoryThatCannotBeCreated) {
    World w;
    // A plain file named blocker stands where a parent folder of the configuration directory would
    // have to be, so creating that directory fails.
    w.program.write("blocker", "a file where a folder should be");
    pv::StartupEnvironment env = w.Env();
    env.configDir = w.program.file("blocker") + QStringLiteral("/PageVaneNG/");
    const StartupDecision d = pv::RunStartupChecks(env);
    EXPECT_EQ(d.outcome, Outcome::NoConfigDirectory);
    // The message must quote the directory it could not create and say how to point elsewhere.
    EXPECT_TRUE(d.message.contains(env.configDir)) << d.message.toStdString();
    EXPECT_TRUE(d.message.contains("PAGEVANE_CONFIG_DIR")) << d.message.toStdString();
}

TEST(StationSetupLoad, UnreadableSetupStartsTheEditorAndKeepsWorkOff) {
    pvtest::TempDir config;
    const QString path = pvtest::WriteStationSetup(
        config.folder(), pvtest::WithRecord(pvtest::StationSetupLines(config.folder()), 3, ""));
    std::vector<QStringList> starts;
    const pv::StationSetupLoad load =
        pv::LoadStationSetup(path, config.folder(), [&starts](const QStringList& a) {
            starts.push_back(a);
            return true;
        });
    EXPECT_FALSE(load.usable);
    EXPECT_TRUE(load.editorStarted);
    ASSERT_EQ(starts.size(), 1u);
    // Here the editor gets the setup path as its only argument, unlike the empty list used when
    // there is no file at all.
    EXPECT_EQ(starts[0], QStringList{path});
    EXPECT_EQ(load.message,
              QStringLiteral("A Critical Directory has not been set up correctly.\nRe-run the PageVane "
                             "configuration program.\r\nPageVaneNG needs to be configured."));
}

TEST(StationSetupLoad, ValidSetupIsUsableAndStartsNoEditor) {
    pvtest::TempDir config;
    const QString path =
        pvtest::WriteStationSetup(config.folder(), pvtest::StationSetupLines(config.folder()));
    int starts = 0;
    const pv::StationSetupLoad load =
        pv::LoadStationSetup(path, config.folder(), [&starts](const QStringList&) {
            ++starts;
            return true;
        });
    EXPECT_TRUE(load.usable) << load.message.toStdString();
    EXPECT_EQ(starts, 0);
    // The fixture lines place the directories under the given folder, so the decoded directory
    // comes out as that folder plus "Decoded/".
    EXPECT_EQ(load.setup.decodedDirectory, config.folder() + "Decoded/");
}

TEST(ServiceCheck, StatesToMenuHintAndMediaProcessing) {
    struct Case {
        int state;
        bool disabledByUser;
        bool installed, media, labelShown, menuEnabled;
        QString status;
        QString hint;
        bool f19;
    };
    const QString managed = pv::kManagedByServiceHint, toggle = pv::kToggleHint,
                  unknown = pv::kUndeterminedHint;
    // Running or Stopped means the service is installed: no media processing here, the label is
    // shown, the menu is off and the service-managed hint is given. Not installed, disabled, or
    // turned off by the user all read as "Not Installed", with media processing on, the menu
    // enabled and the toggle hint. No answer reads as neither.
    const std::vector<Case> cases = {
        {pv::kServiceRunning, false, true, false, true, false, "Running", managed, false},
        {pv::kServiceStopped, false, true, false, true, false, "Stopped", managed, false},
        {pv::kServiceNotInstalled, false, false, true, false, true, "Not Installed", toggle, false},
        {pv::kServiceDisabled, false, false, true, false, true, "Not Installed", toggle, false},
        {pv::kServiceRunning, true, false, true, false, true, "Not Installed", toggle, false},
        // systemctl did not answer: cannot tell, so neither "installed" nor media processing.
        {pv::kServiceNoAnswer, false, false, false, true, false, "Stopped", unknown, true},
    };
    for (const Case& c : cases) {
        const pv::ServiceCheckOutcome o = pv::ApplyServiceState(c.state, c.disabledByUser);
        const std::string what = std::to_string(c.state) + (c.disabledByUser ? " disabled by user" : "");
        EXPECT_EQ(o.serviceInstalled, c.installed) << what;
        EXPECT_EQ(o.mediaProcessing, c.media) << what;
        EXPECT_EQ(o.labelShown, c.labelShown) << what;
        EXPECT_EQ(o.menuEnabled, c.menuEnabled) << what;
        // In every case the menu item is checked exactly when it is enabled.
        EXPECT_EQ(o.menuChecked, c.menuEnabled) << what;
        EXPECT_EQ(o.statusText, c.status) << what;
        EXPECT_EQ(o.hint, c.hint) << what;
        // Only the no-answer state produces a log line starting "F19.".
        EXPECT_EQ(o.logLine.startsWith("F19."), c.f19) << what;
    }
}

} // namespace

namespace {

TEST(StationButtons, ByRightsSetupAndTheWorkBuilt) {
    using pv::TPermission;
    struct Case {
        pv::TPermissionSet rights;
        bool setupUsable, scanning, problems;
        bool scan, fix;
    };
    const pv::TPermissionSet both{TPermission::Scan, TPermission::Problems};
    // Scan follows the Scan right and Fix Problems follows the Problems right. Both stay off when
    // the setup is unusable, or when both work flags are false, whatever the rights.
    const std::vector<Case> cases = {
        {both, true, true, true, true, true},
        {pv::TPermissionSet{TPermission::Scan}, true, true, true, true, false},
        {pv::TPermissionSet{TPermission::Problems}, true, true, true, false, true},
        {pv::TPermissionSet{}, true, true, true, false, false},
        {both, false, true, true, false, false},  // unreadable setup: no work
        {both, true, false, false, false, false}, // the work is not in this program
    };
    for (const Case& c : cases) {
        const pv::ButtonStates b = pv::StationButtonStates(c.rights, c.setupUsable, c.scanning, c.problems);
        EXPECT_EQ(b.scan, c.scan);
        // The Scan More button always has the same state as Scan.
        EXPECT_EQ(b.scanMore, b.scan);
        EXPECT_EQ(b.fixProblems, c.fix);
    }
    // The Administration right alone produces the "[All Functions]" tag; the second argument is
    // empty and two spaces separate the ID from USER.
    EXPECT_EQ(pv::StationCaption("T1", "", "op", pv::TPermissionSet{TPermission::Administration}),
              "PageVaneNG T1  USER:PageVANE\\op [All Functions]");
}

} // namespace

namespace {

TEST(FolderCounts, ImageFilesByExtensionAnyCaseRegularFilesOnly) {
    pvtest::TempDir dir;
    // bmp comes to 3: a.bmp, B.BMP and tkScanned.bmp. e.tiff, f.png, g.scn, the bare name "tif"
    // and h.bmp.txt count as neither bmp nor tif.
    for (const char* name : {"a.bmp", "B.BMP", "tkScanned.bmp", "c.tif", "d.TIF", "e.tiff", "f.png", "g.scn",
                             "tif", ".tif", "h.bmp.txt"})
        dir.write(name, "x");
    // A folder whose name ends in .tif must not be counted.
    QDir().mkpath(dir.file("folder.tif"));
    QFile::link(dir.file("c.tif"), dir.file("link.tif"));
    // The link points at a file that was never written, so it dangles.
    QFile::link(dir.file("missing.tif"), dir.file("dangling.tif"));
    const pv::ImageFileCounts c = pv::CountImageFiles(dir.folder());
    EXPECT_EQ(c.bmp, 3);
    // c.tif, d.TIF, ".tif" (the mask "*.tif" takes it) and the link to c.tif; not the folder
    // or the dangling link.
    EXPECT_EQ(c.tif, 4);
    // tkScanned.bmp both sets this flag and counts toward the bmp total above.
    EXPECT_TRUE(c.tkscanned);
    // A missing folder gives zero counts rather than a failure.
    EXPECT_EQ(pv::CountImageFiles(dir.folder() + "absent/").tif, 0);
    // The "Drive Disabled" marker used as a path gives zero as well.
    EXPECT_EQ(pv::CountImageFiles("Drive Disabled").bmp, 0);
}

} // namespace
