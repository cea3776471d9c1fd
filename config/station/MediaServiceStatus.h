#pragma once
// Whether the storage manager service is installed and what it is doing, read from
// systemd (`systemctl show` of its unit). When it is installed the station leaves the
// storage cycle to it; "Disable_service.txt" in the user data directory makes the
// station treat it as not installed whatever systemd says.

#include "StationFolders.h"

#include <QByteArray>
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

inline const QString kMediaServiceName = QStringLiteral("PageVaneNGMediaSvc");
inline const QString kServiceNotInstalledText = QStringLiteral("Not Installed");

// The state number for the output of
// `systemctl show <unit> -p LoadState,ActiveState,SubState` (lines "Key=value", any
// order). A unit that is not found, fails to load or gives no LoadState is not
// installed; a masked unit is disabled; otherwise ActiveState decides.
int ServiceStateFromSystemctl(const QByteArray& output);

// Asks systemd about `serviceName` (".service" is added). Never raises: when systemctl
// is missing, fails (no systemd running), times out or the name is not a unit name,
// the state is kServiceNotInstalled.
int QueryServiceState(const QString& serviceName);

// "Stopped", "Starting", "Stopping", "Running", "Continuing", "Pausing", "Paused",
// "Not Installed" (9998 and 9999), "Unknown" for every other number.
QString ServiceStatusText(int state);

// The status text of a service in the given state, where "Disable_service.txt" in
// `userDataDirectory` wins with "Not Installed".
QString MediaServiceStatusText(int state, const QString& userDataDirectory);

// The status text of the storage manager service on this machine.
QString MediaServiceStatus(const QString& userDataDirectory = UserDataDirectory());

// True unless the status text is "Not Installed".
bool MediaServiceInstalled(const QString& statusText);

} // namespace pv
