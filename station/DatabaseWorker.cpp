/*
 * Runs database jobs on a dedicated thread. Each posted job is queued to a context object that
 * lives on that thread, so jobs run one at a time in posting order. Every job shares one module,
 * made lazily by the first job.
 */
#include "DatabaseWorker.h"

#include <QMetaObject>

namespace pv {

DatabaseWorker::DatabaseWorker(ModuleFolders folders, ModuleLogSink moduleLog)
    : folders_(std::move(folders)), moduleLog_(std::move(moduleLog)), context_(std::make_unique<QObject>()) {
    thread_.setObjectName(QStringLiteral("PageVaneNG database worker"));
    context_->moveToThread(&thread_);
    thread_.start();
}

DatabaseWorker::~DatabaseWorker() {
    // A blocking queued call runs after the jobs already queued, so the module is destroyed on
    // thread_, and only after those jobs.
    QMetaObject::invokeMethod(
        context_.get(), [this] { module_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

void DatabaseWorker::Post(std::function<void(TImageDataModule&)> job) {
    QMetaObject::invokeMethod(
        context_.get(),
        [this, job = std::move(job)] {
            if (!module_) module_ = std::make_unique<TImageDataModule>(folders_, moduleLog_);
            job(*module_);
        },
        Qt::QueuedConnection);
}

void DatabaseWorker::Wait() {
    QMetaObject::invokeMethod(
        context_.get(), [] {}, Qt::BlockingQueuedConnection);
}

} // namespace pv
