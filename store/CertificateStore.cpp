#include "CertificateStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sys/stat.h>

namespace pv {

namespace {

template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using P12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;

void FreeCertStack(STACK_OF(X509) * stack) {
    sk_X509_pop_free(stack, X509_free);
}

std::optional<QByteArray> ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

BioPtr MemoryBio(const QByteArray& bytes) {
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// The passphrase of `keyFile`: empty when there is no passphrase file; nullopt
// when there is one that others may read (it is not used then).
std::optional<QByteArray> Passphrase(const QString& keyFile) {
    switch (PassphraseFileState(keyFile)) {
    case PassphraseFile::None:
        return QByteArray();
    case PassphraseFile::ReadableByOthers:
        return std::nullopt;
    case PassphraseFile::OwnerOnly:
        break;
    }
    auto bytes = ReadAll(keyFile + QStringLiteral(".pass"));
    if (!bytes) return std::nullopt;
    while (bytes->endsWith('\n') || bytes->endsWith('\r'))
        bytes->chop(1);
    return bytes;
}

QString NameEntry(X509_NAME* name, int nid) {
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0) return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

QString FirstAltEmail(X509* certificate) {
    auto* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (!names) return {};
    QString email;
    for (int i = 0; i < sk_GENERAL_NAME_num(names) && email.isEmpty(); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        if (name->type == GEN_EMAIL)
            email =
                QString::fromUtf8(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.rfc822Name)),
                                  ASN1_STRING_length(name->d.rfc822Name));
    }
    GENERAL_NAMES_free(names);
    return email;
}

QString Subject(X509* certificate) {
    BioPtr out(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(out.get(), X509_get_subject_name(certificate), 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return QString::fromUtf8(data, int(length));
}

QString Serial(X509* certificate) {
    BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
    if (!number) return {};
    char* hex = BN_bn2hex(number);
    const QString text = QString::fromLatin1(hex);
    OPENSSL_free(hex);
    BN_free(number);
    return text;
}

QDateTime NotAfter(X509* certificate) {
    struct tm when {};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &when) != 1) return {};
    return QDateTime(QDate(when.tm_year + 1900, when.tm_mon + 1, when.tm_mday),
                     QTime(when.tm_hour, when.tm_min, when.tm_sec), Qt::UTC);
}

// A certificate and the key that goes with it, or nothing.
struct Pair {
    X509Ptr certificate;
    KeyPtr key;
};

std::optional<Pair> ReadPkcs12(const QString& path) {
    const auto bytes = ReadAll(path);
    const auto passphrase = Passphrase(path);
    if (!bytes || !passphrase) return std::nullopt;
    BioPtr in = MemoryBio(*bytes);
    P12Ptr p12(d2i_PKCS12_bio(in.get(), nullptr));
    if (!p12) return std::nullopt;
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    const int ok = PKCS12_parse(p12.get(), passphrase->constData(), &key, &certificate, &chain);
    if (chain) FreeCertStack(chain);
    Pair pair{X509Ptr(certificate), KeyPtr(key)};
    if (ok != 1 || !pair.certificate || !pair.key) return std::nullopt;
    return pair;
}

std::optional<Pair> ReadPem(const QString& path) {
    const QFileInfo info(path);
    const QString keyFile = info.dir().filePath(info.completeBaseName() + QStringLiteral(".key"));
    const auto certificateBytes = ReadAll(path);
    const auto keyBytes = ReadAll(keyFile);
    const auto passphrase = Passphrase(keyFile);
    if (!certificateBytes || !keyBytes || !passphrase) return std::nullopt;
    BioPtr certificateIn = MemoryBio(*certificateBytes);
    BioPtr keyIn = MemoryBio(*keyBytes);
    QByteArray pass = *passphrase;
    Pair pair{X509Ptr(PEM_read_bio_X509(certificateIn.get(), nullptr, nullptr, nullptr)),
              KeyPtr(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, pass.data()))};
    if (!pair.certificate || !pair.key) return std::nullopt;
    return pair;
}

} // namespace

PassphraseFile PassphraseFileState(const QString& keyFile) {
    struct stat info {};
    if (::stat(QFile::encodeName(keyFile + QStringLiteral(".pass")).constData(), &info) != 0)
        return PassphraseFile::None;
    return (info.st_mode & 077) == 0 ? PassphraseFile::OwnerOnly : PassphraseFile::ReadableByOthers;
}

QStringList CertificateStores(const QString& configurationDirectory) {
    const QDir certs(QDir(configurationDirectory).filePath(QStringLiteral("certs")));
    QStringList stores;
    for (const QString& name :
         certs.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        stores << certs.filePath(name);
    return stores;
}

std::vector<TCertificateInfo> CertMgr1CertList(const QString& storeFolder, const QDateTime& now) {
    std::vector<TCertificateInfo> list;
    const QDir store(storeFolder);
    const QStringList files = store.entryList(
        {QStringLiteral("*.p12"), QStringLiteral("*.pfx"), QStringLiteral("*.pem"), QStringLiteral("*.crt")},
        QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : files) {
        const QString path = store.filePath(name);
        const bool pkcs12 = name.endsWith(QLatin1String(".p12"), Qt::CaseInsensitive) ||
                            name.endsWith(QLatin1String(".pfx"), Qt::CaseInsensitive);
        const auto pair = pkcs12 ? ReadPkcs12(path) : ReadPem(path);
        if (!pair || X509_check_private_key(pair->certificate.get(), pair->key.get()) != 1) continue;
        TCertificateInfo info;
        info.store = storeFolder;
        info.file = path;
        info.keyFile =
            pkcs12 ? path : store.filePath(QFileInfo(name).completeBaseName() + QStringLiteral(".key"));
        info.notAfter = NotAfter(pair->certificate.get());
        if (!info.notAfter.isValid() || info.notAfter <= now.addDays(1)) continue;
        info.subject = Subject(pair->certificate.get());
        X509_NAME* subject = X509_get_subject_name(pair->certificate.get());
        info.commonName = QLatin1Char(' ') + NameEntry(subject, NID_commonName);
        info.email = NameEntry(subject, NID_pkcs9_emailAddress).trimmed();
        if (info.email.isEmpty()) info.email = FirstAltEmail(pair->certificate.get());
        info.serialNumber = Serial(pair->certificate.get());
        info.passphrase = PassphraseFileState(info.keyFile);
        const bool seen = std::any_of(list.begin(), list.end(), [&](const TCertificateInfo& other) {
            return other.subject == info.subject;
        });
        if (!seen) list.push_back(info);
    }
    return list;
}

} // namespace pv
