// The archiving step of the storage cycle and the archive operations of the administration
// window: backup copies are signed (when signing is on) and packed into archives of at most
// 100 entries per group of request numbers; full archives move onto the medium, and only once
// an archive is there and reads back whole are its rows marked as on the medium.

#include "StorageCycle.h"

#include "AtomicFile.h"
#include "CycleFolders.h"
#include "FileManip.h"
#include "ModuleResult.h"
#include "SafeName.h"
#include "SetupFile.h"
#include "ZipArchive.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <pwd.h>
#include <unistd.h>

namespace pv {

namespace {

// The subfolder of the backup destination where archives are built until full;
// ArchiveWorkingFolder appends it.
const QString kWorkingFolderName = QStringLiteral("ZipFiles");
// Temporary names of this step in the working folder (a rebuild's archive and messages).
const QString kRebuildPrefix = QStringLiteral(".pvrebuild.");
// The most rows one step takes from the queue. Every row popped counts, batched and retried ones
// included. When rows remain at this limit, moreToWrite_ is set.
constexpr int kPassLimit = 50;
// A row that keeps failing is tried this often in one step, then the step moves on.
constexpr int kTriesPerRow = 3;
// The most images added to an archive in one rewrite.
constexpr int kBatchSize = 25;
// Days left below which the S10 warning is logged on each step. Zero or fewer days stops signing
// altogether.
constexpr int kExpiryWarningDays = 14;

// The words MarkImage writes into both CDLabel and ZipName; ArchiveRows leaves out rows carrying
// either, in any case.
const QString kLabelDeleted = QStringLiteral("Deleted");
const QString kLabelMissing = QStringLiteral("Missing");

// Labels the archive step writes as archive names or media labels of images without a medium.
bool IsReservedLabel(const QString& label) {
    // Compared without case, so "missing" is reserved as well as "Missing". The test serves both
    // for media labels and for ZipName values, which MarkImage and MarkNotArchived fill with these
    // words.
    for (const char* reserved : {"Deleted", "Missing", "NO_LABEL", "NOT_ARCHIVED"})
        if (label.compare(QLatin1String(reserved), Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString ProcessUserName() {
    // getpwuid_r needs caller storage for the strings it returns. A name that does not fit makes
    // the call fail, and the numeric id is returned instead.
    std::vector<char> buffer(16384);
    struct passwd pwd {};
    struct passwd* found = nullptr;
    // `found` stays null when the id has no entry, so both the return code and `found` are tested.
    if (::getpwuid_r(::geteuid(), &pwd, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(::geteuid());
}

// The lowest number of entries an archive may hold to count as full.
bool IsFullArchive(const QString& path) {
    // The same threshold that BackupAnyFiles compares AddEntries' result with.
    return ZipEntryCount(path) >= kZipFullCount;
}

// The process id a temporary name of a rebuild carries (".pvrebuild.<pid>..."), or 0.
pid_t RebuildOwner(const QString& name) {
    // The text after the prefix up to the next '.' or '/' is read as the pid.
    // ".pvrebuild.4711.x.zip" and ".pvrebuild.4711/" give 4711; text that is not a number gives 0
    // through toInt.
    return pid_t(name.mid(kRebuildPrefix.size())
                     .section(QLatin1Char('.'), 0, 0)
                     .section(QLatin1Char('/'), 0, 0)
                     .toInt());
}

// Removes from `folder` what a killed run of this program left: the temporary archive of an
// add or a move (the archive's name and six characters), and the files and folders of a
// rebuild whose process is gone. Nothing else.
void RemoveStrayTemporaries(const QString& folder) {
    // An add's or a move's temporary file is the archive name, ".", and six letters or digits,
    // such as "R1~stamp.zip.Ab12Cd".
    static const QRegularExpression partial(QStringLiteral("\\.zip\\.[A-Za-z0-9]{6}$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(name);
        if (name.startsWith(kRebuildPrefix)) {
            const pid_t owner = RebuildOwner(name);
            // kill with signal 0 only probes. Success, or any error but ESRCH (such as EPERM),
            // means a process with that id exists, so its files stay. An owner of 0 never protects
            // a name.
            if (owner > 0 && (::kill(owner, 0) == 0 || errno != ESRCH)) continue;
            // A rebuild leaves a scratch folder, and ReplaceWhole leaves a file beside an archive;
            // both forms are removed.
            if (QFileInfo(path).isDir())
                QDir(path).removeRecursively();
            else
                QFile::remove(path);
        } else if (partial.match(name).hasMatch() && QFileInfo(path).isFile()) {
            QFile::remove(path);
        }
    }
}

// Puts `built` in place of `archive`: copied beside it, flushed, read back whole and renamed
// over it. The old file stays as it was when anything fails.
bool ReplaceWhole(const QString& built, const QString& archive, QString* error) {
    // The copy lies in the archive's own folder, so the rename below stays within one file system
    // and replaces the old file in one step. The pid in its name lets RemoveStrayTemporaries tell
    // whether its maker still runs.
    const QFileInfo target(archive);
    const QString beside = target.absolutePath() + QLatin1Char('/') + kRebuildPrefix +
                           QString::number(::getpid()) + QLatin1Char('.') + target.fileName();
    const AtomicWriteResult copied = CopyFileAtomic(built, beside);
    if (!copied.ok) {
        *error = copied.error;
        // A failed copy may leave a partial file behind, removed here.
        QFile::remove(beside);
        return false;
    }
    // The copy is checked on the target medium itself before it replaces anything. rename
    // overwrites the old archive in one step, so readers see either the old file or the new one.
    if (!ZipReadsBackWhole(beside, error) ||
        ::rename(QFile::encodeName(beside).constData(), QFile::encodeName(archive).constData()) != 0) {
        QFile::remove(beside);
        return false;
    }
    // The folder is synced only after the rename succeeded, as elsewhere after a file is replaced
    // or removed.
    SyncFolder(target.absolutePath());
    return true;
}

} // namespace

// One row of an archive query: its sequence number, image name, extension and the time in
// `timeField`, read as local time.
StorageCycle::ArchiveRow StorageCycle::ReadArchiveRow(TModuleQuery& q, const QString& timeField) {
    ArchiveRow row;
    row.seqNumber = q.FieldByName(QStringLiteral("SeqNumber")).toLongLong();
    // The image name is ReqID and DocDefn joined by '~': "R1" and "A" give "R1~A", and empty
    // fields give "~", which Archivable refuses. The extension gets its dot, so "tif" gives
    // ".tif".
    row.imageName = q.FieldByName(QStringLiteral("ReqID")).toString() + QLatin1Char('~') +
                    q.FieldByName(QStringLiteral("DocDefn")).toString();
    row.extension = QLatin1Char('.') + q.FieldByName(QStringLiteral("FileFormat")).toString();
    // A null time gives an invalid QDateTime; MakeEntry then signs with the write time instead.
    row.scanTime = q.FieldByName(timeField).toDateTime().toLocalTime();
    return row;
}

// --- Names and folders -----------------------------------------------------------------

QString StorageCycle::ArchiveWorkingFolder() const {
    // Ends in a slash, so callers append file names directly.
    return WithSlash(context_.setup->backupDestination) + kWorkingFolderName + QLatin1Char('/');
}

QString StorageCycle::ArchivePrefix(const QString& imageName) const {
    // The group is the first folder of the image's path under viewImagePattern. The ".tif" only
    // lets the name parse; the stored format plays no part. A name that does not parse or fit the
    // pattern gives an empty prefix, which puts archives directly on the drive.
    const auto name = StoredImageName::FromFileName(imageName + QStringLiteral(".tif"));
    if (!name) return {};
    const auto path = PatternPath(*name, context_.setup->viewImagePattern);
    if (!path) return {};
    return path->section(QLatin1Char('/'), 0, 0);
}

QString StorageCycle::MediaFolderOf(const QString& imageName) const {
    return MediaFolderOfGroup(ArchivePrefix(imageName));
}

QString StorageCycle::MediaFolderOfGroup(const QString& prefix) const {
    const QString drive = WithSlash(context_.setup->cdWriterDrive);
    // No group: the drive folder itself.
    return prefix.isEmpty() ? drive : drive + prefix + QLatin1Char('/');
}

QString StorageCycle::CurrentArchivePath(const QString& imageName) {
    const QString folder = ArchiveWorkingFolder();
    // An empty result means no archive can be used: the folder cannot be made, or the prefix fails
    // IsSafeFileName.
    if (!QDir().mkpath(folder)) return {};
    const QString prefix = ArchivePrefix(imageName);
    // The "~" argument refuses a '~' inside the prefix, since archive names are split at their
    // first '~' to find the group.
    if (!prefix.isEmpty() && !IsSafeFileName(prefix, QStringLiteral("~"))) return {};
    // The open archive of the group: prefix, "~", a time stamp (no further "~"), ".zip".
    QStringList names = QDir(folder).entryList(QDir::Files, QDir::Name);
    // Names come sorted, so among several open archives of a group the first in name order is
    // used. Hidden names and temporaries, which do not end in ".zip", are passed over.
    for (const QString& name : names) {
        if (name.startsWith(QLatin1Char('.'))) continue;
        if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) continue;
        const QString base = name.left(name.size() - 4);
        // The prefix is compared without case. A base such as "R1~A~stamp" has two '~' and belongs
        // to no group.
        if (base.section(QLatin1Char('~'), 0, 0).compare(prefix, Qt::CaseInsensitive) != 0) continue;
        if (base.count(QLatin1Char('~')) != 1) continue;
        return folder + name;
    }
    // A new archive: the time to the millisecond, a later one when that name is taken here
    // or on the medium (a move replaces an archive of its name there).
    const QString mediaFolder = MediaFolderOf(imageName);
    // If "R1~<stamp> 123.zip" exists in the working folder or on the medium, the stamp moves on by
    // 1 ms to 124 and is tried again until a name is free in both.
    QDateTime stamp = QDateTime::currentDateTime();
    QString name;
    for (;;) {
        name = prefix + QLatin1Char('~') + stamp.toString(QStringLiteral("yy-MM-dd hhmmss zzz")) +
               QStringLiteral(".zip");
        if (!QFileInfo::exists(folder + name) && !QFileInfo::exists(mediaFolder + name)) break;
        stamp = stamp.addMSecs(1);
    }
    return folder + name;
}

QString StorageCycle::NextMediaLabel(const QString& label, const QDate& today) {
    QString text = label;
    // Digits are dropped wherever they stand and today's yyMMdd appended, so "DISC07" becomes
    // "DISC" and six digits of today's date.
    text.remove(QRegularExpression(QStringLiteral("[0-9]")));
    return text + today.toString(QStringLiteral("yyMMdd"));
}

// --- Certificate -------------------------------------------------------------------------

bool StorageCycle::EnsureSigningCertificate(QString* reason) {
    // Selection runs at most once while certificateTried_ is set; later calls return the reason
    // remembered from that attempt. BackupAnyFiles clears the flag on each step.
    if (context_.signingCertificate) return true;
    if (!certificateTried_) {
        certificateTried_ = true;
        const setupinformation& setup = *context_.setup;
        // A configuration folder given in the context wins over the module's own.
        const QString configDirectory =
            context_.configDirectory.isEmpty() ? module_.ConfigDirectory() : context_.configDirectory;
        const QString store = SigningStoreFolder(setup.certificateStore, configDirectory);
        context_.signingCertificate =
            TSigningCertificate::Select(store, setup.certificateSerialNumber, &certificateReason_);
        // The SHA-1 warning is logged once per successful selection, not on each image.
        if (context_.signingCertificate && context_.signingDigest == SigningDigest::Sha1)
            StoreLog(QStringLiteral(
                "S58.WARNING: images are signed with SHA-1, which verifiers may refuse; SHA-256 is the "
                "default"));
    }
    if (reason) *reason = certificateReason_;
    return context_.signingCertificate != nullptr;
}

bool StorageCycle::SigningReady(QString* reason) {
    // With signing off this is true and `reason` stays untouched.
    return !context_.setup->signWithCertificate || EnsureSigningCertificate(reason);
}

int StorageCycle::CheckExpiryDate() {
    // 0 when signing is off or no certificate is found; BackupAnyFiles treats 0 or less as
    // expired, but only after its own certificate check passed.
    if (!context_.setup->signWithCertificate || !EnsureSigningCertificate(nullptr)) return 0;
    return context_.signingCertificate->DaysLeft();
}

// --- Medium ------------------------------------------------------------------------------

QString StorageCycle::MediaLabel(const QString& drive) {
    const MediaDrive medium = ReadMediaDrive(drive, context_.mediaPaths);
    // Only a removable drive with a disc reports its label; anything else gives an empty text.
    return medium.discPresent && medium.removable ? medium.label : QString();
}

StorageCycle::Medium StorageCycle::ReadMedium() {
    Medium result;
    const QString drive = context_.setup->cdWriterDrive;
    const MediaDrive medium = ReadMediaDrive(drive, context_.mediaPaths);
    // A drive without a disc: nothing is written, quietly.
    if (!medium.discPresent) return result;
    if (medium.removable) {
        // A removable disc without a label is treated like no disc: ready stays false and no
        // refusal is given.
        if (medium.label.isEmpty()) return result;
        result.label = medium.label;
    } else {
        // A fixed drive is named after its last folder: "/mnt/archive/" gives "archive", and "/"
        // gives an empty section and so "UNKNOWN".
        QString folder = drive;
        if (folder.endsWith(QLatin1Char('/'))) folder.chop(1);
        result.label = folder.section(QLatin1Char('/'), -1);
        if (result.label.isEmpty()) result.label = QStringLiteral("UNKNOWN");
    }
    // A medium carrying a reserved word would look in CDLabel like images without a medium. ready
    // stays false, and BackupAnyFiles logs the refusal only when rows wait.
    if (IsReservedLabel(result.label)) {
        result.refusal = QStringLiteral("S59.The medium in %1 is labelled \"%2\", a label that marks images "
                                        "without a medium; give the medium another label")
                             .arg(drive, result.label);
        return result;
    }
    result.ready = true;
    return result;
}

QString StorageCycle::MediumFullMessage(const QString& archivePath, const QString& mediaFolder) const {
    const qint64 needed = QFileInfo(archivePath).size();
    // The group's folder may not exist yet; the drive is then asked for free space instead. A
    // storage that is not valid reports 0 free bytes.
    const QStorageInfo medium(QFileInfo::exists(mediaFolder) ? mediaFolder : context_.setup->cdWriterDrive);
    return QStringLiteral("S13.Error in Backup Process The medium %1 cannot take archive %2: it needs %3 "
                          "bytes and %4 bytes are free. The archive waits in %5")
        .arg(mediaFolder)
        .arg(QFileInfo(archivePath).fileName())
        .arg(needed)
        .arg(medium.isValid() ? medium.bytesAvailable() : 0)
        .arg(ArchiveWorkingFolder());
}

// --- The archiving step ------------------------------------------------------------------

std::vector<StorageCycle::ArchiveRow> StorageCycle::WaitingRows() {
    std::vector<ArchiveRow> rows;
    TModuleQuery& q = module_.BackupImageDataQuery;
    // Rows with neither ZipName nor CDWriteTime, already viewed locally and remotely, in sequence
    // order so older images go first. Query errors are not caught here; BackupAnyFiles runs this
    // inside DatabaseStep.
    q.SetSQL(QStringLiteral("Select SeqNumber, ReqID, DocDefn, fileFormat, ScanTime from ImageData\n"
                            "where CDWriteTime is null and Zipname is Null and RemoteViewTime is not null\n"
                            // A remote scanner's image waits here until it is received.
                            "and ViewTime is not null\n"
                            "order by SeqNumber"));
    q.ClearParams();
    q.Open();
    while (!q.Eof()) {
        rows.push_back(ReadArchiveRow(q, QStringLiteral("ScanTime")));
        q.Next();
    }
    q.Close();
    return rows;
}

bool StorageCycle::MarkArchiveOnMedium(const QString& zipName, const QDateTime& writeTime,
                                       const Medium& medium, const QString& sequenceNumber) {
    // The path on the medium is rebuilt from the archive's name: the part before the first '~' is
    // the group, so "R1~stamp" lies in the drive's "R1/" folder.
    const QString onMedium =
        MediaFolderOfGroup(zipName.section(QLatin1Char('~'), 0, 0)) + zipName + QStringLiteral(".zip");
    // Nothing is marked unless the copy on the medium reads back whole. The rows then keep their
    // ZipName without a write time, and FinishInterruptedWork tries again.
    if (!ZipReadsBackWhole(onMedium)) return false;
    // All rows of the archive are marked together by ZipName, with the write time, the medium's
    // label and SentToSystem false.
    const Result marked = DatabaseStep([&] {
        module_.SetBackupWriteSQL(
            QStringLiteral("Update ImageData Set CDWriteTime = :QCDWriteTime, SentToSystem = :QSentToSystem,"
                           " CDLabel = :QCDlabel where Zipname = :QZipName"));
        TModuleQuery& q = module_.BackupImageWriteQuery;
        q.ClearParams();
        q.SetParam(QStringLiteral("QCDWriteTime"), writeTime);
        q.SetParam(QStringLiteral("QSentToSystem"), false);
        q.SetParam(QStringLiteral("QCDlabel"), medium.label);
        q.SetParam(QStringLiteral("QZipName"), zipName);
        q.ExecSQL();
    });
    // A busy database is not logged; the rows stay unmarked and FinishInterruptedWork finds them
    // on a later step.
    if (!marked && marked.Code() != kResultDatabaseBusy)
        StoreLog(QStringLiteral("S15.Updating Media Write event for Sequence # ") + sequenceNumber +
                 QLatin1Char(' ') + marked.Text() + QStringLiteral(" This problem may autocorrect."));
    return bool(marked);
}

bool StorageCycle::MoveFullArchive(const QString& archivePath, const Medium& medium) {
    // "R1~stamp.zip" gives "R1~stamp", the ZipName stored in the rows.
    const QString zipName = QFileInfo(archivePath).completeBaseName();
    const QString mediaFolder = MediaFolderOfGroup(zipName.section(QLatin1Char('~'), 0, 0));
    // A folder that cannot be made or a failed move are both reported with the sizes involved. The
    // archive stays in the working folder.
    if (!QDir().mkpath(mediaFolder) || ZipMoveTo(archivePath, mediaFolder) != 0) {
        StoreLog(MediumFullMessage(archivePath, mediaFolder));
        return false;
    }
    // The move counts as done even when marking fails, since marking is tried again later.
    MarkArchiveOnMedium(zipName, QDateTime::currentDateTime(), medium, QString());
    return true;
}

bool StorageCycle::FinishInterruptedWork(const Medium& medium) {
    const QString folder = ArchiveWorkingFolder();
    const QDir working(folder);
    // What a stopped run left behind: partial archives and rebuilds.
    RemoveStrayTemporaries(folder);
    // Temporaries are also cleared on the drive and in each group folder one level below it, where
    // ReplaceWhole and moves leave theirs.
    const QDir drive(context_.setup->cdWriterDrive);
    RemoveStrayTemporaries(drive.path());
    for (const QString& group : drive.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        RemoveStrayTemporaries(drive.filePath(group));
    // Full archives that did not reach the medium.
    for (const QString& name : working.entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name)) {
        // Only full archives move; a partial one stays open for more images. One failed move ends
        // the whole step.
        if (name.startsWith(QLatin1Char('.')) || !IsFullArchive(folder + name)) continue;
        if (!MoveFullArchive(folder + name, medium)) return false;
    }
    // Rows whose archive reached the medium before their marking.
    std::vector<QString> zipNames;
    // This scanner's rows that have a ZipName but no write time. Their archive is either still
    // open in the working folder or reached the medium before its rows were marked.
    const Result read = DatabaseStep([&] {
        TModuleQuery& q = module_.BackupImageDataQuery;
        q.SetSQL(
            QStringLiteral("Select distinct ZipName from ImageData where CDWriteTime is null and ZipName is "
                           "not null and ScannerID = :QScannerID"));
        q.ClearParams();
        q.SetParam(QStringLiteral("QScannerID"), context_.setup->scannerID);
        q.Open();
        while (!q.Eof()) {
            zipNames.push_back(q.FieldByName(QStringLiteral("ZipName")).toString());
            q.Next();
        }
        q.Close();
    });
    // A read failure does not stop the step; marking is tried again on the next one.
    if (!read) return true;
    for (const QString& zipName : zipNames) {
        // Reserved words and names failing IsSafeFileName never name an archive file, so no
        // archive is looked up for them.
        if (IsReservedLabel(zipName) || !IsSafeFileName(zipName)) continue;
        if (QFileInfo::exists(folder + zipName + QStringLiteral(".zip"))) continue; // still open
        MarkArchiveOnMedium(zipName, QDateTime::currentDateTime(), medium, QString());
    }
    return true;
}

// Checks run in this order: admin window, media processing, a disabled or empty drive, peer group,
// remote mode, certificate, medium. Only a local station with a usable drive reaches the archiving
// loop.
void StorageCycle::BackupAnyFiles() {
    const setupinformation& setup = *context_.setup;
    Debug(QStringLiteral("BD1.\"BACKUPANYFILES\" Processing Entries from DATABASE RECORDS"));
    // Also tested between rounds, so opening the admin window stops the loop after the round under
    // way.
    const auto adminOpen = [this] { return context_.adminWindowOpen && context_.adminWindowOpen(); };
    if (adminOpen()) {
        Debug(QStringLiteral("BD2.\"BACKUPANYFILES\" Exited due to User being on ADMIN Page"));
        return;
    }
    if (!context_.mediaProcessing) {
        Debug(QStringLiteral("BD3.\"BACKUPANYFILES\" Exited due to Autoprocessing being disabled"));
        return;
    }
    // Cleared on each step; set at the end only when the pass limit left rows in the queue.
    moreToWrite_ = false;
    const bool remote = setup.mode == OperatingMode::Remote;
    // On a drive that is empty or carries the disabled marker, a peer group member marks its
    // waiting rows NOT_ARCHIVED, and every mode but remote stops here. A remote station goes on to
    // send its images.
    if (setup.cdWriterDrive.contains(QLatin1String(kDriveDisabled)) || setup.cdWriterDrive.isEmpty()) {
        if (setup.mode == OperatingMode::PeerGroup) MarkNotArchived();
        if (!remote) {
            Debug(QStringLiteral("BD4.\"BACKUPANYFILES\" Exited due to \"NOARCHIVE\"=true"));
            return;
        }
    }
    if (setup.cdWriterDrive == QLatin1String(kDriveDisabled) && !remote) {
        Debug(QStringLiteral("BD5.\"BACKUPANYFILES\" Exited due to ") + setup.cdWriterDrive +
              QStringLiteral(" being disabled"));
        return;
    }
    // A peer group member with a drive stops too; only its own rows were marked, and only when
    // archiving is off.
    if (setup.mode == OperatingMode::PeerGroup) {
        Debug(QStringLiteral("BD6.\"BACKUPANYFILES\" Exited due to being a PEER Member"));
        return;
    }
    if (remote) {
        if (module_.IsConnected()) {
            SendRemoteImages();
            Debug(QStringLiteral("BD7.\"BACKUPANYFILES\" Exited after sending remote images."));
        } else {
            Debug(QStringLiteral("BD8.\"BACKUPANYFILES\" Exited due to disconnected database."));
        }
        return;
    }
    if (setup.signWithCertificate) {
        if (OnMediaStatus) OnMediaStatus(MediaLabelState::Normal, QString());
        // A certificate that was not there is looked for again at every step: one put into
        // the store is taken without a restart.
        certificateTried_ = false;
        QString reason;
        if (!EnsureSigningCertificate(&reason)) {
            const QString message =
                QStringLiteral("S57.No signing certificate is ready: %1. Unable to sign Images").arg(reason);
            StoreLog(message);
            if (OnMediaStatus) OnMediaStatus(MediaLabelState::CertificateGone, message);
            return;
        }
        // Certificate check: 0 days or fewer refuses to sign, and 1 to 13 days logs the warning on
        // every step and goes on.
        const int days = CheckExpiryDate();
        if (days <= 0) {
            const QString message =
                QStringLiteral("S9.The Installed Certificate has expired. Unable to sign Images");
            StoreLog(message);
            if (OnMediaStatus) OnMediaStatus(MediaLabelState::CertificateGone, message);
            return;
        }
        if (days < kExpiryWarningDays) {
            const QString message =
                QStringLiteral("S10.WARNING!!! The Installed Signing Certificate will expire "
                               "within 14 days. PLEASE UPDATE CERTIFICATE");
            StoreLog(message);
            if (OnMediaStatus) OnMediaStatus(MediaLabelState::CertificateSoon, message);
        }
        Debug(QStringLiteral("BD9.\"BACKUPANYFILES\" Certificate OK"));
    }

    // Interrupted work is finished only with a ready medium, and a failed move of a full archive
    // ends the step before any new image is added.
    const Medium medium = ReadMedium();
    if (medium.ready && !FinishInterruptedWork(medium)) return;

    std::vector<ArchiveRow> rows;
    const Result read = DatabaseStep([&] { rows = WaitingRows(); });
    if (!read) {
        StoreLog(QStringLiteral("S60.The images waiting for their archive cannot be read: ") + read.Text());
        return;
    }
    // With nothing waiting the step ends quietly, even when the medium was refused.
    if (rows.empty()) {
        Debug(QStringLiteral("BD9.\"BACKUPANYFILES\" exited because \"NOTHING TO DO\""));
        return;
    }
    // Rows wait but the medium is not ready: a refusal is logged, while a missing disc stays
    // silent.
    if (!medium.ready) {
        if (!medium.refusal.isEmpty()) StoreLog(medium.refusal);
        return;
    }

    // A deque lets failed rows go back to the front and be tried again before the rows behind
    // them.
    std::deque<ArchiveRow> queue(rows.begin(), rows.end());
    // Failures per sequence number in this step. A row goes back only while its count is below
    // kTriesPerRow, so after its third failure it waits for the next step.
    std::map<qlonglong, int> tries;
    int passes = 0;
    while (!queue.empty() && !StopRequested() && passes < kPassLimit && !adminOpen()) {
        const ArchiveRow row = queue.front();
        queue.pop_front();
        ++passes;
        // A row that is not archivable is logged and dropped for this step but still counts as a
        // pass.
        if (!Archivable(row, true)) continue;
        const QString mediaFolder = MediaFolderOf(row.imageName);
        const QString archivePath = CurrentArchivePath(row.imageName);
        if (archivePath.isEmpty()) {
            StoreLog(QStringLiteral("S12.Unable to create the ZIP folder for media Write process"));
            return;
        }
        const QString zipName = QFileInfo(archivePath).completeBaseName();
        // The following rows of the same group go in with it, as many as the archive takes:
        // the archive is rewritten once for all of them.
        const QString prefix = ArchivePrefix(row.imageName);
        // The room left in the archive, at least 1, capped by kBatchSize below. An archive of 100
        // that holds 95 takes 5 more. A negative count is taken as 0, giving the full 100, so the
        // batch is limited to 25.
        const int capacity = std::max(1, kZipFullCount - std::max(0, ZipEntryCount(archivePath)));
        std::vector<ArchiveRow> batch{row};
        // Batching stops at the first row of another group or one that is not archivable, which
        // then starts the next round. Rows of one group that are not next to each other go into
        // separate rewrites.
        while (!queue.empty() && int(batch.size()) < std::min(capacity, kBatchSize) && passes < kPassLimit &&
               Archivable(queue.front(), false) && ArchivePrefix(queue.front().imageName) == prefix) {
            batch.push_back(queue.front());
            queue.pop_front();
            ++passes;
        }
        std::vector<ArchiveRow> again;
        // The failure count rises on each call, so the row's third failure is the last one for
        // this step.
        const auto retry = [&](const ArchiveRow& failed) {
            if (++tries[failed.seqNumber] < kTriesPerRow) again.push_back(failed);
        };
        // Pushed in reverse so the rows return to the front in their original order.
        const auto requeue = [&] {
            for (auto it = again.rbegin(); it != again.rend(); ++it)
                queue.push_front(*it);
        };

        lastArchiveError_.clear();
        // A media folder that cannot be made only records an error text for the log; the archiving
        // goes on.
        if (!QDir().mkpath(mediaFolder))
            lastArchiveError_ =
                QStringLiteral("Failed to create new directory for ") + row.imageName + row.extension;
        QDateTime writeTime = QDateTime::currentDateTime();
        std::vector<ArchiveRow> made;
        std::vector<ArchiveEntry> entries;
        // `image` is a copy because MakeEntry may change its extension when the image is found in
        // the view store in another format. `made` keeps that changed copy, and writeTime is
        // renewed for each entry.
        for (ArchiveRow image : batch) {
            auto entry = MakeEntry(archivePath, image.imageName, image.extension, writeTime, image.scanTime,
                                   QString::number(image.seqNumber));
            if (!entry) {
                StoreLog(QStringLiteral("S13.Error in Backup Process ") + lastArchiveError_);
                retry(image);
                continue;
            }
            made.push_back(image);
            entries.push_back(std::move(*entry));
        }
        // No entry could be made: nothing is written, and the rows that may be retried go back.
        if (entries.empty()) {
            requeue();
            continue;
        }
        // The result is read here as follows: kZipMoved, below 1 as a failure, or else the
        // archive's entry count, compared with kZipFullCount.
        int r = AddEntries(archivePath, entries, mediaFolder);
        // The images went in and filled the archive, but the media folder could not be made.
        if (r == kZipTargetFolderFailed && IsFullArchive(archivePath)) r = kZipFullCount;
        // On kZipMoved, none of the batch went in: the moved archive's rows are marked, and the
        // whole batch goes back to the front without counting as failures, to start a new archive.
        if (r == kZipMoved) {
            // The archive was full: it has been moved (the images go into the next one), or
            // it could not be, and waits for a medium with room.
            if (QFileInfo::exists(archivePath)) {
                StoreLog(MediumFullMessage(archivePath, mediaFolder));
                return;
            }
            MarkArchiveOnMedium(zipName, writeTime, medium, QString::number(row.seqNumber));
            for (auto it = batch.rbegin(); it != batch.rend(); ++it)
                queue.push_front(*it);
            continue;
        }
        // Every row of the batch counts one failure, and all of them go back while under the
        // limit.
        if (r < 1) {
            StoreLog(QStringLiteral("S13.Error in Backup Process ") + lastArchiveError_);
            for (const ArchiveRow& image : made)
                retry(image);
            requeue();
            continue;
        }
        // The batch's ZipName values are set in one transaction, so a failure leaves none of them
        // recorded and all of them are retried.
        const Result recorded = DatabaseStep([&] {
            TModuleTransaction transaction(module_);
            module_.SetBackupWriteSQL(
                QStringLiteral("Update ImageData Set ZipName = :QZipname where SeqNumber = :QSeqNum"));
            TModuleQuery& q = module_.BackupImageWriteQuery;
            for (const ArchiveRow& image : made) {
                q.ClearParams();
                q.SetParam(QStringLiteral("QSeqNum"), image.seqNumber);
                q.SetParam(QStringLiteral("QZipname"), zipName);
                q.ExecSQL();
            }
            transaction.Commit();
        });
        if (!recorded) {
            for (const ArchiveRow& image : made) {
                // A busy database is not logged, but the rows still count a failure.
                if (recorded.Code() != kResultDatabaseBusy)
                    StoreLog(QStringLiteral("S14.Updating ZIP Archive Write event for Sequence # ") +
                             QString::number(image.seqNumber) + QLatin1Char(' ') + recorded.Text() +
                             QStringLiteral(" This problem may autocorrect."));
                retry(image);
            }
            requeue();
            continue;
        }
        // Rows that failed earlier in the batch go back even when the add succeeded.
        requeue();
        // An archive still below full stays open for the next round.
        if (r < kZipFullCount) continue;
        // The archive is full: its rows are marked once it is on the medium, whole.
        if (QFileInfo::exists(archivePath)) {
            StoreLog(MediumFullMessage(archivePath, mediaFolder));
            return;
        }
        // Marked with the write time of the last entry made; the sequence number only goes into a
        // failure message.
        MarkArchiveOnMedium(zipName, writeTime, medium, QString::number(made.back().seqNumber));
    }
    // Stopping, an open admin window or dropped rows do not set this; only rows left at the pass
    // limit do.
    if (!queue.empty() && passes >= kPassLimit) moreToWrite_ = true;
}

bool StorageCycle::Archivable(const ArchiveRow& row, bool report) {
    // "~" is what ReadArchiveRow gives for an empty ReqID and DocDefn.
    if (row.imageName == QLatin1String("~")) return false;
    QString reason;
    // The parser's reason goes into the log; it may be empty when only IsSafeFileName refused the
    // name.
    if (!StoredImageName::FromFileName(row.imageName + row.extension, &reason) ||
        !IsSafeFileName(row.imageName + row.extension)) {
        if (report)
            StoreLog(QStringLiteral("S61.Image %1 (Sequence # %2) cannot be archived under its name: %3")
                         .arg(row.imageName + row.extension)
                         .arg(row.seqNumber)
                         .arg(reason));
        return false;
    }
    // The group folder names the archive: "R1" under a four-character pattern lies in "R1~A",
    // and a "~" there cannot name an archive ("group~time.zip"). Such a row is passed over, so
    // it holds up no other image.
    const QString prefix = ArchivePrefix(row.imageName);
    if (!prefix.isEmpty() && !IsSafeFileName(prefix, QStringLiteral("~"))) {
        if (report)
            StoreLog(QStringLiteral("S61.Image %1 (Sequence # %2) cannot be archived under its name: "
                                    "its folder \"%3\" cannot name an archive")
                         .arg(row.imageName + row.extension)
                         .arg(row.seqNumber)
                         .arg(prefix));
        return false;
    }
    // A row without a backup copy is not archived here. MakeEntry's copy from the view store
    // serves its other callers, such as the rebuild through SignBackup.
    if (!FileExistsNoCase(WithSlash(context_.setup->backupDestination), row.imageName + row.extension)) {
        if (report)
            StoreLog(QStringLiteral("S11.No data file exists for a database entry \"") + row.imageName +
                     row.extension + QStringLiteral("\" in the backup process."));
        return false;
    }
    return true;
}

// --- Signing one image ---------------------------------------------------------------------

std::optional<StorageCycle::ArchiveEntry>
StorageCycle::MakeEntry(const QString& archivePath, const QString& imageName, QString& extension,
                        QDateTime& writeTime, const QDateTime& scanTime, const QString& sequenceNumber) {
    const setupinformation& setup = *context_.setup;
    const QString backupFolder = WithSlash(setup.backupDestination);
    // Found without case. A name given back is the file's real name in the folder.
    QString backupName = FindFileNoCase(backupFolder, imageName + extension);
    if (backupName.isEmpty()) {
        Debug(QStringLiteral("S16.Image ") + imageName +
              QStringLiteral(" not present in backup store. Copy from Image store."));
        // Only the image itself, in any format: image name, ".", an extension.
        const auto name = StoredImageName::FromFileName(imageName + extension);
        const auto stored =
            name ? StoredImagePath(WithSlash(setup.viewImageStore), *name, setup.viewImagePattern)
                 : std::nullopt;
        QString found;
        if (stored) {
            const QDir folder(QFileInfo(*stored).path());
            // Any file in the image's folder whose name before the last dot matches without case
            // counts. The first in name order is kept unless a later one has the wanted extension,
            // so "R1~A.pdf" is taken when there is no "R1~A.tif".
            for (const QString& entry : folder.entryList(QDir::Files, QDir::Name)) {
                const qsizetype dot = entry.lastIndexOf(QLatin1Char('.'));
                if (dot <= 0 || entry.left(dot).compare(imageName, Qt::CaseInsensitive) != 0) continue;
                if (found.isEmpty() || entry.mid(dot).compare(extension, Qt::CaseInsensitive) == 0)
                    found = folder.filePath(entry);
            }
        }
        if (found.isEmpty()) {
            lastArchiveError_ = QStringLiteral("MISSING: Image ") + imageName + extension +
                                QStringLiteral(" not present in backup store OR image server store.");
            return std::nullopt;
        }
        // The extension now follows the file found, and the caller sees the change through the
        // reference.
        extension = QLatin1Char('.') + QFileInfo(found).suffix();
        backupName = imageName + extension;
        // Copied atomically into the backup store, so no partial copy ever stands there under the
        // image's name.
        if (!CopyFileAtomic(found, backupFolder + backupName).ok) {
            lastArchiveError_ = QStringLiteral("Image ") + imageName + extension +
                                QStringLiteral(" did not copy from image server store.");
            return std::nullopt;
        }
    }
    ArchiveEntry entry;
    entry.file = backupFolder + backupName;
    // The time goes into the signed message and back to the caller.
    writeTime = QDateTime::currentDateTime();
    // Unsigned: the entry points to the backup file under its own name, and `data` stays empty.
    if (!setup.signWithCertificate) {
        entry.name = backupName;
        return entry;
    }
    QString error;
    const auto image = ReadFileBytes(entry.file, &error);
    if (!image) {
        lastArchiveError_ = QStringLiteral("Unable to open exclusive access to ") + imageName + extension +
                            QLatin1Char(' ') + error;
        return std::nullopt;
    }
    if (!EnsureSigningCertificate(&error)) {
        lastArchiveError_ = QStringLiteral("Error signing ") + imageName + QStringLiteral(" with ") + error;
        return std::nullopt;
    }
    SignedImageFields fields;
    fields.email = setup.certificateEmail;
    fields.imageName = imageName;
    fields.extension = extension;
    fields.sequenceNumber = sequenceNumber;
    fields.scanTime = scanTime.isValid() ? scanTime : writeTime;
    fields.writeTime = writeTime;
    fields.archiveFileName = QFileInfo(archivePath).fileName();
    auto message =
        SignImageMessage(*context_.signingCertificate, fields, *image, context_.signingDigest, &error);
    if (!message) {
        lastArchiveError_ = QStringLiteral("Error signing ") + imageName + QStringLiteral(" with ") + error;
        return std::nullopt;
    }
    // A signed entry is stored as "<image>.eml" from memory, whatever the image's format.
    entry.name = imageName + QStringLiteral(".eml");
    entry.data = std::move(*message);
    return entry;
}

int StorageCycle::AddEntries(const QString& archivePath, const std::vector<ArchiveEntry>& entries,
                             const QString& outputFolder) {
    // Unsigned entries go in by file path, as one CR LF separated list. Signed ones go in from
    // memory. In both cases an error text names only the first entry.
    if (!context_.setup->signWithCertificate) {
        QStringList files;
        for (const ArchiveEntry& entry : entries)
            files << entry.file;
        const int r = ZipAddFiles(archivePath, files.join(QStringLiteral("\r\n")), outputFolder, false);
        // kZipMoved is not a failure and sets no error text.
        if (r < 1 && r != kZipMoved)
            lastArchiveError_ =
                QStringLiteral("Failed to copy ") + QFileInfo(entries.front().file).fileName();
        return r;
    }
    std::vector<ZipBuffer> buffers;
    for (const ArchiveEntry& entry : entries)
        buffers.push_back({entry.name, entry.data});
    const int r = ZipAddBuffers(archivePath, buffers, outputFolder, false);
    if (r < 1 && r != kZipMoved)
        lastArchiveError_ = QStringLiteral("Failed to Save Signed Stream ") + entries.front().name +
                            QStringLiteral(" to ") + archivePath +
                            QStringLiteral(".  This issue may auto-recover.");
    return r;
}

// Makes one entry and either writes it as a file into outputFolder (toFile) or adds it to the
// archive. With toFile, a signed entry is written from memory and an unsigned one copied from the
// backup store; 1 means written.
int StorageCycle::SignBackup(const QString& archivePath, const QString& imageName, bool toFile,
                             QDateTime& writeTime, const QDateTime& scanTime, const QString& outputFolder,
                             const QString& sequenceNumber, QString extension) {
    lastArchiveError_.clear();
    if (!QDir().mkpath(outputFolder))
        lastArchiveError_ = QStringLiteral("Failed to create new directory for ") + imageName + extension;
    const auto entry = MakeEntry(archivePath, imageName, extension, writeTime, scanTime, sequenceNumber);
    // lastArchiveError_ keeps MakeEntry's text; the rebuild tells images found nowhere by its
    // "MISSING:" start.
    if (!entry) return kArchiveFailed;
    if (toFile) {
        const QString target = WithSlash(outputFolder) + entry->name;
        // Either way the target is written atomically, so a failure leaves no partial entry file.
        const AtomicWriteResult written = context_.setup->signWithCertificate
                                              ? WriteFileAtomic(target, entry->data)
                                              : CopyFileAtomic(entry->file, target);
        if (!written.ok) {
            lastArchiveError_ =
                context_.setup->signWithCertificate
                    ? QStringLiteral("Failed to stream signed file ") + target + QStringLiteral(" to memory")
                    : QStringLiteral("Failed to copy ") + imageName + extension;
            return kArchiveFailed;
        }
        return 1;
    }
    return AddEntries(archivePath, {*entry}, outputFolder);
}

// --- Peer group marking --------------------------------------------------------------------

void StorageCycle::MarkNotArchived() {
    // Marks every waiting row of this scanner as archived nowhere, in one statement. The reserved
    // words in ZipName and CDLabel keep these rows out of WaitingRows from then on.
    const Result marked = DatabaseStep([&] {
        module_.SetBackupWriteSQL(QStringLiteral(
            "Update ImageData Set ZipName = 'NOT_ARCHIVED', CDWriteTime = :QCDWriteTime, SentToSystem = 1,"
            " CDLabel = 'NO_LABEL' where SeqNumber in ( Select SeqNumber from ImageData  where CDWriteTime is"
            " null and Zipname is Null and RemoteViewTime is not null and ScannerID = :QScannerID )"));
        TModuleQuery& q = module_.BackupImageWriteQuery;
        q.ClearParams();
        q.SetParam(QStringLiteral("QCDWriteTime"), QDateTime::currentDateTime());
        q.SetParam(QStringLiteral("QScannerID"), context_.setup->scannerID);
        q.ExecSQL();
    });
    if (!marked)
        StoreLog(QStringLiteral("S35.NO Archives UPDATE : ") + marked.Text() +
                 QStringLiteral(" This problem may autocorrect."));
}

// --- Verification and rebuild --------------------------------------------------------------

std::vector<StorageCycle::ArchiveRow> StorageCycle::ArchiveRows(const QString& zipName, bool* failed) {
    // The archive's rows, less those labelled Deleted or Missing in any case. A database error is
    // caught: it sets *failed and the error text, and the rows read so far are returned.
    std::vector<ArchiveRow> rows;
    TModuleQuery& q = module_.VerifyZipFileQuery;
    q.SetSQL(QStringLiteral("select SeqNumber, ReqID, DocDefn, FileFormat, CDWriteTime from ImageData where"
                            " ZipName = :QZipName and (CDLabel is null or (lower(CDLabel) <> 'deleted' and"
                            " lower(CDLabel) <> 'missing')) order by SeqNumber"));
    q.ClearParams();
    q.SetParam(QStringLiteral("QZipName"), zipName);
    try {
        q.Open();
        while (!q.Eof()) {
            // CDWriteTime fills scanTime here, so a rebuilt entry is signed with the archive's
            // write time, or the new write time when that is null.
            rows.push_back(ReadArchiveRow(q, QStringLiteral("CDWriteTime")));
            q.Next();
        }
        q.Close();
    } catch (const TDatabaseError& e) {
        q.Close();
        // `failed` is only ever set to true, so callers start it at false.
        if (failed) *failed = true;
        lastArchiveError_ = e.Text();
    }
    return rows;
}

int StorageCycle::VerifyArchive(const QString& archivePath) {
    const QString zipName = QFileInfo(archivePath).completeBaseName();
    bool failed = false;
    const std::vector<ArchiveRow> rows = ArchiveRows(zipName, &failed);
    // A failed read is logged, yet the check still runs with the rows read so far.
    if (failed)
        StoreLog(QStringLiteral("S17.VERIFY ZIPFILE ") + archivePath + QStringLiteral(" ERROR ") +
                 lastArchiveError_);
    QStringList names;
    for (const ArchiveRow& row : rows)
        names << row.imageName;
    // A positive result is logged together with the names as they stand after the call.
    const int r = ZipMissingNames(archivePath, names);
    if (r > 0) {
        QString missing;
        for (const QString& name : names)
            missing += name + QLatin1Char(',');
        lastArchiveError_ =
            QStringLiteral("S18.Image files not present In Zip ") + archivePath + QLatin1Char(' ') + missing;
        StoreLog(lastArchiveError_);
    }
    return r;
}

// Returns kArchiveFailed, kRebuildNoRows when the archive has no live rows, kZipMoved when the
// rebuilt file could not replace the old one, else the archive's entry count.
int StorageCycle::RebuildArchive(const QString& archivePath) {
    Debug(QStringLiteral("Rebuilding ") + archivePath);
    lastArchiveError_.clear();
    const QFileInfo target(archivePath);
    const QString archiveFileName = target.fileName();
    const QString zipName = target.completeBaseName();
    bool failed = false;
    const std::vector<ArchiveRow> rows = ArchiveRows(zipName, &failed);
    if (failed) {
        lastArchiveError_ =
            QStringLiteral("S20.FAILED Rebuild ") + archivePath + QLatin1Char(' ') + lastArchiveError_;
        StoreLog(lastArchiveError_);
        return kArchiveFailed;
    }
    // No live rows: the archive is left as it is.
    if (rows.empty()) return kRebuildNoRows;

    // The rebuild works in a folder of its own inside the working folder, never on an open
    // archive of the same name; it is removed whatever happens.
    const QString working = ArchiveWorkingFolder();
    // The scratch folder carries this process's id. RemoveStrayTemporaries therefore removes it
    // after a kill, but leaves it while this process runs.
    const QString scratch = working + kRebuildPrefix + QString::number(::getpid()) + QLatin1Char('/');
    // Whatever an earlier rebuild by a process with the same id left is cleared first.
    QDir(scratch).removeRecursively();
    if (!QDir().mkpath(scratch)) {
        lastArchiveError_ = QStringLiteral("S20.FAILED Rebuild ") + archivePath +
                            QStringLiteral(" the folder ") + scratch + QStringLiteral(" cannot be created");
        StoreLog(lastArchiveError_);
        return kArchiveFailed;
    }
    // Its destructor removes the scratch folder on every return below.
    struct Cleanup {
        QString folder;
        ~Cleanup() { QDir(folder).removeRecursively(); }
    } cleanup{scratch};

    // Every entry of the old archive that reads back whole stays as it is.
    const QStringList whole = ZipWholeEntries(archivePath).value_or(QStringList());
    QSet<QString> wholeBases;
    for (const QString& entry : whole)
        wholeBases.insert(WithoutExtension(entry).toLower());

    QStringList files;
    QStringList missing;
    for (const ArchiveRow& row : rows) {
        if (wholeBases.contains(row.imageName.toLower())) continue;
        QDateTime writeTime;
        // With toFile the entry lands as a file in scratch. The archive path only gives the file
        // name written into the signature, which is the real archive's name.
        const int r = SignBackup(scratch + archiveFileName, row.imageName, true, writeTime, row.scanTime,
                                 scratch, QString::number(row.seqNumber), row.extension);
        if (r > 0) {
            const QString eml = scratch + row.imageName + QStringLiteral(".eml");
            // A signed entry lands as "<image>.eml", an unsigned one under the backup file's own
            // name, found without case.
            files << (QFileInfo::exists(eml)
                          ? eml
                          : scratch + FindFileNoCase(scratch, row.imageName + row.extension));
            continue;
        }
        // Only an image found nowhere is missing; any other failure fails the rebuild.
        if (!lastArchiveError_.startsWith(QLatin1String("MISSING:"))) {
            lastArchiveError_ = QStringLiteral("Unabled to Sign ") + row.imageName + row.extension +
                                QLatin1Char(' ') + lastArchiveError_;
            StoreLog(QStringLiteral("S20.FAILED Rebuild ") + archivePath + QLatin1Char(' ') +
                     lastArchiveError_);
            return kArchiveFailed;
        }
        missing << row.imageName + row.extension;
        lastArchiveError_ = QStringLiteral("Unabled to Sign ") + row.imageName + row.extension;
        Debug(QStringLiteral("S19.Marked ") + archivePath + QStringLiteral(" as Missing. ") +
              lastArchiveError_);
    }

    // Nothing to add to an archive that reads back whole: it stays as it is.
    const bool unchanged = files.isEmpty() && ZipReadsBackWhole(archivePath);
    // The kept entries plus the new files: 90 whole and 3 rebuilt give 93, and a combined archive
    // with fewer fails the rebuild.
    const int expected = int(whole.size()) + int(files.size());
    const QString built = scratch + kRebuildPrefix + archiveFileName;
    QString error;
    if (!unchanged) {
        // The combined archive is built in scratch and checked twice before ReplaceWhole copies it
        // beside the old one.
        if (!ZipWriteCombined(built, archivePath, whole, files, &error) ||
            !ZipReadsBackWhole(built, &error) || ZipEntryCount(built) < expected) {
            lastArchiveError_ = QStringLiteral("Some Images could not be added to ") + archivePath +
                                QStringLiteral(" before being added to Media ") + error;
            StoreLog(QStringLiteral("S20.FAILED Rebuild ") + archivePath + QLatin1Char(' ') +
                     lastArchiveError_);
            return kArchiveFailed;
        }
        // When ReplaceWhole fails, the old archive stays as it was.
        if (!ReplaceWhole(built, archivePath, &error)) {
            lastArchiveError_ =
                QStringLiteral("Unable to write ") + archiveFileName + QStringLiteral(" to Media ") + error;
            StoreLog(QStringLiteral("S19.FAILED Rebuild ") + archivePath + QLatin1Char(' ') +
                     lastArchiveError_);
            // kZipMoved here signals only that the rebuilt archive did not replace the old file.
            return kZipMoved;
        }
    }

    // Only now, with the archive in place, are the images found nowhere labelled.
    for (const QString& name : missing) {
        try {
            MarkImage(name, kLabelMissing);
        } catch (const TDatabaseError& e) {
            StoreLog(QStringLiteral("S19.Marked ") + archivePath + QStringLiteral(" as Missing. ") +
                     e.Text());
        }
    }
    // Images found nowhere make the result a failure, even though the archive was rebuilt and they
    // are labelled.
    if (!missing.isEmpty()) {
        lastArchiveError_ = QStringLiteral("Some Images could not be added to ") + archivePath +
                            QStringLiteral(" before being added to Media: ") + missing.join(QLatin1Char(','));
        StoreLog(QStringLiteral("S20.FAILED Rebuild ") + archivePath + QLatin1Char(' ') + lastArchiveError_);
        return kArchiveFailed;
    }
    // Counted again from the file now in place.
    return ZipEntryCount(archivePath);
}

// --- Next media folder ---------------------------------------------------------------------

bool StorageCycle::NextMediaFolder(const QString& name) {
    QString reason = UnsafeFileNameReason(name);
    if (!reason.isEmpty())
        throw TArchiveError(QStringLiteral("Unable to create new Media Pathway: ") + reason);
    QString current = context_.setup->cdWriterDrive;
    if (current.endsWith(QLatin1Char('/'))) current.chop(1);
    // The new folder is a sibling of the current drive folder: with "/media/disc1/" and name
    // "disc2" it becomes "/media/disc2/".
    const QString folder = QFileInfo(current).path() + QLatin1Char('/') + name + QLatin1Char('/');
    if (!QDir().mkpath(folder)) throw TArchiveError(QStringLiteral("Unable to create new Media Pathway"));
    const QString configDirectory =
        context_.configDirectory.isEmpty() ? module_.ConfigDirectory() : context_.configDirectory;
    const QString path = WithSlash(configDirectory) + QLatin1String(kSetupFileName);
    QString error;
    auto lines = ReadSetupLines(path, &error);
    if (!lines)
        throw TArchiveError(QStringLiteral("Unable to load Configuration File \"") + path +
                            QStringLiteral("\" \r\n\r\nWith error : ") + error);
    if (lines->isEmpty())
        throw TArchiveError(QStringLiteral("Empty Configuration File \"") + path + QLatin1Char('"'));
    // Only the first line starting "7|" is changed. Without such a line the folder stays made, the
    // setup file is untouched, and false is returned.
    bool replaced = false;
    for (QString& line : *lines) {
        if (!line.startsWith(QLatin1String("7|"))) continue;
        line = ReplaceSetupLineValue(line, folder);
        replaced = true;
        break;
    }
    if (!replaced) return false;
    const SetupFileResult written = WriteSetupLines(path, *lines);
    if (!written.ok)
        throw TArchiveError(QStringLiteral("Unable to Update Configuration File \"") + path +
                            QStringLiteral("\" \r\n\r\nWith error : ") + written.error);
    // The setup is shared and const, so a changed copy replaces the context's pointer; holders of
    // the old pointer still see the old drive.
    auto setup = std::make_shared<setupinformation>(*context_.setup);
    setup->cdWriterDrive = folder;
    context_.setup = setup;
    return true;
}

// --- Labelling -----------------------------------------------------------------------------

void StorageCycle::MarkImage(const QString& fileName, const QString& label) {
    const setupinformation& setup = *context_.setup;
    // Deleted and Missing are told apart without case; any other label only labels the row.
    const bool deleted = label.compare(kLabelDeleted, Qt::CaseInsensitive) == 0;
    QString reason;
    const auto name = StoredImageName::FromFileName(fileName, &reason);
    // A name that does not parse or fails IsSafeFileName throws before any file is touched.
    if (!name || !IsSafeFileName(fileName))
        throw TDatabaseError(
            QStringLiteral("%1 is not the name of a stored image: %2").arg(fileName, reason));
    if (deleted) {
        // A deleted image is removed from the view store, the backup store and its media folder;
        // the result of each removal is not checked.
        if (const auto stored =
                StoredImagePath(WithSlash(setup.viewImageStore), *name, setup.viewImagePattern))
            QFile::remove(*stored);
        if (Enabled(setup.backupDestination)) {
            const QString backup = FindFileNoCase(WithSlash(setup.backupDestination), fileName);
            if (!backup.isEmpty()) QFile::remove(WithSlash(setup.backupDestination) + backup);
        }
        if (Enabled(setup.cdWriterDrive)) {
            const QString media = FindFileNoCase(MediaFolderOf(name->baseName()), fileName);
            if (!media.isEmpty()) QFile::remove(MediaFolderOf(name->baseName()) + media);
        }
    }

    TModuleQuery& q = module_.KillRecordQuery;
    q.SetSQL(QStringLiteral(
        "Select * from ImageData where ReqID = :QReqId and DocDefn = :QDocDefn order by SeqNumber"));
    q.ClearParams();
    q.SetParam(QStringLiteral("QReqId"), name->reqId().text());
    q.SetParam(QStringLiteral("QDocDefn"), name->docDefn());
    q.Open();
    // Without a row, files may already have been removed, but nothing is labelled.
    if (q.Eof()) {
        q.Close();
        return;
    }
    // Only the first row in sequence order is labelled when several share ReqID and DocDefn.
    const qlonglong seqNumber = q.FieldByName(QStringLiteral("SeqNumber")).toLongLong();
    const QString zipName = q.FieldByName(QStringLiteral("ZipName")).toString();
    const QString scannerId = q.FieldByName(QStringLiteral("ScannerID")).toString();
    const QString cdLabel = q.FieldByName(QStringLiteral("CDLabel")).toString();
    q.Close();

    // Only a deleted image leaves its archive; a missing one was never in it whole.
    if (deleted && setup.mode != OperatingMode::Remote && !zipName.isEmpty() && IsSafeFileName(zipName) &&
        !IsReservedLabel(zipName) && Enabled(setup.backupDestination))
        ZipDeleteEntries(ArchiveWorkingFolder() + zipName + QStringLiteral(".zip"), fileName,
                         MediaFolderOf(name->baseName()));

    // The domain user from the context, else the name of the account the process runs under.
    const QString domainUser = context_.domainUser.isEmpty() ? ProcessUserName() : context_.domainUser;
    // The label, the event and, for another scanner's image, its task are committed together or
    // not at all.
    TModuleTransaction transaction(module_);
    TModuleQuery& update = module_.KillRecordQuery;
    // The label goes into both CDLabel and ZipName, which keeps the row out of WaitingRows and out
    // of later archive queries.
    update.SetSQL(QStringLiteral("Update Imagedata\nset CDLabel = :QLabel, ZipName = :QLabel, SentToSystem = "
                                 ":QSentToSystem where SeqNumber = :QSeqNumber"));
    update.ClearParams();
    update.SetParam(QStringLiteral("QLabel"), label);
    update.SetParam(QStringLiteral("QSentToSystem"), true);
    update.SetParam(QStringLiteral("QSeqNumber"), seqNumber);
    update.ExecSQL();
    update.SetSQL(
        QStringLiteral("Insert Into ImageEvents (SeqNumber, EventTime, EventType, DomainUser, "
                       "ImageSystemUser) Values (:QSeqNumber, :QNow, 3, :QDomainUser, :QImageSystemUser)"));
    update.ClearParams();
    update.SetParam(QStringLiteral("QSeqNumber"), seqNumber);
    update.SetParam(QStringLiteral("QNow"), QDateTime::currentDateTime());
    update.SetParam(QStringLiteral("QDomainUser"), domainUser);
    update.SetParam(QStringLiteral("QImageSystemUser"), ImageSystemUser());
    update.ExecSQL();
    // A deleted image scanned by another station gets a task for that scanner, unless its row was
    // already labelled deleted.
    if (deleted && scannerId.compare(setup.scannerID, Qt::CaseInsensitive) != 0 &&
        cdLabel.toLower() != QLatin1String("deleted")) {
        update.SetSQL(
            QStringLiteral("insert into TaskQueue (Task, SeqNumber, ScannerID, TaskFrom) values ( 1, "
                           ":QSeqNumber, :QScannerID, :QMyScannerID)"));
        update.ClearParams();
        update.SetParam(QStringLiteral("QSeqNumber"), seqNumber);
        update.SetParam(QStringLiteral("QScannerID"), scannerId);
        update.SetParam(QStringLiteral("QMyScannerID"), setup.scannerID);
        update.ExecSQL();
    }
    transaction.Commit();
}

} // namespace pv
