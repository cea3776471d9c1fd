#pragma once
// The fax/scan-to intake for the station's window, off the window thread: one worker thread
// with its own database module runs the intake (FaxIntake.h) when Timer1 or "Process Now"
// asks, and keeps its fax list from one run to the next. A file it takes is decoded there
// too, under the batch's decoding hold; log lines and the end come back as signals, on the
// window's thread.
#include "DatabaseWorker.h"
#include "SetupInformation.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace pv {

class FaxIntake;
struct StationState;

class IntakeRunner : public QObject {
    Q_OBJECT
public:
    // `state` outlives this.
    IntakeRunner(ModuleFolders folders, StationState& state, QObject* parent = nullptr);
    // Waits for a run under way.
    ~IntakeRunner() override;

    // Starts one run with this setup on the worker thread; false while a run is under way,
    // or once closing has begun.
    bool Start(std::shared_ptr<const setupinformation> setup);
    bool Running() const { return running_.load(); }
    // The entries of the fax list after the last run (read from any thread).
    int EntryCount() const { return entries_.load(); }
    // Closing: no run starts any more; returns when the worker is idle.
    void StopAndWait();

signals:
    void LogLine(const QString& line);
    // A run has ended; `decodedFiles` files were decoded.
    void Finished(int decodedFiles);

private:
    StationState& state_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> entries_{0};
    // Used on the worker thread only.
    std::shared_ptr<const setupinformation> setup_;
    std::unique_ptr<FaxIntake> intake_;
    std::unique_ptr<DatabaseWorker> worker_;
};

} // namespace pv
