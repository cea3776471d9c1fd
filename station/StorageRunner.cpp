/*
 * Runs the station's storage cycle on a DatabaseWorker thread, one cycle per successful Start.
 * running_ keeps cycles from overlapping. shuttingDown_ refuses new starts and is passed into the
 * cycle so it can stop early. The signing certificate chosen by one cycle is kept for the next.
 * Each cycle ends by clearing running_ and emitting Finished.
 */
#include "StorageRunner.h"

#include "ImagingLibrary.h"
#include "StationState.h"
#include "StorageCycle.h"

#include <exception>

namespace pv {

StorageRunner::StorageRunner(ModuleFolders folders, StationState& state, QObject* parent)
    : QObject(parent), state_(state),
      worker_(std::make_unique<DatabaseWorker>(std::move(folders),
                                               [this](const QString& line) { emit LogLine(line); })) {}

StorageRunner::~StorageRunner() {
    // A running cycle is stopped and waited for before the worker is destroyed.
    StopAndWait();
    worker_.reset();
}

bool StorageRunner::Start(std::shared_ptr<const setupinformation> setup) {
    // The shutdown test comes first, so a refused start never sets running_. The exchange makes a
    // second Start during a cycle return false.
    if (shuttingDown_.load() || running_.exchange(true)) return false;
    worker_->Post([this, setup = std::move(setup)](TImageDataModule& module) {
        ImagingLibrary& imaging = ImagingLibrary::Instance();
        imaging.EnsureImagingLibrary();
        StorageCycleContext context;
        context.setup = setup;
        context.debug = state_.DebugMode;
        // These settings are read once per cycle, while the admin-window test below reads the live
        // value each time it is called.
        context.mediaProcessing = state_.MediaProcessing.load();
        context.serviceInstalled = state_.ServiceInstalled.load();
        context.adminWindowOpen = [this] { return state_.AdministrationPage.load(); };
        context.stopRequest = &state_.StorageStopRequest;
        context.shuttingDown = &shuttingDown_;
        context.signingCertificate = certificate_;
        StorageCycle cycle(module, imaging, context);
        cycle.OnMediaStatus = [this](MediaLabelState state, const QString& hint) {
            emit MediaStatus(int(state), hint);
        };
        cycle.onLogEvent = [this](const QString& line) { emit LogLine(line); };
        cycle.onNeedsUpdate = [this] { emit NeedsUpdate(); };
        bool moreToWrite = false;
        bool databaseFailed = false;
        try {
            cycle.DoStorage();
            // If DoStorage throws, both results stay false, so Finished reports neither more to
            // write nor a database failure.
            moreToWrite = cycle.MoreToWrite();
            databaseFailed = cycle.DatabaseFailed();
        } catch (const std::exception& e) {
            // The next tick tries again; what failed stays where it is.
            emit LogLine(QStringLiteral("S56.The storage cycle ended with an error: ") +
                         QString::fromLocal8Bit(e.what()));
        }
        // The certificate is kept even after an exception, so the next cycle reuses it.
        certificate_ = cycle.SigningCertificate();
        // running_ is cleared before Finished, so a handler of Finished can start the next cycle.
        running_ = false;
        emit Finished(moreToWrite, databaseFailed);
    });
    return true;
}

void StorageRunner::StopAndWait() {
    // The flag is set before waiting, so a running cycle sees it and no queued cycle does work.
    shuttingDown_ = true;
    worker_->Wait();
}

} // namespace pv
