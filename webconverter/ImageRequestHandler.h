#pragma once
// The converter's requests, from a plain request to a response, without sockets:
// - "/getimage" (and every path that names no other action): a stored image as PNG;
// - "/Config": the settings page (GET and HEAD only);
// - "/log": the converter log page;
// - the three placeholder images at their addresses, so that redirects land on a picture.
// Paths are compared without regard to case.
//
// Failures of GetImage redirect the browser to a placeholder image with a relative
// location: "../", one more "../" per "/" of the path, then the address. A malformed or
// out-of-store "filename" is refused with 400 or 403 instead, and an error raised inside
// the conversion answers 500.

#include "BridgeSettings.h"
#include "FormFields.h"
#include "SecurityCode.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

namespace pv {

class ConverterLog;

struct PlainRequest {
    QString method = QStringLiteral("GET");
    QString path; // the path information, decoded once by the HTTP layer
    FormFields queryFields;
    FormFields contentFields; // the posted form fields
    bool https = false;       // came on the HTTPS listener or through a TLS proxy
    QString user;             // AUTH_USER, from the fronting proxy's header
};

struct PlainResponse {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers;
};

// What a request is answered with: a snapshot that a reload replaces as a whole.
struct HandlerContext {
    BridgeSettings settings;
    SecurityOptions security;
};

// The redirect location for `address` from `path`: "../" + one "../" per "/" + address.
QString RedirectLocation(const QString& path, const QString& address);

class ImageRequestHandler {
public:
    // Converts the opened file to PNG into `destination`; the imaging library's result.
    using Converter = std::function<int32_t(QFile& file, QIODevice& destination, int32_t page, int32_t scale,
                                            int32_t angle)>;
    using Clock = std::function<QDateTime()>;

    ImageRequestHandler(ConverterLog& log, Converter converter, Clock clock = &QDateTime::currentDateTime);

    PlainResponse Handle(const PlainRequest& request, const HandlerContext& context) const;

    // The program file named on the "/Config" page.
    void SetModuleFileName(const QString& name) { moduleFileName_ = name; }

private:
    PlainResponse GetImage(const PlainRequest& request, const HandlerContext& context) const;
    PlainResponse Config(const PlainRequest& request, const HandlerContext& context) const;
    PlainResponse Placeholder(const QString& file) const;
    PlainResponse Redirect(const PlainRequest& request, const QString& address) const;

    ConverterLog& log_;
    Converter converter_;
    Clock clock_;
    QString moduleFileName_ = QStringLiteral("pngbridge");
};

} // namespace pv
