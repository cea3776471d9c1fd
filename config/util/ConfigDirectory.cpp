#include "ConfigDirectory.h"

#include <QtGlobal>

namespace pv {

QString ConfigurationDirectory() {
    QString dir = qEnvironmentVariable("PAGEVANE_CONFIG_DIR");
    if (dir.isEmpty()) dir = QStringLiteral("/var/lib/PageVaneNG/");
    if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
    return dir;
}

} // namespace pv
