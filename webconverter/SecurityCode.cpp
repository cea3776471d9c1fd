/*
 * Checks per-image security codes in two forms. Keyed codes are "v1:" plus a UTC stamp and a hex
 * HMAC-SHA256 over the prefix, the stamp and the lowercased image name. Legacy codes are Base64
 * bytes XORed with a one-byte key, holding "<id>" followed by a local-time stamp. Check chooses
 * the form by its prefix, and both forms accept only stamps within kSecurityLimitMilliseconds of
 * the clock, in either direction. LogSafe replaces control and line-separator characters before
 * any text is logged.
 */
#include "SecurityCode.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

namespace pv {
namespace {

// Maps the standard Base64 alphabet to 0-63; any other character returns -1.
int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1; // "=" and everything else count as padding
}

bool AllDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

// yyyyMMddHHmmss in `text`, or an invalid date-time.
QDateTime ParseStamp(const QString& text, Qt::TimeSpec spec) {
    // Only the first 14 characters must be digits, and anything after them is ignored. A month of
    // 13, for example, makes the QDate invalid, and the result is an invalid date-time.
    if (text.size() < 14 || !AllDigits(text.left(14))) return {};
    const auto part = [&](int from, int count) { return text.mid(from, count).toInt(); };
    const QDate date(part(0, 4), part(4, 2), part(6, 2));
    const QTime time(part(8, 2), part(10, 2), part(12, 2));
    if (!date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time, spec);
}

// toHex gives lowercase hex, 64 characters for SHA-256.
QByteArray HmacHex(const QByteArray& key, const QByteArray& message) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.constData()), static_cast<size_t>(message.size()),
         mac.data(), &length);
    return QByteArray(reinterpret_cast<const char*>(mac.data()), static_cast<qsizetype>(length)).toHex();
}

// Sizes are compared first; equal-sized inputs go through CRYPTO_memcmp, whose running time does
// not depend on where the bytes differ.
bool EqualConstantTime(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() &&
           CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

const QString kKeyedPrefix = QStringLiteral("v1:");

} // namespace

QString LogSafe(const QString& text) {
    QString safe = text;
    for (QChar& c : safe)
        if (c.category() == QChar::Other_Control || c == QChar(0x2028) || c == QChar(0x2029))
            c = QLatin1Char('?');
    return safe;
}

// Each group of four characters adds 6 bits per valid character, at bit 18-6i. If the first
// invalid character is at 1-based position p, the group yields p-2 bytes: "xy==" yields 1 byte and
// "xyz=" yields 2. A group with no invalid character, even a short final one, yields 3 bytes.
QByteArray DecodeLegacySecurityCode(const QByteArray& code, unsigned char keyByte) {
    QByteArray plain;
    for (qsizetype start = 0; start < code.size(); start += 4) {
        const qsizetype count = std::min<qsizetype>(4, code.size() - start);
        uint32_t value = 0;
        int firstPadding = 0; // 1-based position, 0 when none
        for (qsizetype i = 0; i < count; ++i) {
            const int v = Base64Value(code[start + i]);
            if (v < 0) {
                if (firstPadding == 0) firstPadding = static_cast<int>(i) + 1;
                continue;
            }
            value += static_cast<uint32_t>(v) << (18 - 6 * i);
        }
        const int bytes = firstPadding == 0 ? 3 : std::max(firstPadding - 2, 0);
        for (int b = 0; b < bytes; ++b)
            plain.append(static_cast<char>(((value >> (16 - 8 * b)) & 0xFF) ^ keyByte));
    }
    return plain;
}

// XORs each byte with the key and then Base64-encodes with padding, the inverse of the decoder for
// well-formed input.
QByteArray EncodeLegacySecurityCode(const QByteArray& plain, unsigned char keyByte) {
    QByteArray mixed = plain;
    for (char& c : mixed)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ keyByte);
    return mixed.toBase64();
}

// The time is converted to UTC and the name lowercased, so verification ignores the case of the
// name; the stamp is included in the MAC input.
QString MakeKeyedSecurityCode(const QByteArray& key, const QString& imageName, const QDateTime& utcTime) {
    const QString head =
        kKeyedPrefix + utcTime.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) + QLatin1Char(':');
    return head + QString::fromLatin1(HmacHex(key, (head + imageName.toLower()).toUtf8()));
}

SecurityCheck::SecurityCheck(SecurityOptions options, Logger log, Clock clock)
    : options_(std::move(options)), log_(std::move(log)), clock_(std::move(clock)) {}

bool SecurityCheck::WithinLimit(const QDateTime& issued, const QDateTime& now) const {
    // A code dated ahead of the clock is held to the same limit as one dated behind it.
    return std::abs(issued.msecsTo(now)) <= kSecurityLimitMilliseconds;
}

bool SecurityCheck::Check(const QString& code, const QString& imageName) const {
    log_(QStringLiteral("Security is ") + LogSafe(code));
    // Base64 has no ':', so a legacy code never carries the "v1:" prefix, and the prefix alone
    // tells the two forms apart.
    if (code.startsWith(kKeyedPrefix)) return CheckKeyed(code, imageName);
    if (!options_.acceptLegacy) {
        log_(QStringLiteral("Security code refused: only keyed codes are accepted."));
        return false;
    }
    return CheckLegacy(code, imageName);
}

// The id lies between the first '<' and the next '>' (or runs to the end if no '>' follows). The
// time part is everything after the first '>' in the text, e.g. "<abc>" followed by 14 digits.
bool SecurityCheck::CheckLegacy(const QString& code, const QString& imageName) const {
    const QString plain = QString::fromLatin1(DecodeLegacySecurityCode(code.toLatin1(), options_.keyByte));
    log_(QStringLiteral("Decoded Security is ") + LogSafe(plain));

    const qsizetype open = plain.indexOf(QLatin1Char('<'));
    QString id;
    if (open >= 0) {
        const qsizetype close = plain.indexOf(QLatin1Char('>'), open + 1);
        id = close < 0 ? plain.mid(open + 1) : plain.mid(open + 1, close - open - 1);
    }
    const qsizetype firstClose = plain.indexOf(QLatin1Char('>'));
    const QString timePart = firstClose < 0 ? QString() : plain.mid(firstClose + 1);

    if (timePart.size() < 14) {
        log_(QStringLiteral("Security code is in the wrong format."));
        return false;
    }
    const QDateTime issued = ParseStamp(timePart, Qt::LocalTime);
    if (!issued.isValid()) {
        log_(QStringLiteral("Security code ") + LogSafe(timePart) + QStringLiteral(" was not ") +
             QStringLiteral("a valid time stamp."));
        return false;
    }
    if (!WithinLimit(issued, clock_())) {
        log_(QStringLiteral("Image Security has timed out."));
        return false;
    }
    // Both names are lowercased and compared without early exit.
    const QByteArray wanted = imageName.toLower().toUtf8();
    const QByteArray given = id.toLower().toUtf8();
    if (!EqualConstantTime(wanted, given)) {
        log_(QStringLiteral("Image ID \"") + LogSafe(imageName) + QStringLiteral("\" did not match the ") +
             QStringLiteral("Security ID \"") + LogSafe(id.toLower()));
        return false;
    }
    log_(QStringLiteral("Security code accepted for \"") + LogSafe(imageName) + QLatin1Char('"'));
    return true;
}

bool SecurityCheck::CheckKeyed(const QString& code, const QString& imageName) const {
    if (options_.hmacKey.isEmpty()) {
        log_(QStringLiteral("Security code refused: keyed codes are not configured."));
        return false;
    }
    const QStringList parts = code.split(QLatin1Char(':'));
    // Exactly three colon-separated parts are required: a 14-character stamp and a 64-character
    // MAC. Extra colons in the code fail here.
    if (parts.size() != 3 || parts[1].size() != 14 || parts[2].size() != 64) {
        log_(QStringLiteral("Security code is in the wrong format."));
        return false;
    }
    const QDateTime issued = ParseStamp(parts[1], Qt::UTC);
    if (!issued.isValid()) {
        log_(QStringLiteral("Security code ") + LogSafe(parts[1]) + QStringLiteral(" was not ") +
             QStringLiteral("a valid time stamp."));
        return false;
    }
    // The head is rebuilt from the stamp as given, so any change to the stamp changes the expected
    // MAC. The given MAC is lowercased, so uppercase hex is also accepted.
    const QString head = kKeyedPrefix + parts[1] + QLatin1Char(':');
    const QByteArray expected = HmacHex(options_.hmacKey, (head + imageName.toLower()).toUtf8());
    if (!EqualConstantTime(expected, parts[2].toLower().toLatin1())) {
        log_(QStringLiteral("Security code does not match the image \"") + LogSafe(imageName) +
             QLatin1Char('"'));
        return false;
    }
    if (!WithinLimit(issued, clock_())) {
        log_(QStringLiteral("Image Security has timed out."));
        return false;
    }
    log_(QStringLiteral("Security code accepted for \"") + LogSafe(imageName) + QLatin1Char('"'));
    return true;
}

} // namespace pv
