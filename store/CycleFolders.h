#pragma once
// The folder helpers the steps of the storage cycle share.

#include "SetupInformation.h"

#include <QString>

namespace pv {

// A configured folder that is in use: set and not the "disabled" drive.
inline bool Enabled(const QString& folder) {
    return !folder.isEmpty() && folder != QLatin1String(kDriveDisabled);
}

inline QString WithSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Removes what an earlier, interrupted try left for `storedFileName` in `folder`: its
// temporary copy (StorageCycle::TemporaryName) and the imaging library's own temporaries
// beside it. Nothing else.
void RemoveLeftovers(const QString& folder, const QString& storedFileName);

} // namespace pv
