// pngbridge: the web image converter daemon. Serves stored images as PNG over HTTP and
// HTTPS; every request is answered by ImageRequestHandler, this file only wires it to
// cpp-httplib, the stopSignals and systemd.
//
//   pngbridge [--foreground] [--config FILE]   run the converter
//   pngbridge [--config FILE] --issue-code NAME  print a current security code for NAME

#include "BridgeSettings.h"
#include "ConversionGate.h"
#include "ConverterLog.h"
#include "ImageRequestHandler.h"
#include "ImagingLibrary.h"
#include "SecurityCode.h"

#include "ConfigDirectory.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <httplib.h>
#include <systemd/sd-daemon.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include <malloc.h>
#include <unistd.h>

namespace {

using namespace pv;

// Threads per listener that hold connections. cpp-httplib keeps one per keep-alive
// connection, so this is sized for many idle browsers; the conversions themselves are
// bounded by Workers.
constexpr size_t kConnectionThreads = 48;
// Largest posted body; a larger one is answered 413.
constexpr size_t kMaxBodyBytes = 64 * 1024;
// The header a fronting proxy sets to the authenticated user (AUTH_USER).
const char* const kUserHeader = "X-Forwarded-User";

// Resolves the /proc/self/exe link to the running executable and returns its folder with a
// trailing slash, so callers can append file names directly; if the link cannot be read it falls
// back to "./".
QString ProgramFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? QStringLiteral("./")
                 : QString::fromStdString(exe.parent_path().string()) + QLatin1Char('/');
}

// The full path of the executable from the same link, or the bare name "pngbridge" when the link
// cannot be read; main passes it to SetModuleFileName.
QString ProgramFile() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? QStringLiteral("pngbridge") : QString::fromStdString(exe.string());
}

// Settings and security options from the configuration file; nullopt with `error` set.
std::optional<HandlerContext> LoadContext(const QString& configFile, QString* error) {
    // The configuration file is read over defaults rooted at the executable's folder, so settings
    // it leaves out keep those defaults.
    auto settings = LoadConfigFile(BridgeSettings::Defaults(ProgramFolder()), configFile, error);
    if (!settings) return std::nullopt;
    HandlerContext context;
    context.settings = *settings;
    context.security.keyByte = settings->securityKeyByte;
    context.security.acceptLegacy = settings->legacySecurity;
    // With a key file, a key that cannot be read fails the whole load. Without one, keyed codes
    // are off, so also turning legacy codes off would refuse every code; that combination is
    // rejected instead.
    if (!settings->securityKeyFile.isEmpty()) {
        auto key = ReadSecurityKeyFile(settings->securityKeyFile, error);
        if (!key) return std::nullopt;
        context.security.hmacKey = *key;
    } else if (!settings->legacySecurity) {
        if (error) *error = QStringLiteral("LegacySecurity=off needs a SecurityKeyFile");
        return std::nullopt;
    }
    return context;
}

// The current context; a reload replaces it whole, a request keeps the one it took.
class ContextHolder {
public:
    // The context sits behind a shared pointer to const, so many request threads can read it
    // without locks once they hold the pointer.
    explicit ContextHolder(HandlerContext context)
        : context_(std::make_shared<const HandlerContext>(std::move(context))) {}
    // Only the pointer copy is locked; the caller's copy keeps that snapshot alive even if Set
    // replaces it mid-request.
    std::shared_ptr<const HandlerContext> Get() const {
        std::lock_guard lock(mutex_);
        return context_;
    }
    void Set(HandlerContext context) {
        // The new context is built before the lock is taken, so the lock covers only the pointer
        // swap; the old context is freed when its last holder lets go.
        auto next = std::make_shared<const HandlerContext>(std::move(context));
        std::lock_guard lock(mutex_);
        context_ = std::move(next);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const HandlerContext> context_;
};

// Turns an httplib request into the handler's PlainRequest; the query is parsed from the raw
// target after the first "?".
PlainRequest ToPlain(const httplib::Request& req, bool onHttps) {
    PlainRequest plain;
    plain.method = QString::fromStdString(req.method);
    plain.path = QString::fromUtf8(req.path.data(), static_cast<qsizetype>(req.path.size()));
    const auto question = req.target.find('?');
    if (question != std::string::npos)
        plain.queryFields = ParseFormFields(QByteArray::fromStdString(req.target.substr(question + 1)));
    const std::string type = req.get_header_value("Content-Type");
    // A prefix test, so "application/x-www-form-urlencoded; charset=UTF-8" also has its body
    // parsed; any other content type leaves contentFields empty.
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0)
        plain.contentFields = ParseFormFields(QByteArray::fromStdString(req.body));
    // A request counts as HTTPS when it arrived on the TLS listener or a fronting proxy says so in
    // X-Forwarded-Proto, in any letter case.
    plain.https = onHttps || QString::fromStdString(req.get_header_value("X-Forwarded-Proto"))
                                     .compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // The user is whatever the proxy header holds; it is empty when the header is absent.
    plain.user = QString::fromStdString(req.get_header_value(kUserHeader));
    return plain;
}

// Copies status and headers; the body is set only when it or its content type is non-empty,
// otherwise httplib's response body is left untouched.
void Answer(const PlainResponse& response, httplib::Response& res) {
    res.status = response.status;
    for (auto it = response.headers.cbegin(); it != response.headers.cend(); ++it)
        res.set_header(it.key().toStdString(), it.value().toStdString());
    if (!response.contentType.isEmpty() || !response.body.isEmpty())
        res.set_content(response.body.toStdString(), response.contentType.toStdString());
}

void Configure(httplib::Server& server, const ImageRequestHandler& handler, const ContextHolder& holder,
               bool https) {
    // Each server gets its own pool, so with both listeners up to 96 connection threads can exist.
    server.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
    server.set_payload_max_length(kMaxBodyBytes);
    // Idle keep-alive connections close after 2 seconds; reads and writes give up after 10
    // seconds.
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    // The context is fetched per request, so a reload takes effect on the next request while
    // running ones finish on the old one.
    const auto route = [&handler, &holder, https](const httplib::Request& req, httplib::Response& res) {
        const auto context = holder.Get();
        Answer(handler.Handle(ToPlain(req, https), *context), res);
    };
    // The pattern ".*" sends every path and method to the one handler, which does all routing
    // itself.
    const char* const all = ".*";
    server.Get(all, route);
    server.Post(all, route);
    server.Put(all, route);
    server.Patch(all, route);
    server.Delete(all, route);
    server.Options(all, route);
    // Any exception escaping the handler becomes a 500 with a fixed text; the exception itself is
    // not reported to the client.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content("Internal error\n", "text/plain");
    });
}

// Binds `server` to the address and port; reports the port actually taken.
bool Bind(httplib::Server& server, const QString& address, int port, const char* scheme, int& bound) {
    const std::string host = address.toStdString();
    // Port 0 asks the system for a free port; bind_to_any_port returns that port, and a value of 0
    // or below counts as failure.
    if (port == 0) {
        bound = server.bind_to_any_port(host);
        if (bound <= 0) return false;
    } else {
        if (!server.bind_to_port(host, port)) return false;
        bound = port;
    }
    // The line also goes to stdout, so a caller that asked for port 0 learns which port was taken.
    const QString line =
        QStringLiteral("pngbridge: listening on %1://%2:%3").arg(QLatin1String(scheme), address).arg(bound);
    ConverterLog::Instance().Log(line);
    std::cout << line.toStdString() << std::endl;
    return true;
}

// Writes the message to stderr and gives exit status 1.
int Fail(const QString& message) {
    std::cerr << "pngbridge: " << message.toStdString() << std::endl;
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName(QStringLiteral("pngbridge"));
    bool foreground = false;
    QString configFile;
    QString issueFor;
    // Options may repeat, and the last value wins; "--config" or "--issue-code" without a value,
    // or any unknown argument, prints the usage and exits with status 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--foreground") {
            foreground = true;
        } else if (arg == "--config" && i + 1 < argc) {
            configFile = QString::fromLocal8Bit(argv[++i]);
        } else if (arg == "--issue-code" && i + 1 < argc) {
            issueFor = QString::fromLocal8Bit(argv[++i]);
        } else {
            std::cerr << "usage: pngbridge [--foreground] [--config FILE] [--issue-code NAME]\n";
            return 2;
        }
    }
    if (configFile.isEmpty()) configFile = ConfigurationDirectory() + QStringLiteral("config.txt");

    QString error;
    auto loaded = LoadContext(configFile, &error);
    if (!loaded) return Fail(QStringLiteral("Unable to load configuration: ") + error);

    // Issues a code and exits without starting any server. The keyed code is preferred whenever a
    // key is loaded; otherwise the legacy text "<NAME>" plus the local time is encoded with the
    // key byte.
    if (!issueFor.isEmpty()) {
        if (!loaded->security.hmacKey.isEmpty()) {
            std::cout << MakeKeyedSecurityCode(loaded->security.hmacKey, issueFor,
                                               QDateTime::currentDateTimeUtc())
                             .toStdString()
                      << std::endl;
        } else {
            const QByteArray plain =
                "<" + issueFor.toUtf8() + ">" +
                QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
            std::cout << EncodeLegacySecurityCode(plain, loaded->security.keyByte).toStdString() << std::endl;
        }
        return 0;
    }

    const BridgeSettings& start = loaded->settings;
    // A negative port means that listener is off; 0 is allowed and picks any free port.
    if (start.httpPort < 0 && start.httpsPort < 0)
        return Fail(QStringLiteral("neither HttpPort nor HttpsPort is set"));
    if (start.httpsPort >= 0 && (start.certificate.isEmpty() || start.privateKey.isEmpty()))
        return Fail(QStringLiteral("HttpsPort needs Certificate and PrivateKey"));

    // daemon forks, and only the calling thread survives a fork, so this must come before any
    // thread is started.
    if (!foreground && ::daemon(0, 0) != 0) return Fail(QStringLiteral("cannot detach from the terminal"));

    // Signals are taken by the main thread alone, through sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    // Blocking happens before any thread exists, so every thread inherits the mask and these
    // signals reach only the sigwait below. SIGPIPE is ignored so writing to a closed connection
    // fails the write instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    // Conversions run on whichever connection thread took the request; without a cap glibc
    // gives many of those threads an arena of their own, each keeping freed page buffers.
    mallopt(M_ARENA_MAX, std::max(2, start.workers));

    ConverterLog& log = ConverterLog::Instance();
    log.SetLogFolder(start.logDirectory);
    ImagingLibrary& imaging = ImagingLibrary::Instance();
    imaging.SetLibraryFolder(start.startDirectory);

    // Workers bounds the conversions across both listeners, first come first served.
    ConversionGate workers(start.workers);
    ImageRequestHandler handler(
        log, [&](QFile& file, QIODevice& destination, int32_t page, int32_t scale, int32_t angle) {
            // The value Enter returns is held in slot until GetImageAsPNG returns, across the
            // whole conversion.
            const auto slot = workers.Enter();
            return imaging.GetImageAsPNG(file, destination, page, scale, angle);
        });
    handler.SetModuleFileName(ProgramFile());
    ContextHolder holder(*loaded);

    std::unique_ptr<httplib::Server> http;
    std::unique_ptr<httplib::SSLServer> https;
    std::vector<std::thread> listeners;
    int port = 0;
    if (start.httpPort >= 0) {
        http = std::make_unique<httplib::Server>();
        Configure(*http, handler, holder, false);
        if (!Bind(*http, start.address, start.httpPort, "http", port))
            return Fail(QStringLiteral("cannot listen on %1 port %2").arg(start.address).arg(start.httpPort));
    }
    if (start.httpsPort >= 0) {
        // The certificate and key paths are converted with the file name encoding; is_valid is
        // false when they cannot be loaded.
        https = std::make_unique<httplib::SSLServer>(QFile::encodeName(start.certificate).constData(),
                                                     QFile::encodeName(start.privateKey).constData());
        if (!https->is_valid())
            return Fail(QStringLiteral("cannot use Certificate %1 with PrivateKey %2")
                            .arg(start.certificate, start.privateKey));
        Configure(*https, handler, holder, true);
        if (!Bind(*https, start.address, start.httpsPort, "https", port))
            return Fail(
                QStringLiteral("cannot listen on %1 port %2").arg(start.address).arg(start.httpsPort));
    }
    // The threads capture the server pointers by reference; the servers outlive them because every
    // thread is joined before main returns.
    if (http) listeners.emplace_back([&] { http->listen_after_bind(); });
    if (https) listeners.emplace_back([&] { https->listen_after_bind(); });
    // Ready once both listeners run: a stop() that came before a listener started would not
    // reach it, and that listener would then never return.
    for (int waited = 0; waited < 10000; ++waited) {
        if ((!http || http->is_running()) && (!https || https->is_running())) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sd_notify(0, "READY=1");
    log.Log(QStringLiteral("pngbridge started"));

    for (;;) {
        int received = 0;
        // A failed sigwait is simply retried; any signal other than SIGHUP ends the loop and stops
        // the daemon.
        if (sigwait(&stopSignals, &received) != 0) continue;
        if (received == SIGHUP) {
            sd_notify(0, "RELOADING=1");
            QString reloadError;
            // A reload changes only the per-request context and the log folder; ports, address,
            // certificate, Workers and the imaging folder stay as they were at start. A failed
            // reload keeps the old context in use.
            if (auto next = LoadContext(configFile, &reloadError)) {
                log.SetLogFolder(next->settings.logDirectory);
                holder.Set(std::move(*next));
                log.Log(QStringLiteral("Configuration reloaded from ") + configFile);
            } else {
                log.Log(QStringLiteral("Unable to load configuration: ") + reloadError);
            }
            sd_notify(0, "READY=1");
            continue;
        }
        break;
    }

    // Stop taking connections; the requests in flight finish before the listeners return.
    sd_notify(0, "STOPPING=1");
    log.Log(QStringLiteral("pngbridge stopping"));
    // stop is called on both servers before either join, so the two listeners shut down in
    // parallel.
    if (http) http->stop();
    if (https) https->stop();
    for (auto& t : listeners)
        t.join();
    log.Log(QStringLiteral("pngbridge stopped"));
    // Logs are flushed and the imaging library released only after every listener has returned, so
    // no conversion can still be running.
    log.FlushAll();
    imaging.ReleaseImagingLibrary();
    return 0;
}
