// pagevaneNGSvc as a child process on a scratch configuration directory: its own
// notification socket, generated pages, a short schedule. Start, store, pause, stop in the
// middle of a batch, a bad setup, the single-runner lock held by someone else, and the
// database lost and back (SQLite's folder gone; a private PostgreSQL server stopped).
#include "../store/DatabaseTestBase.h"
#include "../support/DecodedPageFile.h"
#include "AtomicFile.h"
#include "DataLink.h"
#include "SetupFile.h"
#include "SetupTemplate.h"
#include "SingleRunnerLock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <tiffio.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

using namespace pvtest;

namespace {

// The service is run from the build tree; kSchedule is the value passed after --schedule when
// Start gets no arguments.
const QString kDaemon = QStringLiteral(PV_BINARY_DIR "/bin/pagevaneNGSvc");
const QString kSchedule = QStringLiteral("200,300,200,1000");

// Pages default to 256 by 1100 pixels; a page that cannot be written fails the calling test.
void WriteTiff(const QString& path, int height = 1100, int width = 256) {
    ASSERT_TRUE(pvtest::WriteDecodedPage(path, {.width = width, .height = height})) << path.toStdString();
}

bool Decodes(const QString& path) {
    return pvtest::TiffDecodes(path);
}

// The notification socket systemd would listen on, bound by the test. Like systemd it reads
// every message as it comes: sd_notify blocks once ten messages wait unread, and a service
// whose store thread is stuck in a status message cannot stop.
class NotifySocket {
public:
    // The path is copied into sun_path only up to one byte short of its size, and the zeroed
    // address keeps that byte as the terminator. The reader thread starts only once bind has
    // succeeded.
    explicit NotifySocket(const QString& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(address.sun_path, p.constData(), std::min<size_t>(p.size(), sizeof address.sun_path - 1));
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (bound_) reader_ = std::thread([this] { ReadAll(); });
    }
    // The reader sees stop_ within one 50 ms poll, so the join waits about that long before the
    // descriptor is closed.
    ~NotifySocket() {
        stop_.store(true);
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool Bound() const { return bound_; }
    const QString& Path() const { return path_; }
    // The next message, or empty after `timeoutMs`.
    QString Next(int timeoutMs) {
        // A message moves from pending_, which the reader fills, to received, which only the
        // test's thread touches.
        std::unique_lock lock(mutex_);
        if (!arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return !pending_.empty(); }))
            return {};
        const QString message = pending_.front();
        pending_.pop_front();
        received << message;
        return message;
    }
    // Waits for a message containing `text`; true when it came within `timeoutMs`.
    bool WaitFor(const QString& text, int timeoutMs) {
        QElapsedTimer timer;
        timer.start();
        for (const QString& m : received)
            if (m.contains(text)) return true;
        while (timer.elapsed() < timeoutMs)
            if (Next(int(timeoutMs - timer.elapsed())).contains(text)) return true;
        return false;
    }
    QStringList received; // the messages Next has returned, in order

private:
    // Each datagram is one message of up to 4096 bytes. The 50 ms poll lets the loop notice stop_,
    // and every message is taken as soon as it comes, so the sender is never held up.
    void ReadAll() {
        while (!stop_.load()) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) continue;
            const std::lock_guard lock(mutex_);
            pending_.push_back(QString::fromUtf8(buffer, n));
            arrived_.notify_all();
        }
    }

    QString path_;
    int fd_ = -1;
    bool bound_ = false;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<QString> pending_;
    std::thread reader_;
};

// Tries every 50 ms and once more after the deadline, so a condition reached during the last sleep
// still counts.
template <typename F> bool WaitUntil(F condition, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (condition()) return true;
        QThread::msleep(50);
    }
    return condition();
}

class DaemonTest : public DatabaseTestBase {
protected:
    void SetUp() override {
        DatabaseTestBase::SetUp();
        // A fatal failure in the base setup leaves nothing to build on, so the rest is skipped.
        if (HasFatalFailure()) return;
        config = db->ConfigDir();
        decoded = config + QStringLiteral("Decoded/");
        backup = config + QStringLiteral("BKPImages/");
        store = config + QStringLiteral("Store/");
        for (const QString& folder : {decoded, backup, store})
            ASSERT_TRUE(QDir().mkpath(folder));
        QStringList lines = pv::DefaultSetupLines(config);
        for (QString& line : lines) {
            const auto number = pv::SetupLineNumber(line);
            if (number == 5) line = pv::ReplaceSetupLineValue(line, store + QStringLiteral("***...."));
            if (number == 7) line = pv::ReplaceSetupLineValue(line, QString());
            if (number == 16) line = pv::ReplaceSetupLineValue(line, QStringLiteral("SINGLE"));
            if (number == 19) line = pv::ReplaceSetupLineValue(line, QStringLiteral("100:100:0"));
        }
        const auto written = pv::WriteSetupLines(config + QString::fromLatin1(pv::kSetupFileName), lines);
        ASSERT_TRUE(written.error.isEmpty()) << S(written.error);
        // The socket is bound in the scratch folder before the service starts, so the service's
        // first message is caught.
        notify = std::make_unique<NotifySocket>(scratch.file(QStringLiteral("notify")));
        ASSERT_TRUE(notify->Bound());
    }
    // A test that failed early may leave the service running; it is killed before the base class
    // tears the database down.
    void TearDown() override {
        if (daemon.state() != QProcess::NotRunning) {
            daemon.kill();
            daemon.waitForFinished();
        }
        DatabaseTestBase::TearDown();
    }

    // WriteIni replaces the whole file, so SetDebug drops any other setting written before it.
    void SetDebug() { WriteIni("[Storage Service]\nDebug Mode=true\n"); }
    void WriteIni(const QByteArray& text) {
        QFile ini(config + QStringLiteral("PageVaneNG.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text);
    }

    void Start(const QStringList& arguments = {QStringLiteral("--foreground"), QStringLiteral("--schedule"),
                                               kSchedule}) {
        // The child gets the scratch configuration and the test's notification socket.
        // INVOCATION_ID, which systemd sets for the services it starts, is removed so that the
        // test's own environment does not pass one on.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PAGEVANE_CONFIG_DIR"), config);
        environment.insert(QStringLiteral("NOTIFY_SOCKET"), notify->Path());
        environment.remove(QStringLiteral("INVOCATION_ID"));
        daemon.setProcessEnvironment(environment);
        daemon.setProcessChannelMode(QProcess::SeparateChannels);
        daemon.start(kDaemon, arguments);
        ASSERT_TRUE(daemon.waitForStarted());
    }
    void Signal(int signal) { ::kill(static_cast<pid_t>(daemon.processId()), signal); }
    // Stops the daemon with SIGTERM; its exit status (-1 when it did not end in time).
    int Stop(int timeoutMs = 30000) {
        Signal(SIGTERM);
        if (!daemon.waitForFinished(timeoutMs)) {
            stderrText +=
                QStringLiteral("\n--- the service did not end within %1 ms of SIGTERM\n").arg(timeoutMs);
            return -1;
        }
        stderrText += QString::fromUtf8(daemon.readAllStandardError());
        if (daemon.exitStatus() == QProcess::NormalExit) return daemon.exitCode();
        stderrText += QStringLiteral("\n--- the service crashed after SIGTERM\n");
        return -1;
    }
    QString ServiceLog() const {
        QFile f(config + QStringLiteral("svcevent.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    qlonglong Rows() { return Scalar(QStringLiteral("select count(*) from ImageData")).toLongLong(); }
    // Names are <number>~A.tif counting up from first, so first 1000001 and count 3 give
    // 1000001~A.tif to 1000003~A.tif.
    QStringList WritePages(int first, int count) {
        QStringList names;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("%1~A.tif").arg(first + i);
            WriteTiff(decoded + name);
            names << name;
        }
        return names;
    }
    // Stored means: one row for the part of the name before '~', no file left in Decoded, and
    // decodable copies both in BKPImages and in Store under a folder named after the name's first
    // three characters. For example, 1000001~A.tif gives ReqID 1000001 and
    // Store/100/1000001~A.tif.
    bool Stored(const QString& name) {
        return Scalar(QStringLiteral("select count(*) from ImageData where ReqID = :QReqID"),
                      {{QStringLiteral("QReqID"), name.section(QLatin1Char('~'), 0, 0)}})
                       .toLongLong() == 1 &&
               !QFileInfo::exists(decoded + name) &&
               Decodes(store + name.left(3) + QLatin1Char('/') + name) && Decodes(backup + name);
    }
    // Untouched is the exact opposite: the page is still whole in Decoded, with no row and no copy
    // anywhere. A page in neither state is half stored.
    bool Untouched(const QString& name) {
        return QFileInfo::exists(decoded + name) && Decodes(decoded + name) &&
               Scalar(QStringLiteral("select count(*) from ImageData where ReqID = :QReqID"),
                      {{QStringLiteral("QReqID"), name.section(QLatin1Char('~'), 0, 0)}})
                       .toLongLong() == 0 &&
               !QFileInfo::exists(store + name.left(3) + QLatin1Char('/') + name) &&
               !QFileInfo::exists(backup + name);
    }
    // Equal counts of rows, distinct ReqIDs and ImageEvents rows show that no page was stored
    // twice and that each page got one event.
    void ExpectEachStoredOnce(const QStringList& names) {
        EXPECT_EQ(Rows(), names.size()) << S(ServiceLog());
        EXPECT_EQ(Scalar(QStringLiteral("select count(distinct ReqID) from ImageData")).toLongLong(),
                  names.size());
        EXPECT_EQ(Scalar(QStringLiteral("select count(*) from ImageEvents")).toLongLong(), names.size());
        for (const QString& name : names)
            EXPECT_TRUE(Stored(name)) << S(name);
    }
    std::string Output() { return S(ServiceLog() + QStringLiteral("\n--- stderr:\n") + stderrText); }

    TempDir scratch;
    QString config, decoded, backup, store, stderrText;
    std::unique_ptr<NotifySocket> notify;
    QProcess daemon;
};

TEST_P(DaemonTest, StartsStoresAndStops) {
    const QStringList names = WritePages(1000001, 3);
    Start();
    ASSERT_TRUE(notify->WaitFor(QStringLiteral("READY=1"), 30000)) << Output();
    // received holds messages in arrival order, so first() is the service's first notification.
    EXPECT_TRUE(notify->received.first().contains(QStringLiteral("STATUS=Running")));
    ASSERT_TRUE(WaitUntil([&] { return Rows() == names.size(); }, 60000)) << Output();
    EXPECT_TRUE(notify->WaitFor(QStringLiteral("STATUS=Running; last cycle finished "), 10000));
    EXPECT_EQ(Stop(), 0) << Output();
    EXPECT_TRUE(notify->WaitFor(QStringLiteral("STOPPING=1"), 1000));
    ExpectEachStoredOnce(names);
    // The service's log must end with the store thread's closing line; its lines end in CR LF.
    EXPECT_TRUE(ServiceLog().endsWith(QStringLiteral(" +Storage Thread terminating.\r\n"))) << Output();
    EXPECT_TRUE(stderrText.contains(QStringLiteral("PageVaneNGMediaSvc: StoreThread Created"))) << Output();
    EXPECT_TRUE(stderrText.contains(QStringLiteral("PageVaneNGMediaSvc: PagevaneNG Storage Manager closed")));
}

TEST_P(DaemonTest, PagesDroppedWhilePausedStayUntilContinue) {
    Start();
    ASSERT_TRUE(notify->WaitFor(QStringLiteral("READY=1"), 30000)) << Output();
    // The store thread has run a cycle: it is at work, and pausing it logs its own line.
    ASSERT_TRUE(notify->WaitFor(QStringLiteral("last cycle finished"), 60000)) << Output();
    // SIGUSR1 pauses the service, and SIGUSR2 below resumes it.
    Signal(SIGUSR1);
    ASSERT_TRUE(notify->WaitFor(QStringLiteral("STATUS=Paused"), 10000)) << Output();
    // "Paused" twice in the service's log: the store thread's line and the service's own.
    ASSERT_TRUE(WaitUntil(
        [&] { return ServiceLog().count(QStringLiteral(" +PageVaneNG Storage Manager Paused\r\n")) == 2; },
        30000))
        << Output();
    // A pause starts no new cycle; one already under way (on an empty folder) ends first.
    QThread::msleep(1500);
    const QStringList names = WritePages(2000001, 2);
    QThread::msleep(2000); // several due times of the short schedule
    for (const QString& name : names)
        EXPECT_TRUE(Untouched(name)) << S(name);
    Signal(SIGUSR2);
    ASSERT_TRUE(WaitUntil([&] { return Rows() == names.size(); }, 60000)) << Output();
    EXPECT_EQ(Stop(), 0) << Output();
    ExpectEachStoredOnce(names);
    EXPECT_TRUE(stderrText.contains(QStringLiteral("PageVaneNG Storage Manager Resumed"))) << Output();
}

TEST_P(DaemonTest, SigtermInABatchFinishesThePageInHandAndARerunStoresTheRest) {
    SetDebug();
    // 300 pages in debug mode make a folder that takes long enough to store for SIGTERM to land in
    // the middle of it.
    const QStringList names = WritePages(3000001, 300);
    Start();
    // Images are stored in batches that commit together: stop once the first batch is in.
    ASSERT_TRUE(WaitUntil([&] { return Rows() >= 1; }, 60000)) << Output();
    QElapsedTimer stopping;
    stopping.start();
    EXPECT_EQ(Stop(), 0) << Output();
    EXPECT_LT(stopping.elapsed(), 10000) << "the stop waits for the step in hand, not the whole folder";
    int stored = 0;
    // Each page must be either wholly stored or wholly untouched, never in between; stored counts
    // the wholly stored ones.
    for (const QString& name : names) {
        const bool done = Stored(name);
        stored += done;
        EXPECT_TRUE(done || Untouched(name)) << S(name) << " is half stored";
    }
    // At least one page stored, but not all, shows the stop came during the work; the row count
    // must match the finished pages exactly.
    EXPECT_GE(stored, 1);
    EXPECT_LT(stored, names.size()) << "the stop came too late to show anything";
    EXPECT_EQ(Rows(), stored);

    // A second run on the same folder must store the rest without storing any page twice.
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Rows() == names.size(); }, 240000)) << Output();
    EXPECT_EQ(Stop(), 0) << Output();
    ExpectEachStoredOnce(names);
}

TEST_P(DaemonTest, LockHeldByAnotherRunsNoCycle) {
    const QStringList names = WritePages(4000001, 1);
    SetDebug();
    {
        // For this block the test holds the single-runner lock in the service's configuration
        // folder, so the running service may not start a cycle.
        pv::SingleRunnerLock held(config + pv::SingleRunnerLock::kFileName);
        ASSERT_TRUE(held.held()) << S(held.error());
        Start();
        ASSERT_TRUE(notify->WaitFor(QStringLiteral("READY=1"), 30000)) << Output();
        // The test waits until the log holds three SF-3 entries, then checks that the page was
        // left alone.
        ASSERT_TRUE(WaitUntil([&] { return ServiceLog().count(QStringLiteral("SF-3 ")) >= 3; }, 30000))
            << Output();
        EXPECT_TRUE(Untouched(names.first()));
    }
    // Leaving the block releases the lock, and the service, still running, stores the page without
    // a restart.
    ASSERT_TRUE(WaitUntil([&] { return Rows() == 1; }, 60000)) << Output();
    EXPECT_EQ(Stop(), 0) << Output();
    ExpectEachStoredOnce(names);
}

// Without the setup file the service must exit with 78 and send nothing on the notification
// socket, checked for 200 ms after the exit.
TEST_P(DaemonTest, ABadSetupExits78WithoutReady) {
    QFile::remove(config + QString::fromLatin1(pv::kSetupFileName));
    Start();
    ASSERT_TRUE(daemon.waitForFinished(30000));
    EXPECT_EQ(daemon.exitCode(), 78);
    EXPECT_EQ(notify->Next(200), QString()) << "no READY";
    EXPECT_FALSE(QString::fromUtf8(daemon.readAllStandardError()).isEmpty()) << "the loader's text";
}

// Without --foreground, with or without a schedule, the service exits 2, and its stderr names the
// systemctl command that starts it.
TEST_P(DaemonTest, StartedByHandItSaysHowAndExits2) {
    Start({});
    ASSERT_TRUE(daemon.waitForFinished(30000));
    EXPECT_EQ(daemon.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(daemon.readAllStandardError())
                    .contains(QStringLiteral("systemctl start PageVaneNGMediaSvc")));
    Start({QStringLiteral("--schedule"), kSchedule});
    ASSERT_TRUE(daemon.waitForFinished(30000));
    EXPECT_EQ(daemon.exitCode(), 2);
}

PV_INSTANTIATE_ON_BOTH_DATABASES(DaemonTest);

// SQLite: the database's folder is missing at start and comes back.
class DaemonSqliteLossTest : public DaemonTest {};

TEST_P(DaemonSqliteLossTest, TheFolderOfTheDatabaseGoneThenBack) {
    // The database file in a folder of its own, which is away when the service starts.
    module.reset();
    const QString dbFolder = config + QStringLiteral("db/");
    const QString away = config + QStringLiteral("db-away");
    ASSERT_TRUE(QDir().mkpath(dbFolder));
    // The database moves into db/ and the data link file is rewritten atomically to point there.
    // Renaming db/ away then leaves the service with a path whose folder is missing.
    ASSERT_TRUE(
        QFile::rename(config + QStringLiteral("pagevane.db"), dbFolder + QStringLiteral("pagevane.db")));
    pv::DataLinkDescription link = db->Link();
    link.database = dbFolder + QStringLiteral("pagevane.db");
    ASSERT_TRUE(
        pv::WriteFileAtomic(config + QString::fromLatin1(pv::kDataLinkFileName), pv::DataLinkText(link)).ok);
    ASSERT_TRUE(QDir().rename(config + QStringLiteral("db"), away));

    const QStringList names = WritePages(5000001, 2);
    Start();
    // The service's log must show the disconnect message twice while the pages stay in Decoded.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ServiceLog().count(QStringLiteral("Disconnecting DB and waiting for 30 seconds")) >= 2;
        },
        30000))
        << Output();
    EXPECT_TRUE(ServiceLog().contains(QStringLiteral(" +SQL Server connection failed with: "))) << Output();
    EXPECT_TRUE(notify->WaitFor(QStringLiteral("STATUS=Waiting for the database"), 5000));
    for (const QString& name : names)
        EXPECT_TRUE(QFileInfo::exists(decoded + name));

    // With the folder back, the test reconnects a module of its own to count rows while the
    // service picks up the pages.
    ASSERT_TRUE(QDir().rename(away, config + QStringLiteral("db")));
    module = std::make_unique<pv::TImageDataModule>(
        pv::ModuleFolders{[this] { return config; }, db->ProgramDir()});
    ASSERT_TRUE(module->EnsureConnected()) << S(module->LastDatabaseError());
    ASSERT_TRUE(WaitUntil([&] { return Rows() == names.size(); }, 60000)) << Output();
    EXPECT_EQ(Stop(), 0) << Output();
    ExpectEachStoredOnce(names);
}

INSTANTIATE_TEST_SUITE_P(SQLite, DaemonSqliteLossTest, ::testing::Values(Backend::SQLite));

// PostgreSQL: a private server of this test, stopped while the service runs and started again.
class DaemonPostgresLossTest : public DaemonTest {
protected:
    // Starts this suite's own server through the fixture script in a scratch folder, keeping the
    // script's output for the test's first check. PV_PG_PORT_FILE is saved for TearDownTestSuite
    // and is pointed at the server's port file only when the script succeeded.
    static void SetUpTestSuite() {
        server = new TempDir;
        savedPortFile = qgetenv("PV_PG_PORT_FILE");
        QProcess start;
        start.setProcessChannelMode(QProcess::MergedChannels);
        start.start(QStringLiteral("bash"),
                    {kFixture, QStringLiteral("start"), server->file(QStringLiteral("pg"))});
        start.waitForFinished(120000);
        startOutput = QString::fromLocal8Bit(start.readAll());
        if (start.exitCode() == 0)
            qputenv("PV_PG_PORT_FILE", QFile::encodeName(server->file(QStringLiteral("pg/port"))));
    }
    // Stops the server and sets PV_PG_PORT_FILE back to the saved value.
    static void TearDownTestSuite() {
        Fixture(QStringLiteral("stop"));
        qputenv("PV_PG_PORT_FILE", savedPortFile);
        delete server;
        server = nullptr;
    }
    // True only when the script ended normally with status 0 within 120 s.
    static bool Fixture(const QString& action) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("bash"), {kFixture, action, server->file(QStringLiteral("pg"))});
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    inline static const QString kFixture = QStringLiteral(PV_SOURCE_DIR "/tests/support/pg_fixture.sh");
    inline static TempDir* server = nullptr;
    inline static QByteArray savedPortFile;
    inline static QString startOutput;
};

TEST_P(DaemonPostgresLossTest, TheServerStoppedMidRunAndStartedAgain) {
    // The fixture's output shows whether the private server came up; without it the test stops
    // here.
    ASSERT_TRUE(startOutput.contains(QStringLiteral("pg_fixture: PostgreSQL on"))) << S(startOutput);
    const QStringList first = WritePages(6000001, 2);
    Start();
    ASSERT_TRUE(WaitUntil([&] { return Rows() == first.size(); }, 60000)) << Output();
    module.reset(); // its connection dies with the server
    // The server is halted while the service runs. Pages written afterwards must stay in Decoded
    // while the service logs connection failures.
    ASSERT_TRUE(Fixture(QStringLiteral("halt")));
    const QStringList second = WritePages(6000101, 2);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return ServiceLog().count(QStringLiteral("Disconnecting DB and waiting for 30 seconds")) >= 2;
        },
        60000))
        << Output();
    EXPECT_TRUE(ServiceLog().contains(QStringLiteral(" +SQL Server connection failed with: "))) << Output();
    for (const QString& name : second)
        EXPECT_TRUE(QFileInfo::exists(decoded + name)) << S(name);
    // After the server resumes, a new module connects for counting, and the service must store the
    // waiting pages so that all four are stored once.
    ASSERT_TRUE(Fixture(QStringLiteral("resume")));
    module = db->NewModule();
    ASSERT_TRUE(module->EnsureConnected()) << S(module->LastDatabaseError());
    ASSERT_TRUE(WaitUntil([&] { return Rows() == first.size() + second.size(); }, 60000)) << Output();
    EXPECT_EQ(Stop(), 0) << Output();
    ExpectEachStoredOnce(first + second);
}

INSTANTIATE_TEST_SUITE_P(PostgreSQL, DaemonPostgresLossTest, ::testing::Values(Backend::PostgreSQL));

} // namespace
