// The main window when it is shown, on a real SQLite database: the buttons follow the rights of
// the account running the station (read on a worker), F21 when its groups cannot be read, the
// "A&liasing" menu from the alias profiles with the remembered one checked, and the drive
// gauges read off the window thread with the media warnings F7 and F6.
#include "DatabaseFixture.h"
#include "EventLog.h"
#include "ImageDataModule.h"
#include "MainForm.h"
#include "StateFiles.h"
#include "TempDir.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace {

using pv::TPermission;
using pv::TPermissionSet;

// Streams a QString into gtest failure messages, such as the database error text in the
// constructor.
std::string S(const QString& s) {
    return s.toStdString();
}

// A station window over a fresh SQLite database. The window is made by Open, after the test
// has stored its rows and chosen its setup.
struct ShownStation {
    // Each ShownStation gets its own SQLite database. The constructor checks that it opened and
    // that the schema was created before any row is stored.
    pvtest::TestDatabase db{pvtest::Backend::SQLite};
    std::unique_ptr<pv::TImageDataModule> admin; // the test's own connection, for rows
    pvtest::TempDir folders;
    // state and setup are handed to TMainForm by reference in Open, so a test can change them
    // after construction and before Open; the alias test sets aliasEntities and the drive test
    // clears SetupUsable.
    pv::StationState state;
    pv::setupinformation setup;
    // The window's own connection, separate from admin. It exists only after Open, so it reads
    // whatever rows the test stored before then.
    std::unique_ptr<pv::TImageDataModule> module;
    std::unique_ptr<pv::EventLog> log;
    std::unique_ptr<pv::TMainForm> window;

    ShownStation() {
        EXPECT_TRUE(db.Error().isEmpty()) << S(db.Error());
        EXPECT_TRUE(db.CreateSchema().isEmpty());
        admin = db.NewModule();
        EXPECT_TRUE(admin->EnsureConnected()) << S(admin->LastDatabaseError());
        // Every station folder is a separate subfolder of one temporary folder, each ending in a
        // slash, so the drive reader in the drive test can tell the media folder apart by plain
        // string comparison.
        setup.mode = pv::OperatingMode::Single;
        setup.scannerID = "T1";
        setup.scanDirectory = folders.folder() + "scan/";
        setup.problemsDirectory = folders.folder() + "problems/";
        setup.decodedDirectory = folders.folder() + "decoded/";
        setup.backupDestination = folders.folder() + "backup/";
        setup.cdWriterDrive = folders.folder() + "media/";
        setup.viewImageStore = folders.folder() + "images/";
        setup.friendlyEntityName = "Patient";
        // The station starts usable; only the drive test turns this off, and it must do so before
        // Open.
        state.SetupUsable = true;
    }
    // The order matters: module and log must exist before the window, which keeps references to
    // state, setup, module and log. ApplySetup runs after construction so the window picks up the
    // setup chosen by the test.
    void Open() {
        const QString config = db.ConfigDir();
        module = std::make_unique<pv::TImageDataModule>(
            pv::ModuleFolders{[config] { return config; }, db.ProgramDir()});
        log = std::make_unique<pv::EventLog>(config);
        window = std::make_unique<pv::TMainForm>(state, setup, *module, *log);
        window->ApplySetup();
    }
    // Runs one statement on the admin connection. ClearParams drops the previous call's
    // parameters, so a call without a map runs with none.
    void Exec(const QString& sql, const std::map<QString, QVariant>& params = {}) {
        pv::TModuleQuery& q = admin->AdminQuery;
        q.SetSQL(sql);
        q.ClearParams();
        for (const auto& [name, value] : params)
            q.SetParam(name, value);
        q.ExecSQL();
    }
    // Stores a user or group row, then one group-code row for each code set in rights. The tests
    // pass type 0 for a user's own row and type 1 for a group row.
    void Row(int type, const QString& domain, const QString& name, TPermissionSet rights) {
        pv::TModuleQuery& q = admin->AdminQuery;
        q.SetSQL(
            QStringLiteral("insert into PageVaneUsersAndDomains (Type, DomainName, UserName, Description)"
                           " values (:QType, :QDomainName, :QUserName, 'test')") +
            admin->Dialect()->Returning(QStringLiteral("intUserID")));
        q.ClearParams();
        q.SetParam(QStringLiteral("QType"), type);
        q.SetParam(QStringLiteral("QDomainName"), domain);
        q.SetParam(QStringLiteral("QUserName"), name);
        // The key comes from the dialect's returning clause on intUserID. It links each code row
        // to the row just inserted.
        const qlonglong id = q.ExecReturningKey();
        // Every code below kPermissionCount is checked. An empty set stores only the user row,
        // which is what the "own row with nothing" case needs.
        for (int code = 0; code < pv::kPermissionCount; ++code)
            if (rights.HasCode(code))
                Exec("insert into PagevaneUsersAndDomainGroups (intUserId, GroupCode) values (:QId, :QCode)",
                     {{"QId", id}, {"QCode", code}});
    }
    // Shows the window (again) and waits for the rights and the alias menu.
    void Show() {
        // The spy is created before showing, so a ShownWorkDone emitted quickly by the worker is
        // not missed.
        QSignalSpy done(window.get(), &pv::TMainForm::ShownWorkDone);
        // Hiding first makes show raise a fresh show event even when the window is already
        // visible, so each call reads the rights and builds the alias menu again.
        window->hide();
        window->show();
        // ASSERT inside a void helper only leaves Show; the calling test goes on and its later
        // expectations report the failure.
        ASSERT_TRUE(done.wait(60000));
    }
    void Refresh() {
        // Same pattern as Show: spy first, then RefreshStatus, then wait for StatusShown, which
        // ends the refresh that runs on a worker.
        QSignalSpy shown(window.get(), &pv::TMainForm::StatusShown);
        window->RefreshStatus();
        ASSERT_TRUE(shown.wait(60000));
    }
    // Matches log lines by their ending and by case, so any prefix the log adds to each line does
    // not matter.
    bool Logged(const QString& text) const {
        return !window->LogList()->findItems(text, Qt::MatchEndsWith | Qt::MatchCaseSensitive).isEmpty();
    }
    // Counts matches rather than testing for one, which lets the drive test tell a warning logged
    // on each refresh from one logged once.
    int CountLogged(const QString& text) const {
        return static_cast<int>(
            window->LogList()->findItems(text, Qt::MatchEndsWith | Qt::MatchCaseSensitive).size());
    }
    // Returns nullptr when no action has that caption; callers check the result before using it.
    QAction* AliasItem(const QString& caption) const {
        for (QAction* a : window->AliasingMenu()->actions())
            if (a->text() == caption) return a;
        return nullptr;
    }
    QStringList AliasCaptions() const {
        QStringList captions;
        for (QAction* a : window->AliasingMenu()->actions())
            captions << a->text();
        return captions;
    }
};

// bob in LABHOST belongs to the groups Users and lab; the group row in the rights test is named
// lab so that it matches this membership.
pv::TDomainInformation Bob() {
    pv::TDomainInformation bob;
    bob.userName = "bob";
    bob.domain = "LABHOST";
    bob.groups = {"Users", "lab"};
    return bob;
}

// Each time the window is shown the rights are read again and the buttons follow them.
TEST(MainFormShown, TheButtonsFollowTheRightsReadWhenTheWindowIsShown) {
    ShownStation s;
    s.Open();
    s.window->SetStationIdentity(Bob());
    // Setting the identity alone enables nothing; the rights come only after Show asks the
    // database.
    EXPECT_FALSE(s.window->ScanButton()->isEnabled()) << "no rights before the database is asked";

    struct Case {
        const char* name;
        std::function<void()> rows;
        bool scan;
        bool fixProblems;
        const char* rightsText;
    };
    // The cases run in order on one window. With no rows the title shows the station's own rights;
    // an Administration group row reads as "All Functions"; an empty own row clears both buttons
    // and leaves the brackets empty.
    const std::vector<Case> cases = {
        {"no rows: the station's own rights", [] {}, true, true, "Scan documents, Fix problems"},
        {"an own row without Scan",
         [&] { s.Row(0, "LABHOST", "bob", TPermissionSet{TPermission::Problems}); }, false, true,
         "Fix problems"},
        {"a group row with Administration",
         [&] { s.Row(1, "LABHOST", "lab", TPermissionSet{TPermission::Administration}); }, true, true,
         "All Functions"},
        {"an own row with nothing", [&] { s.Row(0, "LABHOST", "bob", {}); }, false, false, ""},
    };
    for (const Case& c : cases) {
        // Both tables are emptied before every case, so no row from an earlier case can add to the
        // rights being checked.
        s.Exec("delete from PagevaneUsersAndDomainGroups");
        s.Exec("delete from PageVaneUsersAndDomains");
        c.rows();
        // Show re-reads the rights, so every case is a new show of the same window.
        s.Show();
        EXPECT_EQ(s.window->ScanButton()->isEnabled(), c.scan) << c.name;
        EXPECT_EQ(s.window->ScanMoreButton()->isEnabled(), c.scan) << c.name;
        EXPECT_EQ(s.window->MenuAction("Set Size and Scan")->isEnabled(), c.scan) << c.name;
        EXPECT_EQ(s.window->FixProblemsButton()->isEnabled(), c.fixProblems) << c.name;
        EXPECT_EQ(s.window->windowTitle(),
                  QStringLiteral("PageVaneNG T1  USER:LABHOST\\bob [%1]").arg(c.rightsText))
            << c.name;
    }
}

TEST(MainFormShown, GroupsThatCannotBeReadLogF21AndKeepTheStationsOwnRights) {
    ShownStation s;
    s.Open();
    pv::TDomainInformation start = Bob();
    // No groups and an error text: the station identity reports that its group list could not be
    // read.
    start.groups.clear();
    start.error = "Could not get group list, error code:5\r\nInput/output error";
    s.window->SetStationIdentity(start);
    int lookups = 0;
    // The lookup counts its calls; one show must ask for the identity exactly once.
    s.window->SetDomainLookup([&lookups, start] {
        ++lookups;
        return start;
    });
    s.Show();
    EXPECT_EQ(lookups, 1);
    EXPECT_TRUE(s.Logged("F21.Failed to Get User Domain Groups"));
    // Scan stays enabled and the title matches the no-rows case: the station's own rights are kept
    // after F21.
    EXPECT_TRUE(s.window->ScanButton()->isEnabled());
    EXPECT_EQ(s.window->windowTitle(), "PageVaneNG T1  USER:LABHOST\\bob [Scan documents, Fix problems]");
}

TEST(MainFormShown, TheAliasingMenuOffersTheProfilesAndKeepsTheChoice) {
    ShownStation s;
    // aliasEntities is set before Open, and setup reaches the window by reference, so the menu is
    // built with aliasing on.
    s.setup.aliasEntities = true;
    s.Exec("insert into AliasProfiles (ProfileName, PromptForAlias, Description, FriendlyName)"
           " values ('Ward', 0, 'Links the ward', 'Ward number')");
    // NoPrompt has no PromptForAlias or FriendlyName. It is missing from the expected captions
    // below, so the menu leaves such a profile out.
    s.Exec("insert into AliasProfiles (ProfileName, Description) values ('NoPrompt', 'no behaviour')");
    s.Exec("insert into AliasProfiles (ProfileName, PromptForAlias, Description, FriendlyName)"
           " values ('Medicare', 1, '', 'Medicare card')");
    const QString config = s.db.ConfigDir();
    // Medicare is remembered in the config folder before the window exists, so showing the window
    // must restore it.
    ASSERT_TRUE(pv::SaveCurrentAliasProfile("Medicare", config).ok);
    s.Open();
    s.window->SetStationIdentity(Bob());
    s.Show();

    // Auto comes first, then the offered profiles in the order they were inserted.
    EXPECT_EQ(s.AliasCaptions(), (QStringList{"&Auto (default)", "Ward", "Medicare"}));
    QAction* autoItem = s.AliasItem("&Auto (default)");
    QAction* ward = s.AliasItem("Ward");
    QAction* medicare = s.AliasItem("Medicare");
    ASSERT_TRUE(autoItem && ward && medicare);
    // Ward's tool tip is its Description. Medicare's Description is empty, so its tip is built
    // from FriendlyName and setup.friendlyEntityName: "Links Medicare card to Patient".
    EXPECT_EQ(ward->toolTip(), "Links the ward");
    EXPECT_EQ(medicare->toolTip(), "Links Medicare card to Patient");
    // The remembered profile is chosen when the window is shown.
    EXPECT_FALSE(autoItem->isChecked());
    EXPECT_FALSE(ward->isChecked());
    EXPECT_TRUE(medicare->isChecked());
    EXPECT_TRUE(s.window->AliasProfileInUse().active);
    EXPECT_EQ(s.window->AliasProfileInUse().promptForAlias, 1);
    // The label joins the entity name and the profile's friendly name, followed by a line break.
    EXPECT_TRUE(s.window->ScannerDocLabel()->text().startsWith("Scan Patient linking Medicare card\n"))
        << S(s.window->ScannerDocLabel()->text());

    // A click chooses an item alone and remembers it for decoding and the next start.
    ward->trigger();
    EXPECT_TRUE(ward->isChecked());
    EXPECT_FALSE(medicare->isChecked());
    EXPECT_FALSE(autoItem->isChecked());
    EXPECT_EQ(s.window->AliasProfileInUse().name, "Ward");
    // The click is saved at once, so a later start reads back "Ward".
    EXPECT_EQ(pv::LoadCurrentAliasProfile(config), "Ward");
    s.Show();
    EXPECT_TRUE(s.AliasItem("Ward")->isChecked()) << "built afresh, the remembered profile stays checked";

    const QString label = s.window->ScannerDocLabel()->text();
    s.AliasItem("&Auto (default)")->trigger();
    EXPECT_TRUE(s.AliasItem("&Auto (default)")->isChecked());
    EXPECT_FALSE(s.AliasItem("Ward")->isChecked());
    EXPECT_FALSE(s.window->AliasProfileInUse().active);
    // Choosing Auto stores an empty profile name.
    EXPECT_EQ(pv::LoadCurrentAliasProfile(config), "");
    EXPECT_EQ(s.window->ScannerDocLabel()->text(), label) << "Auto leaves the label as it is";
}

// aliasEntities is not set here. Even with Ward remembered and present in the table, only Auto is
// offered and checked, and no profile is active.
TEST(MainFormShown, WithAliasingOffOnlyAutoIsOffered) {
    ShownStation s;
    s.Exec("insert into AliasProfiles (ProfileName, PromptForAlias) values ('Ward', 0)");
    ASSERT_TRUE(pv::SaveCurrentAliasProfile("Ward", s.db.ConfigDir()).ok);
    s.Open();
    s.window->SetStationIdentity(Bob());
    s.Show();
    EXPECT_EQ(s.AliasCaptions(), QStringList{"&Auto (default)"});
    EXPECT_TRUE(s.AliasItem("&Auto (default)")->isChecked());
    EXPECT_FALSE(s.window->AliasProfileInUse().active);
}

// The gauges come from drive figures read on the status refresh's worker; a removable medium
// 29 % free warns each refresh (F7), 14 % free halts the station's media work once (F6).
TEST(MainFormShown, TheDrivesAreReadOffTheWindowThreadAndTheMediaWarningsFollow) {
    // systemd answers that the storage service is not installed: the station does the media
    // work itself.
    pvtest::TempDir bin;
    // The fake systemctl prints only LoadState=not-found. Putting its folder at the front of PATH
    // makes the station find it instead of the real one.
    const QString fake = bin.write("systemctl", "#!/bin/sh\nprintf 'LoadState=not-found\\n'\n");
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    // The destructor restores PATH when the test's scope ends, including when an ASSERT returns
    // early.
    struct RestorePath {
        QByteArray path;
        ~RestorePath() { qputenv("PATH", path); }
    } restore{path};

    ShownStation s;
    s.state.SetupUsable = false; // no storage cycle in between to refresh on its own
    // One image waiting for backup keeps the medium under watch at every refresh.
    s.Exec("insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, ViewTime, ScannerID, SentToSystem)"
           " values ('R1', 'A', 'tif', :QTime, :QTime, 'T1', 0)",
           {{"QTime", QDateTime::currentDateTime()}});
    s.Open();
    std::mutex mutex;
    std::set<QThread*> readOn;
    // The drive total is 1000 bytes, so 290 free is 29 % free, the F7 level; it is atomic because
    // the reader runs on worker threads.
    std::atomic<int> mediaFree{290};
    const QString media = s.setup.cdWriterDrive;
    // Records every thread the reader runs on, under the mutex. The media folder reports a
    // removable drive labelled BACKUP01; every other folder reports 400 free.
    s.window->SetDriveReader([&, media](const QString& folder) {
        {
            std::lock_guard lock(mutex);
            readOn.insert(QThread::currentThread());
        }
        pv::DriveFigures f;
        f.totalBytes = 1000;
        if (folder == media) {
            f.freeBytes = mediaFree;
            f.removable = true;
            f.label = "BACKUP01";
        } else {
            f.freeBytes = 400;
        }
        // With a total of 1000, free bytes equal free per mille, for example 290 gives 290 ‰.
        f.freePerMille = static_cast<int>(f.freeBytes);
        return f;
    });
    QAction* mediaItem = s.window->MenuAction("Me&dia Process ON");
    ASSERT_NE(mediaItem, nullptr);
    // Spins the event loop in 50 ms slices until the media item is enabled, which happens once the
    // service check has answered, or until 60 s have passed.
    const QDeadlineTimer deadline(60000);
    while (!mediaItem->isEnabled() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(mediaItem->isEnabled()) << "the service check has answered";
    ASSERT_TRUE(s.state.MediaProcessing);

    const QString f7 = "F7.WARNING!! Media needs changing!";
    const QString f6 = "F6.WARNING!! Media is FULL and needs changing! Backup process halted";
    s.Refresh();
    // The single ImageData row with SentToSystem 0 is the one image counted as awaiting backup.
    EXPECT_EQ(s.window->CounterLabel("Awaiting BackUp")->text(), "1");
    EXPECT_EQ(s.CountLogged(f7), 1);
    s.Refresh();
    EXPECT_EQ(s.CountLogged(f7), 2) << "each refresh while the medium is nearly full";
    auto* scanGauge = s.window->findChild<QProgressBar*>("PageVaneGauge");
    auto* imagesGauge = s.window->findChild<QProgressBar*>("ImagesGauge");
    auto* mediaGauge = s.window->findChild<QProgressBar*>("CDWriterGauge");
    ASSERT_TRUE(scanGauge && imagesGauge && mediaGauge);
    // The gauges show the used share: 400 free of 1000 gives 60, and the media's 290 free gives
    // 71.
    EXPECT_EQ(scanGauge->value(), 60);
    EXPECT_EQ(imagesGauge->value(), 60);
    EXPECT_EQ(mediaGauge->value(), 71);
    EXPECT_EQ(s.window->DiscMediaGroup()->title(), "Media - BACKUP01");

    // 140 of 1000 is 14 % free, the F6 level. The gauge then reads 100 − 14 = 86.
    mediaFree = 140;
    s.Refresh();
    EXPECT_EQ(s.CountLogged(f6), 1);
    EXPECT_FALSE(s.state.MediaProcessing);
    EXPECT_EQ(mediaItem->text(), "Me&dia Process OFF");
    EXPECT_EQ(mediaGauge->value(), 86);
    s.Refresh();
    // After F6 turns media work off, further refreshes log neither F6 nor F7, so both counts stay
    // where they were.
    EXPECT_EQ(s.CountLogged(f6), 1) << "halted once; no warning while media work is off";
    EXPECT_EQ(s.CountLogged(f7), 2);

    // Locked before reading readOn because the reader may still be running on a worker.
    std::lock_guard lock(mutex);
    ASSERT_FALSE(readOn.empty());
    EXPECT_EQ(readOn.count(QThread::currentThread()), 0u) << "no drive is read on the window thread";
}

} // namespace
