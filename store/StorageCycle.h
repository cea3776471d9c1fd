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
#include "CertificateStore.h"
#include "ImageDataModule.h"
#include "ImageName.h"
#include "ImagingLibrary.h"
#include "MediaDrive.h"
#include "Result.h"
#include "SetupInformation.h"
#include "SignedImageMessage.h"
#include "TilInfo.h"
#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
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
    // The signing certificate chosen when the program started (signing on in record 21);
    // without one the archiving step chooses it itself, once.
    std::shared_ptr<const TSigningCertificate> signingCertificate;
    // SHA-256 unless a site's verifier needs SHA-1 (logged as a warning).
    SigningDigest signingDigest = SigningDigest::Sha256;
    // Where the media check reads the mount tables and sysfs.
    MediaProbePaths mediaPaths;
    // The logged-on user of the program (the labelling's audit row), "domain\\name" when a
    // domain is known; the process's own user name when empty.
    QString domainUser;
    // The time now (tests give a clock of their own); the system clock when unset.
    std::function<QDateTime()> clock;
    // A task that failed is tried again after this many seconds, doubled with every further
    // failure up to an hour: one cycle of the storage service at first.
    int taskRetrySeconds = 10;
};

// What the station's media label shows about signing.
enum class MediaLabelState {
    Normal,          // nothing to say: the hint is cleared
    CertificateSoon, // the certificate expires within 14 days (aqua)
    CertificateGone, // expired, or no usable certificate: no archiving (red)
};

// A failure of an archive operation of the administration window (the next media folder).
class TArchiveError : public std::runtime_error {
public:
    explicit TArchiveError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    const QString& Text() const { return text_; }

private:
    QString text_;
};

// Archive result codes beyond those of the zip routines.
inline constexpr int kArchiveFailed = -99;
inline constexpr int kRebuildNoRows = -9998;

// The entries of the folders that a batch of received images is written to, listed once
// for the batch (RemoteExchange.cpp).
class FolderEntries;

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
    // The media label's state and hint, set by the archiving step (S9, S10); never waits.
    std::function<void(MediaLabelState, const QString& hint)> OnMediaStatus;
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

    // --- Archiving, signing and media ---
    // The archiving step: waiting images into the archives of their groups, full archives
    // onto the medium, their rows marked.
    void BackupAnyFiles();
    // Signs (when signing is on) and adds one backup copy to `archivePath`, or writes the
    // signed message to `outputFolder` + image name + ".eml" when `toFile` is set. The zip
    // routines' count (100 and above: the archive is full and moved to `outputFolder`), 1 for
    // a file written, -1000 when the archive was full already, or below 1 with the reason in
    // LastArchiveError(). `writeTime` receives the time written into the message.
    int SignBackup(const QString& archivePath, const QString& imageName, bool toFile, QDateTime& writeTime,
                   const QDateTime& scanTime, const QString& outputFolder, const QString& sequenceNumber,
                   QString extension);
    // The open archive of the image's group in the working folder, or the name of a new one;
    // empty when the working folder cannot be created or the group makes no safe name.
    QString CurrentArchivePath(const QString& imageName);
    // Whole days until the signing certificate expires; 0 when signing is off or no
    // certificate could be chosen (SigningReady() says which).
    int CheckExpiryDate();
    // Whether signing is off, or on with a usable certificate; the reason otherwise.
    bool SigningReady(QString* reason = nullptr);
    // The volume label of a removable or optical drive that holds `drive`; empty otherwise.
    QString MediaLabel(const QString& drive);
    // A peer group member's waiting rows marked as never archived (its own rows only).
    void MarkNotArchived();
    // The number of the archive's images that it does not hold (-99999: no such archive).
    int VerifyArchive(const QString& archivePath);
    // Makes the archive anew: whole old entries kept, what is missing or damaged signed
    // again; the old file is replaced only by an archive that holds at least as much. The
    // number of entries, or below 1 with the reason in LastArchiveError().
    int RebuildArchive(const QString& archivePath);
    // Moves record 7 to the folder `name` beside the present one (setup file and memory).
    // Raises TArchiveError. False when the setup file has no record 7.
    bool NextMediaFolder(const QString& name);
    // The label without its digits, followed by the date as "yyMMdd".
    static QString NextMediaLabel(const QString& label, const QDate& today = QDate::currentDate());
    // Labels an image "Deleted" or "Missing". "Deleted" also deletes its files, removes it
    // from its archive and asks the station that scanned it to do the same. Raises
    // TDatabaseError (the labelling is then undone).
    void MarkImage(const QString& fileName, const QString& label);
    // DeleteImage for the administration window: labels the image "Deleted" (MarkImage);
    // false when the labelling failed (the reason is logged).
    bool DeleteImage(const QString& fileName);

    // --- Remote image exchange and task queue ---
    // REMOTE mode: this station's stored images that no scan server has yet, at most
    // kSendLimit per call, into RemoteImage (a row already waiting there is not sent again),
    // a batch per transaction; an image the database refuses fails alone (S21).
    void SendRemoteImages();
    // Every mode but REMOTE, PEERGROUP and GROUPLEADER: the waiting remote images into this
    // station's Backup Destination and image store, at most kReceiveLimit per call. Each row
    // is claimed by the transaction that records its receipt; a row that fails stays queued
    // and nothing this receipt wrote is left behind.
    void ReceiveRemoteImages();
    // The tasks other stations queued for this one: delete an image's files (1), write an
    // alias (2); other codes are removed. A task that fails stays queued with its reason and
    // waits for its back-off; only a lost connection ends the step.
    void DoTasks();
    static constexpr int kSendLimit = 50;
    static constexpr int kReceiveLimit = 51;
    const QString& LastArchiveError() const { return lastArchiveError_; }
    // The signing certificate chosen (given by the owner or chosen by the step), so that an
    // owner that makes a cycle per run chooses it once.
    std::shared_ptr<const TSigningCertificate> SigningCertificate() const {
        return context_.signingCertificate;
    }
    // The setup in use (record 7 changes with NextMediaFolder).
    const setupinformation& Setup() const { return *context_.setup; }
    // The working folder of open archives: Backup Destination + "ZipFiles/".
    QString ArchiveWorkingFolder() const;
    // The media folder of an image: record 7 and the group its view pattern selects.
    QString MediaFolderOf(const QString& imageName) const;
    // The media folder of a group (the archive name's text before "~").
    QString MediaFolderOfGroup(const QString& prefix) const;

    // Set when the cycle could not reach the database (the service then waits longer).
    bool DatabaseFailed() const { return databaseFailed_; }
    // Set by the archiving step when it stopped at its limit with images still waiting.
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
        QString viewPath;
        bool needView = false;
        bool needBackup = false;
    };
    std::vector<Entry> WorkList();
    // Checks one decoded file, names it and writes its intent (its folder not yet flushed);
    // nothing when it stays in place. `reserved` holds the names the batch has taken.
    std::optional<Pending> Prepare(const Entry& entry, QSet<QString>& reserved);
    // Takes a batch through copies, rows and deletions. The count of images stored.
    int StoreBatch(std::vector<Pending>& batch);
    // Writes the copies of one image under temporary names, their writeback started (not yet
    // durable, not yet published).
    bool WriteCopies(Pending& image);
    // Publishes the flushed copies of one image without replacing a file (folders not yet
    // flushed).
    bool PublishCopies(Pending& image);
    // Removes what the copies of one image left under temporary names.
    void RemoveCopyLeftovers(const Pending& image);
    // Commits the rows of the images; those whose rows are committed.
    std::vector<Pending*> CommitRows(const std::vector<Pending*>& images);
    void Report(const QString& decodedPath, bool stored, const QString& detail);
    void Debug(const QString& text);
    void Step(const QString& name);
    bool StopRequested() const;
    QDateTime Now() const;
    // One waiting remote image; false when it stays queued.
    struct RemoteRow {
        qlonglong seqNumber = 0;
        QString reqId;
        QString docDefn;
        QString fileFormat;
    };
    // One waiting remote image on its way through a receipt.
    struct RemoteReceipt {
        RemoteRow row;
        QString extension; // "." + FileFormat, lower-case
        QString fileName;  // ReqID~DocDefn + extension
        QString viewPath;
        QString viewFolder;
        bool claimed = false;
        // The backup copy: its place, and the new copy under its temporary name (empty when
        // the copy an interrupted receipt of this row left there is taken as it is).
        QString backupPath;
        QString backupTemporary;
        // The new view copy under its temporary name, and the view copy of an interrupted
        // receipt of this row that it replaces (empty when there is none).
        QString viewTemporary;
        QString viewReplaces;
        // What the receipt published, removed again when it does not commit.
        QStringList published;
    };
    // Checks the names of a waiting row and places its view copy; nothing (the reason
    // logged) when the row stays queued.
    std::optional<RemoteReceipt> PrepareReceipt(const RemoteRow& row);
    // Writes the copies of one claimed image under their temporary names and starts their
    // writeback (not yet flushed nor published): an empty text, or why not (logged when
    // `report`, else a debug message).
    QString WriteReceivedCopies(RemoteReceipt& receipt, const QByteArray& image, bool report,
                                FolderEntries& folders);
    // Flushes the temporary copies of the receipts, then publishes them under their names
    // (folders not yet flushed): an empty text, or why not.
    QString PublishReceivedCopies(const std::vector<RemoteReceipt*>& receipts, bool report);
    // Receives the images in one transaction: each row claimed (a row another server holds is
    // passed over), the copies written, each folder flushed once, the rows updated and
    // deleted, one commit. On failure nothing of them stays behind and all stay queued;
    // `report` logs the failure of a single image as the messages of the step.
    Result ReceiveTogether(const std::vector<RemoteReceipt*>& receipts, bool report);
    // Whether the connection still answers (a failed statement may have lost it).
    bool ConnectionAnswers();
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
    // Whether WriteTiffCopy at `scale` copies the page's bytes as they are (the current
    // image information is a single 1-bit Group 4 page).
    bool TiffCopiedAsIs(int scale) const;

    // --- Archiving ---
    struct ArchiveRow {
        qlonglong seqNumber = 0;
        QString imageName; // ReqID~DocDefn
        QString extension; // "." + FileFormat
        QDateTime scanTime;
    };
    static ArchiveRow ReadArchiveRow(TModuleQuery& q, const QString& timeField);
    // The medium of this pass: usable, and its label.
    struct Medium {
        bool ready = false;
        QString label;
        QString refusal; // why a medium that is there is not used
    };
    Medium ReadMedium();
    // One image made ready for its archive: its backup copy (signing off) or its signed message.
    struct ArchiveEntry {
        QString name;    // the entry's name
        QString file;    // the backup copy
        QByteArray data; // the signed message (signing on)
    };
    // The entry of one image; the backup copy is first taken from the image store when it is
    // missing (`extension` becomes that copy's). Nothing, with the reason in
    // LastArchiveError(), when it cannot be made. `writeTime` receives the time written.
    std::optional<ArchiveEntry> MakeEntry(const QString& archivePath, const QString& imageName,
                                          QString& extension, QDateTime& writeTime, const QDateTime& scanTime,
                                          const QString& sequenceNumber);
    // Adds the entries to the archive in one rewrite: the zip routines' result.
    int AddEntries(const QString& archivePath, const std::vector<ArchiveEntry>& entries,
                   const QString& outputFolder);
    // Whether a waiting row can go into an archive now (a name that makes a safe file name, a
    // backup copy); `report` writes why not.
    bool Archivable(const ArchiveRow& row, bool report);
    std::vector<ArchiveRow> WaitingRows();
    // Finishes what a stopped run left: stray temporary files go, full archives in the
    // working folder move to the medium, rows whose whole archive is on the medium are marked.
    // False when the medium cannot take an archive (the step then ends).
    bool FinishInterruptedWork(const Medium& medium);
    // Moves a full archive of the working folder onto the medium and marks its rows.
    bool MoveFullArchive(const QString& archivePath, const Medium& medium);
    // Marks the rows of `zipName` as on the medium when the archive there reads back whole.
    bool MarkArchiveOnMedium(const QString& zipName, const QDateTime& writeTime, const Medium& medium,
                             const QString& sequenceNumber);
    QString MediumFullMessage(const QString& archivePath, const QString& mediaFolder) const;
    // The rows of an archive not labelled "Deleted" or "Missing", as image names with the
    // extension and the rows' details.
    std::vector<ArchiveRow> ArchiveRows(const QString& zipName, bool* failed);
    bool EnsureSigningCertificate(QString* reason);
    QString ArchivePrefix(const QString& imageName) const;

    TImageDataModule& module_;
    ImagingLibrary& imaging_;
    StorageCycleContext context_;
    TilInfo tilInfo_;
    bool databaseFailed_ = false;
    bool moreToWrite_ = false;
    QString lastArchiveError_;
    bool certificateTried_ = false;
    QString certificateReason_;
    // The last message written, so that a file kept in place can say why.
    QString lastMessage_;
};

} // namespace pv
