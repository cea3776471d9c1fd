/*
 * Answers the converter's HTTP requests. Handle sends "/log" and "/config" to pages, serves the
 * three placeholder images on GET or HEAD, and passes everything else to GetImage. GetImage checks
 * the filename, scale and angle fields, confines the file to the image stores, checks the security
 * code on HTTPS or when securityOnHttp is set, opens the file once and hands the handle to the
 * injected converter, returning its PNG bytes. Most failures log a line and redirect to a
 * configured placeholder URL through a relative "../" address built from the request path.
 */
#include "ImageRequestHandler.h"

#include "AtomicFile.h"
#include "ConverterLog.h"
#include "ImagingLibrary.h"
#include "PathGuard.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pv {
namespace {

QString Html(const QString& text) {
    return text.toHtmlEscaped();
}

// Content field first, then the query field, as the web framework looked them up.
QString Field(const PlainRequest& request, const QString& name) {
    // An empty posted value falls back to the query field, so "filename=" in the body does not
    // hide a filename given in the query.
    const QString posted = FieldValue(request.contentFields, name);
    return posted.isEmpty() ? FieldValue(request.queryFields, name) : posted;
}

// The request as the log shows it: path, "?", the query fields one per line, every
// control character of the request replaced.
QString RequestText(const PlainRequest& request) {
    QStringList fields;
    for (const auto& field : request.queryFields)
        fields.append(LogSafe(field.first) + QLatin1Char('=') + LogSafe(field.second));
    // Every part goes through LogSafe, so the log line holds no control characters from the
    // request.
    return LogSafe(request.path) + QLatin1Char('?') + fields.join(QStringLiteral("\r\n"));
}

std::optional<int32_t> DecimalInteger(const QString& text) {
    // The pattern rejects blanks, hex forms and decimal points. toInt then rejects ten-digit
    // values outside the int range, for example "9999999999".
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]{1,10}$"));
    if (!decimal.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

PlainResponse Text(int status, const QByteArray& text) {
    PlainResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = text + '\n';
    return response;
}

PlainResponse HtmlPage(const QString& page) {
    PlainResponse response;
    response.contentType = "text/html; charset=utf-8";
    response.body = page.toUtf8();
    return response;
}

bool SamePath(const QString& path, const QString& address) {
    // Only relative addresses are served here; an absolute URL points elsewhere.
    if (address.contains(QStringLiteral("://"))) return false;
    // For example, noImageUrl "images/nopic.png" matches the path "/IMAGES/nopic.png", because a
    // leading "/" is added and case is ignored.
    const QString wanted = address.startsWith(QLatin1Char('/')) ? address : QLatin1Char('/') + address;
    return path.compare(wanted, Qt::CaseInsensitive) == 0;
}

} // namespace

QString RedirectLocation(const QString& path, const QString& address) {
    // Uses one "../" for each "/" in the path, plus one more. For example, path "/GetImage" with
    // "images/err.png" gives "../../images/err.png".
    return QStringLiteral("../").repeated(1 + path.count(QLatin1Char('/'))) + address;
}

ImageRequestHandler::ImageRequestHandler(ConverterLog& log, Converter converter, Clock clock)
    : log_(log), converter_(std::move(converter)), clock_(std::move(clock)) {}

PlainResponse ImageRequestHandler::Handle(const PlainRequest& request, const HandlerContext& context) const {
    const BridgeSettings& s = context.settings;
    const QString& path = request.path;
    // "/log" is answered for any method. "/config" checks the method itself.
    if (path.compare(QLatin1String("/log"), Qt::CaseInsensitive) == 0) return HtmlPage(log_.LogPage());
    if (path.compare(QLatin1String("/config"), Qt::CaseInsensitive) == 0) return Config(request, context);
    // Placeholders are served only for GET and HEAD; any other method on a placeholder URL goes on
    // to GetImage.
    const bool readOnly = request.method == QLatin1String("GET") || request.method == QLatin1String("HEAD");
    if (readOnly && SamePath(path, s.noImageUrl)) return Placeholder(s.noImagePath);
    if (readOnly && SamePath(path, s.errorImageUrl)) return Placeholder(s.errorImagePath);
    if (readOnly && SamePath(path, s.securityImageUrl)) return Placeholder(s.securityImagePath);
    return GetImage(request, context);
}

PlainResponse ImageRequestHandler::Redirect(const PlainRequest& request, const QString& address) const {
    PlainResponse response;
    response.status = 302;
    response.headers.insert("Location", RedirectLocation(request.path, address).toUtf8());
    return response;
}

PlainResponse ImageRequestHandler::Placeholder(const QString& file) const {
    QString error;
    const auto bytes = ReadFileBytes(file, &error);
    if (!bytes) {
        log_.Log(QStringLiteral("Placeholder image ") + file + QStringLiteral(" cannot be read: ") + error);
        return Text(404, "Not found");
    }
    PlainResponse response;
    response.contentType = "image/png";
    response.body = *bytes;
    return response;
}

PlainResponse ImageRequestHandler::GetImage(const PlainRequest& request,
                                            const HandlerContext& context) const {
    const BridgeSettings& s = context.settings;

    // 1. The file name.
    const QString filename = Field(request, QStringLiteral("filename"));
    if (filename.isEmpty()) {
        log_.Log(QStringLiteral("No file was requested in a GetImage Request"));
        return Redirect(request, s.errorImageUrl);
    }

    // 2. Scale and angle: decimal integers when given.
    int32_t scale = 0;
    int32_t angle = 0;
    // Both fields go through the same check, and the first invalid one ends the request with an
    // error redirect.
    for (const auto& [name, target] :
         {std::pair{QStringLiteral("scale"), &scale}, std::pair{QStringLiteral("angle"), &angle}}) {
        const QString value = Field(request, name);
        if (value.isEmpty()) continue;
        const auto number = DecimalInteger(value);
        if (!number) {
            log_.Log(QStringLiteral("Invalid %1 \"%2\" in a GetImage Request: %3")
                         .arg(name, LogSafe(value), RequestText(request)));
            return Redirect(request, s.errorImageUrl);
        }
        *target = *number;
    }

    // Only files inside an image store are served.
    const PathVerdict verdict = GuardImagePath(s.imageStores, filename);
    if (verdict.status != 0) {
        log_.Log(QStringLiteral("Refused image \"%1\" (%2): %3")
                     .arg(LogSafe(filename), QString::number(verdict.status), LogSafe(verdict.reason)));
        return Text(verdict.status, verdict.status == 400 ? "Bad request" : "Forbidden");
    }

    // 3. The security code: on HTTPS, or on every request when so configured.
    if (request.https || s.securityOnHttp) {
        const SecurityCheck check(
            context.security, [this](const QString& line) { log_.Log(line); }, clock_);
        // The code is read from the query fields only, never from the posted body. It is checked
        // against the last path component, so "a/b/x.tif" is checked as "x.tif".
        const QString code = FieldValue(request.queryFields, QStringLiteral("Security"));
        if (!check.Check(code, QFileInfo(filename).fileName())) {
            log_.Log(QStringLiteral("Security failure: ") + RequestText(request));
            return Redirect(request, s.securityImageUrl);
        }
    }

    // 4. The file, opened once: the conversion reads from this handle.
    const QByteArray native = QFile::encodeName(verdict.resolved);
    // O_NOFOLLOW refuses a final symbolic link, and O_NONBLOCK keeps the open from blocking on a
    // FIFO, which the S_ISREG test then rejects. The converter reads this same descriptor, so it
    // reads the file that fstat examined.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        log_.Log(QStringLiteral("Non-existent Image requested: ") + RequestText(request) +
                 QStringLiteral("<br> Redirect TO:") + s.noImageUrl);
        return Redirect(request, s.noImageUrl);
    }
    QFile file;
    // With AutoCloseHandle, QFile closes the descriptor once it is open. When the open fails, the
    // descriptor is closed here instead.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Redirect(request, s.errorImageUrl);
    }

    // 5. The page: anything that is not a number gives 0.
    bool pageOk = false;
    // The page field is read in base 10 with no range check. For example, "2" gives 2 and "two"
    // gives 0.
    int32_t page = Field(request, QStringLiteral("page")).toInt(&pageOk);
    if (!pageOk) page = 0;

    // 6.-8. The conversion.
    QByteArray png;
    QBuffer stream(&png);
    // The converter writes its PNG output into png through this buffer.
    stream.open(QIODevice::ReadWrite);
    int32_t result = 0;
    // Exceptions from the converter become a 500 response instead of escaping Handle, and each one
    // is logged first.
    try {
        result = converter_(file, stream, page, scale, angle);
    } catch (const std::exception& error) {
        log_.Log(QStringLiteral("Image \"%1\" conversion raised an error: %2")
                     .arg(LogSafe(filename), LogSafe(QString::fromLocal8Bit(error.what()))));
        return Text(500, "Image conversion failed");
    } catch (...) {
        log_.Log(QStringLiteral("Image \"%1\" conversion raised an error").arg(LogSafe(filename)));
        return Text(500, "Image conversion failed");
    }
    if (result != 0) {
        // The codes are signed: the library's errors are negative.
        log_.Log(
            QStringLiteral("Image \"%1\" failed to load as PNG at Scale %2 \r\n with errorcode %3 at step %4")
                .arg(LogSafe(filename), QString::number(scale), QString::number(result),
                     ImagingLibrary::LastStep()));
        return Redirect(request, s.errorImageUrl);
    }
    // Only a successful conversion is logged together with the requesting user.
    log_.Log(QStringLiteral("Image \"%1\" Requested at Scale %2 \r\n by user %3")
                 .arg(LogSafe(filename), QString::number(scale), LogSafe(request.user)));

    // 9. The PNG.
    PlainResponse response;
    response.contentType = "image/png";
    response.body = png;
    return response;
}

PlainResponse ImageRequestHandler::Config(const PlainRequest& request, const HandlerContext& context) const {
    // Only GET and HEAD are answered. Any other method gets 405 with an Allow header listing both.
    if (request.method != QLatin1String("GET") && request.method != QLatin1String("HEAD")) {
        PlainResponse response = Text(405, "Method not allowed");
        response.headers.insert("Allow", "GET, HEAD");
        return response;
    }
    const BridgeSettings& s = context.settings;
    // Built by joining, not by placeholders: echoed request text may itself hold "%1".
    const QString page =
        QStringLiteral("<html><body><h1>Config for ") + Html(moduleFileName_) + QStringLiteral("</h1> at ") +
        Html(clock_().toString(QStringLiteral("ddd, MMM dd, yyyy hh:mm:ss"))) +
        QStringLiteral(" for user \"") + Html(request.user) + QStringLiteral("\"<p><b>Path Info</b>: ") +
        Html(request.path) + QStringLiteral(" </p><p><b>StartDir</b>: ") + Html(s.startDirectory) +
        QStringLiteral(" </p><p><b>No Image Found</b>: ") + Html(s.noImagePath) + QStringLiteral(" at ") +
        Html(RedirectLocation(request.path, s.noImageUrl)) +
        QStringLiteral("</p><p><b>Error Occurred</b>: ") + Html(s.errorImagePath) + QStringLiteral(" at ") +
        Html(RedirectLocation(request.path, s.errorImageUrl)) +
        QStringLiteral(" </p><p><b>Security Error</b>: ") + Html(s.securityImagePath) +
        QStringLiteral(" at ") + Html(RedirectLocation(request.path, s.securityImageUrl)) +
        QStringLiteral(" </p><br><p><b>Logging to</b>: ") + Html(s.logDirectory) +
        QStringLiteral(" </p><p><b>Image stores</b>: ") + Html(s.imageStores.join(QStringLiteral(", "))) +
        QStringLiteral(" </p></body></html>");
    return HtmlPage(page);
}

} // namespace pv
