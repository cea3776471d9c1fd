// Password digests: PBKDF2 checked against the openssl command, the legacy MD5 format against
// md5sum, and what never matches.
#include "PasswordDigest.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

using namespace pv;

namespace {

// Checks the password digest functions against external tools and edge cases. PBKDF2 output is
// compared with the openssl kdf command and the legacy format with md5sum, and CheckPassword is
// run over a table of stored and typed values, including when a stored digest needs upgrading.
// RunTool feeds input to a program and returns its trimmed standard output. The scheme classifier,
// the refusal to digest an empty password and the move and clear behaviour of TSecretText are
// checked last.
TSecretText Secret(const char* text) {
    return TSecretText(QString::fromUtf8(text));
}

// If the program cannot start, the returned text names it, so the comparison that follows fails
// and shows why. Output is read as Latin-1 and trimmed, and waitForFinished uses Qt's default
// timeout.
QString RunTool(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted()) return QStringLiteral("cannot start ") + program;
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished();
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

TEST(PasswordDigest, Pbkdf2MatchesTheOpensslCommand) {
    const QByteArray salt = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    for (const char* password : {"secret", "pässwört ünïcode", "a"}) {
        // 1000 rounds and a fixed 16-byte salt make the output reproducible by openssl.
        const QString text = Pbkdf2DigestText(Secret(password), salt, 1000);
        // openssl prints the 32-byte key as colon-separated hex; removing the colons and lowering
        // the case gives the 64 hex digits that the digest text uses.
        const QString expected =
            RunTool(QStringLiteral("openssl"),
                    {QStringLiteral("kdf"), QStringLiteral("-keylen"), QStringLiteral("32"),
                     QStringLiteral("-kdfopt"), QStringLiteral("digest:SHA256"), QStringLiteral("-kdfopt"),
                     QStringLiteral("pass:") + QString::fromUtf8(password), QStringLiteral("-kdfopt"),
                     QStringLiteral("hexsalt:000102030405060708090a0b0c0d0e0f"), QStringLiteral("-kdfopt"),
                     QStringLiteral("iter:1000"), QStringLiteral("PBKDF2")})
                .remove(QLatin1Char(':'))
                .toLower();
        ASSERT_EQ(expected.size(), 64) << expected.toStdString();
        // The expected layout is scheme, rounds, salt in hex and key in hex, joined by '$'.
        EXPECT_EQ(text.toStdString(),
                  ("pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$" + expected).toStdString())
            << password;
    }
}

TEST(PasswordDigest, LegacyDigestMatchesMd5sumOfKeyAndPassword) {
    // md5sum reads the key followed by the password on standard input and prints 32 hex digits and
    // then a file marker; left(32) keeps the digits, and toUpper matches the legacy format's case.
    const QString line = RunTool(QStringLiteral("md5sum"), {}, QByteArray("Q9z3i3l4L1r9X3occdtxn"));
    const QString expected = line.left(32).toUpper();
    EXPECT_EQ(LegacyPasswordDigest(Secret("secret")).toStdString(), expected.toStdString());
}

TEST(PasswordDigest, NewDigestsUseTheDefaultRoundsAndAFreshSalt) {
    const QString a = MakePasswordDigest(Secret("secret"));
    const QString b = MakePasswordDigest(Secret("secret"));
    const QStringList parts = a.split(QLatin1Char('$'));
    // Splitting at '$' must give the four parts of the PBKDF2 layout.
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0].toStdString(), kPbkdf2Scheme);
    EXPECT_GE(parts[1].toInt(), 600000);
    EXPECT_EQ(parts[1].toInt(), kDefaultPbkdf2Rounds);
    EXPECT_EQ(parts[2].size(), 2 * kPbkdf2SaltBytes);
    // Two digests of one password differ only through their fresh salts.
    EXPECT_NE(a, b) << "two digests of one password share their salt";
    EXPECT_TRUE(CheckPassword(a, Secret("secret")).matches);
}

// CheckPassword runs with 1000 rounds as the current strength, so a 500-round digest matches but
// needs upgrading, as does every matching legacy digest. Among these cases, empty typed text never
// matches, and neither does an empty stored value, an unknown scheme or a digest whose salt part
// is empty. Legacy comparison ignores letter case.
TEST(PasswordDigest, Checks) {
    const int rounds = 1000;
    const QString pbkdf2 = MakePasswordDigest(Secret("secret"), rounds);
    const QString weaker = MakePasswordDigest(Secret("secret"), 500);
    const QString legacy = LegacyPasswordDigest(Secret("secret"));
    const QString legacyEmpty = LegacyPasswordDigest(TSecretText());
    struct Case {
        const char* name;
        QString stored;
        const char* typed;
        bool matches;
        bool upgrade;
    } cases[] = {
        {"pbkdf2 right", pbkdf2, "secret", true, false},
        {"pbkdf2 wrong", pbkdf2, "Secret", false, false},
        {"pbkdf2 empty typed", pbkdf2, "", false, false},
        {"pbkdf2 with fewer rounds", weaker, "secret", true, true},
        {"legacy right", legacy, "secret", true, true},
        {"legacy in lower case", legacy.toLower(), "secret", true, true},
        {"legacy wrong", legacy, "secrets", false, false},
        {"legacy digest of the empty password", legacyEmpty, "", false, false},
        {"no password set", QString(), "", false, false},
        {"no password set, something typed", QString(), "secret", false, false},
        {"unknown format", QStringLiteral("md5$abc"), "secret", false, false},
        {"digest with its salt cut",
         pbkdf2.section(QLatin1Char('$'), 0, 1) + QStringLiteral("$$") + pbkdf2.section(QLatin1Char('$'), 3),
         "secret", false, false},
    };
    for (const Case& c : cases) {
        const TPasswordCheck check = CheckPassword(c.stored, Secret(c.typed), rounds);
        EXPECT_EQ(check.matches, c.matches) << c.name;
        EXPECT_EQ(check.needsUpgrade, c.upgrade) << c.name;
    }
}

TEST(PasswordDigest, SchemesOfStoredTexts) {
    EXPECT_EQ(StoredDigestScheme(QString()), TDigestScheme::None);
    EXPECT_EQ(StoredDigestScheme(LegacyPasswordDigest(Secret("x"))), TDigestScheme::Legacy);
    EXPECT_EQ(StoredDigestScheme(MakePasswordDigest(Secret("x"), 10)), TDigestScheme::Pbkdf2);
    // A text in the PBKDF2 layout with zero rounds and a one-byte salt is classified as Unknown,
    // not Pbkdf2.
    EXPECT_EQ(StoredDigestScheme(QStringLiteral("pbkdf2-sha256$0$00$") + QString(64, QLatin1Char('0'))),
              TDigestScheme::Unknown);
    EXPECT_EQ(StoredDigestScheme(QStringLiteral("not a digest")), TDigestScheme::Unknown);
}

TEST(PasswordDigest, EmptyPasswordHasNoDigest) {
    EXPECT_THROW(MakePasswordDigest(TSecretText(), 10), std::runtime_error);
}

TEST(SecretText, MovesWithoutCopyAndClears) {
    TSecretText a(QStringLiteral("secret"));
    TSecretText b = std::move(a);
    // The moved-from secret is left empty.
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_STREQ(b.Data(), "secret");
    b.Clear();
    EXPECT_TRUE(b.IsEmpty());
    // After Clear, Data still gives an empty C string rather than null, which EXPECT_STREQ
    // compares with "".
    EXPECT_STREQ(b.Data(), "");
}

} // namespace
