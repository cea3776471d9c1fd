/*
 * Tests how the media service's state is read from systemd and shown. ServiceStateFromSystemctl
 * turns the key=value output of systemctl show into a state number, ServiceStatusText turns that
 * number into display text, and a Disable_service.txt file in the user folder overrides both. The
 * FakeSystemctl fixture puts a shell script named systemctl first on PATH and records its
 * arguments, so the tests check both the answer and what was asked. StatusCheck drives the
 * non-blocking MediaServiceStatusCheck through a QEventLoop until it emits Finished.
 */
#include "MediaServiceStatus.h"
#include "SqlClient.h"

#include "../support/TempDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <memory>

namespace {

using pvtest::TempDir;

struct SystemdCase {
    const char* what;
    const char* output; // as `systemctl show <unit> -p LoadState,ActiveState,SubState,StatusText` prints it
    int state;
    const char* text;
};

// The rows fix the mapping: active or reloading gives 4, activating 2, deactivating 3, inactive or
// failed 1, LoadState masked 9998, and any other unloaded state or unreadable output 9999. An
// unknown ActiveState gives 0. Keys may come in any order and with CR LF line ends.
TEST(ServiceStateFromSystemctl, MapsSystemdAnswersOntoStateNumbers) {
    // StatusText matters only while the unit is active: "Paused", alone or before "; …", turns 4
    // into 7, while "Pausedness" or "Running; …" leave it at 4.
    const SystemdCase cases[] = {
        {"running", "LoadState=loaded\nActiveState=active\nSubState=running\n", 4, "Running"},
        {"reloading", "LoadState=loaded\nActiveState=reloading\nSubState=reload\n", 4, "Running"},
        {"starting", "LoadState=loaded\nActiveState=activating\nSubState=start\n", 2, "Starting"},
        {"restarting after a crash", "LoadState=loaded\nActiveState=activating\nSubState=auto-restart\n", 2,
         "Starting"},
        {"stopping", "LoadState=loaded\nActiveState=deactivating\nSubState=stop-sigterm\n", 3, "Stopping"},
        {"stopped", "LoadState=loaded\nActiveState=inactive\nSubState=dead\n", 1, "Stopped"},
        {"failed", "LoadState=loaded\nActiveState=failed\nSubState=failed\n", 1, "Stopped"},
        {"masked", "LoadState=masked\nActiveState=inactive\nSubState=dead\n", 9998, "Not Installed"},
        {"not found", "LoadState=not-found\nActiveState=inactive\nSubState=dead\n", 9999, "Not Installed"},
        {"unit file broken", "LoadState=bad-setting\nActiveState=inactive\nSubState=dead\n", 9999,
         "Not Installed"},
        {"load error", "LoadState=error\nActiveState=inactive\nSubState=dead\n", 9999, "Not Installed"},
        {"any order, CR LF", "SubState=running\r\nActiveState=active\r\nLoadState=loaded\r\n", 4, "Running"},
        {"unknown active state", "LoadState=loaded\nActiveState=maintenance\nSubState=cleaning\n", 0,
         "Unknown"},
        {"paused store thread",
         "LoadState=loaded\nActiveState=active\nSubState=running\n"
         "StatusText=Paused; last cycle finished 13/12 22:10:05\n",
         7, "Paused"},
        {"paused, nothing stored yet", "LoadState=loaded\nActiveState=active\nStatusText=Paused\n", 7,
         "Paused"},
        {"working",
         "LoadState=loaded\nActiveState=active\nStatusText=Running; last cycle finished 22:10:05\n", 4,
         "Running"},
        {"waiting for the database",
         "LoadState=loaded\nActiveState=active\n"
         "StatusText=Waiting for the database; last cycle finished 22:10:05\n",
         4, "Running"},
        {"a word that only starts like it", "LoadState=loaded\nActiveState=active\nStatusText=Pausedness\n",
         4, "Running"},
        {"stopping while paused", "LoadState=loaded\nActiveState=deactivating\nStatusText=Paused\n", 3,
         "Stopping"},
        {"paused text of a stopped unit", "LoadState=loaded\nActiveState=inactive\nStatusText=Paused\n", 1,
         "Stopped"},
        {"no output", "", 9999, "Not Installed"},
        {"other text", "System has not been booted with systemd as init system (PID 1). Can't operate.\n",
         9999, "Not Installed"},
    };
    for (const SystemdCase& c : cases) {
        const int state = pv::ServiceStateFromSystemctl(c.output);
        EXPECT_EQ(state, c.state) << c.what;
        EXPECT_EQ(pv::ServiceStatusText(state), QString(c.text)) << c.what;
    }
}

// Only 1 to 7, 9998 and 9999 have their own words; 0, 8 and negative numbers read Unknown.
// MediaServiceInstalled is false only for "Not Installed" here, so Unknown counts as installed.
TEST(ServiceStatusText, EveryStateNumber) {
    const std::pair<int, const char*> cases[] = {
        {1, "Stopped"},          {2, "Starting"}, {3, "Stopping"}, {4, "Running"},
        {5, "Continuing"},       {6, "Pausing"},  {7, "Paused"},   {9998, "Not Installed"},
        {9999, "Not Installed"}, {0, "Unknown"},  {8, "Unknown"},  {-1, "Unknown"},
    };
    for (const auto& [state, text] : cases)
        EXPECT_EQ(pv::ServiceStatusText(state), QString(text)) << state;
    EXPECT_TRUE(pv::MediaServiceInstalled("Running"));
    EXPECT_TRUE(pv::MediaServiceInstalled("Unknown"));
    EXPECT_FALSE(pv::MediaServiceInstalled("Not Installed"));
}

// Once Disable_service.txt exists in the user folder, even when empty, every state reads Not
// Installed.
TEST(MediaServiceStatusText, DisableServiceFileWins) {
    TempDir user;
    EXPECT_EQ(pv::MediaServiceStatusText(pv::kServiceRunning, user.folder()), QString("Running"));
    user.write("Disable_service.txt", "");
    for (int state : {pv::kServiceRunning, pv::kServiceStarting, pv::kServiceStopped, pv::kServiceUnknown})
        EXPECT_EQ(pv::MediaServiceStatusText(state, user.folder()), QString("Not Installed")) << state;
}

// Puts a stand-in "systemctl" first on PATH that answers with a captured output and
// records its arguments; restores PATH afterwards.
class FakeSystemctl : public ::testing::Test {
protected:
    // PATH is saved before any test changes it and restored in TearDown, so one test's script does
    // not stay on PATH for later tests in the same process.
    void SetUp() override { savedPath_ = qgetenv("PATH"); }
    void TearDown() override { qputenv("PATH", savedPath_); }

    void Install(const QByteArray& output, int exitCode) {
        // The script writes each argument on its own line to bin_/args and then prints output
        // inside single quotes. The given exit code lets tests see how a failing systemctl is
        // read.
        const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" +
                                  QFile::encodeName(bin_.file("args")) + "'\nprintf '%s' '" + output +
                                  "'\nexit " + QByteArray::number(exitCode) + "\n";
        bin_.write("systemctl", script);
        QFile::setPermissions(bin_.file("systemctl"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The script's folder goes before the saved PATH, so it is found ahead of any systemctl
        // already installed.
        qputenv("PATH", QFile::encodeName(bin_.path()) + ":" + savedPath_);
    }
    // A stand-in that starts and then never answers.
    void InstallHanging() {
        // exec replaces the shell with a 60-second sleep, far longer than the limits of 300 used
        // below, so only the caller's time limit can end the wait.
        bin_.write("systemctl", "#!/bin/sh\nexec sleep 60\n");
        QFile::setPermissions(bin_.file("systemctl"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin_.path()) + ":" + savedPath_);
    }
    // The tests expect this to be empty when systemctl was never started.
    QByteArray Arguments() const { return bin_.read("args"); }

    // user_ serves both as the folder checked for Disable_service.txt and, when it is put alone on
    // PATH, as a folder without any systemctl.
    TempDir bin_;
    TempDir user_;
    QByteArray savedPath_;
};

// The unit name gets ".service" appended, and exactly the four properties the parser reads are
// requested.
TEST_F(FakeSystemctl, AsksForTheUnitsLoadAndActiveState) {
    Install("LoadState=loaded\nActiveState=active\nSubState=running\n", 0);
    EXPECT_EQ(pv::QueryServiceState("PageVaneNGMediaSvc"), pv::kServiceRunning);
    EXPECT_EQ(
        Arguments(),
        QByteArray("show\nPageVaneNGMediaSvc.service\n-p\nLoadState,ActiveState,SubState,StatusText\n"));
    EXPECT_EQ(pv::MediaServiceStatus(user_.folder()), QString("Running"));
}

TEST_F(FakeSystemctl, NoSystemdRunningMeansNotInstalled) {
    Install("", 1); // what systemctl does in a container without systemd
    EXPECT_EQ(pv::QueryServiceState("PageVaneNGMediaSvc"), pv::kServiceNotInstalled);
    EXPECT_EQ(pv::MediaServiceStatus(user_.folder()), QString("Not Installed"));

    // No systemctl at all.
    qputenv("PATH", QFile::encodeName(user_.path()));
    // PATH now holds only user_, so systemctl cannot be started at all, and that also gives Not
    // Installed.
    EXPECT_EQ(pv::QueryServiceState("PageVaneNGMediaSvc"), pv::kServiceNotInstalled);
}

TEST_F(FakeSystemctl, DisableServiceFileWinsWithoutAskingSystemd) {
    Install("LoadState=loaded\nActiveState=active\nSubState=running\n", 0);
    user_.write("Disable_service.txt", "");
    EXPECT_EQ(pv::MediaServiceStatus(user_.folder()), QString("Not Installed"));
    EXPECT_TRUE(Arguments().isEmpty());
}

// Names that begin with a dash, hold a space or "/", or are empty give Not Installed before
// anything is started, as the empty args file shows.
TEST_F(FakeSystemctl, NameThatIsNoUnitNameIsNeverPassedOn) {
    Install("LoadState=loaded\nActiveState=active\nSubState=running\n", 0);
    for (const char* name : {"-H evil", "--host=evil", "a b", "a/b", ""})
        EXPECT_EQ(pv::QueryServiceState(name), pv::kServiceNotInstalled) << name;
    EXPECT_TRUE(Arguments().isEmpty());
}

TEST_F(FakeSystemctl, NoAnswerInTimeIsNotNotInstalled) {
    InstallHanging();
    // When the limit of 300 runs out, the result is kServiceNoAnswer, which reads Unknown and so
    // still counts as installed.
    const int state = pv::QueryServiceState("PageVaneNGMediaSvc", 300);
    EXPECT_EQ(state, pv::kServiceNoAnswer);
    EXPECT_EQ(pv::ServiceStatusText(state), QString("Unknown"));
    EXPECT_TRUE(pv::MediaServiceInstalled(pv::ServiceStatusText(state)))
        << "a service that may be running is not taken for absent";
}

// The check that does not wait, driven by an event loop as a window's thread drives it.
class StatusCheck : public FakeSystemctl {
protected:
    // came stays false if the loop was ended by the 20-second timer rather than by Finished.
    struct Answer {
        bool came = false;
        int state = -1;
        QString text;
    };

    void SetUp() override {
        FakeSystemctl::SetUp();
        // QEventLoop needs a QCoreApplication. One is made only if none exists yet, and argc and
        // argv are static because QCoreApplication keeps referring to them while it lives.
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "config_station_defs_tests";
            static char* argv[] = {name, nullptr};
            app_ = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    void TearDown() override {
        app_.reset();
        FakeSystemctl::TearDown();
    }

    // Starts a check and runs the event loop until it answers (at most 20 s).
    Answer Check(int timeoutMs) {
        pv::MediaServiceStatusCheck check;
        Answer answer;
        QEventLoop loop;
        // The connection is made before Start, and the lambda captures answer and loop by
        // reference; both live until loop.exec() returns.
        QObject::connect(&check, &pv::MediaServiceStatusCheck::Finished, &loop,
                         [&](int state, const QString& text) {
                             answer = {true, state, text};
                             loop.quit();
                         });
        EXPECT_TRUE(check.Start(user_.folder(), timeoutMs));
        // Start has returned; nothing is answered before the event loop runs.
        EXPECT_FALSE(answer.came);
        EXPECT_TRUE(check.IsRunning());
        // A second Start while a check is running returns false.
        EXPECT_FALSE(check.Start(user_.folder(), timeoutMs)) << "one check at a time";
        // Ends the loop after 20000 ms if Finished never comes, so a check that never answers
        // fails the test through answer.came instead of hanging it.
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_FALSE(check.IsRunning());
        return answer;
    }

    std::unique_ptr<QCoreApplication> app_;
};

TEST_F(StatusCheck, AnswersThroughTheEventLoop) {
    struct Case {
        const char* what;
        QByteArray output;
        int exitCode;
        int state;
        const char* text;
    };
    const Case cases[] = {
        {"running", "LoadState=loaded\nActiveState=active\nSubState=running\n", 0, pv::kServiceRunning,
         "Running"},
        {"stopped", "LoadState=loaded\nActiveState=inactive\nSubState=dead\n", 0, pv::kServiceStopped,
         "Stopped"},
        {"no such unit", "LoadState=not-found\nActiveState=inactive\nSubState=dead\n", 0,
         pv::kServiceNotInstalled, "Not Installed"},
        {"no systemd running", "", 1, pv::kServiceNotInstalled, "Not Installed"},
    };
    // The script overwrites args on each run, so the argument check after this loop sees only the
    // last case.
    for (const Case& c : cases) {
        Install(c.output, c.exitCode);
        const Answer answer = Check(5000);
        ASSERT_TRUE(answer.came) << c.what;
        EXPECT_EQ(answer.state, c.state) << c.what;
        EXPECT_EQ(answer.text, QString(c.text)) << c.what;
    }
    EXPECT_EQ(
        Arguments(),
        QByteArray("show\nPageVaneNGMediaSvc.service\n-p\nLoadState,ActiveState,SubState,StatusText\n"));

    // No systemctl at all.
    qputenv("PATH", QFile::encodeName(user_.path()));
    const Answer missing = Check(5000);
    ASSERT_TRUE(missing.came);
    EXPECT_EQ(missing.state, pv::kServiceNotInstalled);
}

// The check must give up by itself well before the 20-second timer and answer kServiceNoAnswer,
// not Not Installed.
TEST_F(StatusCheck, AHangingSystemctlEndsAsNoAnswer) {
    InstallHanging();
    const Answer answer = Check(300);
    ASSERT_TRUE(answer.came) << "the check gives up by itself";
    EXPECT_EQ(answer.state, pv::kServiceNoAnswer);
    EXPECT_NE(answer.text, QString("Not Installed"));
}

// The disable file is answered without starting systemctl, yet the answer still arrives through
// Finished on the event loop.
TEST_F(StatusCheck, DisableServiceFileAnswersWithoutAskingSystemd) {
    Install("LoadState=loaded\nActiveState=active\nSubState=running\n", 0);
    user_.write("Disable_service.txt", "");
    const Answer answer = Check(5000);
    ASSERT_TRUE(answer.came);
    EXPECT_EQ(answer.text, QString("Not Installed"));
    EXPECT_TRUE(Arguments().isEmpty());
}

// Names are Qt SQL driver names; the empty name counts as installed, and an unknown driver does
// not.
TEST(SqlClientInstalled, TrueForInstalledQtSqlDrivers) {
    EXPECT_TRUE(pv::SqlClientInstalled("QSQLITE"));
    EXPECT_TRUE(pv::SqlClientInstalled("")) << "the embedded default";
    EXPECT_TRUE(pv::SqlClientInstalled("QPSQL")) << "tools/setup.sh installs the PostgreSQL driver";
    EXPECT_FALSE(pv::SqlClientInstalled("QNOSUCHDRIVER"));
}

} // namespace
