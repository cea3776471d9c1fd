#pragma once
// Whether the storage manager service is installed and what it is doing, read from
// systemd (`systemctl show` of its unit). When it is installed the station leaves the
// storage cycle to it; "Disable_service.txt" in the user data directory makes the
// station treat it as not installed whatever systemd says.

#include "StationFolders.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

namespace pv {

// Service state numbers as the station shows and stores them.
inline constexpr int kServiceUnknown = 0;
inline constexpr int kServiceStopped = 1;
inline constexpr int kServiceStarting = 2;
inline constexpr int kServiceStopping = 3;
inline constexpr int kServiceRunning = 4;
inline constexpr int kServiceContinuing = 5;
inline constexpr int kServicePausing = 6;
inline constexpr int kServicePaused = 7;
inline constexpr int kServiceDisabled = 9998;     // masked: it cannot be started
inline constexpr int kServiceNotInstalled = 9999; // no such unit, or no systemd here
// systemctl gave no answer in time: the state is not known (shown as "Unknown"). A caller
// treats it as "cannot be determined", never as "not installed".
inline constexpr int kServiceNoAnswer = 9997;

// How long systemctl may take to answer.
inline constexpr int kSystemctlTimeoutMs = 5000;

inline const QString kMediaServiceName = QStringLiteral("PageVaneNGMediaSvc");
inline const QString kServiceNotInstalledText = QStringLiteral("Not Installed");

// The first word of the status text (sd_notify STATUS=) of the storage service while its
// store thread is paused: "Paused; last cycle finished ...". systemd has no paused state of
// its own, so the station reads the pause from this text.
inline const QString kServicePausedStatus = QStringLiteral("Paused");

// The state number for the output of
// `systemctl show <unit> -p LoadState,ActiveState,SubState,StatusText` (lines
// "Key=value", any order). A unit that is not found, fails to load or gives no LoadState
// is not installed; a masked unit is disabled; an active unit whose status text starts
// with "Paused" is paused; otherwise ActiveState decides.
int ServiceStateFromSystemctl(const QByteArray& output);

// Asks systemd about `serviceName` (".service" is added) and waits for the answer: for
// the service and other code that runs on a worker thread, never for a window thread
// (MediaServiceStatusCheck is the form that does not wait). Never raises: when
// systemctl is missing, fails (no systemd running) or the name is not a unit name, the
// state is kServiceNotInstalled; when it does not answer within `timeoutMs` it is
// kServiceNoAnswer.
int QueryServiceState(const QString& serviceName, int timeoutMs = kSystemctlTimeoutMs);

// "Stopped", "Starting", "Stopping", "Running", "Continuing", "Pausing", "Paused",
// "Not Installed" (9998 and 9999), "Unknown" for every other number.
QString ServiceStatusText(int state);

// The status text of a service in the given state, where "Disable_service.txt" in
// `userDataDirectory` wins with "Not Installed".
QString MediaServiceStatusText(int state, const QString& userDataDirectory);

// The status text of the storage manager service on this machine. Waits for systemctl:
// a window thread uses MediaServiceStatusCheck instead.
QString MediaServiceStatus(const QString& userDataDirectory = UserDataDirectory());

// True unless the status text is "Not Installed".
bool MediaServiceInstalled(const QString& statusText);

// The same question without waiting: Start returns at once and Finished follows from the
// event loop of the object's thread when systemctl has answered, failed or run out of
// time. So the station's window asks without blocking, and a systemctl that hangs ends
// as kServiceNoAnswer ("cannot be determined"), not as "Not Installed".
class MediaServiceStatusCheck : public QObject {
    Q_OBJECT
public:
    explicit MediaServiceStatusCheck(QObject* parent = nullptr);
    ~MediaServiceStatusCheck() override;

    // Starts a check of the storage manager service (or of `serviceName`). False, with
    // nothing started, while an earlier check is still running.
    bool Start(const QString& userDataDirectory = UserDataDirectory(), int timeoutMs = kSystemctlTimeoutMs,
               const QString& serviceName = kMediaServiceName);
    bool IsRunning() const { return running_; }

signals:
    // Once per Start: the state number and the status text (MediaServiceStatusText of
    // the state; "Not Installed" when "Disable_service.txt" exists, without asking).
    void Finished(int state, const QString& statusText);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void Finish(int state);
    void OnProcessFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void OnTimeout();

    QPointer<QProcess> process_;
    QString userDataDirectory_;
    int timerId_ = 0;
    bool running_ = false;
};

} // namespace pv
