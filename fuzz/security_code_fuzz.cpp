// libFuzzer target: the security code of a GetImage request (SecurityCheck::Check and the
// legacy decoding). The input is an image name and a code, separated by a NUL byte.
// Invariants: a decoded legacy code re-encodes to the same text (for every code in the
// standard base64 form), an encoded text decodes to itself, a code issued now for an image
// is accepted for that image and refused for any image with another name.

#include "FuzzSupport.h"
#include "SecurityCode.h"

namespace {

const QDateTime kNow(QDate(2026, 3, 4), QTime(10, 0), Qt::LocalTime);
const QByteArray kKey(32, 'k');

bool Accepts(const QString& code, const QString& name, bool legacy) {
    const pv::SecurityCheck check(
        pv::SecurityOptions{0x5A, kKey, legacy}, [](const QString&) {}, [] { return kNow; });
    return check.Check(code, name);
}

// A name the legacy code can carry: 8-bit text without the "<" and ">" that frame it.
bool LegacyName(const QString& name) {
    for (const QChar c : name)
        if (c.unicode() > 0xFF || c == QLatin1Char('<') || c == QLatin1Char('>')) return false;
    return !name.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2048) return 0;
    QByteArray rest = pvfuzz::Bytes(data, size);
    const QByteArray nameBytes = pvfuzz::TakeField(rest);
    const QByteArray& code = rest;
    const QString name = QString::fromUtf8(nameBytes);

    // The legacy decoding both ways.
    for (const unsigned char key : {static_cast<unsigned char>(0x5A), static_cast<unsigned char>(0)}) {
        const QByteArray decoded = pv::DecodeLegacySecurityCode(code, key);
        const auto standard = QByteArray::fromBase64Encoding(code, QByteArray::AbortOnBase64DecodingErrors);
        if (standard && standard.decoded.toBase64() == code)
            PV_FUZZ_CHECK(pv::EncodeLegacySecurityCode(decoded, key) == code,
                          QString::fromLatin1(code) + QStringLiteral(" re-encoded as ") +
                              QString::fromLatin1(pv::EncodeLegacySecurityCode(decoded, key)));
        PV_FUZZ_CHECK(pv::DecodeLegacySecurityCode(pv::EncodeLegacySecurityCode(code, key), key) == code,
                      QString::fromLatin1(code.toHex()));
    }

    // Whatever the browser sent.
    (void)Accepts(QString::fromUtf8(code), name, true);
    (void)Accepts(QString::fromLatin1(code), name, false);

    // Codes issued now for this name.
    if (name.isEmpty()) return 0;
    const QString other = name + QLatin1Char('x');
    const QString keyed = pv::MakeKeyedSecurityCode(kKey, name, kNow.toUTC());
    PV_FUZZ_CHECK(Accepts(keyed, name, false), QStringLiteral("keyed code refused for ") + name);
    PV_FUZZ_CHECK(!Accepts(keyed, other, true), QStringLiteral("keyed code accepted for ") + other);
    if (LegacyName(name)) {
        const QByteArray plain =
            '<' + name.toLatin1() + '>' + kNow.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
        const QString legacy = QString::fromLatin1(pv::EncodeLegacySecurityCode(plain, 0x5A));
        PV_FUZZ_CHECK(Accepts(legacy, name, true), QStringLiteral("legacy code refused for ") + name);
        PV_FUZZ_CHECK(!Accepts(legacy, other, true), QStringLiteral("legacy code accepted for ") + other);
    }
    return 0;
}
