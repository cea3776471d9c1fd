/*
 * Reads signing certificates and their private keys from the files of a store folder, where each
 * file is either PKCS#12 or a PEM certificate with a ".key" file beside it, and lists or selects
 * them. ReadPkcs12 and ReadPem each open one file into a Pair, taking the passphrase only from an
 * owner-only ".pass" file. Describe turns a Pair into a TCertificateInfo. CertMgr1CertList lists
 * the certificates whose key matches and that are not about to expire. TSigningCertificate::Select
 * takes the Pair whose serial number matches and keeps ownership of its OpenSSL objects.
 */
#include "CertificateStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace pv {

namespace {

// Lets std::unique_ptr release OpenSSL objects with their own free function instead of delete.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using P12Ptr = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;

void FreeCertStack(STACK_OF(X509) * stack) {
    // Frees each certificate in the stack and then the stack itself.
    sk_X509_pop_free(stack, X509_free);
}

std::optional<QByteArray> ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

BioPtr MemoryBio(const QByteArray& bytes) {
    // The memory BIO reads straight from the buffer of `bytes`, so `bytes` must outlive the
    // returned BIO.
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// The passphrase of `keyFile`: empty when there is no passphrase file; nullopt
// when there is one that others may read (it is not used then).
std::optional<QByteArray> Passphrase(const QString& keyFile) {
    // The file state is checked before anything is read, so a passphrase file that is open to
    // others is never read.
    switch (PassphraseFileState(keyFile)) {
    case PassphraseFile::None:
        return QByteArray();
    case PassphraseFile::ReadableByOthers:
    case PassphraseFile::NotOwned:
        return std::nullopt;
    case PassphraseFile::OwnerOnly:
        break;
    }
    auto bytes = ReadAll(keyFile + QStringLiteral(".pass"));
    if (!bytes) return std::nullopt;
    // Trailing line ends left by an editor are not part of the passphrase, so "secret\r\n" becomes
    // "secret"; other whitespace stays.
    while (bytes->endsWith('\n') || bytes->endsWith('\r'))
        bytes->chop(1);
    return bytes;
}

QString NameEntry(X509_NAME* name, int nid) {
    // Start index -1 finds the first entry with this NID, so only the first of several CN entries
    // is used.
    const int at = X509_NAME_get_index_by_NID(name, nid, -1);
    if (at < 0) return {};
    ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
    unsigned char* utf8 = nullptr;
    // OpenSSL allocates a UTF-8 copy here, and it is freed with OPENSSL_free once Qt has its own
    // copy.
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0) return {};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

QString FirstAltEmail(X509* certificate) {
    // Decodes the subject alternative name extension into a new GENERAL_NAMES, which must be freed
    // below; it is null when the certificate has none.
    auto* names =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
    if (!names) return {};
    QString email;
    // The loop stops as soon as an e-mail entry has been found, so only the first one is taken.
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

QString NameLine(X509_NAME* name) {
    BioPtr out(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253);
    char* data = nullptr;
    // The memory BIO's data is not null-terminated, so the returned length bounds the copy, and
    // the copy is made before `out` frees the buffer.
    const long length = BIO_get_mem_data(out.get(), &data);
    return QString::fromUtf8(data, int(length));
}

QString Subject(X509* certificate) {
    return NameLine(X509_get_subject_name(certificate));
}

QString Issuer(X509* certificate) {
    return NameLine(X509_get_issuer_name(certificate));
}

QString Serial(X509* certificate) {
    BIGNUM* number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
    if (!number) return {};
    // BN_bn2hex gives upper-case hexadecimal, which Compact also produces, so the serial numbers
    // compare equal.
    char* hex = BN_bn2hex(number);
    const QString text = QString::fromLatin1(hex);
    OPENSSL_free(hex);
    BN_free(number);
    return text;
}

QDateTime NotAfter(X509* certificate) {
    struct tm when {};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &when) != 1) return {};
    // struct tm counts years from 1900 and months from 0, so a tm_year of 125 with tm_mon 0
    // becomes January of 2025.
    return QDateTime(QDate(when.tm_year + 1900, when.tm_mon + 1, when.tm_mday),
                     QTime(when.tm_hour, when.tm_min, when.tm_sec), Qt::UTC);
}

using StackPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), FreeCertStack>>;

// A certificate, the key that goes with it and the other certificates of its file.
struct Pair {
    // The certificate and key are both set in every Pair that a reader returns; chain may be an
    // empty stack but is never null.
    X509Ptr certificate;
    KeyPtr key;
    StackPtr chain;
};

QString PassphraseRefusal(const QString& keyFile) {
    // Gives the refusal in words; the state is read again here, and any state other than the two
    // refused ones means the file existed but could not be read.
    switch (PassphraseFileState(keyFile)) {
    case PassphraseFile::ReadableByOthers:
        return QStringLiteral("the passphrase file %1.pass can be read by others (make it mode 600)")
            .arg(keyFile);
    case PassphraseFile::NotOwned:
        return QStringLiteral("the passphrase file %1.pass belongs to another user").arg(keyFile);
    default:
        return QStringLiteral("the passphrase file %1.pass cannot be read").arg(keyFile);
    }
}

std::optional<Pair> ReadPkcs12(const QString& path, QString* reason = nullptr) {
    const auto bytes = ReadAll(path);
    if (!bytes) {
        if (reason) *reason = QStringLiteral("%1 cannot be read").arg(path);
        return std::nullopt;
    }
    const auto passphrase = Passphrase(path);
    if (!passphrase) {
        if (reason) *reason = PassphraseRefusal(path);
        return std::nullopt;
    }
    BioPtr in = MemoryBio(*bytes);
    P12Ptr p12(d2i_PKCS12_bio(in.get(), nullptr));
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // PKCS12_parse is skipped when the bytes are not PKCS#12 at all, and it counts as failed.
    const int ok = p12 ? PKCS12_parse(p12.get(), passphrase->constData(), &key, &certificate, &chain) : 0;
    // Whatever PKCS12_parse returned is wrapped at once, so even partial results are freed on the
    // failure path; a missing chain becomes an empty stack.
    Pair pair{X509Ptr(certificate), KeyPtr(key), StackPtr(chain ? chain : sk_X509_new_null())};
    if (ok != 1 || !pair.certificate || !pair.key) {
        if (reason) *reason = QStringLiteral("%1 cannot be opened with its passphrase").arg(path);
        return std::nullopt;
    }
    return pair;
}

std::optional<Pair> ReadPem(const QString& path, QString* reason = nullptr) {
    const QFileInfo info(path);
    // completeBaseName drops only the last suffix, so "site.a.pem" pairs with "site.a.key".
    const QString keyFile = info.dir().filePath(info.completeBaseName() + QStringLiteral(".key"));
    const auto certificateBytes = ReadAll(path);
    const auto keyBytes = ReadAll(keyFile);
    if (!certificateBytes || !keyBytes) {
        if (reason) *reason = QStringLiteral("%1 or its key %2 cannot be read").arg(path, keyFile);
        return std::nullopt;
    }
    const auto passphrase = Passphrase(keyFile);
    if (!passphrase) {
        if (reason) *reason = PassphraseRefusal(keyFile);
        return std::nullopt;
    }
    BioPtr certificateIn = MemoryBio(*certificateBytes);
    BioPtr keyIn = MemoryBio(*keyBytes);
    QByteArray pass = *passphrase;
    Pair pair{X509Ptr(PEM_read_bio_X509(certificateIn.get(), nullptr, nullptr, nullptr)),
              KeyPtr(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, pass.data())),
              StackPtr(sk_X509_new_null())};
    // Further certificates of the file are its chain.
    while (X509* more = PEM_read_bio_X509(certificateIn.get(), nullptr, nullptr, nullptr))
        sk_X509_push(pair.chain.get(), more);
    // The read that ends the loop leaves an error on OpenSSL's thread error queue; clearing it
    // keeps a later, unrelated error check from seeing it.
    ERR_clear_error();
    if (!pair.certificate || !pair.key) {
        if (reason) *reason = QStringLiteral("%1 or its key %2 cannot be opened").arg(path, keyFile);
        return std::nullopt;
    }
    return pair;
}

QStringList StoreFiles(const QDir& store) {
    // The names are sorted case-insensitively, and this order decides which file wins among
    // duplicates and in Select.
    return store.entryList(
        {QStringLiteral("*.p12"), QStringLiteral("*.pfx"), QStringLiteral("*.pem"), QStringLiteral("*.crt")},
        QDir::Files, QDir::Name | QDir::IgnoreCase);
}

bool IsPkcs12Name(const QString& name) {
    return name.endsWith(QLatin1String(".p12"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".pfx"), Qt::CaseInsensitive);
}

TCertificateInfo Describe(const QString& storeFolder, const QString& path, const Pair& pair) {
    const QFileInfo file(path);
    TCertificateInfo info;
    info.store = storeFolder;
    info.file = path;
    info.keyFile = IsPkcs12Name(file.fileName())
                       ? path
                       : file.dir().filePath(file.completeBaseName() + QStringLiteral(".key"));
    info.notAfter = NotAfter(pair.certificate.get());
    info.subject = Subject(pair.certificate.get());
    info.issuer = Issuer(pair.certificate.get());
    X509_NAME* subject = X509_get_subject_name(pair.certificate.get());
    // The leading blank is part of the stored form that TCertificateInfo documents for commonName.
    info.commonName = QLatin1Char(' ') + NameEntry(subject, NID_commonName);
    info.email = NameEntry(subject, NID_pkcs9_emailAddress).trimmed();
    // The subject's emailAddress is preferred, and the alternative name is used only when it is
    // missing or blank.
    if (info.email.isEmpty()) info.email = FirstAltEmail(pair.certificate.get());
    info.serialNumber = Serial(pair.certificate.get());
    info.passphrase = PassphraseFileState(info.keyFile);
    return info;
}

QString Compact(QString serial) {
    // Serial numbers typed with blanks or lower case still match, so "0a 1b" becomes "0A1B".
    serial.remove(QLatin1Char(' '));
    return serial.toUpper();
}

} // namespace

PassphraseFile PassphraseFileState(const QString& keyFile) {
    struct stat info {};
    // Any stat failure, not only a missing file, is reported as None.
    if (::stat(QFile::encodeName(keyFile + QStringLiteral(".pass")).constData(), &info) != 0)
        return PassphraseFile::None;
    // Any group or other permission bit counts, so mode 0640 is refused as well as 0604.
    if ((info.st_mode & 077) != 0) return PassphraseFile::ReadableByOthers;
    // The owner is compared with the effective user, the identity under which the file is opened.
    return info.st_uid == ::geteuid() ? PassphraseFile::OwnerOnly : PassphraseFile::NotOwned;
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
    for (const QString& name : StoreFiles(store)) {
        const QString path = store.filePath(name);
        const auto pair = IsPkcs12Name(name) ? ReadPkcs12(path) : ReadPem(path);
        // Files that do not open, or whose key does not match the certificate, are left out
        // silently.
        if (!pair || X509_check_private_key(pair->certificate.get(), pair->key.get()) != 1) continue;
        TCertificateInfo info = Describe(storeFolder, path, *pair);
        // A certificate with an unreadable end date is dropped, as is one that expires within a
        // day: with now at 10:00 and notAfter at 09:00 the next day, it is skipped.
        if (!info.notAfter.isValid() || info.notAfter <= now.addDays(1)) continue;
        // When two files carry the same subject, only the first in file-name order is listed.
        const bool seen = std::any_of(list.begin(), list.end(), [&](const TCertificateInfo& other) {
            return other.subject == info.subject;
        });
        if (!seen) list.push_back(info);
    }
    return list;
}

QString SigningStoreFolder(const QString& storeSetting, const QString& configurationDirectory) {
    if (QDir::isAbsolutePath(storeSetting)) return storeSetting;
    // A relative setting such as "main" becomes "<configurationDirectory>/certs/main".
    return QDir(QDir(configurationDirectory).filePath(QStringLiteral("certs"))).filePath(storeSetting);
}

std::shared_ptr<const TSigningCertificate>
TSigningCertificate::Select(const QString& storeFolder, const QString& serialNumber, QString* reason) {
    const QString wanted = Compact(serialNumber);
    const QDir store(storeFolder);
    QString why =
        QStringLiteral("no certificate with serial number %1 in the store %2").arg(wanted, storeFolder);
    // Later assignments override earlier ones, so a missing store outranks a missing serial
    // number, which outranks "not found".
    if (wanted.isEmpty()) why = QStringLiteral("no serial number is set for the signing certificate");
    if (!store.exists()) why = QStringLiteral("the certificate store %1 does not exist").arg(storeFolder);
    for (const QString& name : wanted.isEmpty() ? QStringList() : StoreFiles(store)) {
        const QString path = store.filePath(name);
        // The serial number is read from the certificate alone, so that a certificate whose
        // key cannot be opened is named with the reason.
        const auto bytes = ReadAll(path);
        // A PEM certificate whose serial differs is skipped before its key is touched; a PKCS#12
        // file has to be opened to learn its serial.
        if (!IsPkcs12Name(name) && bytes) {
            BioPtr in = MemoryBio(*bytes);
            X509Ptr certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr));
            if (!certificate || Compact(Serial(certificate.get())) != wanted) continue;
        }
        QString failure;
        auto pair = IsPkcs12Name(name) ? ReadPkcs12(path, &failure) : ReadPem(path, &failure);
        if (!pair) {
            // A PEM failure reaches this point only when its serial matched, so it replaces the
            // reason; PKCS#12 failures are only appended to "not found" and never hide a more
            // specific reason.
            if (!IsPkcs12Name(name))
                why = failure;
            else if (why.startsWith(QLatin1String("no certificate")))
                why += QStringLiteral("; ") + failure;
            continue;
        }
        // This check is needed again for PKCS#12 files, which skipped the serial filter above.
        if (Compact(Serial(pair->certificate.get())) != wanted) continue;
        if (X509_check_private_key(pair->certificate.get(), pair->key.get()) != 1) {
            why = QStringLiteral("the key of %1 does not belong to its certificate").arg(path);
            continue;
        }
        TCertificateInfo info = Describe(storeFolder, path, *pair);
        // The constructor is private, so the object is built with new; release hands the three
        // OpenSSL objects to it, and its destructor frees them.
        return std::shared_ptr<const TSigningCertificate>(new TSigningCertificate(
            pair->certificate.release(), pair->key.release(), pair->chain.release(), std::move(info)));
    }
    if (reason) *reason = why;
    return nullptr;
}

TSigningCertificate::TSigningCertificate(X509* certificate, EVP_PKEY* key, STACK_OF(X509) * chain,
                                         TCertificateInfo info)
    : certificate_(certificate), key_(key), chain_(chain), info_(std::move(info)) {}

TSigningCertificate::~TSigningCertificate() {
    // Copying is deleted, so only one object owns these pointers and each is freed once.
    X509_free(certificate_);
    EVP_PKEY_free(key_);
    FreeCertStack(chain_);
}

int TSigningCertificate::DaysLeft(const QDateTime& now) const {
    ASN1_TIME* at = ASN1_TIME_set(nullptr, static_cast<time_t>(now.toSecsSinceEpoch()));
    int days = 0;
    int seconds = 0;
    // ASN1_TIME_diff splits the span from now until notAfter into whole days plus leftover
    // seconds: 36 hours gives 1 day and 43200 seconds, and only the days are returned. A failed
    // conversion or diff gives 0.
    const int ok = at ? ASN1_TIME_diff(&days, &seconds, at, X509_get0_notAfter(certificate_)) : 0;
    ASN1_TIME_free(at);
    return ok == 1 ? days : 0;
}

} // namespace pv
