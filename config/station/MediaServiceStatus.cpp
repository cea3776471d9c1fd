/*
 * Reads the storage service's state from `systemctl show` output and turns state numbers into
 * status text. QueryServiceState does this blocking, while MediaServiceStatusCheck runs systemctl
 * as a child QProcess and reports once through Finished. Both paths share the argument list and
 * process setup, and both treat a failed or non-zero run as "not installed". In the check object,
 * the finished handler, the error handler and the timer share process_, timerId_ and running_.
 * Whichever fires first clears process_ and calls Finish, which stops the timer and emits.
 */
#include "MediaServiceStatus.h"

#include "StateFiles.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QTimerEvent>

namespace pv {

namespace {

// Returns the text after the first "=" of the first line whose key equals `key`;
// "LoadState=loaded" gives "loaded". Lines with no "=", or with "=" first, are skipped, and a
// missing key gives an empty array.
QByteArray PropertyValue(const QByteArray& output, QByteArrayView key) {
    for (QByteArray line : output.split('\n')) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (eq > 0 && QByteArrayView(line).first(eq) == key) return line.mid(eq + 1);
    }
    return {};
}

int StateFromActiveState(const QByteArray& active) {
    // Reloading and refreshing units still count as running.
    if (active == "active" || active == "reloading" || active == "refreshing") return kServiceRunning;
    if (active == "activating") return kServiceStarting;
    if (active == "deactivating") return kServiceStopping;
    // A failed unit is shown as stopped.
    if (active == "inactive" || active == "failed") return kServiceStopped;
    // Any other text, including an empty one, is unknown.
    return kServiceUnknown;
}

bool IsUnitName(const QString& name) {
    // Allows letters, digits, "_", ".", "@", ":" and backslash, plus "-" after the first
    // character. So an empty name, a leading "-", blanks or "/" are refused before any process
    // starts.
    static const QRegularExpression unitName(QStringLiteral("^[A-Za-z0-9_.@:\\\\][A-Za-z0-9_.@:\\\\-]*$"));
    return unitName.match(name).hasMatch();
}

QStringList SystemctlArguments(const QString& serviceName) {
    return {QStringLiteral("show"), serviceName + QStringLiteral(".service"), QStringLiteral("-p"),
            QStringLiteral("LoadState,ActiveState,SubState,StatusText")};
}

void PrepareSystemctl(QProcess& systemctl) {
    // Only standard output reaches the parser, because standard error is kept apart. Standard
    // input is the null device, so systemctl reads end of file instead of the station's input.
    systemctl.setProcessChannelMode(QProcess::SeparateChannels);
    systemctl.setStandardInputFile(QProcess::nullDevice());
}

// The state from a systemctl run that ended by itself.
int StateFromFinishedRun(QProcess& systemctl) {
    // A crash or a non-zero exit code is read as "no such unit or no systemd", not as "unknown".
    if (systemctl.exitStatus() != QProcess::NormalExit || systemctl.exitCode() != 0)
        return kServiceNotInstalled;
    return ServiceStateFromSystemctl(systemctl.readAllStandardOutput());
}

} // namespace

int ServiceStateFromSystemctl(const QByteArray& output) {
    const QByteArray load = PropertyValue(output, "LoadState");
    // An empty LoadState also covers output that lacks the key entirely.
    if (load.isEmpty() || load == "not-found" || load == "error" || load == "bad-setting")
        return kServiceNotInstalled;
    if (load == "masked") return kServiceDisabled;
    const int state = StateFromActiveState(PropertyValue(output, "ActiveState"));
    // Only a running unit can be paused. "Paused" or "Paused; ..." gives kServicePaused, but
    // "Pausedx" does not.
    if (state == kServiceRunning) {
        const QString status = QString::fromUtf8(PropertyValue(output, "StatusText"));
        if (status == kServicePausedStatus || status.startsWith(kServicePausedStatus + QLatin1Char(';')))
            return kServicePaused;
    }
    return state;
}

int QueryServiceState(const QString& serviceName, int timeoutMs) {
    if (!IsUnitName(serviceName)) return kServiceNotInstalled;
    QProcess systemctl;
    PrepareSystemctl(systemctl);
    systemctl.start(QStringLiteral("systemctl"), SystemctlArguments(serviceName));
    // A program that cannot be started (no systemctl here) is no systemd; one that does not
    // even start in time gives no answer.
    if (!systemctl.waitForStarted(timeoutMs)) {
        // After FailedToStart nothing runs, so there is nothing to kill.
        if (systemctl.error() == QProcess::FailedToStart) return kServiceNotInstalled;
        systemctl.kill();
        // Reaps the killed child, waiting at most timeoutMs again.
        systemctl.waitForFinished(timeoutMs);
        return kServiceNoAnswer;
    }
    if (!systemctl.waitForFinished(timeoutMs)) {
        systemctl.kill();
        systemctl.waitForFinished(timeoutMs);
        return kServiceNoAnswer;
    }
    return StateFromFinishedRun(systemctl);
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
    // Masked and not installed share one text, so MediaServiceInstalled treats a masked unit as
    // not installed.
    case kServiceNotInstalled:
        return kServiceNotInstalledText;
    // kServiceNoAnswer and kServiceUnknown both land here.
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

MediaServiceStatusCheck::MediaServiceStatusCheck(QObject* parent) : QObject(parent) {}

MediaServiceStatusCheck::~MediaServiceStatusCheck() {
    // A systemctl still running (or killed after its time ran out and not yet reaped) is
    // killed; reaping a killed child takes no time worth the name.
    for (QProcess* systemctl : findChildren<QProcess*>(Qt::FindDirectChildrenOnly)) {
        // Disconnecting first keeps the finished signal caused by the kill from calling
        // OnProcessFinished during destruction.
        systemctl->disconnect(this);
        if (systemctl->state() != QProcess::NotRunning) {
            systemctl->kill();
            systemctl->waitForFinished(1000);
        }
    }
}

bool MediaServiceStatusCheck::Start(const QString& userDataDirectory, int timeoutMs,
                                    const QString& serviceName) {
    // running_ stays true until Finish, so a second Start in between is refused.
    if (running_) return false;
    running_ = true;
    userDataDirectory_ = userDataDirectory;
    // Answers that need no systemctl still come from the event loop, as every answer does.
    int immediate = -1;
    if (ServiceDisabledByUser(userDataDirectory))
        immediate = kServiceNotInstalled;
    else if (!IsUnitName(serviceName))
        immediate = kServiceNotInstalled;
    if (immediate >= 0) {
        // The zero-delay timer delivers the answer from the event loop after Start has returned,
        // so Finished is never emitted inside Start.
        QTimer::singleShot(0, this, [this, immediate] { Finish(immediate); });
        return true;
    }
    // The process is a child of this object so the destructor can find it with findChildren;
    // process_ marks which child is the current one.
    auto* systemctl = new QProcess(this);
    process_ = systemctl;
    PrepareSystemctl(*systemctl);
    connect(systemctl, &QProcess::finished, this, &MediaServiceStatusCheck::OnProcessFinished);
    connect(systemctl, &QProcess::errorOccurred, this, [this, systemctl](QProcess::ProcessError error) {
        // Only a failure to start ends the check here. A crash still emits finished, which
        // OnProcessFinished handles.
        if (error != QProcess::FailedToStart || systemctl != process_) return;
        process_ = nullptr;
        systemctl->deleteLater();
        Finish(kServiceNotInstalled);
    });
    // The timer starts before the process, so the timeout also covers a start that never
    // completes.
    timerId_ = startTimer(timeoutMs);
    systemctl->start(QStringLiteral("systemctl"), SystemctlArguments(serviceName));
    return true;
}

void MediaServiceStatusCheck::OnProcessFinished(int, QProcess::ExitStatus) {
    QProcess* systemctl = process_;
    // A finish from a process that is no longer current is ignored, so Finish runs once per Start.
    if (!systemctl || sender() != systemctl) return;
    process_ = nullptr;
    const int state = StateFromFinishedRun(*systemctl);
    // deleteLater is used rather than delete because this runs inside the process's own signal.
    systemctl->deleteLater();
    Finish(state);
}

void MediaServiceStatusCheck::timerEvent(QTimerEvent* event) {
    if (event->timerId() == timerId_) OnTimeout();
}

void MediaServiceStatusCheck::OnTimeout() {
    QProcess* systemctl = process_;
    if (!systemctl) return;
    process_ = nullptr;
    // Stopped without waiting: the killed process is reaped and deleted when it ends.
    systemctl->disconnect(this);
    connect(systemctl, &QProcess::finished, systemctl, &QObject::deleteLater);
    systemctl->kill();
    Finish(kServiceNoAnswer);
}

void MediaServiceStatusCheck::Finish(int state) {
    // Immediate answers finish with no timer running; timerId_ 0 means there is none.
    if (timerId_ != 0) {
        killTimer(timerId_);
        timerId_ = 0;
    }
    // running_ is cleared before the signal so a slot connected to Finished may call Start again.
    running_ = false;
    emit Finished(state, MediaServiceStatusText(state, userDataDirectory_));
}

} // namespace pv
