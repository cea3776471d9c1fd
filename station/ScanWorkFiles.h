#pragma once
// The work files of a scan in the Scan Directory, and the record through which scanning
// and batch decoding agree on who may touch the batch file.
//
// Scanning writes every page into "tkim.tif" and, once the batch is complete, puts it in
// place of "tkimageset.tif" by one rename. Decoding reads "tkimageset.tif" page by page and
// writes "tkimagemono.tif". Names are compared without regard to case: any letter case of
// a work file's name means that file.
//
// The batch file's unfinished-record: a file beside the batch named like it with
// ".unfinished" added ("tkimageset.tif.unfinished"). Decoding creates it (MarkBatchUnfinished)
// before it writes the first page of a batch and removes it (ClearBatchUnfinished) after it
// has written the last one; while it reads the batch it holds a BatchDecodeHold on it. So:
//   - a hold that is held: decoding is running on this batch; a refresh waits;
//   - a record without a hold: decoding stopped in the middle (crash, error, closing); the
//     batch's remaining pages were never named, so a refresh moves the batch aside
//     (MoveUnfinishedBatchAside) instead of replacing it.
#include <QString>

#include <optional>

namespace pv {

inline const QString kScanWorkFile = QStringLiteral("tkim.tif");
inline const QString kBatchFile = QStringLiteral("tkimageset.tif");
inline const QString kMonoWorkFile = QStringLiteral("tkimagemono.tif");
inline const QString kLastSettingsFile = QStringLiteral("last.settings.dat");
inline const QString kUnfinishedSuffix = QStringLiteral(".unfinished");

// The path of work file `name` in `scanDirectory` (with or without a trailing "/"): the
// existing entry whose name matches without regard to case, else the name itself.
QString ScanWorkFilePath(const QString& scanDirectory, const QString& name);

// "<batch file>.unfinished" beside `batchFile`.
QString UnfinishedRecordPath(const QString& batchFile);
// True when the unfinished-record of `batchFile` exists.
bool IsBatchUnfinished(const QString& batchFile);
// Creates the record (atomically; it names the batch's page count); false with `error` set
// when it cannot be written.
bool MarkBatchUnfinished(const QString& batchFile, int pageCount, QString* error = nullptr);
// Removes the record; true when it is gone.
bool ClearBatchUnfinished(const QString& batchFile);

// Held by decoding while it reads `batchFile`: an exclusive advisory lock (flock) on the
// batch's unfinished-record, which it creates when missing. Released when destroyed, or
// by the system when the process ends.
class BatchDecodeHold {
public:
    explicit BatchDecodeHold(const QString& batchFile);
    ~BatchDecodeHold();
    BatchDecodeHold(const BatchDecodeHold&) = delete;
    BatchDecodeHold& operator=(const BatchDecodeHold&) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// True when some process (this one included) holds a BatchDecodeHold on `batchFile`.
bool BatchBeingDecoded(const QString& batchFile);

// Moves an unfinished batch and its record aside in its folder, as
// "tkimageset-unfinished-<yyyyMMddhhmmsszzz>.tif" (and that name + ".unfinished"), never
// replacing anything. The new path, or nothing with `error` set.
std::optional<QString> MoveUnfinishedBatchAside(const QString& batchFile, QString* error = nullptr);

// The batch file refresh: the scanned work file takes the place of the batch file.
struct BatchRefresh {
    enum class Outcome {
        Replaced,   // the work file is the batch file now
        NoWorkFile, // nothing was scanned into the work file
        Failed,     // the rename failed: F18; the work file keeps the new pages
    };
    Outcome outcome = Outcome::NoWorkFile;
    QString batchFile;  // the batch file's path
    QString movedAside; // an unfinished batch moved aside first, if any
    QString error;      // with Failed: why
};

// Puts the work file in place of the batch file by one rename (no delete first). A batch
// that decoding recorded as unfinished is moved aside first; if that fails the refresh
// fails. The caller waits until BatchBeingDecoded is false before calling.
BatchRefresh RefreshBatchFile(const QString& scanDirectory);

// The station's message when a refresh fails.
inline const QString kRefreshFailedMessage =
    QStringLiteral("F18.Scanning batch refresh failed.  File is locked by another process");

} // namespace pv
