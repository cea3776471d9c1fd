// pngbridge as a child process on 127.0.0.1: its own configuration file, a store holding a
// 300-dpi A4 Group 4 page from pvpagegen, the real libpvScanLib.so beside the program, and
// for HTTPS a certificate made with `openssl req` that the client verifies.

#include "ImageFiles.h"
#include "SecurityCode.h"

#include "../support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using pvtest::TempDir;

// Programs under test are run from the build tree's bin folder. PV_BINARY_DIR is a string-literal
// macro, so the path is joined to "/bin/" by literal concatenation at compile time.
const QString kBin = QStringLiteral(PV_BINARY_DIR "/bin/");
// This is the stored page's name. It is also the plain name inside the legacy security codes that
// Code() builds, so a code made for it opens this image, and the table expects a code made for
// 7654321~A01.tif to be refused.
const char* const kImageName = "1234567~A01.tif";

// Runs a helper program to completion with stdout and stderr merged, waiting up to two minutes. It
// returns true only for a normal exit with status 0. Otherwise it records a non-fatal gtest
// failure carrying the program's combined output and returns false, so callers can wrap it in
// ASSERT_TRUE.
bool RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok) ADD_FAILURE() << program.toStdString() << ": " << p.readAll().toStdString();
    return ok;
}

// Each test gets a fresh TempDir holding the image store, the log folder and the configuration;
// the generated page and the TLS files are made once per suite in the shared folder. A test calls
// WriteConfig if it needs more settings, then Start, which launches the daemon and learns its
// ports. TearDown kills a daemon that an early return left running.
class Daemon : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        const QString gen = shared->file(QStringLiteral("gen"));
        ASSERT_TRUE(RunTool(kBin + QStringLiteral("pvpagegen"),
                            {QStringLiteral("--out"), gen, QStringLiteral("--pages"), QStringLiteral("1"),
                             QStringLiteral("--dpi"), QStringLiteral("300"), QStringLiteral("--variants"),
                             QStringLiteral("clean")}));
        ASSERT_TRUE(RunTool(QStringLiteral("openssl"),
                            {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                             QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                             QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                             QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                             QStringLiteral("-keyout"), shared->file(QStringLiteral("tls.key")),
                             QStringLiteral("-out"), shared->file(QStringLiteral("tls.crt"))}));
    }
    // Deletes the shared folder object and nulls the pointer, so nothing refers to it once the
    // suite is over.
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }

    // Lays out the store each test starts from: the real page under kImageName, an empty sub
    // folder, a copy of the page outside the store with a symlink inside the store pointing to it,
    // a .tif holding plain text, and a second code-style name holding text. BadInputTable depends
    // on each of these.
    void SetUp() override {
        store = dir.file(QStringLiteral("store"));
        QDir().mkpath(store + QStringLiteral("/sub"));
        QDir().mkpath(dir.file(QStringLiteral("log")));
        QDir().mkpath(dir.file(QStringLiteral("outside")));
        image = store + QLatin1Char('/') + QString::fromLatin1(kImageName);
        // gen/a4_300_clean.tif is the name the test expects pvpagegen to give the one clean
        // 300-dpi page it was asked for.
        ASSERT_TRUE(QFile::copy(shared->file(QStringLiteral("gen/a4_300_clean.tif")), image));
        // Neither result is checked. The "absolute outside" and "symlink out" rows fail if these
        // files are missing.
        QFile::copy(image, dir.file(QStringLiteral("outside/secret.tif")));
        QFile::link(dir.file(QStringLiteral("outside/secret.tif")), store + QStringLiteral("/link-out.tif"));
        dir.write(QStringLiteral("store/notimage.tif"), "no image here");
        dir.write(QStringLiteral("store/7654321~A01.tif"), "another");
        // Writes the default configuration so that Start works as is. A test needing other
        // settings calls WriteConfig again, which writes config.txt anew.
        WriteConfig({});
    }
    // A daemon still running here means the test ended early. Killing it and waiting reaps the
    // child before the QProcess member is destroyed.
    void TearDown() override {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // Writes config.txt as Key=value lines ending in a newline. Both ports are 0, and Start reads
    // the ports the daemon then reports. Lines in extra come after the defaults, so a key given
    // there appears twice in the file.
    void WriteConfig(const QStringList& extra) {
        QStringList lines{QStringLiteral("ImageStore=") + store,
                          QStringLiteral("logdir=") + dir.file("log"),
                          QStringLiteral("HttpPort=0"),
                          QStringLiteral("HttpsPort=0"),
                          QStringLiteral("Certificate=") + shared->file(QStringLiteral("tls.crt")),
                          QStringLiteral("PrivateKey=") + shared->file(QStringLiteral("tls.key")),
                          QStringLiteral("Workers=2")};
        lines += extra;
        dir.write(QStringLiteral("config.txt"), lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    // Starts the daemon and reads the ports it reports.
    void Start() {
        // Separate channels keep the listening announcements on stdout apart from stderr; the port
        // assertion prints stderr when the daemon does not report.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(kBin + QStringLiteral("pngbridge"),
                      {QStringLiteral("--foreground"), QStringLiteral("--config"),
                       dir.file(QStringLiteral("config.txt"))});
        ASSERT_TRUE(process.waitForStarted());
        QString out;
        for (int i = 0; i < 100 && (httpPort == 0 || httpsPort == 0); ++i) {
            process.waitForReadyRead(100);
            out += QString::fromUtf8(process.readAllStandardOutput());
            for (const QString& line : out.split(QLatin1Char('\n'))) {
                if (line.startsWith(QStringLiteral("pngbridge: listening on http://")))
                    httpPort = line.section(QLatin1Char(':'), -1).toInt();
                if (line.startsWith(QStringLiteral("pngbridge: listening on https://")))
                    httpsPort = line.section(QLatin1Char(':'), -1).toInt();
            }
        }
        // An assertion failure here returns from Start only. The message carries everything the
        // daemon wrote.
        ASSERT_GT(httpPort, 0) << out.toStdString() << process.readAllStandardError().toStdString();
        ASSERT_GT(httpsPort, 0);
    }

    // Sends SIGTERM to the daemon, waits up to 20 seconds and returns its exit code. Tests expect
    // 0 for an orderly shutdown.
    int Stop() {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        EXPECT_TRUE(process.waitForFinished(20000));
        return process.exitCode();
    }

    // Concatenates every file in the log folder, so tests can look for a fragment without knowing
    // how the daemon names or splits its logs.
    QString LogFiles() const {
        QString all;
        for (const QString& name : QDir(dir.file(QStringLiteral("log"))).entryList(QDir::Files))
            all += QString::fromUtf8(dir.read(QStringLiteral("log/") + name));
        return all;
    }

    // Creates a new plain-HTTP client on the reported port for each call. The 30-second read
    // timeout bounds a slow conversion.
    std::unique_ptr<httplib::Client> HttpClient() const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", httpPort);
        c->set_read_timeout(30, 0);
        return c;
    }
    // The client trusts only the suite's own certificate and checks the server against it. A
    // handshake failure or name mismatch makes the request return an empty Result instead of a
    // response.
    std::unique_ptr<httplib::SSLClient> HttpsClient() const {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", httpsPort);
        c->set_ca_cert_path(shared->file(QStringLiteral("tls.crt")).toStdString().c_str());
        c->enable_server_certificate_verification(true);
        c->set_read_timeout(30, 0);
        return c;
    }

    // Builds a /getimage target whose filename is fully percent-encoded, slashes included, while
    // rest is appended as given. For example, Q("/s/a b.tif", "&scale=5") gives
    // "/getimage?filename=%2Fs%2Fa%20b.tif&scale=5".
    static std::string Q(const QString& filename, const std::string& rest = {}) {
        return "/getimage?filename=" + QUrl::toPercentEncoding(filename).toStdString() + rest;
    }
    // Builds a legacy Security parameter. The plain text is the name in angle brackets followed by
    // the local time secondsAgo seconds in the past, as fourteen digits from year to second. That
    // text is encoded with key byte 0x5A and then percent-encoded. Tests pass 10 or 30 for fresh
    // codes and 960 for a stale one.
    static std::string Code(const QString& plainName, qint64 secondsAgo) {
        const QString plain =
            QLatin1Char('<') + plainName + QLatin1Char('>') +
            QDateTime::currentDateTime().addSecs(-secondsAgo).toString(QStringLiteral("yyyyMMddHHmmss"));
        return "&Security=" + QUrl::toPercentEncoding(
                                  QString::fromLatin1(pv::EncodeLegacySecurityCode(plain.toLatin1(), 0x5A)))
                                  .toStdString();
    }

    // Shared by every test of the suite; it is created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static inline TempDir* shared = nullptr;
    TempDir dir;
    QString store;
    QString image;
    QProcess process;
    // Stays zero until Start reads the daemon's announcements; both clients connect to these
    // ports.
    int httpPort = 0;
    int httpsPort = 0;
};

TEST_F(Daemon, ServesTheQuarterScalePageOverHttpAndVerifiedHttps) {
    Start();
    auto http = HttpClient();
    const auto plain = http->Get(Q(image, "&scale=25"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
    EXPECT_EQ(plain->get_header_value("Content-Type"), "image/png");
    const auto png = pvtest::DecodePngFile(std::vector<uint8_t>(plain->body.begin(), plain->body.end()));
    // A4 at 300 dpi rounds to 2481 by 3507 pixels, so a quarter is 620.25 by 876.75, expected here
    // as 620 by 877.
    EXPECT_EQ(png.pixmap.width, 620);
    EXPECT_EQ(png.pixmap.height, 877);

    auto https = HttpsClient();
    // Over HTTPS the request needs a Security code. One made 30 seconds ago for the page's name
    // must yield the same PNG bytes as the plain HTTP request, which carries no code.
    const auto secure = https->Get(Q(image, "&scale=25" + Code(QString::fromLatin1(kImageName), 30)));
    ASSERT_TRUE(secure) << httplib::to_string(secure.error());
    EXPECT_EQ(secure->status, 200);
    EXPECT_EQ(secure->body, plain->body);

    // The placeholder a redirect points at is a picture.
    const auto placeholder = http->Get("/images/security.png");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->status, 200);
    EXPECT_EQ(placeholder->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(Stop(), 0);
}

// Each row names a request, the expected status and Location header, and a fragment the log must
// hold. The log is read only after Stop, once the daemon has exited.
TEST_F(Daemon, BadInputTable) {
    Start();
    struct Row {
        const char* what;
        bool https;
        std::string method;
        std::string target;
        std::string body;
        int status;
        std::string location;
        QString logged; // empty: nothing particular
    };
    // Redirects are relative paths two levels up. The folder row's log fragment shows the daemon
    // logging the configured images/nopic.png, while Location carries the ../../ prefix.
    const std::string err = "../../images/err.png";
    const std::string nopic = "../../images/nopic.png";
    const std::string security = "../../images/security.png";
    const std::string name = kImageName;
    // A literal or once-encoded ".." is refused with 400. A double-encoded one decodes once to the
    // literal name "%2e%2e%2foutside" and is only missing, so it gets a 302 to nopic. Paths
    // resolving outside the store, directly or through the symlink, get 403. The PROXY row is
    // plain HTTP that claims HTTPS through X-Forwarded-Proto and must still face the code check.
    // In the POST row the body's filename wins over the query's none.tif.
    const std::vector<Row> rows = {
        {"no filename", false, "GET", "/getimage?scale=25", "", 302, err,
         "No file was requested in a GetImage Request"},
        {"../", false, "GET", Q(store + "/../outside/secret.tif"), "", 400, "",
         "/../outside/secret.tif\" (400)"},
        {"%2e%2e", false, "GET", "/getimage?filename=" + store.toStdString() + "/%2e%2e/outside/secret.tif",
         "", 400, "", "/../outside/secret.tif\" (400)"},
        {"double encoded", false, "GET",
         "/getimage?filename=" + store.toStdString() + "/%252e%252e%252foutside", "", 302, nopic,
         "Non-existent Image requested: /getimage?filename=" + store + "/%2e%2e%2foutside"},
        {"absolute outside", false, "GET", Q(dir.file("outside/secret.tif")), "", 403, "",
         "/outside/secret.tif\" (403)"},
        {"symlink out", false, "GET", Q(store + "/link-out.tif"), "", 403, "", "/link-out.tif\" (403)"},
        {"NUL", false, "GET", "/getimage?filename=" + image.toStdString() + "%00.png", "", 400, "",
         "(400): a control"},
        {"relative", false, "GET", "/getimage?filename=" + name, "", 400, "", "(400): not an absolute path"},
        {"a folder", false, "GET", Q(store + "/sub"), "", 302, nopic,
         "/sub<br> Redirect TO:images/nopic.png"},
        {"not an image", false, "GET", Q(store + "/notimage.tif"), "", 302, err,
         "notimage.tif\" failed to load as PNG at Scale 0 \r\n with errorcode -"},
        {"page 99", false, "GET", Q(image, "&page=99"), "", 302, err,
         "failed to load as PNG at Scale 0 \r\n with errorcode -"},
        {"scale x", false, "GET", Q(image, "&scale=x"), "", 302, err, "Invalid scale \"x\""},
        {"scale 20000", false, "GET", Q(image, "&scale=20000"), "", 302, err,
         "failed to load as PNG at Scale 20000 \r\n with errorcode -"},
        {"https without a code", true, "GET", Q(image), "", 302, security,
         "Security failure: /getimage?filename=" + image},
        {"https expired", true, "GET", Q(image, Code(QString::fromStdString(name), 16 * 60)), "", 302,
         security, "Image Security has timed out."},
        {"https another image's code", true, "GET", Q(image, Code(QStringLiteral("7654321~A01.tif"), 10)), "",
         302, security, "did not match the Security ID \"7654321~a01.tif"},
        {"https behind a TLS proxy", false, "PROXY", Q(image), "", 302, security, "Security failure"},
        {"posted over query filename", false, "POST", Q(store + "/none.tif", "&scale=10"),
         "filename=" + QUrl::toPercentEncoding(image).toStdString(), 200, "", "Requested at Scale 10"},
        {"markup in the /Config path", false, "GET", "/Config?<b>x</b>", "", 200, "", ""},
        {"POST /Config", false, "POST", "/Config", "logdir=/tmp", 405, "", ""},
        {"an oversized body", false, "POST", "/getimage", std::string(100 * 1024, 'a'), 413, "", ""},
        {"an overlong request line", false, "GET", "/getimage?filename=" + std::string(10000, 'a'), "", 414,
         "", ""},
    };
    // Fresh clients are made for each row, so a connection the daemon closed after an error cannot
    // affect the next row. The method column selects the call: GET goes over HTTPS when the row
    // says so, PROXY is a plain GET with the forwarding header, and anything else is a
    // form-encoded POST.
    for (const Row& row : rows) {
        auto http = HttpClient();
        auto https = HttpsClient();
        const httplib::Result r =
            row.method == "GET"     ? (row.https ? https->Get(row.target) : http->Get(row.target))
            : row.method == "PROXY" ? http->Get(row.target, {{"X-Forwarded-Proto", "HTTPS"}})
                                    : http->Post(row.target, row.body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(r) << row.what;
        EXPECT_EQ(r->status, row.status) << row.what;
        EXPECT_EQ(r->get_header_value("Location"), row.location) << row.what;
        // rfind with position 0 is a starts-with test. Only the /Config rows answered with 200
        // have their body checked for the raw markup.
        if (row.status == 200 && row.target.rfind("/Config", 0) == 0) {
            EXPECT_EQ(r->body.find("<b>x</b>"), std::string::npos);
        }
    }
    EXPECT_EQ(Stop(), 0);
    const QString log = LogFiles();
    // Rows with an empty fragment pass this check, since QString::contains of an empty string is
    // true.
    for (const Row& row : rows)
        EXPECT_TRUE(log.contains(row.logged)) << row.what << ": " << row.logged.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("pngbridge stopped")));
}

// With a key file and key byte configured, /config must show the forwarded user name HTML-escaped.
// It must contain neither key file's name, the key byte's value nor the key's forty bytes.
TEST_F(Daemon, ConfigShowsNoKeyAndLogIsEscaped) {
    const QString keyFile = dir.write(QStringLiteral("hmac.key"), QByteArray(40, 'q'));
    // Sets owner-only read and write. The next test shows the daemon refuses a key file that
    // others can read.
    QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner);
    WriteConfig({QStringLiteral("SecurityKeyFile=") + keyFile, QStringLiteral("SecurityKeyByte=77")});
    Start();
    auto http = HttpClient();
    const auto config = http->Get("/config", {{"X-Forwarded-User", "<i>eve</i>"}});
    ASSERT_TRUE(config);
    EXPECT_EQ(config->status, 200);
    EXPECT_NE(config->body.find("for user \"&lt;i&gt;eve&lt;/i&gt;\""), std::string::npos) << config->body;
    for (const std::string& secret :
         std::vector<std::string>{"hmac.key", "tls.key", "77", std::string(40, 'q')})
        EXPECT_EQ(config->body.find(secret), std::string::npos) << secret;
    // The response is not needed. The request only puts a name with markup into the log, which
    // /log must then show escaped.
    http->Get(Q(store + "/<script>.tif"));
    const auto log = http->Get("/log");
    ASSERT_TRUE(log);
    EXPECT_EQ(log->body.find("<script>"), std::string::npos);
    EXPECT_NE(log->body.find("&lt;script&gt;"), std::string::npos);
    EXPECT_EQ(Stop(), 0);
}

// Uses its own QProcess rather than the fixture's, because the daemon is expected to exit at
// startup with a non-zero code and an explanation on stderr.
TEST_F(Daemon, RefusesAKeyFileOthersCanRead) {
    const QString keyFile = dir.write(QStringLiteral("hmac.key"), QByteArray(40, 'q'));
    QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    WriteConfig({QStringLiteral("SecurityKeyFile=") + keyFile});
    QProcess p;
    p.start(kBin + QStringLiteral("pngbridge"), {QStringLiteral("--foreground"), QStringLiteral("--config"),
                                                 dir.file(QStringLiteral("config.txt"))});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(p.readAllStandardError().contains("may be read by its group or others"));
}

// pngbridge run with --issue-code prints a keyed code for the given name and exits. With
// LegacySecurity=off, the daemon then accepts that code and redirects a legacy code to the
// security placeholder.
TEST_F(Daemon, IssuedKeyedCodeIsAccepted) {
    const QString keyFile = dir.write(QStringLiteral("hmac.key"), QByteArray(40, 'q'));
    QFile::setPermissions(keyFile, QFile::ReadOwner | QFile::WriteOwner);
    WriteConfig({QStringLiteral("SecurityKeyFile=") + keyFile, QStringLiteral("LegacySecurity=off")});
    QProcess issue;
    issue.start(kBin + QStringLiteral("pngbridge"),
                {QStringLiteral("--config"), dir.file(QStringLiteral("config.txt")),
                 QStringLiteral("--issue-code"), QString::fromLatin1(kImageName)});
    ASSERT_TRUE(issue.waitForFinished(10000));
    // trimmed drops the trailing newline, which would otherwise be percent-encoded into the code.
    const QByteArray code = issue.readAllStandardOutput().trimmed();
    ASSERT_TRUE(code.startsWith("v1:")) << code.toStdString();
    Start();
    auto https = HttpsClient();
    const auto ok = https->Get(
        Q(image, "&scale=5&Security=" + QUrl::toPercentEncoding(QString::fromLatin1(code)).toStdString()));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    const auto legacy = https->Get(Q(image, "&scale=5" + Code(QString::fromLatin1(kImageName), 10)));
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->get_header_value("Location"), "../../images/security.png");
    EXPECT_EQ(Stop(), 0);
}

// SIGHUP makes the daemon reread config.txt. The first reload changes noimageURL and is polled
// for, up to 50 times at 100 ms. The second file is invalid because Workers is not a number; after
// half a second the old redirect must still apply, and the log must name the failed load.
TEST_F(Daemon, SighupReloadsAndKeepsTheSettingsWhenTheFileIsBad) {
    Start();
    auto http = HttpClient();
    // Asks for a file that does not exist and returns where the daemon redirects the request.
    const auto missing = [&] { return http->Get(Q(store + "/none.tif"))->get_header_value("Location"); };
    EXPECT_EQ(missing(), "../../images/nopic.png");

    WriteConfig({QStringLiteral("noimageURL=images/other.png")});
    ::kill(static_cast<pid_t>(process.processId()), SIGHUP);
    std::string location;
    for (int i = 0; i < 50 && location != "../../images/other.png"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        location = missing();
    }
    EXPECT_EQ(location, "../../images/other.png");

    WriteConfig({QStringLiteral("noimageURL=images/third.png"), QStringLiteral("Workers=many")});
    ::kill(static_cast<pid_t>(process.processId()), SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(missing(), "../../images/other.png");
    EXPECT_EQ(Stop(), 0);
    EXPECT_TRUE(LogFiles().contains(QStringLiteral("Unable to load configuration: ")));
}

// The test plays the service manager. It binds a datagram socket and passes its path in
// NOTIFY_SOCKET. It then expects READY=1 after start, RELOADING=1 then READY=1 around a SIGHUP,
// and STOPPING=1 after SIGTERM, each as a separate datagram.
TEST_F(Daemon, TellsSystemdWhenReadyReloadingAndStopping) {
    // A notification socket of our own, as systemd hands one to a Type=notify service.
    const QString socketPath = dir.file(QStringLiteral("notify"));
    const int sock = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socketPath);
    // address is zero-filled and the path must be strictly shorter than sun_path, so at least one
    // zero byte ends it.
    ASSERT_LT(static_cast<size_t>(native.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A ten-second receive timeout makes next return an empty string instead of blocking when a
    // message never comes, so the EXPECT_EQ fails and the test goes on.
    timeval timeout{10, 0};
    ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const auto next = [&] {
        char buffer[512];
        const ssize_t n = ::recv(sock, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    };

    // The environment must be set before Start, because it applies to the process when the process
    // is started.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NOTIFY_SOCKET"), socketPath);
    process.setProcessEnvironment(environment);
    Start();
    EXPECT_EQ(next(), "READY=1");
    ::kill(static_cast<pid_t>(process.processId()), SIGHUP);
    EXPECT_EQ(next(), "RELOADING=1");
    EXPECT_EQ(next(), "READY=1");
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    EXPECT_EQ(next(), "STOPPING=1");
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    ::close(sock);
}

// Sends a POST in two parts over a raw socket, so that SIGTERM arrives while the body is
// incomplete. The daemon must still be running 300 ms after the signal, answer the finished
// request with a PNG, and then exit with 0.
TEST_F(Daemon, SigtermFinishesTheRequestInFlight) {
    Start();
    // A request whose body is still arriving when SIGTERM comes.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(httpPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string body = "scale=10&filename=" + QUrl::toPercentEncoding(image).toStdString();
    const std::string head = "POST /getimage HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    // The first part is the header plus the ten bytes "scale=10&f". Content-Length announces the
    // whole body, so the request cannot be complete before the rest is sent.
    const std::string first = head + body.substr(0, 10);
    ASSERT_EQ(::send(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    // The pause gives the daemon time to accept the connection and read the first part before the
    // signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(process.state(), QProcess::Running);
    const std::string rest = body.substr(10);
    ASSERT_EQ(::send(fd, rest.data(), rest.size(), 0), static_cast<ssize_t>(rest.size()));
    std::string answer;
    char buffer[65536];
    // Reads until the daemon closes the connection, which Connection: close asks for, or until an
    // error.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_NE(answer.find("Content-Type: image/png"), std::string::npos);
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString log = LogFiles();
    EXPECT_TRUE(log.contains(QStringLiteral("Requested at Scale 10")));
    EXPECT_TRUE(log.contains(QStringLiteral("pngbridge stopped")));
    // No new connection is taken after the signal.
    httplib::Client late("127.0.0.1", httpPort);
    EXPECT_FALSE(late.Get("/log"));
}

// A browser loads a page with two images from the daemon over HTTPS: one with a valid code,
// one with a refused code. The fixture's certificate is self-signed, so Chromium is told to
// accept it; the certificate check itself is the cpp-httplib client's, above.
TEST_F(Daemon, ChromiumShowsTheImageAndTheSecurityPlaceholder) {
    // Runs headless Chromium twice on a local page: once dumping the DOM, where each image's
    // onload writes its naturalWidth into a span, and once taking a screenshot. The valid code
    // must load the 620-pixel page. The refused code must end on the security placeholder,
    // recognised by the width of the placeholder file in the source tree.
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    ASSERT_FALSE(chromium.isEmpty()) << "tools/setup.sh installs chromium";
    Start();
    const std::string valid = Code(QString::fromLatin1(kImageName), 10);
    const QString src =
        QStringLiteral("https://127.0.0.1:%1").arg(httpsPort) + QString::fromStdString(Q(image, "&scale=25"));
    const QString first = (src + QString::fromStdString(valid)).toHtmlEscaped();
    // toHtmlEscaped turns each & of the query into &amp;, so the URLs survive as src attribute
    // values.
    const QString refused = (src + QStringLiteral("&Security=bm90aGluZw%3D%3D")).toHtmlEscaped();
    const QString page =
        QStringLiteral(
            "<html><body style=\"margin:0\"><img style=\"position:absolute;left:0;top:0\" src=\"") +
        first +
        QStringLiteral("\" onload=\"document.getElementById('wa').textContent=this.naturalWidth\">"
                       "<img style=\"position:absolute;left:700px;top:0\" src=\"") +
        refused +
        QStringLiteral("\" onload=\"document.getElementById('wb').textContent=this.naturalWidth\">"
                       "<p style=\"position:absolute;top:900px\">widths <span id=\"wa\">none</span> "
                       "<span id=\"wb\">none</span></p></body></html>");
    const QString html = dir.write(QStringLiteral("page.html"), page.toUtf8());
    // --virtual-time-budget lets the page's loads and onload handlers run before the dump or
    // screenshot. A profile folder inside the test's TempDir keeps the runs apart from any user
    // profile.
    const QStringList common{QStringLiteral("--headless"),
                             QStringLiteral("--no-sandbox"),
                             QStringLiteral("--disable-gpu"),
                             QStringLiteral("--ignore-certificate-errors"),
                             QStringLiteral("--user-data-dir=") + dir.file(QStringLiteral("profile")),
                             QStringLiteral("--virtual-time-budget=10000"),
                             QStringLiteral("--window-size=900,1000")};

    QProcess dump;
    dump.start(chromium,
               common + QStringList{QStringLiteral("--dump-dom"), QStringLiteral("file://") + html});
    ASSERT_TRUE(dump.waitForFinished(120000));
    const QString dom = QString::fromUtf8(dump.readAllStandardOutput());
    EXPECT_TRUE(dom.contains(QStringLiteral("<span id=\"wa\">620</span>"))) << dom.toStdString();
    const int placeholderWidth =
        QImage(QStringLiteral(PV_SOURCE_DIR "/webconverter/images/security.png")).width();
    EXPECT_TRUE(dom.contains(QStringLiteral("<span id=\"wb\">%1</span>").arg(placeholderWidth)))
        << dom.toStdString();

    const QString shotFile = dir.file(QStringLiteral("shot.png"));
    QProcess shot;
    shot.start(chromium, common + QStringList{QStringLiteral("--screenshot=") + shotFile,
                                              QStringLiteral("file://") + html});
    ASSERT_TRUE(shot.waitForFinished(120000));
    const QImage screenshot(shotFile);
    ASSERT_FALSE(screenshot.isNull());
    // The first image sits at the top left, so the 620 by 877 area is where the quarter-scale page
    // is drawn. More than 2000 pixels with grey below 100 shows its ink was painted. The loops are
    // also bounded by the screenshot's own size.
    int ink = 0;
    for (int y = 0; y < 877 && y < screenshot.height(); ++y)
        for (int x = 0; x < 620 && x < screenshot.width(); ++x)
            if (qGray(screenshot.pixel(x, y)) < 100) ++ink;
    EXPECT_GT(ink, 2000);
    EXPECT_EQ(Stop(), 0);
    const QString log = LogFiles();
    EXPECT_TRUE(log.contains(QStringLiteral("Security code accepted")));
    EXPECT_TRUE(log.contains(QStringLiteral("Security failure")));
}

} // namespace
