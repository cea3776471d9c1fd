/*
 * Checks the per-program instance lock kept in a folder, and the local-socket request by which a
 * second start asks a running instance to come forward. One QCoreApplication serves the whole
 * suite. WhileServing runs a blocking client call on another thread while this thread keeps
 * pumping its event loop, so an instance owned by the test can answer. A helper program started as
 * a real child process shows the lock and the request working across processes.
 */
#include "RunningInstance.h"

#include "../support/TempDir.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

// The running side answers from the event loop of this thread; the second start
// runs on another thread, as it would in another process.
class InstanceTest : public ::testing::Test {
protected:
    // argc and argv are static because QCoreApplication keeps referring to them for its whole
    // life, which here is the rest of the program.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "platform_instance_tests";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv); // lives for the whole test program
    }

    // The client call blocks, and the server answering it lives in this thread. Without
    // processEvents, run for up to 10 ms per round, the request would sit unaccepted until the
    // call timed out.
    template <typename F> static auto WhileServing(F&& work) {
        auto result = std::async(std::launch::async, std::forward<F>(work));
        while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return result.get();
    }

    bool Activate(const QString& title) {
        const QString folder = dir.path();
        return WhileServing([folder, title] { return pv::ActivateRunningInstance(title, folder, 2000); });
    }

    pvtest::TempDir dir;
};

TEST_F(InstanceTest, OnlyOneInstanceHoldsTheLock) {
    auto first = std::make_unique<pv::RunningInstance>("PageVaneNG", dir.path());
    ASSERT_TRUE(first->Claim("PageVaneNG"));
    EXPECT_TRUE(first->IsClaimed());
    EXPECT_FALSE(first->SocketPath().isEmpty());

    pv::RunningInstance second("PageVaneNG", dir.path());
    EXPECT_FALSE(second.Claim("PageVaneNG"));
    EXPECT_TRUE(second.SocketPath().isEmpty()) << "a refused instance must not answer";

    pv::RunningInstance otherProgram("VistrelEX", dir.path());
    EXPECT_TRUE(otherProgram.Claim("Vistrel")) << "locks are per program";

    // Destroying the first instance releases its lock, so the object refused earlier can claim on
    // a retry.
    first.reset();
    EXPECT_TRUE(second.Claim("PageVaneNG")) << "the lock is free once the first instance ends";
    EXPECT_EQ(QFileInfo(dir.path()).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
}

TEST_F(InstanceTest, ALockLeftByADeadProcessIsTakenOver) {
    QProcess gone;
    gone.start("true");
    ASSERT_TRUE(gone.waitForFinished());
    // processId() gives 0 once the process has ended, in which case 999999 is written instead. The
    // lock then names a finished process with this host's name, and Claim is expected to take it
    // over.
    const qint64 deadPid = gone.processId() ? gone.processId() : 999999;
    dir.write("PageVaneNG.lock",
              QByteArray::number(deadPid) + "\nPageVaneNG\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    pv::RunningInstance instance("PageVaneNG", dir.path());
    EXPECT_TRUE(instance.Claim("PageVaneNG"));
}

TEST_F(InstanceTest, ASecondStartRaisesTheRunningWindow) {
    pv::RunningInstance running("PageVaneNG", dir.path());
    ASSERT_TRUE(running.Claim("PageVaneNG - Scanning Station"));
    int raised = 0;
    int signalled = 0;
    running.SetRaiseHandler([&raised] {
        ++raised;
        return true;
    });
    QObject::connect(&running, &pv::RunningInstance::ActivationRequested, [&signalled] { ++signalled; });

    EXPECT_TRUE(Activate("PageVaneNG - Scanning Station")); // exact title
    EXPECT_TRUE(Activate("pagevaneng"));                    // beginning, without regard to case
    EXPECT_FALSE(Activate("Scanning Station"));             // not the beginning
    EXPECT_FALSE(Activate("PageVaneNG - Scanning Station and more"));
    EXPECT_FALSE(Activate(""));
    // Only the two accepted titles reach the handler and the signal. A request must equal the
    // running title or be its beginning, ignoring case.
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(signalled, 2);

    // Matching uses the current title, so after the change a beginning of the new title is
    // accepted.
    running.SetWindowTitle("PageVaneNG - Administration");
    EXPECT_TRUE(Activate("PageVaneNG - Admin"));
    EXPECT_EQ(raised, 3);
}

TEST_F(InstanceTest, AnExactTitleWinsOverABeginning) {
    pv::RunningInstance admin("PageVaneCfg", dir.path());
    pv::RunningInstance station("PageVaneNG", dir.path());
    ASSERT_TRUE(admin.Claim("PageVaneNG Setup"));
    ASSERT_TRUE(station.Claim("PageVaneNG"));
    int adminRaised = 0;
    int stationRaised = 0;
    admin.SetRaiseHandler([&] { return ++adminRaised > 0; });
    station.SetRaiseHandler([&] { return ++stationRaised > 0; });
    // The station's title equals the request exactly, while the admin's only begins with it, so
    // just the station is raised. A beginning that fits only the admin's title then raises the
    // admin.
    EXPECT_TRUE(Activate("PageVaneNG"));
    EXPECT_EQ(stationRaised, 1);
    EXPECT_EQ(adminRaised, 0);
    EXPECT_TRUE(Activate("pagevaneng s"));
    EXPECT_EQ(adminRaised, 1);
}

TEST_F(InstanceTest, WithoutAWindowNothingIsActivated) {
    pv::RunningInstance running("PageVaneNG", dir.path());
    ASSERT_TRUE(running.Claim("PageVaneNG"));
    int signalled = 0;
    QObject::connect(&running, &pv::RunningInstance::ActivationRequested, [&signalled] { ++signalled; });
    EXPECT_FALSE(Activate("PageVaneNG")) << "no raise handler: no window yet";
    running.SetRaiseHandler([] { return false; });
    EXPECT_FALSE(Activate("PageVaneNG"));
    // With no handler, or with a handler that returns false, Activate gives false, yet
    // ActivationRequested still fires for both requests.
    EXPECT_EQ(signalled, 2);
}

TEST_F(InstanceTest, NothingRunningOrOnlyDeadSocketsGivesFalse) {
    EXPECT_FALSE(Activate("PageVaneNG"));
    dir.write("instance-999999-1.sock", "not a socket");
    EXPECT_FALSE(Activate("PageVaneNG"));
    EXPECT_FALSE(pv::ActivateRunningInstance("PageVaneNG", dir.folder() + "missing", 200));
}

TEST_F(InstanceTest, StrangeRequestsAreRefused) {
    pv::RunningInstance running("PageVaneNG", dir.path());
    ASSERT_TRUE(running.Claim("PageVaneNG"));
    int raised = 0;
    running.SetRaiseHandler([&raised] { return ++raised > 0; });
    const QString path = running.SocketPath();
    // Sends raw bytes on the instance's socket and reads until a newline arrives or 2 s pass with
    // no data. If there is no connection within 2 s, a marker text is returned instead.
    const auto exchange = [path](QByteArray request) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(2000)) return QByteArray("no connection");
        socket.write(request);
        socket.waitForBytesWritten(2000);
        QByteArray answer;
        while (!answer.contains('\n') && socket.waitForReadyRead(2000))
            answer += socket.readAll();
        return answer;
    };
    EXPECT_EQ(WhileServing([&] { return exchange("HELLO\n"); }), QByteArray("ERROR\n"));
    EXPECT_EQ(WhileServing([&] { return exchange("TITLE\n"); }), QByteArray("PageVaneNG\n"));
    EXPECT_EQ(WhileServing([&] { return exchange(QByteArray(4096, 'A')); }), QByteArray())
        << "an overlong line is cut off without an answer";
    EXPECT_EQ(raised, 0);
}

// A real second process: the lock holds across processes, and the running copy
// comes forward when asked from outside.
TEST_F(InstanceTest, WorksAcrossProcesses) {
    const QString helper = QStringLiteral(PV_BINARY_DIR "/bin/platform_instance_helper");
    ASSERT_TRUE(QFileInfo(helper).isExecutable()) << helper.toStdString();
    QProcess running;
    running.start(helper, {dir.path(), "PageVaneNG", "PageVaneNG - Scanning Station"});
    ASSERT_TRUE(running.waitForReadyRead(10000));
    ASSERT_EQ(running.readLine().trimmed(), QByteArray("READY"));

    // The test program is a second start: refused, and asks the first to come forward.
    pv::RunningInstance second("PageVaneNG", dir.path());
    EXPECT_FALSE(second.Claim("PageVaneNG - Scanning Station"));
    EXPECT_TRUE(pv::ActivateRunningInstance("PageVaneNG", dir.path(), 2000));
    ASSERT_TRUE(running.waitForReadyRead(5000));
    // The helper prints RAISED from its raise handler, which shows the request reached the other
    // process.
    EXPECT_EQ(running.readLine().trimmed(), QByteArray("RAISED"));

    // A third process is refused as well.
    QProcess third;
    third.start(helper, {dir.path(), "PageVaneNG", "PageVaneNG"});
    // A refused helper prints REFUSED and exits 1 at once instead of waiting out its 20 s.
    ASSERT_TRUE(third.waitForFinished(10000));
    EXPECT_EQ(third.exitCode(), 1);
    EXPECT_EQ(third.readAllStandardOutput().trimmed(), QByteArray("REFUSED"));

    // Once the first has gone (even killed), a new start takes over.
    running.kill();
    running.waitForFinished();
    // After the kill nothing answers the socket, so activation fails within 500 ms, and the object
    // refused before takes the lock over.
    EXPECT_FALSE(pv::ActivateRunningInstance("PageVaneNG", dir.path(), 500));
    EXPECT_TRUE(second.Claim("PageVaneNG"));
}

} // namespace
