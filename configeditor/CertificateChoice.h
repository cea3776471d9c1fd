#pragma once
// The "Image Signing" group without its window: the certificate stores offered, the stored
// certificate looked up again, the e-mail rule and what the window says about a key's
// passphrase file (never its content).

#include "CertificateStore.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace pv {

inline constexpr char kEmailWarning[] =
    "The email address should be the valid email address contained within the certificate!";
inline constexpr char kEmailWarningCaption[] = "Email Address format";

// The stores: the sub-folders of "certs/" in the configuration directory, and the store of
// record 21 when it is an absolute folder not among them.
QStringList CertificateStoreChoices(const QString& configurationDirectory, const QString& storedStore);

// The certificate of the list that record 21 names: the same serial number, else the same
// common name and e-mail address.
std::optional<TCertificateInfo> FindStoredCertificate(const std::vector<TCertificateInfo>& list,
                                                      const QString& commonName, const QString& serialNumber,
                                                      const QString& email);

// An address with an "@" and at least two "."; anything else gets the warning.
bool IsPlausibleSigningEmail(const QString& email);

// What the window shows about the key's passphrase file.
QString PassphraseNote(PassphraseFile state);

} // namespace pv
