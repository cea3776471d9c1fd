#pragma once
// What the station makes of the storage manager service's state: whether the service
// runs the storage cycle, whether the station does the media work itself, and how the
// menu item "Me&dia Process ON" and the label "Media Service" look.
#include <QString>

namespace pv {

inline constexpr char kMediaProcessOnCaption[] = "Me&dia Process ON";
inline constexpr char kMediaProcessOffCaption[] = "Me&dia Process OFF";
inline constexpr char kManagedByServiceHint[] = "Background image processing Managed by Service.";
inline constexpr char kUndeterminedHint[] =
    "Status of PageVaneNG Storage Manager Service cannot be determined.";
inline constexpr char kToggleHint[] = "Enable/Disable background Image processing.";
inline constexpr char kF19Message[] = "F19.PagevaneNG cannot determine if the PageVaneNGMediaSvc service is "
                                      "installed. Media processing has been disabled.";

struct ServiceCheckOutcome {
    bool serviceInstalled = false;
    bool mediaProcessing = false;
    QString statusText = QStringLiteral("Stopped"); // MediaServiceLabel
    bool labelShown = true;                         // the group "Media Service"
    bool menuEnabled = false;
    bool menuChecked = false;
    QString hint = QString::fromLatin1(kManagedByServiceHint);
    QString logLine; // F19 when the state cannot be determined
};

// The outcome for a state number of QueryServiceState / MediaServiceStatusCheck;
// `disabledByUser`: "Disable_service.txt" lies in the user data directory. A systemctl
// that gave no answer cannot tell: media processing stays off until the next start.
ServiceCheckOutcome ApplyServiceState(int state, bool disabledByUser);

} // namespace pv
