#pragma once
// CheckDebugMode: the storage service's debug switch, read afresh at the start of every
// storage cycle from "PageVaneNG.ini" in the configuration directory, group
// "Storage Service", boolean "Debug Mode". It turns on the cycle's debug messages ("SD",
// "SF", "BD") and doubles the size limit of the service log.
#include <QString>

#include <functional>

namespace pv {

inline const QString kServiceSettingsFile = QStringLiteral("PageVaneNG.ini");
inline const QString kServiceSettingsGroup = QStringLiteral("Storage Service");
inline const QString kDebugModeKey = QStringLiteral("Debug Mode");
// "SHA-1" selects SHA-1 signatures for a site whose verifier needs them; SHA-256 otherwise.
inline const QString kSigningDigestKey = QStringLiteral("Signing Digest");

class DebugSwitch {
public:
    using LogSink = std::function<void(const QString&)>;
    DebugSwitch(const QString& configurationDirectory, LogSink log);

    // Reads the switch. Without the group it goes off without a message; a group without
    // the value keeps the switch and says so; a change is logged.
    void CheckDebugMode();
    bool On() const { return on_; }
    QString FilePath() const { return path_; }

private:
    QString path_;
    LogSink log_;
    bool on_ = false;
};

} // namespace pv
