/*
 * Makes and checks password digests. StoredDigestScheme first classes a stored text, and
 * CheckPassword then verifies it with that scheme, legacy MD5 or PBKDF2. It also reports whether a
 * match should be rewritten as a new text from MakePasswordDigest. Every path of a check runs one
 * PBKDF2 derivation, real or through SpendPasswordCheckTime, so an unset password, an unknown
 * format and a wrong password take about the same time.
 */
#include "PasswordDigest.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace pv {

namespace {

// Part of the old stored format; it protects nothing new.
constexpr char kLegacyDigestKey[] = "Q9w8e7r6T5y4U3i";
constexpr int kLegacyDigestLength = 32;
// Upper bound on rounds, checked both when a stored text is parsed and before a digest is made or
// time is spent.
constexpr int kMaxRounds = 100000000;

// Also true for an empty text, so callers that need digits check the length first.
bool IsHex(const QString& text) {
    for (const QChar c : text)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    return true;
}

struct TPbkdf2Text {
    int rounds = 0;
    QByteArray salt;
    QByteArray digest;
};

// Fills parsed only when all four fields are valid. The round count must be written canonically:
// "0600000" reads as 600000 but is not QString::number's text, so it is refused.
bool ParsePbkdf2(const QString& stored, TPbkdf2Text* parsed) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String(kPbkdf2Scheme)) return false;
    bool ok = false;
    const int rounds = parts[1].toInt(&ok);
    if (!ok || rounds < 1 || rounds > kMaxRounds || parts[1] != QString::number(rounds)) return false;
    if (parts[2].isEmpty() || parts[2].size() % 2 != 0 || !IsHex(parts[2])) return false;
    // The digest must be exactly 64 hex digits, the 32 bytes that Pbkdf2 makes.
    if (parts[3].size() != 2 * kPbkdf2DigestBytes || !IsHex(parts[3])) return false;
    parsed->rounds = rounds;
    parsed->salt = QByteArray::fromHex(parts[2].toLatin1());
    parsed->digest = QByteArray::fromHex(parts[3].toLatin1());
    return true;
}

QByteArray Pbkdf2(const TSecretText& password, const QByteArray& salt, int rounds) {
    QByteArray out(kPbkdf2DigestBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.Data(), static_cast<int>(password.Size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          static_cast<int>(salt.size()), rounds, EVP_sha256(), kPbkdf2DigestBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 key derivation failed");
    return out;
}

// The lengths are compared first; the bytes are then compared with CRYPTO_memcmp, whose time does
// not depend on where they differ.
bool SameBytes(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() &&
           CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

// The password as the old format read it: one byte per character (Latin-1).
TSecretText LegacyBytes(const TSecretText& password) {
    // Characters above U+00FF have no Latin-1 byte, and toLatin1 turns them into '?'; "é", two
    // bytes in UTF-8, becomes the single byte E9.
    QString text = QString::fromUtf8(password.Data(), static_cast<qsizetype>(password.Size()));
    QByteArray latin1 = text.toLatin1();
    TSecretText bytes(latin1.constData(), static_cast<size_t>(latin1.size()));
    // Both temporary copies of the password are wiped before they are freed.
    if (!latin1.isEmpty()) OPENSSL_cleanse(latin1.data(), static_cast<size_t>(latin1.size()));
    WipeString(text);
    return bytes;
}

} // namespace

TDigestScheme StoredDigestScheme(const QString& stored) {
    if (stored.isEmpty()) return TDigestScheme::None;
    // A PBKDF2 text always holds '$', so it can never be taken for 32 hex digits.
    if (stored.size() == kLegacyDigestLength && IsHex(stored)) return TDigestScheme::Legacy;
    TPbkdf2Text parsed;
    if (ParsePbkdf2(stored, &parsed)) return TDigestScheme::Pbkdf2;
    return TDigestScheme::Unknown;
}

QString Pbkdf2DigestText(const TSecretText& password, const QByteArray& salt, int rounds) {
    if (password.IsEmpty()) throw std::runtime_error("an empty password has no digest");
    if (rounds < 1 || rounds > kMaxRounds) throw std::runtime_error("PBKDF2 round count out of range");
    const QByteArray digest = Pbkdf2(password, salt, rounds);
    // Example: 600000 rounds and a 16-byte salt give "pbkdf2-sha256$600000$", then 32 hex digits,
    // "$" and 64 hex digits.
    return QLatin1String(kPbkdf2Scheme) + QLatin1Char('$') + QString::number(rounds) + QLatin1Char('$') +
           QString::fromLatin1(salt.toHex()) + QLatin1Char('$') + QString::fromLatin1(digest.toHex());
}

QString MakePasswordDigest(const TSecretText& password, int rounds) {
    QByteArray salt(kPbkdf2SaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kPbkdf2SaltBytes) != 1)
        throw std::runtime_error("the random source gave no salt");
    return Pbkdf2DigestText(password, salt, rounds);
}

QString LegacyPasswordDigest(const TSecretText& password) {
    const TSecretText bytes = LegacyBytes(password);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Each step runs only if the one before succeeded; the context is freed on every path, and
    // EVP_MD_CTX_free accepts null.
    const bool ok = context && EVP_DigestInit_ex(context, EVP_md5(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, kLegacyDigestKey, sizeof kLegacyDigestKey - 1) == 1 &&
                    EVP_DigestUpdate(context, bytes.Data(), bytes.Size()) == 1 &&
                    EVP_DigestFinal_ex(context, digest, &length) == 1;
    EVP_MD_CTX_free(context);
    if (!ok) throw std::runtime_error("MD5 digest failed");
    return QString::fromLatin1(
               QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex())
        .toUpper();
}

TPasswordCheck CheckPassword(const QString& stored, const TSecretText& typed, int currentRounds) {
    TPasswordCheck check;
    switch (StoredDigestScheme(stored)) {
    case TDigestScheme::None:
    case TDigestScheme::Unknown:
        // Spend the time of a real check: whether a password is set shows in nothing.
        SpendPasswordCheckTime(typed, currentRounds);
        return check;
    case TDigestScheme::Legacy: {
        // Computed once, the first time a legacy row is checked.
        static const QString emptyLegacy = LegacyPasswordDigest(TSecretText(QString()));
        // Upper-cased so that a row stored in lower-case hex still compares equal.
        const QByteArray storedUpper = stored.toUpper().toLatin1();
        const QByteArray typedDigest = LegacyPasswordDigest(typed).toLatin1();
        const bool same = SameBytes(storedUpper, typedDigest);
        // The old format took an empty digest for the empty password; that is no password at all.
        const bool emptyPassword = SameBytes(storedUpper, emptyLegacy.toLatin1());
        check.matches = same && !emptyPassword && !typed.IsEmpty();
        check.needsUpgrade = check.matches;
        // Runs a full PBKDF2 as well, so a legacy check costs as much as a current one.
        SpendPasswordCheckTime(typed, currentRounds);
        return check;
    }
    case TDigestScheme::Pbkdf2: {
        TPbkdf2Text parsed;
        // Cannot fail here, because the scheme was Pbkdf2 only when this parse succeeded.
        ParsePbkdf2(stored, &parsed);
        if (typed.IsEmpty()) {
            // Spends the time with the stored round count, the same count a real comparison would
            // use.
            SpendPasswordCheckTime(typed, parsed.rounds);
            return check;
        }
        check.matches = SameBytes(Pbkdf2(typed, parsed.salt, parsed.rounds), parsed.digest);
        // Example: a text stored with 100000 rounds, checked with currentRounds 600000, sets
        // needsUpgrade when it matches.
        check.needsUpgrade = check.matches && parsed.rounds < currentRounds;
        return check;
    }
    }
    return check;
}

void SpendPasswordCheckTime(const TSecretText& typed, int rounds) {
    static const QByteArray salt(kPbkdf2SaltBytes, '\x5a');
    // An out-of-range count falls back to the default, so the derivation never gets a count it
    // would refuse.
    if (rounds < 1 || rounds > kMaxRounds) rounds = kDefaultPbkdf2Rounds;
    QByteArray out = Pbkdf2(typed, salt, rounds);
    OPENSSL_cleanse(out.data(), static_cast<size_t>(out.size()));
}

} // namespace pv
