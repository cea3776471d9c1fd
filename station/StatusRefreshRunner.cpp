/*
 * Runs StatusRefresh on a DatabaseWorker thread. The worker thread reads the gauges' drives, emits
 * DrivesRead, then computes the counters and emits Refreshed. A request made while an earlier one
 * still waits to start is dropped. The StatusRefresh is built on the first task with the worker's
 * own module, then kept, so its counters and outage state carry over.
 */
#include "StatusRefreshRunner.h"

namespace pv {

StatusRefreshRunner::StatusRefreshRunner(ModuleFolders folders, QObject* parent)
    : QObject(parent), worker_(std::make_unique<DatabaseWorker>(
                           std::move(folders), [this](const QString& line) { emit LogLine(line); })) {
    // Registration lets the two structures travel through queued signal connections across
    // threads.
    qRegisterMetaType<StatusCounters>();
    qRegisterMetaType<DriveReadings>();
}

StatusRefreshRunner::~StatusRefreshRunner() {
    // The worker is destroyed first and explicitly, while every other member it uses still exists.
    worker_.reset();
}

void StatusRefreshRunner::SetFaxListCount(std::function<int()> count) {
    faxListCount_ = std::move(count);
}

void StatusRefreshRunner::SetDriveReader(DriveReader reader) {
    driveReader_ = std::move(reader);
}

void StatusRefreshRunner::Request(std::shared_ptr<const setupinformation> setup) {
    // The flag is cleared when the task starts, not when it ends. A request arriving during a
    // running refresh therefore queues one more.
    if (waiting_.exchange(true)) return;
    worker_->Post([this, setup = std::move(setup)](TImageDataModule& module) {
        waiting_ = false;
        if (!refresh_) {
            refresh_ =
                std::make_unique<StatusRefresh>(&module, [this](const QString& line) { emit LogLine(line); });
            // The fax-list function is copied only when the refresh is first built; a later
            // SetFaxListCount does not reach it.
            refresh_->faxListCount = faxListCount_;
        }
        const auto read = [this](const QString& folder) {
            return driveReader_ ? driveReader_(folder) : ReadDriveFigures(folder);
        };
        DriveReadings drives;
        drives.scan = read(setup->scanDirectory);
        // The scan drive is always read. The image and media drives are read only when their
        // folders are in use, and otherwise stay empty.
        if (FolderInUse(setup->viewImageStore)) drives.images = read(setup->viewImageStore);
        if (FolderInUse(setup->cdWriterDrive)) drives.media = read(setup->cdWriterDrive);
        emit DrivesRead(drives);
        const StatusCounters counters = refresh_->Refresh(*setup);
        emit Refreshed(counters);
    });
}

void StatusRefreshRunner::Wait() {
    worker_->Wait();
}

} // namespace pv
