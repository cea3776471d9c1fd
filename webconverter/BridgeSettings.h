#pragma once
// The converter's settings: built-in defaults, then "config.txt" (one "key=value" per line,
// keys compared without regard to case; a missing key or an empty value keeps the default;
// "ImageStore" may be given several times).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace pv {

struct BridgeSettings {
    QString startDirectory; // the program's folder, with a trailing "/"
    QString logDirectory = QStringLiteral("/var/log/PageVaneNG/");
    QString noImagePath;       // start directory + "nopic.png"
    QString errorImagePath;    // start directory + "images/err.png"
    QString securityImagePath; // start directory + "images/security.png"
    QString noImageUrl = QStringLiteral("images/nopic.png");
    QString errorImageUrl = QStringLiteral("images/err.png");
    QString securityImageUrl = QStringLiteral("images/security.png");

    QStringList imageStores; // only files inside one of these are served
    QString address = QStringLiteral("127.0.0.1");
    int httpPort = 8080; // -1: no HTTP listener; 0: a free port
    int httpsPort = -1;  // -1: no HTTPS listener; 0: a free port
    QString certificate;
    QString privateKey;
    int workers = 2;                      // conversions running at once, across both listeners
    unsigned char securityKeyByte = 0x5A; // kDefaultSecurityKeyByte
    QString securityKeyFile;              // key of the keyed codes; empty: legacy codes only
    bool legacySecurity = true;
    bool securityOnHttp = false;

    static BridgeSettings Defaults(const QString& startDirectory);
};

// `base` with the values of the "config.txt" text applied. On a malformed value the
// result is empty and `error` says which line.
std::optional<BridgeSettings> ApplyConfigText(const BridgeSettings& base, const QByteArray& text,
                                              QString* error);

// Reads the file at `path` and applies it; a file that does not exist leaves `base` as it is.
std::optional<BridgeSettings> LoadConfigFile(const BridgeSettings& base, const QString& path, QString* error);

// The key of the keyed security codes from `path`: at least 32 bytes, a regular file that
// neither its group nor others may read. Empty with `error` set otherwise.
std::optional<QByteArray> ReadSecurityKeyFile(const QString& path, QString* error);

} // namespace pv
