/*
 * Runs a file list through TProbeRunner and turns the runner's sink calls into the worker's
 * signals. Page bitmaps become pictures, and all text, with a newline added to errors, goes out
 * through TextReady. RunFinished follows the loop whether it ended or was stopped.
 */
#include "ProbeWorker.h"

#include "ProbeRunner.h"

namespace pv {
namespace {

class TSignalSink : public TProbeSink {
public:
    explicit TSignalSink(TProbeWorker& worker) : worker_(worker) {}
    void FileStarted(const QString& file, const std::string& nameLine) override {
        emit worker_.FileStarted(file);
        emit worker_.TextReady(QString::fromStdString(nameLine));
    }
    void PageLoaded(int page, int count, const PageBuffer& bitmap) override {
        emit worker_.PageStarted(page, count, PageImage(bitmap.view()));
    }
    void PageChecked(const QString&, int, const TPageCheck& check, const TKCodabar&) override {
        emit worker_.TextReady(QString::fromStdString(check.Report));
    }
    void FileEnded(const QString&, const std::string& endLine) override {
        emit worker_.TextReady(QString::fromStdString(endLine));
    }
    void Failed(const std::string& error) override {
        emit worker_.TextReady(QString::fromStdString(error + '\n'));
    }

private:
    TProbeWorker& worker_;
};

} // namespace

void TProbeWorker::Run(const QStringList& files, const TCheckSettings& settings) {
    // Clearing the flag first means a stop requested before this run does not end it.
    stop_ = false;
    check_.SetSettings(settings);
    TProbeRunner runner(check_);
    TSignalSink sink(*this);
    for (const QString& file : files) {
        // The flag is checked between files as well as passed to the runner, so a stop also skips
        // files not yet begun.
        if (stop_) break;
        runner.CheckFile(file, sink, &stop_);
    }
    emit RunFinished();
}

} // namespace pv
