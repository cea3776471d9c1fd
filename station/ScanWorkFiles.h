#pragma once
// The work files of a scan in the Scan Directory (WorkFiles.h names them), and the records
// through which scanning and batch decoding agree on who may touch the batch file.
//
// Scanning writes every page into "tkim.tif" and, once the batch is complete, puts it in
// place of "tkimageset.tif" by one rename. Decoding reads "tkimageset.tif" page by page.
// Names are compared without regard to case: any letter case of a work file's name means
// that file.
//
// The batch file's unfinished-record: a file beside the batch named like it with
// ".undecoded" added ("tkimageset.tif.undecoded"), one line per page that decoding has not
// brought into the Decoded or Problems Directory (the page number from 1, CR LF). Decoding
// writes it when it stops with pages left and removes it when every page has landed.
// While it exists the batch is never replaced: a refresh moves the batch and its record
// aside (MoveUnfinishedBatchAside) and the new batch takes the free name.
//
// The decoding hold: while decoding reads a batch it holds an exclusive advisory lock
// (flock) on "<batch file>.decoding" (BatchDecodeHold); a refresh waits until it is let go
// (BatchBeingDecoded). The lock file itself means nothing; only the lock does.
#include "WorkFiles.h"

#include <QString>

#include <optional>

namespace pv {

inline const QString kLastSettingsFile = QStringLiteral("last.settings.dat");
inline const QString kUnfinishedSuffix = QStringLiteral(".undecoded");
inline const QString kDecodingLockSuffix = QStringLiteral(".decoding");

// The path of work file `name` in `scanDirectory` (with or without a trailing "/"): the
// existing entry whose name matches without regard to case, else the name itself.
QString ScanWorkFilePath(const QString& scanDirectory, const QString& name);

// "<batch file>.undecoded" beside `batchFile`.
QString UnfinishedRecordPath(const QString& batchFile);
// True when the unfinished-record of `batchFile` exists.
bool IsBatchUnfinished(const QString& batchFile);
// Records every page of a batch of `pageCount` pages as not decoded (atomically); false with
// `error` set when it cannot be written.
bool MarkBatchUnfinished(const QString& batchFile, int pageCount, QString* error = nullptr);
// Removes the record; true when it is gone.
bool ClearBatchUnfinished(const QString& batchFile);

// Held by decoding while it reads `batchFile`: an exclusive advisory lock (flock) on
// "<batch file>.decoding", created when missing. Released when destroyed, or by the system
// when the process ends.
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
// "tkimageset-unfinished-<yyyyMMddhhmmsszzz>.tif" (and that name + ".undecoded"), never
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
