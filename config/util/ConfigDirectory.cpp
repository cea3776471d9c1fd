/*
 * Returns the configuration folder from PAGEVANE_CONFIG_DIR or the default, always ending in a
 * slash.
 */
#include "ConfigDirectory.h"

#include "StringManip.h"

#include <QtGlobal>

namespace pv {

QString ConfigurationDirectory() {
    QString dir = qEnvironmentVariable("PAGEVANE_CONFIG_DIR");
    if (dir.isEmpty()) dir = QStringLiteral("/var/lib/PageVaneNG/");
    return WithTrailingSlash(dir);
}

} // namespace pv
