/*
 * Turns a service state number and the user's disable flag into the station's media settings and
 * the look of its menu item and label.
 */
#include "StationServiceCheck.h"

#include "MediaServiceStatus.h"

namespace pv {

ServiceCheckOutcome ApplyServiceState(int state, bool disabledByUser) {
    ServiceCheckOutcome o;
    // A state with no answer keeps every default except hint and log line: the service counts as
    // not installed and media processing stays off.
    if (!disabledByUser && state == kServiceNoAnswer) {
        o.hint = QString::fromLatin1(kUndeterminedHint);
        o.logLine = QString::fromLatin1(kF19Message);
        return o;
    }
    // The user's disable file replaces the queried state with the not-installed text.
    o.statusText = disabledByUser ? kServiceNotInstalledText : ServiceStatusText(state);
    o.serviceInstalled = MediaServiceInstalled(o.statusText);
    // Without the service the station does the media work itself, and the menu item becomes an
    // enabled, checked toggle.
    o.mediaProcessing = !o.serviceInstalled;
    if (!o.serviceInstalled) {
        o.labelShown = false;
        o.menuEnabled = true;
        o.menuChecked = true;
        o.hint = QString::fromLatin1(kToggleHint);
    }
    return o;
}

} // namespace pv
