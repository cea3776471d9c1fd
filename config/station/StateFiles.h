#pragma once
// Small state files of the station: "sessionSettings.txt" in the configuration
// directory (name=value lines; the station keeps the alias profile chosen last) and
// "Disable_service.txt" in the user data directory (its presence alone tells the
// station to treat the storage manager service as not installed).

#include "AtomicFile.h"
#include "ConfigDirectory.h"
#include "StationFolders.h"

#include <QString>

namespace pv {

inline const QString kSessionSettingsFile = QStringLiteral("sessionSettings.txt");
inline const QString kCurrentAliasProfileKey = QStringLiteral("CURRENTALIASPROFILE");
inline const QString kDisableServiceFile = QStringLiteral("Disable_service.txt");

// The path of the state file `name` in `folder`: the existing entry whose name matches
// without regard to case, else `name` itself.
QString StateFilePath(const QString& folder, const QString& name);

// The value of `key` in the name=value file `path` (keys compared without regard to
// case); empty when the file or the key is missing.
QString ReadSessionValue(const QString& path, const QString& key);

// Sets `key` to `value` in the name=value file `path`, creating it when missing and
// keeping every other line. The file is replaced atomically. A value with a line
// break is refused: it would become a line of its own.
AtomicWriteResult WriteSessionValue(const QString& path, const QString& key, const QString& value);

// "CURRENTALIASPROFILE" in "sessionSettings.txt" of `configurationDirectory`.
AtomicWriteResult SaveCurrentAliasProfile(const QString& profile,
                                          const QString& configurationDirectory = ConfigurationDirectory());
QString LoadCurrentAliasProfile(const QString& configurationDirectory = ConfigurationDirectory());

// True when "Disable_service.txt" (any letter case) lies in `userDataDirectory`.
bool ServiceDisabledByUser(const QString& userDataDirectory = UserDataDirectory());

} // namespace pv
