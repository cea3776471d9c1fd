/*
 * Reads the debug switch from the INI file in the configuration directory on each CheckDebugMode
 * call. The last value is kept in on_, and only changes are logged.
 */
#include "DebugSwitch.h"

#include <QDir>
#include <QSettings>

namespace pv {

DebugSwitch::DebugSwitch(const QString& configurationDirectory, LogSink log)
    : path_(QDir(configurationDirectory).filePath(kServiceSettingsFile)), log_(std::move(log)) {}

void DebugSwitch::CheckDebugMode() {
    const bool before = on_;
    QSettings settings(path_, QSettings::IniFormat);
    // A missing group turns the switch off silently, even if it was on.
    if (!settings.childGroups().contains(kServiceSettingsGroup)) {
        on_ = false;
        return;
    }
    settings.beginGroup(kServiceSettingsGroup);
    // A missing value keeps on_ as it was, and this message is logged on every call.
    if (!settings.contains(kDebugModeKey)) {
        if (log_) log_(QStringLiteral("Registry Value Debug Mode does not exist"));
        return;
    }
    on_ = settings.value(kDebugModeKey).toBool();
    if (on_ != before && log_)
        log_(on_ ? QStringLiteral("Debug Mode enabled") : QStringLiteral("Debug Mode disabled"));
}

} // namespace pv
