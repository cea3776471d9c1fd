/*
 * Runs one batch decoding at a time on the DatabaseWorker's thread and turns what the decoder
 * reports into this object's signals. Start claims `running_`, posts one job and returns; the job
 * takes the batch's decoding hold, builds a StationDecoding around the worker's module, relays
 * progress and summary while Decode runs, then emits one PageDone per report line and Finished
 * last. `stop_` is handed to the decoder, so StopAndWait both ends a running batch after its
 * current page and blocks any later Start. All signals are emitted on the worker thread.
 */
#include "DecodeRunner.h"

#include "DecodeBatchStep.h"
#include "ScanWorkFiles.h"
#include "StationDecoding.h"

#include <exception>

namespace pv {

// The log function given to the worker emits LogLine from whichever thread the worker calls it on.
DecodeRunner::DecodeRunner(ModuleFolders folders, QObject* parent)
    : QObject(parent), worker_(std::make_unique<DatabaseWorker>(
                           std::move(folders), [this](const QString& line) { emit LogLine(line); })) {}

DecodeRunner::~DecodeRunner() {
    // Stopping and waiting first means the posted job, which captures `this`, has finished before
    // the worker is destroyed.
    StopAndWait();
    worker_.reset();
}

bool DecodeRunner::Start(std::shared_ptr<const setupinformation> setup, const QString& batchFile) {
    // The exchange sets `running_` and returns its old value in one step, so of two overlapping
    // calls only one can pass; once `stop_` is set, `running_` is left untouched.
    if (stop_.load() || running_.exchange(true)) return false;
    emit SummaryChanged(QStringLiteral("Sorting.."));
    worker_->Post([this, setup = std::move(setup), batchFile](TImageDataModule& module) {
        const auto log = [this](const QString& line) { emit LogLine(line); };
        bool ok = false;
        QString caption;
        QString message;
        try {
            // Whoever would replace the batch file waits while it is read here.
            const BatchDecodeHold hold(batchFile);
            // A hold that cannot be taken is only logged; decoding goes ahead without it.
            if (!hold.Held())
                log(QStringLiteral("The decoding hold on %1 cannot be taken; decoding it anyway.")
                        .arg(batchFile));
            // Passing `&stop_` lets StopAndWait reach the decoder, which stops after the page in
            // hand.
            StationDecoding decoding(*setup, module, log, &stop_);
            DecodeImages& decoder = decoding.Decoder();
            // Direct connections run these lambdas inside Decode on the worker thread, so each
            // report is re-emitted the moment the decoder sends it.
            connect(
                &decoder, &DecodeImages::pageDecoded, this,
                [this](int done, int total) { emit Progress(done, total); }, Qt::DirectConnection);
            connect(
                &decoder, &DecodeImages::summaryChanged, this,
                [this](const QString& text) { emit SummaryChanged(text); }, Qt::DirectConnection);
            const DecodeBatchResult result = decoder.Decode(DecodeSource{batchFile, true});
            for (const BatchPageLine& line : DecodeReportLines(batchFile, result))
                emit PageDone(line.page, line.outcome, line.detail);
            if (!result.error.isEmpty()) log(result.error);
            // A stopped batch reports not ok even when every page it reached landed.
            ok = !result.Failed() && !result.stopped;
            caption = result.messageCaption;
            message = result.message;
        } catch (const std::exception& e) {
            // The batch and its record stay as they are for the next try.
            log(QStringLiteral("Decoding %1 ended with an error: %2")
                    .arg(batchFile, QString::fromLocal8Bit(e.what())));
        }
        // Cleared before Finished, so a slot reacting to Finished can call Start again; the new
        // job is posted after this one.
        running_ = false;
        emit Finished(ok, caption, message);
    });
    return true;
}

void DecodeRunner::StopAndWait() {
    // Never reset, so after this call every Start returns false.
    stop_ = true;
    worker_->Wait();
}

} // namespace pv
