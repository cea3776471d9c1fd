#pragma once
// The configuration directory: the one folder that holds pagevane.inf, pagevane.udl,
// ScannerID.txt, the station's event.log, the service's svcevent.log and the barcode
// profile files (".stp").

#include <QString>

namespace pv {

// "/var/lib/PageVaneNG/", or the folder named by the environment variable
// PAGEVANE_CONFIG_DIR. Always ends with "/", as every folder value does.
QString ConfigurationDirectory();

} // namespace pv
