#include "MediaServiceStatus.h"

#include "StateFiles.h"

#include <QProcess>
#include <QRegularExpression>

namespace pv {

namespace {

constexpr int kSystemctlTimeoutMs = 5000;

QByteArray PropertyValue(const QByteArray& output, QByteArrayView key) {
    for (QByteArray line : output.split('\n')) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && QByteArrayView(line).first(eq) == key) return line.mid(eq + 1);
    }
    return {};
}

int StateFromActiveState(const QByteArray& active) {
    if (active == "active" || active == "reloading" || active == "refreshing") return kServiceRunning;
    if (active == "activating") return kServiceStarting;
    if (active == "deactivating") return kServiceStopping;
    if (active == "inactive" || active == "failed") return kServiceStopped;
    return kServiceUnknown;
}

bool IsUnitName(const QString& name) {
    static const QRegularExpression unitName(QStringLiteral("^[A-Za-z0-9_.@:\\\\][A-Za-z0-9_.@:\\\\-]*$"));
    return unitName.match(name).hasMatch();
}

} // namespace

int ServiceStateFromSystemctl(const QByteArray& output) {
    const QByteArray load = PropertyValue(output, "LoadState");
    if (load.isEmpty() || load == "not-found" || load == "error" || load == "bad-setting")
        return kServiceNotInstalled;
    if (load == "masked") return kServiceDisabled;
    return StateFromActiveState(PropertyValue(output, "ActiveState"));
}

int QueryServiceState(const QString& serviceName) {
    if (!IsUnitName(serviceName)) return kServiceNotInstalled;
    QProcess systemctl;
    systemctl.setProcessChannelMode(QProcess::SeparateChannels);
    systemctl.setStandardInputFile(QProcess::nullDevice());
    systemctl.start(QStringLiteral("systemctl"),
                    {QStringLiteral("show"), serviceName + QStringLiteral(".service"), QStringLiteral("-p"),
                     QStringLiteral("LoadState,ActiveState,SubState")});
    if (!systemctl.waitForStarted(kSystemctlTimeoutMs)) return kServiceNotInstalled;
    if (!systemctl.waitForFinished(kSystemctlTimeoutMs)) {
        systemctl.kill();
        systemctl.waitForFinished(kSystemctlTimeoutMs);
        return kServiceNotInstalled;
    }
    if (systemctl.exitStatus() != QProcess::NormalExit || systemctl.exitCode() != 0)
        return kServiceNotInstalled;
    return ServiceStateFromSystemctl(systemctl.readAllStandardOutput());
}

QString ServiceStatusText(int state) {
    switch (state) {
    case kServiceStopped:
        return QStringLiteral("Stopped");
    case kServiceStarting:
        return QStringLiteral("Starting");
    case kServiceStopping:
        return QStringLiteral("Stopping");
    case kServiceRunning:
        return QStringLiteral("Running");
    case kServiceContinuing:
        return QStringLiteral("Continuing");
    case kServicePausing:
        return QStringLiteral("Pausing");
    case kServicePaused:
        return QStringLiteral("Paused");
    case kServiceDisabled:
    case kServiceNotInstalled:
        return kServiceNotInstalledText;
    default:
        return QStringLiteral("Unknown");
    }
}

QString MediaServiceStatusText(int state, const QString& userDataDirectory) {
    if (ServiceDisabledByUser(userDataDirectory)) return kServiceNotInstalledText;
    return ServiceStatusText(state);
}

QString MediaServiceStatus(const QString& userDataDirectory) {
    // The user's switch needs no question to systemd.
    if (ServiceDisabledByUser(userDataDirectory)) return kServiceNotInstalledText;
    return ServiceStatusText(QueryServiceState(kMediaServiceName));
}

bool MediaServiceInstalled(const QString& statusText) {
    return statusText != kServiceNotInstalledText;
}

} // namespace pv
