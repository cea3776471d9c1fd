#pragma once
// Signing certificates kept as files in a store folder: a PKCS#12 file (".p12"
// or ".pfx"), or a PEM certificate (".pem" or ".crt") beside its PEM private
// key ("<name>.key"). A key's passphrase, when it has one, is in "<key
// file>.pass", readable by its owner only; it is never logged and never written
// anywhere else.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include <openssl/x509.h>

namespace pv {

// The state of a key's passphrase file, for the editor to show (never its
// content). A file that others may read, or that another user owns, is never used.
enum class PassphraseFile { None, OwnerOnly, ReadableByOthers, NotOwned };

struct TCertificateInfo {
    QString store;        // the store folder
    QString file;         // the certificate file (the PKCS#12 file, or the PEM certificate)
    QString keyFile;      // the key file (the PKCS#12 file itself, or "<name>.key")
    QString subject;      // one line, OpenSSL's RFC 2253 form
    QString issuer;       // one line, OpenSSL's RFC 2253 form
    QString commonName;   // " " + CN
    QString email;        // emailAddress of the subject, else the first e-mail of the
                          // alternative name
    QString serialNumber; // upper-case hexadecimal, no separators
    QDateTime notAfter;   // UTC
    PassphraseFile passphrase = PassphraseFile::None;
};

// The certificates of `storeFolder` that have a private key this program can
// open (with the passphrase from an owner-only "<key file>.pass" when the key
// needs one) and expire more than one day after `now`; each subject once, in
// file name order.
std::vector<TCertificateInfo> CertMgr1CertList(const QString& storeFolder,
                                               const QDateTime& now = QDateTime::currentDateTimeUtc());

// The stores of a configuration directory: the sub-folders of its "certs/"
// folder.
QStringList CertificateStores(const QString& configurationDirectory);

// The state of "<keyFile>.pass".
PassphraseFile PassphraseFileState(const QString& keyFile);

// The store folder a setting names: an absolute folder as it is, any other name under
// "certs/" of the configuration directory.
QString SigningStoreFolder(const QString& storeSetting, const QString& configurationDirectory);

// The signing certificate chosen from a store by its serial number, with its private key
// and the other certificates of its file (the chain), held for signing.
class TSigningCertificate {
public:
    // The certificate of `storeFolder` whose serial number equals `serialNumber` (blanks
    // removed, without regard to case), whatever its dates, whose key opens and matches it.
    // Nothing, with the reason in `reason`, when there is none: another certificate is
    // never taken instead.
    static std::shared_ptr<const TSigningCertificate> Select(const QString& storeFolder,
                                                             const QString& serialNumber, QString* reason);
    ~TSigningCertificate();
    TSigningCertificate(const TSigningCertificate&) = delete;
    TSigningCertificate& operator=(const TSigningCertificate&) = delete;

    const TCertificateInfo& Info() const { return info_; }
    // Whole days from `now` until the certificate expires (the rest of a day dropped);
    // 0 or less once it has expired.
    int DaysLeft(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    X509* Certificate() const { return certificate_; }
    EVP_PKEY* Key() const { return key_; }
    // Never null; may be empty.
    STACK_OF(X509) * Chain() const { return chain_; }

private:
    TSigningCertificate(X509* certificate, EVP_PKEY* key, STACK_OF(X509) * chain, TCertificateInfo info);
    X509* certificate_;
    EVP_PKEY* key_;
    STACK_OF(X509) * chain_;
    TCertificateInfo info_;
};

} // namespace pv
