#pragma once
// The station's storage cycle off the window thread. One worker thread with its own
// database module runs StorageCycle::DoStorage when asked; what the cycle reports (its log
// lines, "needs update", the end of the cycle) comes back as signals, which reach the window
// on the window's thread. The single-runner lock inside DoStorage keeps a batch run or the
// service on the same machine from storing at the same time.
#include "CertificateStore.h"
#include "DatabaseWorker.h"
#include "SetupInformation.h"

#include <QObject>

#include <atomic>
#include <memory>

namespace pv {

struct StationState;

class StorageRunner : public QObject {
    Q_OBJECT
public:
    // `folders` locate the data link as the window's module does; `state` outlives the runner.
    StorageRunner(ModuleFolders folders, StationState& state, QObject* parent = nullptr);
    // Stops a running cycle at its next safe point and waits for it.
    ~StorageRunner() override;

    // Starts one cycle with this setup on the worker thread; false while one still runs.
    bool Start(std::shared_ptr<const setupinformation> setup);
    bool Running() const { return running_.load(); }
    // Closing: a running cycle stops after the image it is on, no further cycle does any
    // work, and this returns when the worker is idle.
    void StopAndWait();

signals:
    // A line of the cycle's log (or of its database module).
    void LogLine(const QString& line);
    // The saving step has ended: the counters may have changed.
    void NeedsUpdate();
    // The cycle has ended: `moreToWrite` shortens the wait for the next one;
    // `databaseFailed` when the database could not be reached.
    void Finished(bool moreToWrite, bool databaseFailed);
    // What the media label shows about signing: `state` is a MediaLabelState, `hint` the
    // label's hint (empty: none).
    void MediaStatus(int state, const QString& hint);

private:
    StationState& state_;
    std::atomic<bool> running_{false};
    std::atomic<bool> shuttingDown_{false};
    std::unique_ptr<DatabaseWorker> worker_;
    // Chosen by the first cycle that signs, for the whole run; used on the worker thread only.
    std::shared_ptr<const TSigningCertificate> certificate_;
};

} // namespace pv
