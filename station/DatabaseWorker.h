#pragma once
// A worker thread of the station with a database module of its own: a Qt Sql connection
// belongs to the thread that opened it, so the window thread never shares its module with
// work that runs here. Jobs posted run on the thread one at a time, in order; the module is
// made there at the first job and closed there when the worker ends.
#include "ImageDataModule.h"

#include <QThread>

#include <functional>
#include <memory>

namespace pv {

class DatabaseWorker {
public:
    // `folders` locate the data link as the window's module does; `moduleLog` receives the
    // module's own failure texts, on the worker thread.
    DatabaseWorker(ModuleFolders folders, ModuleLogSink moduleLog);
    // Waits for the jobs posted so far, then closes the module and ends the thread.
    ~DatabaseWorker();
    DatabaseWorker(const DatabaseWorker&) = delete;
    DatabaseWorker& operator=(const DatabaseWorker&) = delete;

    // Runs `job` on the worker thread after the jobs posted before it; returns at once.
    void Post(std::function<void(TImageDataModule&)> job);
    // Blocks until every job posted so far has run. Never call it from a job.
    void Wait();

private:
    ModuleFolders folders_;
    ModuleLogSink moduleLog_;
    QThread thread_;
    std::unique_ptr<QObject> context_;         // lives on thread_: jobs are delivered to it
    std::unique_ptr<TImageDataModule> module_; // made, used and closed on thread_ only
};

} // namespace pv
