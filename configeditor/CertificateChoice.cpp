/*
 * Builds what the image-signing settings offer and look up, without any window: the certificate
 * stores, the stored certificate found again in a list, the e-mail test and the note about a key's
 * passphrase file. Each function works only on its arguments and the store listing, so they can be
 * called in any order.
 */
#include "CertificateChoice.h"

#include <QDir>
#include <QFileInfo>

namespace pv {

QStringList CertificateStoreChoices(const QString& configurationDirectory, const QString& storedStore) {
    QStringList stores = CertificateStores(configurationDirectory);
    // The stored store is added only as an absolute path to an existing folder. Paths are compared
    // after cleanPath, so "/srv/certs/" and "/srv/certs" count as one, and the stored text is
    // appended as written.
    if (QDir::isAbsolutePath(storedStore) && QFileInfo(storedStore).isDir()) {
        const QString clean = QDir::cleanPath(storedStore);
        bool listed = false;
        for (const QString& store : stores)
            listed = listed || QDir::cleanPath(store) == clean;
        if (!listed) stores << storedStore;
    }
    return stores;
}

std::optional<TCertificateInfo> FindStoredCertificate(const std::vector<TCertificateInfo>& list,
                                                      const QString& commonName, const QString& serialNumber,
                                                      const QString& email) {
    // A serial number match wins over any name match, because the whole list is searched by serial
    // before the name pass begins.
    for (const TCertificateInfo& info : list)
        if (!serialNumber.isEmpty() &&
            info.serialNumber.compare(serialNumber.trimmed(), Qt::CaseInsensitive) == 0)
            return info;
    for (const TCertificateInfo& info : list)
        if (!commonName.trimmed().isEmpty() && info.commonName.trimmed() == commonName.trimmed() &&
            info.email.compare(email.trimmed(), Qt::CaseInsensitive) == 0)
            return info;
    return std::nullopt;
}

bool IsPlausibleSigningEmail(const QString& email) {
    return email.contains(QLatin1Char('@')) && email.count(QLatin1Char('.')) >= 2;
}

QString PassphraseNote(PassphraseFile state) {
    switch (state) {
    case PassphraseFile::None:
        return QStringLiteral("The key has no passphrase file.");
    case PassphraseFile::OwnerOnly:
        return QStringLiteral("The key's passphrase file is there and readable by its owner only.");
    case PassphraseFile::ReadableByOthers:
        return QStringLiteral(
            "The key's passphrase file can be read by others: it is not used. Make it readable "
            "by its owner only (chmod 600).");
    case PassphraseFile::NotOwned:
        return QStringLiteral(
            "The key's passphrase file belongs to another user: it is not used. It must belong to "
            "the user the programs run as.");
    }
    return {};
}

} // namespace pv
