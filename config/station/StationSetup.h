#pragma once
// The setup values of this process: the station and the service load pagevane.inf
// once at start and install the result here; every other part of the program reads
// the same snapshot. A snapshot never changes once installed, so a reader on another
// thread (the service's store thread) keeps a consistent view while holding it.

#include "SetupInformation.h"

#include <QStringList>

#include <memory>

namespace pv {

// Process-wide, immutable snapshots: a snapshot never changes after it is installed;
// installing swaps the pointer under a lock, and a reader keeps the snapshot it got.
// So any thread reads it without further care. Tested from several threads.
//
// Installs `setup` as the setup of this process, replacing an earlier one.
void InstallStationSetup(setupinformation setup);

// The installed setup; an empty one (every value at its default) before the first
// install, so that a reader never meets a null.
std::shared_ptr<const setupinformation> StationSetup();

// The directories the start-up writability test covers, in its order: Scan, Problems,
// Decoded, the Fax/Scan-to folder and the Fax list directory.
QStringList WritableCheckDirectories(const setupinformation& setup);

// The document type nearest to a measured height (DocumentHeightUnits), -1 with none.
int NearestDocumentType(qint64 measuredHeight, const setupinformation& setup);

} // namespace pv
