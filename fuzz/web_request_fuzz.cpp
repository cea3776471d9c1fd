// libFuzzer target: the web converter's request handling from a plain request
// (ImageRequestHandler::Handle), as the HTTP layer hands it over: method, path, the query
// string and the posted form (both through ParseFormFields), and whether it came on HTTPS.
// The store holds an image, a symbolic link to a folder outside it and a file outside it.
// Invariants: the conversion only ever reads a file inside the image store; a redirect's
// location holds no line break; nothing a request carries reaches the log page as markup.

#include "ConverterLog.h"
#include "FormFields.h"
#include "FuzzSupport.h"
#include "ImageRequestHandler.h"
#include "PathContainment.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

const QDateTime kNow(QDate(2026, 3, 4), QTime(10, 0), Qt::UTC);

void Touch(const QString& path, const QByteArray& content) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

const pv::HandlerContext& Context() {
    static const pv::HandlerContext context = [] {
        // A fixed folder, so that the seeds can name its files; it is only ever read.
        const QString base = QStringLiteral("/tmp/pv-fuzz-web/");
        QDir().mkpath(base + QStringLiteral("bin/images"));
        QDir().mkpath(base + QStringLiteral("store/123"));
        QDir().mkpath(base + QStringLiteral("outside"));
        for (const char* name : {"bin/nopic.png", "bin/images/err.png", "bin/images/security.png",
                                 "store/123/1234567~AST10123456789.tif", "outside/secret.tif"})
            Touch(base + QString::fromLatin1(name), "image");
        QFile::link(base + QStringLiteral("outside"), base + QStringLiteral("store/out"));
        QFile::link(base + QStringLiteral("outside/secret.tif"), base + QStringLiteral("store/123/link.tif"));
        pv::HandlerContext c;
        c.settings = pv::BridgeSettings::Defaults(base + QStringLiteral("bin/"));
        c.settings.logDirectory.clear();
        c.settings.imageStores = {base + QStringLiteral("store/")};
        c.security.hmacKey = QByteArray(32, 'k');
        return c;
    }();
    return context;
}

QString OpenedPath(const QFile& file) {
    char buffer[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(file.handle());
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
    return n > 0 ? QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n))) : QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    const pv::HandlerContext& base = Context();
    pv::HandlerContext context = base;
    context.settings.securityOnHttp = (data[0] & 2) != 0;
    context.security.acceptLegacy = (data[0] & 4) != 0;

    QByteArray rest = pvfuzz::Bytes(data + 1, size - 1);
    pv::PlainRequest request;
    request.https = (data[0] & 1) != 0;
    request.method = QString::fromUtf8(pvfuzz::TakeField(rest));
    request.path = QString::fromUtf8(pvfuzz::TakeField(rest));
    request.queryFields = pv::ParseFormFields(pvfuzz::TakeField(rest));
    request.contentFields = pv::ParseFormFields(rest);

    pv::ConverterLog log([] { return kNow; });
    const QString store = base.settings.imageStores.first();
    const pv::ImageRequestHandler handler(
        log,
        [&store](QFile& file, QIODevice& destination, int32_t, int32_t, int32_t) -> int32_t {
            const QString opened = OpenedPath(file);
            PV_FUZZ_CHECK(pv::IsPathInsideRoot(store, opened), QStringLiteral("converted ") + opened);
            destination.write("PNG");
            return 0;
        },
        [] { return kNow; });
    const pv::PlainResponse response = handler.Handle(request, context);
    const QByteArray location = response.headers.value("Location");
    PV_FUZZ_CHECK(!location.contains('\r') && !location.contains('\n'), QString::fromUtf8(location));

    // The log page as a browser would get it after this request.
    pv::PlainRequest logRequest;
    logRequest.path = QStringLiteral("/log");
    const QByteArray page = handler.Handle(logRequest, context).body;
    PV_FUZZ_CHECK(!page.toLower().contains("<script") && !page.toLower().contains("<img"),
                  QString::fromUtf8(page));
    return 0;
}
