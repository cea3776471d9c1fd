/*
 * Turns the converter's settings into one BridgeSettings value. Defaults derives the placeholder
 * image paths from the program folder. ApplyConfigText lays "key=value" lines over a copy of a
 * base, and LoadConfigFile reads a file and passes its bytes to ApplyConfigText. Parsing stops at
 * the first malformed line and returns no settings, so a caller gets either the whole result or
 * nothing. ReadSecurityKeyFile loads the key bytes on its own, refusing a file that is not
 * regular, that its group or others may access, or that is too short once trailing line ends are
 * dropped.
 */
#include "BridgeSettings.h"

#include "AtomicFile.h"
#include "SecurityCode.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace pv {
namespace {

// Adds "/" so that file names can be joined on directly. An empty folder stays empty, so
// Defaults("") gives bare relative paths such as "nopic.png".
QString WithSlash(const QString& folder) {
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Accepts on/off words in any case. Any other word gives no value, which ApplyConfigText reports
// as an error naming the key.
std::optional<bool> OnOff(const QString& value) {
    const QString v = value.toLower();
    if (v == QLatin1String("on") || v == QLatin1String("yes") || v == QLatin1String("true") ||
        v == QLatin1String("1"))
        return true;
    if (v == QLatin1String("off") || v == QLatin1String("no") || v == QLatin1String("false") ||
        v == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<int> Number(const QString& value, int lowest, int highest) {
    bool ok = false;
    // Base 0 follows the C prefixes, so "0x20" reads as 32 and "017" as octal 15. Both spellings
    // are accepted for every numeric key.
    const int n = value.toInt(&ok, 0);
    // Both bounds are inclusive. For example, Number("65536", -1, 65535) gives no value, while -1
    // and 65535 pass.
    if (!ok || n < lowest || n > highest) return std::nullopt;
    return n;
}

} // namespace

BridgeSettings BridgeSettings::Defaults(const QString& startDirectory) {
    BridgeSettings s;
    // For example, "/opt/conv" becomes "/opt/conv/", so errorImagePath is
    // "/opt/conv/images/err.png".
    s.startDirectory = WithSlash(startDirectory);
    s.noImagePath = s.startDirectory + QStringLiteral("nopic.png");
    s.errorImagePath = s.startDirectory + QStringLiteral("images/err.png");
    s.securityImagePath = s.startDirectory + QStringLiteral("images/security.png");
    return s;
}

std::optional<BridgeSettings> ApplyConfigText(const BridgeSettings& base, const QByteArray& text,
                                              QString* error) {
    BridgeSettings s = base;
    // Records whether this text has named an image store yet. The first ImageStore line replaces
    // the base list and later ones add to it.
    bool storesGiven = false;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // trimmed also removes a trailing "\r", so files with CR LF line ends parse the same as LF
        // files.
        const QString line = QString::fromUtf8(lines[i]).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Reported line numbers count from 1 and include blank and comment lines, so they match
        // the file as an editor shows it.
        const auto fail = [&](const QString& why) {
            if (error) *error = QStringLiteral("line %1: %2").arg(i + 1).arg(why);
            return std::nullopt;
        };
        // A line with no "=", or with "=" as its first character, is an error rather than skipped.
        if (eq <= 0) return fail(QStringLiteral("no \"key=value\""));
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        // An empty value keeps the base value for every key, so "ImageStore=" neither clears the
        // list nor adds to it.
        if (value.isEmpty()) continue;
        if (key == QLatin1String("logdir"))
            s.logDirectory = WithSlash(value);
        else if (key == QLatin1String("noimagepath"))
            s.noImagePath = value;
        else if (key == QLatin1String("errimagepath"))
            s.errorImagePath = value;
        else if (key == QLatin1String("securityimagepath"))
            s.securityImagePath = value;
        else if (key == QLatin1String("noimageurl"))
            s.noImageUrl = value;
        else if (key == QLatin1String("errimageurl"))
            s.errorImageUrl = value;
        else if (key == QLatin1String("securityimageurl"))
            s.securityImageUrl = value;
        else if (key == QLatin1String("imagestore")) {
            if (!storesGiven) s.imageStores.clear();
            storesGiven = true;
            s.imageStores.append(value);
        } else if (key == QLatin1String("address"))
            s.address = value;
        else if (key == QLatin1String("httpport") || key == QLatin1String("httpsport")) {
            // The range admits -1 and 0, the header's markers for no listener and a free port.
            const auto port = Number(value, -1, 65535);
            if (!port)
                return fail(
                    QStringLiteral("%1 must be a port number (0 for a free one, -1 for none)").arg(key));
            (key == QLatin1String("httpport") ? s.httpPort : s.httpsPort) = *port;
        } else if (key == QLatin1String("certificate"))
            s.certificate = value;
        else if (key == QLatin1String("privatekey"))
            s.privateKey = value;
        else if (key == QLatin1String("workers")) {
            const auto n = Number(value, 1, 256);
            if (!n) return fail(QStringLiteral("Workers must be a number from 1 to 256"));
            s.workers = *n;
        } else if (key == QLatin1String("securitykeybyte")) {
            const auto n = Number(value, 0, 255);
            if (!n) return fail(QStringLiteral("SecurityKeyByte must be a number from 0 to 255"));
            // The cast cannot lose bits because Number already bounded the value to 0..255.
            s.securityKeyByte = static_cast<unsigned char>(*n);
        } else if (key == QLatin1String("securitykeyfile"))
            s.securityKeyFile = value;
        else if (key == QLatin1String("legacysecurity") || key == QLatin1String("securityonhttp")) {
            const auto on = OnOff(value);
            if (!on) return fail(QStringLiteral("%1 must be on or off").arg(key));
            (key == QLatin1String("legacysecurity") ? s.legacySecurity : s.securityOnHttp) = *on;
        }
        // Other keys belong to nobody here and are left alone.
    }
    return s;
}

std::optional<BridgeSettings> LoadConfigFile(const BridgeSettings& base, const QString& path,
                                             QString* error) {
    // A missing file is not an error: the base comes back unchanged, with error untouched.
    if (!QFileInfo::exists(path)) return base;
    QString readError;
    const auto bytes = ReadFileBytes(path, &readError);
    if (!bytes) {
        if (error) *error = readError;
        return std::nullopt;
    }
    QString lineError;
    auto settings = ApplyConfigText(base, *bytes, &lineError);
    // Puts the file path before the line message, so the caller sees which file and which line
    // failed.
    if (!settings && error) *error = path + QStringLiteral(", ") + lineError;
    return settings;
}

std::optional<QByteArray> ReadSecurityKeyFile(const QString& path, QString* error) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes. Directories, devices and
    // missing paths all fail here.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = QStringLiteral("security key file %1 is not a readable file").arg(path);
        return std::nullopt;
    }
    // Any group or other bit counts, including write or execute. Mode 0640 is refused; 0600 and
    // 0400 pass.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        if (error)
            *error = QStringLiteral("security key file %1 may be read by its group or others (chmod 600 it)")
                         .arg(path);
        return std::nullopt;
    }
    QString readError;
    auto key = ReadFileBytes(path, &readError);
    if (!key) {
        if (error) *error = readError;
        return std::nullopt;
    }
    // Only trailing CR and LF bytes are removed, so a key saved with a final newline loses it.
    // Other whitespace stays part of the key.
    while (key->endsWith('\n') || key->endsWith('\r'))
        key->chop(1);
    // The length is checked after the trailing line ends have been removed.
    if (key->size() < kMinimumSecurityKeyBytes) {
        if (error)
            *error = QStringLiteral("security key file %1 holds fewer than %2 bytes")
                         .arg(path)
                         .arg(kMinimumSecurityKeyBytes);
        return std::nullopt;
    }
    return key;
}

} // namespace pv
