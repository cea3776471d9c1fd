/*
 * Builds the main window's caption from scanner id, domain, user and rights, and sets the three
 * button states from the rights, a usable setup and whether the work behind each button exists.
 */
#include "StationCaption.h"

namespace pv {

QString StationCaption(const QString& scannerId, const QString& displayDomain, const QString& user,
                       TPermissionSet rights) {
    // An empty display domain is replaced by the fixed domain text, so a domain always stands
    // before the backslash.
    const QString domain = displayDomain.isEmpty() ? QStringLiteral("PageVANE") : displayDomain;
    return QStringLiteral("PageVaneNG ") + scannerId + QStringLiteral("  USER:") + domain +
           QLatin1Char('\\') + user + QStringLiteral(" [") + PermissionSetText(rights) + QLatin1Char(']');
}

ButtonStates StationButtonStates(TPermissionSet rights, bool setupUsable, bool scanningAvailable,
                                 bool problemFixingAvailable) {
    ButtonStates b;
    b.scan = setupUsable && scanningAvailable && rights.Has(TPermission::Scan);
    // ScanMore simply copies Scan, so both buttons switch together.
    b.scanMore = b.scan;
    b.fixProblems = setupUsable && problemFixingAvailable && rights.Has(TPermission::Problems);
    return b;
}

} // namespace pv
