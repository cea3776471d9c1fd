#pragma once
// The editor's default setup: header line, records 1 to 33 and four document types.
// Used for "&New", "Import &Default settings" and when no setup file can be read.

#include <QString>
#include <QStringList>

namespace pv {

// The template as held, with "<SD>" standing for the configuration directory.
QStringList DefaultSetupTemplate();

// The template made ready for use: the first "<SD>" (any letter case) in the values of
// records 1, 2, 3, 4, 6, 8 and 9 replaced by `configurationDirectory` (which ends with
// "/"); records 5 and 7 keep their values.
QStringList DefaultSetupLines(const QString& configurationDirectory);

} // namespace pv
