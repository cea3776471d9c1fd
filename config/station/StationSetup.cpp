/*
 * Holds the process-wide setup as a shared pointer to a const snapshot, and swaps it under a
 * mutex. Readers copy the pointer under the same lock.
 */
#include "StationSetup.h"

#include "DocumentTypes.h"

#include <QMutex>
#include <QMutexLocker>

namespace pv {

namespace {

QMutex& SetupLock() {
    static QMutex lock;
    return lock;
}

std::shared_ptr<const setupinformation>& InstalledSetup() {
    // Starts with a default-built snapshot, so StationSetup never returns null.
    static std::shared_ptr<const setupinformation> setup = std::make_shared<const setupinformation>();
    return setup;
}

} // namespace

void InstallStationSetup(setupinformation setup) {
    // The snapshot is built before the lock is taken, so the lock is held only for the pointer
    // swap.
    auto snapshot = std::make_shared<const setupinformation>(std::move(setup));
    const QMutexLocker locker(&SetupLock());
    InstalledSetup() = std::move(snapshot);
}

std::shared_ptr<const setupinformation> StationSetup() {
    const QMutexLocker locker(&SetupLock());
    // Returning a copy of the pointer keeps this snapshot alive for the caller even after a later
    // install replaces it.
    return InstalledSetup();
}

QStringList WritableCheckDirectories(const setupinformation& setup) {
    // Record 8 holds a folder and a file mask; its folder is what gets written to.
    const QString fax =
        setup.faxDirectory == QLatin1String(kDriveDisabled) ? setup.faxDirectory : setup.faxFolder;
    return {setup.scanDirectory, setup.problemsDirectory, setup.decodedDirectory, fax,
            setup.faxListDirectory};
}

int NearestDocumentType(qint64 measuredHeight, const setupinformation& setup) {
    return NearestDocumentType(measuredHeight, setup.documentTypes,
                               [](const docdefinition& d) { return d.size; });
}

} // namespace pv
