#pragma once
// The status refresh's counts off the window thread: the folders are counted and the
// database asked on a worker thread with its own database module; the counters come back by
// the signal Refreshed, on the window's thread.
#include "DatabaseWorker.h"
#include "SetupInformation.h"
#include "StatusRefresh.h"

#include <QMetaType>
#include <QObject>

#include <atomic>
#include <memory>

namespace pv {

class StatusRefreshRunner : public QObject {
    Q_OBJECT
public:
    explicit StatusRefreshRunner(ModuleFolders folders, QObject* parent = nullptr);
    // Waits for a refresh under way.
    ~StatusRefreshRunner() override;

    // The entries of the fax list waiting for the intake (asked on the worker thread).
    void SetFaxListCount(std::function<int()> count);
    // Asks for one refresh with this setup. A request while an earlier one still waits to
    // start is folded into it.
    void Request(std::shared_ptr<const setupinformation> setup);
    // Blocks until the refreshes asked for so far are done (closing, tests).
    void Wait();

signals:
    void Refreshed(const pv::StatusCounters& counters);
    // A line for the event log (a counter's database failure).
    void LogLine(const QString& line);

private:
    std::atomic<bool> waiting_{false};
    std::function<int()> faxListCount_;
    std::unique_ptr<StatusRefresh> refresh_; // used on the worker thread only
    std::unique_ptr<DatabaseWorker> worker_;
};

} // namespace pv

Q_DECLARE_METATYPE(pv::StatusCounters)
