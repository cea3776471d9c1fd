#pragma once
// Texts and switches of the main window that follow from the setup and the user.
#include "PermissionSet.h"

#include <QString>

namespace pv {

// "PageVaneNG " + Scanner ID + "  USER:" + domain (or "PageVANE") + "\" + user + " [" + rights + "]".
QString StationCaption(const QString& scannerId, const QString& displayDomain, const QString& user,
                       TPermissionSet rights);

struct ButtonStates {
    bool scan = false;     // Scanbutton
    bool scanMore = false; // ScanMoreButton, exactly when Scanbutton is
    bool fixProblems = false;
};
// The buttons by the rights "Scan" and "Problems"; a station without a usable setup, or
// without the work behind a button built into this program, keeps that button off.
ButtonStates StationButtonStates(TPermissionSet rights, bool setupUsable, bool scanningAvailable,
                                 bool problemFixingAvailable);

} // namespace pv
