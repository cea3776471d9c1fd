#pragma once
// Batch decoding for the station's window, off the window thread. One worker thread with its
// own database module (for the document definition store and the alias profiles) decodes a
// batch file the same way `PageVaneNG --batch` does; progress, the batch summary, log lines,
// every page's outcome and the end come back as signals, which reach the window on the
// window's thread. While it decodes, the worker holds the batch's decoding hold, so a scan
// that would replace the batch file waits until it is let go.
#include "DatabaseWorker.h"
#include "SetupInformation.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

namespace pv {

class DecodeRunner : public QObject {
    Q_OBJECT
public:
    // `folders` locate the data link as the window's module does.
    explicit DecodeRunner(ModuleFolders folders, QObject* parent = nullptr);
    // Stops a running decoding after the page in hand and waits for it.
    ~DecodeRunner() override;

    // Starts decoding `batchFile` with this setup on the worker thread; false while a batch
    // is still being decoded, or once closing has begun.
    bool Start(std::shared_ptr<const setupinformation> setup, const QString& batchFile);
    bool Running() const { return running_.load(); }
    // StopAndWait has been called: the window is closing.
    bool Stopping() const { return stop_.load(); }
    // Closing: a running decoding stops after the page in hand (the pages not reached stay
    // recorded for the next time), no further decoding starts, and this returns when the
    // worker is idle.
    void StopAndWait();

signals:
    // After each page: how many of the pages to decode are done.
    void Progress(int done, int total);
    // The text of the last batch label: "Sorting..", the batch summary or a warning.
    void SummaryChanged(const QString& text);
    // A line for the event log.
    void LogLine(const QString& line);
    // One page's outcome: "decoded", "problem", "blank" or "failed", with the image name,
    // the problem file and text, or why it landed nowhere.
    void PageDone(int page, const QString& outcome, const QString& detail);
    // Decoding has ended. `ok` when every page landed; `messageCaption` and `message` are a
    // message the operator must see (both empty when there is none).
    void Finished(bool ok, const QString& messageCaption, const QString& message);

private:
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::unique_ptr<DatabaseWorker> worker_;
};

} // namespace pv
