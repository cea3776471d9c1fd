#pragma once
// Signing certificates kept as files in a store folder: a PKCS#12 file (".p12"
// or ".pfx"), or a PEM certificate (".pem" or ".crt") beside its PEM private
// key ("<name>.key"). A key's passphrase, when it has one, is in "<key
// file>.pass", readable by its owner only; it is never logged and never written
// anywhere else.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

namespace pv {

// The state of a key's passphrase file, for the editor to show (never its
// content).
enum class PassphraseFile { None, OwnerOnly, ReadableByOthers };

struct TCertificateInfo {
    QString store;        // the store folder
    QString file;         // the certificate file (the PKCS#12 file, or the PEM certificate)
    QString keyFile;      // the key file (the PKCS#12 file itself, or "<name>.key")
    QString subject;      // one line, OpenSSL's RFC 2253 form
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

} // namespace pv
