#pragma once
// The storage cycle without a window or a timer: it takes the named images the decoding
// leaves in the Decoded Directory (and older remote scanners in the Remote Scanner
// Directory), writes a view copy into the image store and a backup copy into the backup
// folder, inserts the image's ImageData row with its ImageEvents row, and only then removes
// the decoded file and its scan record. The station runs it on a worker thread, the
// storage service on its store thread; the owner gives it the setup snapshot and flags.
//
// Order of one image, so that a crash at any point neither loses nor doubles it:
//   1. an intent file beside the decoded file names the stored name (written atomically);
//   2. each copy is written under a temporary name in its destination folder and flushed;
//   3. each copy is published by MoveFileTo (which never replaces) and its folder flushed;
//   4. the ImageData and ImageEvents rows are inserted in one transaction;
//   5. the scan record, then the decoded file are deleted and the folder flushed;
//   6. the intent is dropped.
// Images go through these steps in batches (StorageCycleContext::batchSize): each step is
// taken for every image of the batch before the next, so that a folder is flushed once per
// batch and the rows of the batch share one transaction. When that transaction fails, each
// image is tried in a transaction of its own, so that one image the database refuses holds
// back no other; nothing is deleted before the transaction holding its rows has committed.
// A run that finds an intent resumes: what exists under the intent's name is this image's,
// and only what is missing (a copy, the rows) is written.
//
// Threads: one cycle object belongs to the thread that runs it, as its database module does.
// Only the stop request may be set from another thread.
#include "ImageDataModule.h"
#include "ImageName.h"
#include "ImagingLibrary.h"
#include "Result.h"
#include "SetupInformation.h"
#include "TilInfo.h"
#include <QDateTime>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pv {

// What the owner of the cycle supplies.
struct StorageCycleContext {
    std::shared_ptr<const setupinformation> setup;
    bool debug = false;
    bool mediaProcessing = true;
    // The station never runs the cycle while the storage service is installed.
    bool serviceInstalled = false;
    bool isService = false;
    // Asked at each check; the administration window of the station is open.
    std::function<bool()> adminWindowOpen;
    // Set from any thread (a scan starts, the program closes); the station's cycle clears it
    // at start. The service raises it only to stop, so its cycles never clear it.
    std::atomic<bool>* stopRequest = nullptr;
    // Set from any thread when the owner shuts down; the cycle stops at its next safe point
    // as for the stop request, but never clears it, so a cycle that starts afterwards does
    // no work.
    const std::atomic<bool>* shuttingDown = nullptr;
    // The image-system user ("Default" when nobody logged in), with its domain when known.
    QString imageSystemUser = QStringLiteral("Default");
    QString imageSystemDomain;
    // A decoded file changed within this many seconds is still being written and waits.
    int settleSeconds = 5;
    // The folder of the single-runner lock; the module's configuration directory when empty.
    QString configDirectory;
    // The most images that go through the steps together and share one transaction.
    int batchSize = 20;
};

class StorageCycle {
public:
    using LogSink = std::function<void(const QString&)>;
    StorageCycle(TImageDataModule& module, ImagingLibrary& imaging, StorageCycleContext context);

    // Receives every message of the cycle; unset means messages are dropped.
    LogSink onLogEvent;
    // Called after each saving step (the station refreshes its counters).
    std::function<void()> onNeedsUpdate;
    // Called at the start of every cycle (the service re-reads its debug switch).
    std::function<void()> OnCheckForDebug;
    // Called with the name of each step of one image as it is reached ("intent",
    // "view-temp", "backup-temp", "view-published", "backup-published", "committed",
    // "record-deleted", "decoded-deleted", "intent-dropped"); a test tool may stop there.
    std::function<void(const QString& step)> OnStep;
    // Called once for each decoded file the saving step took up and finished with: stored
    // (`detail` is the stored image name) or kept in place (`detail` says why). A file
    // still being written, or gone meanwhile, is passed over without a call.
    std::function<void(const QString& decodedPath, bool stored, const QString& detail)> OnImageOutcome;

    // One storage cycle.
    void DoStorage();
    // The saving step: every decoded image once. The count of images stored.
    int SaveAnyFiles();
    // Writes `source` as a copy in `destination` at `scale` percent in the format of
    // `extension` (".png", ".bmp", ".jpg" or ".asa"); an empty text on success.
    QString WriteImageAs(const QString& source, const QString& destination, int scale,
                         const QString& extension);
    // Writes the view copy of `source` to `destination` (a temporary path inside the store):
    // TIFF through the imaging library at the view size, other formats by WriteImageAs.
    Result WriteViewCopy(const QString& source, const QString& destination, const QString& extension);
    void StoreLog(const QString& text);
    void NotifyNeedsUpdate();

    // Set when the cycle could not reach the database (the service then waits longer).
    bool DatabaseFailed() const { return databaseFailed_; }
    // Set by the archiving step when it stopped at its limit; not set by this cycle yet.
    bool MoreToWrite() const { return moreToWrite_; }
    void SetDebug(bool on) { context_.debug = on; }

    // The name of the intent file of a decoded file (no listing mask of the cycle matches).
    static QString IntentPath(const QString& decodedPath);
    // The temporary name of a copy of `storedFileName` in a destination folder.
    static QString TemporaryName(const QString& storedFileName);
    // The owner of a file by its NSS name (its uid when NSS has none), upper-cased.
    static QString DomainUser(const QString& path);

private:
    struct Entry {
        QString path;
        QDateTime scanTime;
        qint64 size = 0;
    };
    // One image on its way through a batch.
    struct Pending {
        Entry entry;
        QDateTime modified;
        QString extension;
        int index = -1;
        QString aliasTarget;
        QByteArray scanRecord;
        QString domainUser;
        TilInfo tilInfo;
        std::optional<StoredImageName> name;
        bool resume = false; // an earlier run's intent named it
        QString decodedFolder;
        QString recordPath;
        QString intentPath;
        QString viewFolder;
        bool needView = false;
        bool needBackup = false;
    };
    std::vector<Entry> WorkList();
    // Checks one decoded file, names it and writes its intent (its folder not yet flushed);
    // nothing when it stays in place. `reserved` holds the names the batch has taken.
    std::optional<Pending> Prepare(const Entry& entry, QSet<QString>& reserved);
    // Takes a batch through copies, rows and deletions. The count of images stored.
    int StoreBatch(std::vector<Pending>& batch);
    // Writes and publishes the copies of one image (folders not yet flushed).
    bool WriteCopies(Pending& image);
    // Commits the rows of the images; those whose rows are committed.
    std::vector<Pending*> CommitRows(const std::vector<Pending*>& images);
    void Report(const QString& decodedPath, bool stored, const QString& detail);
    void Debug(const QString& text);
    void Step(const QString& name);
    bool StopRequested() const;
    // The row of this name exists (without regard to case). Raises TDatabaseError.
    bool RowExists(const StoredImageName& name);
    std::optional<StoredImageName> FreeName(const StoredImageName& wanted, const QString& viewFolder,
                                            const QSet<QString>& reserved);
    // Inserts the image's ImageData and ImageEvents rows in the caller's transaction.
    // Raises TDatabaseError.
    void InsertRows(const Pending& image);
    QString ImageSystemUser() const;
    bool StillUnchanged(const Entry& entry) const;
    // A TIFF copy of `source` at `scale` percent (the current image information decides
    // whether the page can be copied as it is).
    Result WriteTiffCopy(const QString& source, const QString& destination, int scale);

    TImageDataModule& module_;
    ImagingLibrary& imaging_;
    StorageCycleContext context_;
    TilInfo tilInfo_;
    bool databaseFailed_ = false;
    bool moreToWrite_ = false;
    // The last message written, so that a file kept in place can say why.
    QString lastMessage_;
};

} // namespace pv
