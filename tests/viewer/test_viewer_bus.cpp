// The viewer on a real session bus: the test runs under dbus-run-session with a bus whose
// service folder holds the activation file of the viewer just built, so the first call
// starts it, as a client's call would. Calls go through gdbus and dbus-send.

#include "StoreFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

// The result of one child process: status is the exit code on a normal exit and -1 on a crash or
// time-out, with standard output and error trimmed.
struct Ran {
    int status = -1;
    QString out, err;
};

// Runs a program and waits for it; on time-out it kills the process, waits again so it is reaped
// before the QProcess is destroyed, and reports "timed out" with status -1.
Ran RunProgram(const QString& program, const QStringList& args, int timeoutMs = 20000) {
    QProcess p;
    p.start(program, args);
    Ran ran;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        ran.err = QStringLiteral("timed out");
        return ran;
    }
    ran.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    ran.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    ran.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return ran;
}

// Calls a method on the viewer's bus name through gdbus. The args are appended as gdbus argument
// text, such as <'1234567'> for a variant holding a string, and replies come back as gdbus prints
// them, for example (0,).
Ran Call(const QString& path, const QString& method, const QStringList& args = {}) {
    return RunProgram(QStringLiteral("gdbus"),
                      QStringList{"call", "--session", "--dest", "com.tolvek.VistrelEX", "--object-path",
                                  path, "--method", method} +
                          args);
}

// Reads a property through the standard Properties interface; the reply looks like (<'value'>,).
Ran Get(const QString& path, const QString& interface, const QString& property) {
    return Call(path, "org.freedesktop.DBus.Properties.Get", {interface, property});
}

// The viewer answers on two object paths, each with its own interface; the tests expect the
// upper-case topic path to expose the same image IDs and to accept Execute and SEARCHFIELD.
const QString kViewer = QStringLiteral("/VistrelViewer");
const QString kViewerIf = QStringLiteral("com.tolvek.VistrelEX.IVistrelViewer");
const QString kTopic = QStringLiteral("/VISTRELVIEWER");
const QString kTopicIf = QStringLiteral("com.tolvek.VistrelEX.VISTRELVIEWER");

class ViewerBus : public ::testing::Test {
protected:
    // Runs once for the suite. The first call on the bus starts one viewer that serves every test,
    // so state such as the current list carries over from test to test; each test that needs a
    // list searches first.
    static void SetUpTestSuite() {
        // argc and argv are static because QCoreApplication keeps referring to them for its whole
        // lifetime; the application object serves QProcess and the read waits for the rest of the
        // run.
        static int argc = 1;
        static char name[] = "viewer_bus_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        // Allocated on the heap so the folder lasts for the whole suite; TearDownTestSuite deletes
        // it.
        root_ = new QTemporaryDir;
        const QString root = root_->path() + "/";
        const QByteArray page = pvtest::G4PageBytes();
        store_ = root + "Store/";
        // Three pages one day apart give a known oldest-first order, and the neighbour 12345678,
        // whose name starts with the reference, must stay out of the list.
        pvtest::PutFile(store_, "1234/1234567~A01230E10A8C0D5.tif", page,
                        QDateTime(QDate(2026, 1, 1), QTime(9, 0)));
        pvtest::PutFile(store_, "1234/1234567~B01230E10A8C0D6.tif", page,
                        QDateTime(QDate(2026, 1, 2), QTime(9, 0)));
        pvtest::PutFile(store_, "1234/1234567~C01230E10A8C0D7.tif", page,
                        QDateTime(QDate(2026, 1, 3), QTime(9, 0)));
        pvtest::PutFile(store_, "1234/12345678~A01230E10A8C0D8.tif", page);
        // The configuration file goes into the folder PAGEVANE_CONFIG_DIR points to; it names the
        // store and the subfolder pattern, with CRLF line ends.
        pvtest::PutFile(root, "config/vistrel.inf",
                        ("Source Directory=" + store_ + "\r\nSubDirectory=****....\r\n").toUtf8());
        QDir().mkpath(root + "runtime");
        // XDG_RUNTIME_DIR must be owned by the user with no access for others, so the folder gets
        // owner read, write and search only.
        QFile::setPermissions(root + "runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QDir().mkpath(root + "home-config");
        // offscreen lets the viewer create its windows without a display.
        const QList<QPair<QByteArray, QString>> env = {{"PAGEVANE_CONFIG_DIR", root + "config/"},
                                                       {"XDG_RUNTIME_DIR", root + "runtime"},
                                                       {"XDG_CONFIG_HOME", root + "home-config"},
                                                       {"QT_QPA_PLATFORM", "offscreen"}};
        QStringList entries;
        for (const auto& [key, value] : env) {
            // Also set for this process, so a viewer a test starts directly inherits the same
            // folders.
            qputenv(key.constData(), value.toUtf8());
            // Each pair becomes 'key': 'value', and the joined text is the gdbus form of the
            // string-to-string dictionary the bus method takes.
            entries << QStringLiteral("'%1': '%2'").arg(QString::fromLatin1(key), value);
        }
        // The viewer the bus starts gets this environment, like the second one we start.
        const Ran update = RunProgram("gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus",
                                                "--object-path", "/org/freedesktop/DBus", "--method",
                                                "org.freedesktop.DBus.UpdateActivationEnvironment",
                                                "{" + entries.join(", ") + "}"});
        ASSERT_EQ(update.status, 0) << update.err.toStdString();
    }

    static void TearDownTestSuite() {
        // The viewer the bus started for these tests ends with them.
        const Ran pid =
            RunProgram("gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                                 "/org/freedesktop/DBus", "--method",
                                 "org.freedesktop.DBus.GetConnectionUnixProcessID", "com.tolvek.VistrelEX"});
        // The reply looks like (uint32 N,): the text after the first blank, with everything but
        // digits removed, is the process ID.
        const QString digits = pid.out.section(' ', 1).remove(QRegularExpression("[^0-9]"));
        // Nothing is signalled when the call fails, for example when no test started the viewer.
        if (pid.status == 0 && digits.toInt() > 0) ::kill(digits.toInt(), SIGTERM);
        delete root_;
    }

    void SetUp() override {
        // Every test needs the session bus; without it, each test stops here with the hint.
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            << "run under dbus-run-session (ctest does)";
    }

    static inline QTemporaryDir* root_ = nullptr;
    static inline QString store_;
};

TEST_F(ViewerBus, ACallStartsTheViewerAndSearchListsTheRequest) {
    const Ran search = Call(kViewer, kViewerIf + ".Search", {"<'1234567'>"});
    ASSERT_EQ(search.status, 0) << search.err.toStdString();
    // The reply is a single result of 0.
    EXPECT_EQ(search.out, "(0,)");
    const Ran ids = Get(kViewer, kViewerIf, "ImageIDs");
    ASSERT_EQ(ids.status, 0) << ids.err.toStdString();
    // Three pages, each followed by ","; not the neighbour 12345678.
    EXPECT_EQ(ids.out, "(<'1234567 (2026-01-01 09:00:00) A01230E10A8C0D5,1234567 (2026-01-02 09:00:00) "
                       "B01230E10A8C0D6,1234567 (2026-01-03 09:00:00) C01230E10A8C0D7,'>,)");
    // The topic path's IMAGEIDS carries the same text.
    EXPECT_EQ(Get(kTopic, kTopicIf, "IMAGEIDS").out, ids.out);
    // SearchField keeps the reference that was just searched.
    EXPECT_EQ(Get(kViewer, kViewerIf, "SearchField").out, "(<'1234567'>,)");
}

TEST_F(ViewerBus, ShowTakesANumberOrItsTextAndMacrosRun) {
    ASSERT_EQ(Call(kViewer, kViewerIf + ".Search", {"<'1234567'>"}).status, 0);
    // Show accepts the page either as an int32 or as its text.
    EXPECT_EQ(Call(kViewer, kViewerIf + ".Show", {"<int32 2>"}).out, "(0,)");
    EXPECT_EQ(Call(kViewer, kViewerIf + ".Show", {"<'2'>"}).out, "(0,)");
    // The same call made through dbus-send, whose printed reply ends with the returned int32.
    const Ran send = RunProgram("dbus-send", {"--session", "--print-reply", "--dest=com.tolvek.VistrelEX",
                                              kViewer, kViewerIf + ".Show", "variant:int32:2"});
    EXPECT_EQ(send.status, 0) << send.err.toStdString();
    EXPECT_TRUE(send.out.endsWith("int32 0")) << send.out.toStdString();
    // Execute takes one macro per line: VIEWORDER 9 is accepted, and LIST runs with no argument.
    EXPECT_EQ(Call(kTopic, kTopicIf + ".Execute", {"SHOW 2\nVIEWORDER 9\nLIST"}).out, "(0,)");
    EXPECT_EQ(Call(kViewer, kViewerIf + ".Hide").out, "(0,)");
    // Reset empties the list, and the image IDs follow.
    EXPECT_EQ(Call(kViewer, kViewerIf + ".Reset").out, "(0,)");
    EXPECT_EQ(Get(kViewer, kViewerIf, "ImageIDs").out, "(<''>,)");
    // Macro commands are accepted in lower case, and the search fills the list again.
    EXPECT_EQ(Call(kTopic, kTopicIf + ".Execute", {"search 1234567"}).out, "(0,)");
    EXPECT_TRUE(Get(kViewer, kViewerIf, "ImageIDs").out.contains("C01230E10A8C0D7,"));
}

TEST_F(ViewerBus, APokeIsCleanedAndAnnounced) {
    QProcess monitor;
    // Watches only PropertiesChanged signals sent from the topic path.
    monitor.start("dbus-monitor", {"--session", "type='signal',interface='org.freedesktop.DBus.Properties',"
                                                "member='PropertiesChanged',path='/VISTRELVIEWER'"});
    ASSERT_TRUE(monitor.waitForStarted());
    // dbus-monitor says so once it watches.
    QElapsedTimer timer;
    timer.start();
    QString seen;
    // The Set below must wait until the monitor is watching, or the signal could pass unseen; the
    // loop gives up after five seconds either way.
    while (!seen.contains("NameAcquired") && timer.elapsed() < 5000) {
        monitor.waitForReadyRead(200);
        seen += QString::fromUtf8(monitor.readAllStandardOutput());
    }
    const Ran poke =
        Call(kTopic, "org.freedesktop.DBus.Properties.Set", {kTopicIf, "SEARCHFIELD", "<'123   456\n789'>"});
    ASSERT_EQ(poke.status, 0) << poke.err.toStdString();
    // Read back through the other path, the value comes back with each separator turned into a
    // single comma.
    EXPECT_EQ(Get(kViewer, kViewerIf, "SearchField").out, "(<'123,456,789'>,)");
    timer.restart();
    // Collects monitor output until the converted value appears, again for at most five seconds.
    while (!seen.contains("123,456,789") && timer.elapsed() < 5000) {
        monitor.waitForReadyRead(200);
        seen += QString::fromUtf8(monitor.readAllStandardOutput());
    }
    monitor.kill();
    monitor.waitForFinished();
    // The signal names the changed property and carries the converted value.
    EXPECT_TRUE(seen.contains("string \"SEARCHFIELD\"")) << seen.toStdString();
    EXPECT_TRUE(seen.contains("string \"123,456,789\"")) << seen.toStdString();
}

TEST_F(ViewerBus, AnUnsafeReferenceIsAnErrorWithItsReason) {
    // Each refused reference paired with a fragment of the reason the error text must contain.
    const std::pair<QString, QString> cases[] = {
        {"<'../1234/1234567'>", "contains \"..\""},
        {"<'1234*'>", "reserved character \"*\""},
        {"<'1234567~A'>", "reserved character \"~\""},
    };
    for (const auto& [argument, reason] : cases) {
        const Ran search = Call(kViewer, kViewerIf + ".Search", {argument});
        // gdbus exits non-zero on an error reply, and its error output names the error and the
        // reason.
        EXPECT_NE(search.status, 0) << argument.toStdString();
        EXPECT_TRUE(search.err.contains("org.freedesktop.DBus.Error.InvalidArgs"))
            << search.err.toStdString();
        EXPECT_TRUE(search.err.contains(reason)) << search.err.toStdString();
        // After each refused search, the image IDs are expected to be empty.
        EXPECT_EQ(Get(kViewer, kViewerIf, "ImageIDs").out, "(<''>,)");
    }
    // A refused reference inside a macro fails the Execute call in the same way.
    const Ran macro = Call(kTopic, kTopicIf + ".Execute", {"SEARCH ../x"});
    EXPECT_NE(macro.status, 0);
    EXPECT_TRUE(macro.err.contains("InvalidArgs")) << macro.err.toStdString();
}

TEST_F(ViewerBus, ASecondViewerEndsAtOnceWhileTheFirstAnswers) {
    ASSERT_EQ(Call(kViewer, kViewerIf + ".Search", {"<'1234567'>"}).status, 0);
    // Started directly from the build tree with the same environment, the second viewer is
    // expected to exit with status 0 within ten seconds.
    const Ran second = RunProgram(QStringLiteral(PV_BINARY_DIR "/bin/VistrelEX"), {}, 10000);
    EXPECT_EQ(second.status, 0) << second.err.toStdString();
    // The first viewer still answers, and its search field is unchanged.
    EXPECT_EQ(Get(kViewer, kViewerIf, "SearchField").out, "(<'1234567'>,)");
}

} // namespace
