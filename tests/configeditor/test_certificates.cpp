// Signing certificates in store folders, made by a test CA: which are listed (a key the
// program can open, more than a day left), the fields read from them, and the lookup of the
// certificate a setup names.

#include "CertificateChoice.h"
#include "CertificateStore.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

std::string S(const QString& s) {
    return s.toStdString();
}

// Deleters let the unique_ptr aliases below free OpenSSL keys and certificates when a test step
// leaves scope.
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Each call makes a fresh elliptic-curve key on the P-256 curve, so every certificate below has
// its own key pair.
Key NewKey() {
    return Key(EVP_EC_gen("P-256"));
}

// A certificate for `key`, signed by `caKey` (self-signed when `ca` is null).
Cert MakeCertificate(EVP_PKEY* key, const char* cn, const char* email, const char* altEmail, long serial,
                     long validSeconds, X509* ca, EVP_PKEY* caKey) {
    Cert cert(X509_new());
    // The version field counts from zero, so 2 makes an X.509 v3 certificate; v3 is needed for the
    // subjectAltName extension added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Validity starts an hour in the past. It ends validSeconds from now, so a negative value
    // yields a certificate that has already expired.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), validSeconds);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Test Lab"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1,
                               0);
    // The email goes into the subject name only when given; passing null leaves it to the
    // alternative name, or leaves the certificate without one.
    if (email)
        X509_NAME_add_entry_by_NID(name, NID_pkcs9_emailAddress, MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(email), -1, -1, 0);
    if (altEmail) {
        const std::string value = std::string("email:") + altEmail;
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, value.c_str());
        X509_add_ext(cert.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // The issuer is the CA's subject, or the certificate's own subject when there is no CA, which
    // makes it self-signed.
    X509_set_issuer_name(cert.get(), ca ? X509_get_subject_name(ca) : name);
    X509_sign(cert.get(), caKey ? caKey : key, EVP_sha256());
    return cert;
}

void WritePem(const QString& path, X509* cert) {
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    PEM_write_X509(f, cert);
    std::fclose(f);
}

// With a passphrase the key is written AES-256-CBC encrypted under it; without one the PEM key is
// written in the clear.
void WriteKey(const QString& path, EVP_PKEY* key, const char* passphrase) {
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (passphrase)
        PEM_write_PrivateKey(f, key, EVP_aes_256_cbc(), nullptr, 0, nullptr, const_cast<char*>(passphrase));
    else
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
}

void WriteP12(const QString& path, EVP_PKEY* key, X509* cert, const char* passphrase) {
    // The zero algorithm and iteration arguments take OpenSSL's defaults; "signing" is the
    // bundle's friendly name.
    PKCS12* p12 = PKCS12_create(passphrase, "signing", key, cert, nullptr, 0, 0, 0, 0, 0);
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    i2d_PKCS12_fp(f, p12);
    std::fclose(f);
    PKCS12_free(p12);
}

// ASSERT_TRUE in a void helper only returns from the helper on failure. The permissions are set
// after writing, so a restrictive mode cannot block the write.
void WritePass(const QString& path, const char* passphrase, QFile::Permissions permissions) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(passphrase);
    f.write("\n");
    f.close();
    f.setPermissions(permissions);
}

constexpr long kDay = 24 * 3600;

class CertificateStoreTest : public ::testing::Test {
protected:
    // Builds one store folder holding seven candidates. Only a-signer and b-archive are expected
    // in the list; the others each fail one listing rule.
    void SetUp() override {
        store = dir.file(QStringLiteral("certs/Lab"));
        QDir().mkpath(store);
        Key ca = NewKey();
        // The CA is self-signed and valid for a year, so it outlives every leaf it signs.
        Cert caCert = MakeCertificate(ca.get(), "Test CA", nullptr, nullptr, 1, 365 * kDay, nullptr, nullptr);
        const auto file = [&](const char* name) { return QDir(store).filePath(QString::fromLatin1(name)); };
        const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;

        Key pem = NewKey();
        // Serial 0x1A2B is expected back as the hex text "1A2B".
        Cert pemCert = MakeCertificate(pem.get(), "Lab Signer", "signer@lab.example.org", nullptr, 0x1A2B,
                                       90 * kDay, caCert.get(), ca.get());
        WritePem(file("a-signer.pem"), pemCert.get());
        WriteKey(file("a-signer.key"), pem.get(), nullptr);

        Key p12 = NewKey();
        Cert p12Cert = MakeCertificate(p12.get(), "Lab Archive", nullptr, "archive@lab.example.org", 0x77,
                                       30 * kDay, caCert.get(), ca.get());
        WriteP12(file("b-archive.p12"), p12.get(), p12Cert.get(), "s3cret");
        WritePass(file("b-archive.p12.pass"), "s3cret", ownerOnly);

        Key expired = NewKey();
        // A validity of -kDay puts notAfter one day before now.
        Cert expiredCert = MakeCertificate(expired.get(), "Expired", "x@lab.example.org", nullptr, 3, -kDay,
                                           caCert.get(), ca.get());
        WritePem(file("c-expired.pem"), expiredCert.get());
        WriteKey(file("c-expired.key"), expired.get(), nullptr);

        Key soon = NewKey();
        // kDay - 3600 leaves 23 hours, just under the one day a listed certificate needs.
        Cert soonCert = MakeCertificate(soon.get(), "Tomorrow", "t@lab.example.org", nullptr, 4, kDay - 3600,
                                        caCert.get(), ca.get());
        WritePem(file("d-tomorrow.pem"), soonCert.get());
        WriteKey(file("d-tomorrow.key"), soon.get(), nullptr);

        // The key is a temporary that is freed at once, and no key file is written, so this
        // certificate has no private key on disk.
        Cert keyless = MakeCertificate(NewKey().get(), "Keyless", "k@lab.example.org", nullptr, 5, 90 * kDay,
                                       caCert.get(), ca.get());
        WritePem(file("e-keyless.pem"), keyless.get());

        Key open = NewKey();
        Cert openCert = MakeCertificate(open.get(), "Open Pass", "o@lab.example.org", nullptr, 6, 90 * kDay,
                                        caCert.get(), ca.get());
        WritePem(file("f-open.pem"), openCert.get());
        WriteKey(file("f-open.key"), open.get(), "pw");
        // The passphrase file is readable by group and others, unlike b-archive's owner-only file;
        // the expected list of two leaves this certificate out.
        WritePass(file("f-open.key.pass"), "pw", ownerOnly | QFile::ReadGroup | QFile::ReadOther);

        // The same subject again: listed once.
        WritePem(file("g-again.pem"), pemCert.get());
        // Reuses a-signer's certificate and key under another name, to check that a repeated
        // subject is listed only once.
        WriteKey(file("g-again.key"), pem.get(), nullptr);
    }

    pvtest::TempDir dir;
    QString store;
};

// The expected order follows the file names a-signer then b-archive. The common names are expected
// with a leading space, as the listing returns them.
TEST_F(CertificateStoreTest, ListsUsableCertificatesWithTheirFields) {
    const std::vector<pv::TCertificateInfo> list = pv::CertMgr1CertList(store);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(S(list[0].commonName), " Lab Signer");
    EXPECT_EQ(S(list[0].email), "signer@lab.example.org");
    EXPECT_EQ(S(list[0].serialNumber), "1A2B");
    EXPECT_EQ(list[0].passphrase, pv::PassphraseFile::None);
    EXPECT_EQ(S(list[1].commonName), " Lab Archive");
    EXPECT_EQ(S(list[1].email), "archive@lab.example.org") << "from the alternative name";
    EXPECT_EQ(S(list[1].serialNumber), "77");
    EXPECT_EQ(list[1].passphrase, pv::PassphraseFile::OwnerOnly);
}

TEST_F(CertificateStoreTest, StoresAndTheStoredCertificate) {
    // A store argument that is not an existing folder ("My") yields only the folder found under
    // the temp dir. An existing folder is appended after it.
    EXPECT_EQ(pv::CertificateStoreChoices(dir.folder(), QStringLiteral("My")), QStringList{store});
    const QString elsewhere = dir.file(QStringLiteral("other"));
    QDir().mkpath(elsewhere);
    EXPECT_EQ(pv::CertificateStoreChoices(dir.folder(), elsewhere), (QStringList{store, elsewhere}));
    const auto list = pv::CertMgr1CertList(store);
    // The serial is given in lower case while the list holds "1A2B", so the lookup is expected to
    // ignore case.
    EXPECT_TRUE(pv::FindStoredCertificate(list, QStringLiteral(" Lab Signer"), QStringLiteral("1a2b"), {}));
    EXPECT_TRUE(pv::FindStoredCertificate(list, QStringLiteral(" Lab Archive"), {},
                                          QStringLiteral("archive@lab.example.org")));
    // The expired certificate is never listed, so looking it up must fail.
    EXPECT_FALSE(pv::FindStoredCertificate(list, QStringLiteral(" Expired"), QStringLiteral("3"), {}));
}

TEST(SigningEmailTest, NeedsAnAtAndTwoDots) {
    EXPECT_TRUE(pv::IsPlausibleSigningEmail(QStringLiteral("a@lab.example.org")));
    EXPECT_FALSE(pv::IsPlausibleSigningEmail(QStringLiteral("a@example.org")));
    EXPECT_FALSE(pv::IsPlausibleSigningEmail(QStringLiteral("lab.example.org")));
}

} // namespace
