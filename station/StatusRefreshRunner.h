#pragma once
// The status refresh off the window thread: the folders are counted, the drives of the gauges
// read (a slow or dead mount blocks here, never the window) and the database asked on a
// worker thread with its own database module; the drive figures come back by the signal
// DrivesRead and then the counters by Refreshed, both on the window's thread.
#include "DatabaseWorker.h"
#include "DriveInfo.h"
#include "SetupInformation.h"
#include "StatusRefresh.h"

#include <QMetaType>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace pv {

// The drives of the gauges, read with the counts.
struct DriveReadings {
    DriveFigures scan;                  // the drive of the Scan Directory ("PageVane Drive")
    std::optional<DriveFigures> images; // of the View Image Destination, when in use
    std::optional<DriveFigures> media;  // of the backup medium (record 7), when in use
};

// Reads the figures of the drive that holds a folder; called on the worker thread.
using DriveReader = std::function<DriveFigures(const QString& folder)>;

class StatusRefreshRunner : public QObject {
    Q_OBJECT
public:
    explicit StatusRefreshRunner(ModuleFolders folders, QObject* parent = nullptr);
    // Waits for a refresh under way.
    ~StatusRefreshRunner() override;

    // The entries of the fax list waiting for the intake (asked on the worker thread).
    void SetFaxListCount(std::function<int()> count);
    // How drives are read (ReadDriveFigures unless a test gives its own); set before the
    // first request.
    void SetDriveReader(DriveReader reader);
    // Asks for one refresh with this setup. A request while an earlier one still waits to
    // start is folded into it.
    void Request(std::shared_ptr<const setupinformation> setup);
    // Blocks until the refreshes asked for so far are done (closing, tests).
    void Wait();

signals:
    // Sent before Refreshed of the same refresh.
    void DrivesRead(const pv::DriveReadings& drives);
    void Refreshed(const pv::StatusCounters& counters);
    // A line for the event log (a counter's database failure).
    void LogLine(const QString& line);

private:
    std::atomic<bool> waiting_{false};
    std::function<int()> faxListCount_;
    DriveReader driveReader_;
    std::unique_ptr<StatusRefresh> refresh_; // used on the worker thread only
    std::unique_ptr<DatabaseWorker> worker_;
};

} // namespace pv

Q_DECLARE_METATYPE(pv::StatusCounters)
Q_DECLARE_METATYPE(pv::DriveReadings)
