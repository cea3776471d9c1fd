#pragma once
// The folders every station program works from, each with a trailing "/".
// The configuration directory itself (setup file, "ScannerID.txt", "event.log")
// is pv::ConfigurationDirectory() in ConfigDirectory.h. A folder value of any origin gets
// its "/" from pv::WithTrailingSlash (StringManip.h).

#include <QString>

namespace pv {

// The folder of the running program file.
QString ProgramDirectory();

// The user's own data folder: $XDG_DATA_HOME/PageVaneNG/, by default
// ~/.local/share/PageVaneNG/. Not created here (see EnsureFolder).
QString UserDataDirectory();

// The temporary folder ($TMPDIR, else /tmp).
QString TempDir();

// Creates `folder` and its parents when missing. Empty `error` on success.
bool EnsureFolder(const QString& folder, QString* error = nullptr);

} // namespace pv
