#pragma once
// The security code a GetImage request carries in its "Security" query field: the
// laboratory's web application issues it when it puts an image link into a page, and the
// converter accepts it for that one image and for 0.01042 days (15 minutes and 0.288 s).
//
// Two formats are understood:
// - the legacy code: "<" + image name + ">" + yyyyMMddHHmmss (issuing side's local time),
//   every byte combined by exclusive-or with the key byte, then base64. Anyone who sees one
//   code can work out the key byte and make codes for any image, so it is weak;
// - the keyed code "v1:" + yyyyMMddHHmmss (UTC) + ":" + 64 hex digits, the HMAC-SHA256 with
//   the converter's key over "v1:" + time + ":" + the image name in lower case.
//
// Both are refused when their time lies more than the limit before or after the clock.
// The check keeps no state; it may run on several threads at once.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace pv {

// The key byte of the legacy code unless `SecurityKeyByte` sets another; the issuing side
// must use the same value.
inline constexpr unsigned char kDefaultSecurityKeyByte = 0x5A;
// Smallest key the keyed code accepts, in bytes.
inline constexpr int kMinimumSecurityKeyBytes = 32;
// How far the issue time may lie from the converter's clock: 0.01042 days.
inline constexpr qint64 kSecurityLimitMilliseconds = 900288;

// The legacy decoding: groups of four characters; "=" and every character outside the
// standard base64 alphabet count as padding; each byte combined with the key byte.
QByteArray DecodeLegacySecurityCode(const QByteArray& code, unsigned char keyByte);
// The issuing side of the legacy code (tests, and a reference for the web application).
QByteArray EncodeLegacySecurityCode(const QByteArray& plain, unsigned char keyByte);

struct SecurityOptions {
    unsigned char keyByte = kDefaultSecurityKeyByte;
    QByteArray hmacKey;       // empty: keyed codes are not accepted
    bool acceptLegacy = true; // legacy codes beside keyed ones
};

// A keyed code for `imageName` issued at `utcTime`.
QString MakeKeyedSecurityCode(const QByteArray& key, const QString& imageName, const QDateTime& utcTime);

class SecurityCheck {
public:
    using Logger = std::function<void(const QString&)>;
    using Clock = std::function<QDateTime()>;

    SecurityCheck(SecurityOptions options, Logger log, Clock clock = &QDateTime::currentDateTime);

    // True when `code` allows `imageName` (the file name part of the request's
    // "filename") to be served now. Every outcome is logged.
    bool Check(const QString& code, const QString& imageName) const;

private:
    bool CheckLegacy(const QString& code, const QString& imageName) const;
    bool CheckKeyed(const QString& code, const QString& imageName) const;
    bool WithinLimit(const QDateTime& issued, const QDateTime& now) const;

    SecurityOptions options_;
    Logger log_;
    Clock clock_;
};

// Text with its control characters replaced by "?", for log lines: nothing a request
// carries can start a line of its own.
QString LogSafe(const QString& text);

} // namespace pv
