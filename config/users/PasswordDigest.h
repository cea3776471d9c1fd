#pragma once
// Password digests of the system's own users.
//
// New digests are PBKDF2-HMAC-SHA256 with a 16-byte random salt, stored as one text:
//     "pbkdf2-sha256$<rounds>$<salt, 32 hex digits>$<digest, 64 hex digits>"
// Rows written by earlier versions hold a 32-hex-digit MD5 digest of a fixed key followed by the
// password; those still log in, and the login replaces them with a PBKDF2 text. An empty
// stored digest means that no password has been set: nobody logs in with it.

#include "SecretText.h"

#include <QByteArray>
#include <QString>

namespace pv {

inline constexpr int kDefaultPbkdf2Rounds = 600000;
inline constexpr int kPbkdf2SaltBytes = 16;
inline constexpr int kPbkdf2DigestBytes = 32;
inline constexpr char kPbkdf2Scheme[] = "pbkdf2-sha256";

enum class TDigestScheme { None, Legacy, Pbkdf2, Unknown };

// What a stored text is: None when empty (no password set), Legacy for 32 hex digits, Pbkdf2
// for a well-formed PBKDF2 text, Unknown for anything else (which never matches).
TDigestScheme StoredDigestScheme(const QString& stored);

// A new PBKDF2 text for `password` with a fresh salt. Raises std::runtime_error when the random
// source or the key derivation fails. An empty password is refused the same way.
QString MakePasswordDigest(const TSecretText& password, int rounds = kDefaultPbkdf2Rounds);
// The PBKDF2 text with a given salt (tests and the cross-check against openssl).
QString Pbkdf2DigestText(const TSecretText& password, const QByteArray& salt, int rounds);

// The old format: MD5 of "Q9w8e7r6T5y4U3i" followed by the password (8-bit characters), as 32
// upper-case hex digits. Only to check rows that still hold it.
QString LegacyPasswordDigest(const TSecretText& password);

struct TPasswordCheck {
    bool matches = false;
    // The stored text should be replaced by a new PBKDF2 text of the same password: it is a
    // legacy digest, or PBKDF2 with fewer rounds than `currentRounds`.
    bool needsUpgrade = false;
};

// Checks a typed password against a stored digest, in constant time for a given scheme. An
// empty stored digest, a legacy digest of the empty password and an empty typed password
// never match.
TPasswordCheck CheckPassword(const QString& stored, const TSecretText& typed,
                             int currentRounds = kDefaultPbkdf2Rounds);

// Spends the time of one PBKDF2 check with `rounds` without a stored digest, so that a login
// of an unknown user takes as long as a wrong password.
void SpendPasswordCheckTime(const TSecretText& typed, int rounds = kDefaultPbkdf2Rounds);

} // namespace pv
