/*
 * Moves scanned images from the decoded folders into the view image store and the backup folder,
 * and records each one in the ImageData and ImageEvents tables. DoStorage takes a per-machine lock
 * and a database connection, then runs SaveAnyFiles, BackupAnyFiles and DoTasks in turn. In
 * SaveAnyFiles, WorkList gathers candidate files, Prepare checks each and picks its stored name,
 * and StoreBatch takes a batch through written intents, temporary copies, flushes, publication,
 * database rows and finally removal of the decoded files. An intent file beside each decoded file
 * keeps the chosen name, so a run cut short resumes under that name instead of storing the image
 * twice. Messages, per-image outcomes and step names go out through the owner's callbacks.
 */
#include "StorageCycle.h"

#include "AtomicFile.h"
#include "CycleFolders.h"
#include "DocumentSecurity.h"
#include "DocumentTypes.h"
#include "FileManip.h"
#include "FileResults.h"
#include "ImagingResult.h"
#include "ModuleResult.h"
#include "SafeName.h"
#include "SidecarFiles.h"
#include "SingleRunnerLock.h"
#include "StationSetup.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pv {

namespace {

// The intent of 123~AB.tif is .123~AB.tif.pvintent in the same folder: the leading dot keeps it
// out of WorkList's images.
const QString kIntentSuffix = QStringLiteral(".pvintent");
// A temporary copy is named .pvstore.<stored name>.tmp, so RemoveLeftovers finds every leftover of
// one stored name by its prefix.
const QString kTemporaryPrefix = QStringLiteral(".pvstore.");

// Widths of the columns the insert fills (the creation scripts' limits).
constexpr int kReqIdWidth = 50;
constexpr int kDocDefnWidth = 100;
constexpr int kFileFormatWidth = 10;
constexpr int kScannerIdWidth = 4;
constexpr int kUserWidth = 255;

// Extensions an image may carry but nothing here can write: such a file stays in place.
bool NoWriterFor(const QString& extension) {
    return extension == QLatin1String(".pcx") || extension == QLatin1String(".pcd") ||
           extension == QLatin1String(".tga") || extension == QLatin1String(".eps");
}

} // namespace

// folder has to end with a slash, since names are appended to it directly; every entry starting
// with this name's temporary name is removed.
void RemoveLeftovers(const QString& folder, const QString& storedFileName) {
    const QString prefix = StorageCycle::TemporaryName(storedFileName);
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (name.startsWith(prefix)) QFile::remove(folder + name);
}

StorageCycle::StorageCycle(TImageDataModule& module, ImagingLibrary& imaging, StorageCycleContext context)
    : module_(module), imaging_(imaging), context_(std::move(context)) {
    // An empty setup is replaced by StationSetup(), so the many *context_.setup reads below always
    // have one to read.
    if (!context_.setup) context_.setup = StationSetup();
}

QString StorageCycle::IntentPath(const QString& decodedPath) {
    const QFileInfo info(decodedPath);
    // For /scans/decoded/123~AB.tif this gives /scans/decoded/.123~AB.tif.pvintent.
    return WithSlash(info.path()) + QLatin1Char('.') + info.fileName() + kIntentSuffix;
}

QString StorageCycle::TemporaryName(const QString& storedFileName) {
    return kTemporaryPrefix + storedFileName + QStringLiteral(".tmp");
}

// The account name is returned in upper case when the password database knows the owner's uid, the
// uid in digits when it does not (or when its entry does not fit the 16384-byte buffer, which
// makes getpwuid_r fail), and empty when the file cannot be stat'ed.
QString StorageCycle::DomainUser(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    std::vector<char> buffer(16384);
    struct passwd pwd {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(st.st_uid, &pwd, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name).toUpper();
    return QString::number(st.st_uid);
}

void StorageCycle::StoreLog(const QString& text) {
    // lastMessage_ keeps the latest message, which SaveAnyFiles and StoreBatch clear before a step
    // and then report as the image's outcome.
    lastMessage_ = text;
    if (onLogEvent) onLogEvent(text);
}

void StorageCycle::NotifyNeedsUpdate() {
    if (onNeedsUpdate) onNeedsUpdate();
}

void StorageCycle::Debug(const QString& text) {
    // Debug text goes out only when context_.debug is set, and through the same callback as
    // StoreLog's, without touching lastMessage_.
    if (context_.debug && onLogEvent) onLogEvent(text);
}

void StorageCycle::Step(const QString& name) {
    if (OnStep) OnStep(name);
}

bool StorageCycle::StopRequested() const {
    // Either flag stops the cycle, and either may be absent.
    return (context_.stopRequest && context_.stopRequest->load()) ||
           (context_.shuttingDown && context_.shuttingDown->load());
}

void StorageCycle::DoStorage() {
    // On a machine where the service is installed, only the service runs the cycle; a station or
    // batch run returns at once.
    if (!context_.isService && context_.serviceInstalled) return;
    if (context_.shuttingDown && context_.shuttingDown->load()) return;
    if (OnCheckForDebug) OnCheckForDebug();
    // The station withdraws a scan's stop request here; in the service it means the service
    // is stopping, and a new cycle must not erase it.
    if (context_.stopRequest && !context_.isService) context_.stopRequest->store(false);
    // Cleared every cycle, so it reflects only this cycle's connection attempt.
    databaseFailed_ = false;
    // One cycle per machine: the station, a batch run and the service never run two at once.
    const QString configDirectory =
        context_.configDirectory.isEmpty() ? module_.ConfigDirectory() : context_.configDirectory;
    if (configDirectory.isEmpty()) {
        StoreLog(QStringLiteral(
            "S53.The storage cycle has no configuration directory for its lock; it does not run"));
        return;
    }
    // The lock object lives until DoStorage returns, covering saving, backup and tasks.
    const SingleRunnerLock lock(WithSlash(configDirectory) + SingleRunnerLock::kFileName);
    // Busy means another cycle holds the lock and is quietly left alone; any other state that
    // holds nothing is logged with its error.
    if (lock.state() == SingleRunnerLock::State::Busy) {
        Debug(QStringLiteral("SF-3 Another storage cycle runs on this machine; this one does nothing."));
        return;
    }
    if (!lock.held()) {
        StoreLog(QStringLiteral("S54.The storage cycle lock cannot be taken: ") + lock.error());
        return;
    }
    // A failed connection marks databaseFailed_ and skips the whole cycle, files included.
    if (!ConnectResult(module_)) {
        databaseFailed_ = true;
        StoreLog(QStringLiteral("SQL Server connection failed with: ") + module_.LastDatabaseError());
        Debug(QStringLiteral("SF-2 SQL Server connection not available. Backup process cannot run."));
        return;
    }
    SaveAnyFiles();
    NotifyNeedsUpdate();
    // Saving runs even while the admin window is open; only backup and tasks wait for it to close.
    if (StopRequested() || (context_.adminWindowOpen && context_.adminWindowOpen())) {
        Debug(QStringLiteral("SF-1 User on Admin Page. Backup process will not run"));
        return;
    }
    BackupAnyFiles();
    if (StopRequested()) return;
    DoTasks();
}

std::vector<StorageCycle::Entry> StorageCycle::WorkList() {
    const setupinformation& setup = *context_.setup;
    static const QStringList kExtensions = {
        QStringLiteral(".tif"), QStringLiteral(".bmp"), QStringLiteral(".png"), QStringLiteral(".jpg"),
        QStringLiteral(".pcx"), QStringLiteral(".pcd"), QStringLiteral(".tga"), QStringLiteral(".asa")};
    std::vector<Entry> list;
    QSet<QString> foldersSeen;
    QSet<QString> pathsSeen;
    int foreign = 0;
    QString firstForeign;
    // Both configured folders in this order; comparing canonical paths means a remote folder that
    // is the decoded folder, or a link to it, is read only once.
    for (const QString& configured : {setup.decodedDirectory, setup.remoteScannerDirectory}) {
        if (!Enabled(configured)) continue;
        const QString folder = WithSlash(configured);
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || foldersSeen.contains(canonical)) continue;
        foldersSeen.insert(canonical);
        // An intent whose decoded file is gone belongs to no image any more.
        const QStringList intents =
            QDir(folder).entryList({QStringLiteral(".*") + kIntentSuffix}, QDir::Files | QDir::Hidden);
        for (const QString& intent : intents) {
            // Strips the leading dot and the suffix, so .123~AB.tif.pvintent names 123~AB.tif.
            const QString decoded = intent.mid(1, intent.size() - 1 - kIntentSuffix.size());
            if (!QFileInfo::exists(folder + decoded)) QFile::remove(folder + intent);
        }
        for (const QString& extension : kExtensions) {
            const QString listing = ListFiles(folder + QLatin1Char('*') + extension, 0,
                                              kFieldName | kFieldCreationTime | kFieldSize);
            // Records are read as separated by '\r', with the first one passed over, and each
            // record's fields as separated by '\n', in the order name, time, size.
            const QStringList entries = listing.split(QLatin1Char('\r'));
            for (qsizetype i = 1; i < entries.size(); ++i) {
                const QStringList fields = entries[i].split(QLatin1Char('\n'));
                if (fields.size() < 3) continue;
                const QString& name = fields[0];
                const QString path = folder + name;
                if (pathsSeen.contains(path)) continue;
                pathsSeen.insert(path);
                // Only names with a '~' that StoredImageName accepts are taken; dot-files are
                // skipped too. The others are counted and just the first is named in the log, so a
                // folder of foreign files yields one message per cycle.
                if (name.startsWith(QLatin1Char('.')) || !IsSafeFileName(name) ||
                    !name.contains(QLatin1Char('~')) || !StoredImageName::FromFileName(name)) {
                    if (foreign++ == 0) firstForeign = path;
                    continue;
                }
                Entry entry;
                entry.path = path;
                // A time that does not parse leaves an invalid QDateTime, for which InsertRows
                // later writes the current time.
                entry.scanTime = QDateTime::fromString(fields[1], QStringLiteral("dd/MM/yyyy hh:mm"));
                entry.size = fields[2].toLongLong();
                list.push_back(entry);
            }
        }
    }
    if (foreign > 0)
        StoreLog(QStringLiteral("S40.%1 file(s) not named as stored images left in place, the first %2")
                     .arg(foreign)
                     .arg(firstForeign));
    return list;
}

int StorageCycle::SaveAnyFiles() {
    Debug(QStringLiteral("SD1.\"SAVEANYFILES\" Processing Files from Decoded."));
    // Without a scanner ID nothing is stored: new names and the ScannerID column both need it.
    if (context_.setup->scannerID.isEmpty()) {
        StoreLog(QStringLiteral("S1.Processing scanning: Scanner ID is not set cant continue."));
        return 0;
    }
    // Images that remote scanners placed in the database are received first.
    ReceiveRemoteImages();
    const std::vector<Entry> list = WorkList();
    if (list.empty()) {
        Debug(QStringLiteral("SD3.\"SAVEANYFILES\" exited due to \"NOTHING TO DO\""));
        return 0;
    }
    // A batch size below 1 counts as 1.
    const size_t batchSize = size_t(std::max(1, context_.batchSize));
    int count = 0;
    int stored = 0;
    size_t next = 0;
    // A stop request ends both the filling of a batch and the run of batches; the images gathered
    // so far still go to StoreBatch, which reports those not yet started as stopped.
    while (next < list.size() && !StopRequested()) {
        // Names of this batch, lower-cased: two images of one batch never get one name.
        QSet<QString> reserved;
        std::vector<Pending> batch;
        while (next < list.size() && batch.size() < batchSize && !StopRequested()) {
            const Entry& entry = list[next++];
            ++count;
            Debug(QStringLiteral("SD4.\"SAVEANYFILES\" processing image ") + QString::number(count));
            lastMessage_.clear();
            // Prepare refuses some images silently (vanished, still changing, no view store),
            // which leaves lastMessage_ empty and reports nothing; one refused with a log message
            // is reported as not stored.
            if (auto image = Prepare(entry, reserved))
                batch.push_back(std::move(*image));
            else if (!lastMessage_.isEmpty())
                Report(entry.path, false, lastMessage_);
        }
        stored += StoreBatch(batch);
    }
    // The count of images whose rows were committed, not of files looked at.
    return stored;
}

bool StorageCycle::StillUnchanged(const Entry& entry) const {
    const QFileInfo info(entry.path);
    // With settleSeconds 30, a file last modified 10 seconds ago waits for a later cycle; so does
    // one whose size differs from the listing's.
    return info.exists() && info.size() == entry.size &&
           info.lastModified().secsTo(QDateTime::currentDateTime()) >= context_.settleSeconds;
}

void StorageCycle::Report(const QString& decodedPath, bool stored, const QString& detail) {
    if (OnImageOutcome) OnImageOutcome(decodedPath, stored, detail);
}

std::optional<StorageCycle::Pending> StorageCycle::Prepare(const Entry& entry, QSet<QString>& reserved) {
    const setupinformation& setup = *context_.setup;
    const QString& path = entry.path;
    QFileInfo info(path);
    // A vanished entry is skipped silently; so is a file still being written.
    if (!info.exists() || entry.size == 0 || !StillUnchanged(entry)) return std::nullopt;
    Pending image;
    image.entry = entry;
    image.modified = info.lastModified();

    const QString fileName = info.fileName();
    image.decodedFolder = WithSlash(info.path());
    image.extension = QLatin1Char('.') + info.suffix().toLower();
    // For 123~AB.tif reqId is "123" and docCode "AB"; for 123~.tif docCode is empty and is chosen
    // further down.
    const QString reqId = fileName.section(QLatin1Char('~'), 0, 0);
    const QString docCode = fileName.section(QLatin1Char('~'), 1).section(QLatin1Char('.'), 0, 0);
    image.recordPath = SidecarName(path);
    image.intentPath = IntentPath(path);

    if (NoWriterFor(image.extension)) {
        StoreLog(
            QStringLiteral("S41.No writer for %1 files here; %2 stays in place").arg(image.extension, path));
        return std::nullopt;
    }

    // An .asa file is an alias: its text is read for AliasTarget, and no image information is read
    // from it.
    if (image.extension == QLatin1String(".asa")) {
        QString error;
        const auto text = ReadFileBytes(path, &error);
        if (!text) {
            StoreLog(
                QStringLiteral("S42.Could not read alias file %1 (%2); it stays in place").arg(path, error));
            return std::nullopt;
        }
        image.aliasTarget = AliasTarget(*text);
    } else {
        Debug(QStringLiteral("SD5.\"SAVEANYFILES\" importing ") + path);
        TImageFormatInfo imageInfo{};
        const Result read = ReadImageInformationResult(imaging_, path, imageInfo);
        if (!read) {
            StoreLog(QStringLiteral("Image Info read error ") + path + QStringLiteral(" in conversion"));
            Debug(QStringLiteral("SD4.1 Unable to obtain Image info on ") + path +
                  QStringLiteral("error code ") + QString::number(imageInfo.ResultCode));
            return std::nullopt;
        }
        image.tilInfo = TilInfo{};
        image.tilInfo.width = imageInfo.Width;
        image.tilInfo.height = imageInfo.Height;
        image.tilInfo.bitsPerPixel = imageInfo.BitsPerPixel;
        image.tilInfo.pageCount = imageInfo.PageCount;
        image.tilInfo.compression = imageInfo.Compression;
        image.tilInfo.yResolution = static_cast<int>(imageInfo.YResolution);
        // A file the imaging library reads as TIFF is stored as .tif whatever its extension, and
        // takes the TIFF paths from here on.
        if (imageInfo.ImageKind == PvKindTiff) image.extension = QStringLiteral(".tif");
        // With a zero YResolution no document type is looked up and index keeps its initial value.
        if (imageInfo.YResolution != 0)
            image.index = NearestDocumentType(
                static_cast<qint64>(std::trunc(double(imageInfo.Height) / imageInfo.YResolution * 250.4)),
                setup);
    }
    // A scan record beside the image is read whole; one that exists but cannot be read keeps the
    // image in place, so no row is stored without its barcode data.
    if (QFileInfo::exists(image.recordPath)) {
        QString error;
        const auto text = ReadFileBytes(image.recordPath, &error);
        if (!text) {
            StoreLog(QStringLiteral("S43.Could not read scan record %1 (%2); the image stays in place")
                         .arg(image.recordPath, error));
            return std::nullopt;
        }
        image.scanRecord = *text;
    }

    // The name: an empty document code takes the document type's tag and this station's
    // Scanner ID, or "X" for a page of no known type (stored as ReqID~X, DocDefn "X").
    QString docDefn = docCode;
    if (docDefn.isEmpty()) {
        // tag.mid(1) drops the tag's first character: a tag "xAB" and scanner ID "7" give "AB7".
        if (image.index < 0 || image.index >= int(setup.documentTypes.size()))
            docDefn = QStringLiteral("X");
        else
            docDefn = setup.documentTypes[size_t(image.index)].tag.mid(1) + setup.scannerID;
    }
    QString reason;
    const auto wanted = StoredImageName::Make(reqId, docDefn, image.extension.mid(1), &reason);
    if (!wanted) {
        StoreLog(QStringLiteral("S44.%1 cannot be stored under its name (%2); it stays in place")
                     .arg(path, reason));
        return std::nullopt;
    }
    image.domainUser = DomainUser(path);
    const QString imageSystemUser = ImageSystemUser();
    // The first field longer than its column is named, in this order; each width is one of the
    // constants at the top.
    const QString tooLong = wanted->reqId().text().size() > kReqIdWidth     ? QStringLiteral("ReqID")
                            : wanted->docDefn().size() > kDocDefnWidth      ? QStringLiteral("DocDefn")
                            : wanted->extension().size() > kFileFormatWidth ? QStringLiteral("FileFormat")
                            : setup.scannerID.size() > kScannerIdWidth      ? QStringLiteral("ScannerID")
                            : imageSystemUser.size() > kUserWidth  ? QStringLiteral("ImageSystemUser")
                            : image.domainUser.size() > kUserWidth ? QStringLiteral("DomainUser")
                                                                   : QString();
    if (!tooLong.isEmpty()) {
        StoreLog(QStringLiteral("S45.%1 is longer than its column %2 allows; the file stays in place")
                     .arg(path, tooLong));
        return std::nullopt;
    }

    // When Enabled rejects the view store the image is left without a log line; a disabled backup
    // destination is logged.
    if (!Enabled(setup.viewImageStore)) return std::nullopt;
    if (!Enabled(setup.backupDestination)) {
        StoreLog(QStringLiteral("S46.The Backup Destination is disabled; %1 stays in place").arg(path));
        return std::nullopt;
    }
    const QString store = WithSlash(setup.viewImageStore);

    // The intent: resumed when an earlier run left one, else written before any copy. Its
    // folder is flushed once for the whole batch, before the first copy is written.
    if (QFileInfo::exists(image.intentPath)) {
        QString error;
        const auto text = ReadFileBytes(image.intentPath, &error);
        if (text)
            image.name =
                StoredImageName::FromFileName(QString::fromUtf8(*text).section(QLatin1Char('\n'), 0, 0));
        if (!image.name) {
            StoreLog(QStringLiteral("S47.Unreadable intent %1 %2; the image stays in place")
                         .arg(image.intentPath, error));
            return std::nullopt;
        }
        image.resume = true;
    } else {
        const auto view = StoredImagePath(store, *wanted, setup.viewImagePattern, &reason);
        if (!view) {
            StoreLog(QStringLiteral("S22.") + reason + QStringLiteral(" creating ") + store +
                     wanted->fileName());
            return std::nullopt;
        }
        // FreeName consults the database through RowExists, so it runs inside DatabaseStep; a
        // failed step closes the connection.
        Result free = DatabaseStep(
            [&] { image.name = FreeName(*wanted, QFileInfo(*view).path() + QLatin1Char('/'), reserved); });
        if (!free || !image.name) {
            StoreLog(QStringLiteral("S48.No free name for %1 %2").arg(path, free.Text()));
            if (!free) module_.CloseConnection();
            return std::nullopt;
        }
        // The log carries the wanted name, the decoded path and the name actually used.
        if (!(*image.name == *wanted))
            StoreLog(QStringLiteral("S49.%1 is taken; %2 is stored as %3")
                         .arg(wanted->fileName(), path, image.name->fileName()));
        const Result written = ToResult(
            WriteFileAtomic(image.intentPath, image.name->fileName().toUtf8() + '\n', FolderFlush::ByCaller));
        if (!written) {
            StoreLog(
                QStringLiteral("S50.Could not write intent %1 %2").arg(image.intentPath, written.Text()));
            return std::nullopt;
        }
    }
    // Reserved in lower case, the form FreeName checks, so AB.tif and ab.TIF are the same name for
    // the rest of the batch.
    reserved.insert(image.name->fileName().toLower());
    return image;
}

int StorageCycle::StoreBatch(std::vector<Pending>& batch) {
    if (batch.empty()) return 0;
    const QString backupFolder = WithSlash(context_.setup->backupDestination);
    // Flushes each folder once for the batch; whether it could be flushed.
    QHash<QString, bool> flushed;
    // Memoised per folder: the first call syncs and keeps the outcome, later calls reuse it, so a
    // folder that failed once stays failed for the whole batch.
    const auto flush = [&flushed](const QString& folder) {
        auto it = flushed.find(folder);
        if (it == flushed.end()) it = flushed.insert(folder, SyncFolder(folder));
        return it.value();
    };

    // 1. The new intents reach the disk before any copy is written.
    std::vector<Pending*> intended;
    for (Pending& image : batch) {
        // A resumed image's intent reached the disk in an earlier run, so only new intents need
        // their folder flushed; when that fails the intent is removed, and the image picks its
        // name afresh next time.
        if (!image.resume && !flush(image.decodedFolder)) {
            const QString message =
                QStringLiteral("S50.Could not write intent %1 the folder could not be flushed")
                    .arg(image.intentPath);
            StoreLog(message);
            QFile::remove(image.intentPath);
            Report(image.entry.path, false, message);
            continue;
        }
        intended.push_back(&image);
    }
    for (size_t i = 0; i < intended.size(); ++i)
        Step(QStringLiteral("intent"));

    // 2. Each image's copies under temporary names, their writeback started as each is
    // written; then all of them flushed together, and only then published.
    std::vector<Pending*> written;
    for (Pending* image : intended) {
        if (StopRequested()) {
            // Not started: its name is chosen afresh next time.
            if (!image->resume) QFile::remove(image->intentPath);
            Report(image->entry.path, false, QStringLiteral("the cycle was asked to stop"));
            continue;
        }
        lastMessage_.clear();
        if (WriteCopies(*image))
            written.push_back(image);
        else
            Report(image->entry.path, false, lastMessage_);
    }
    const auto temporaryOf = [](const QString& folder, const Pending& image) {
        return folder + TemporaryName(image.name->fileName());
    };
    QStringList copies;
    for (const Pending* image : written) {
        if (image->needView) copies << temporaryOf(image->viewFolder, *image);
        if (image->needBackup) copies << temporaryOf(backupFolder, *image);
    }
    // The paths SyncTogether returns are treated as copies that did not reach the disk: an image
    // with its view or backup temporary among them loses its temporaries here but keeps its
    // intent.
    const QStringList unflushed = SyncTogether(copies);
    std::vector<Pending*> copied;
    for (Pending* image : written) {
        lastMessage_.clear();
        QString failed;
        // The view copy is checked first; only the first failure of an image is logged.
        if (image->needView && unflushed.contains(temporaryOf(image->viewFolder, *image)))
            failed = QStringLiteral("S28.Failed to create file ") + image->viewPath +
                     QStringLiteral(" with the copy could not be flushed");
        else if (image->needBackup && unflushed.contains(temporaryOf(backupFolder, *image)))
            failed = QStringLiteral("S6.Failed to create file ") + backupFolder + image->name->fileName() +
                     QStringLiteral(" with the copy could not be flushed");
        if (!failed.isEmpty()) {
            StoreLog(failed);
            RemoveCopyLeftovers(*image);
            Report(image->entry.path, false, failed);
            continue;
        }
        if (PublishCopies(*image))
            copied.push_back(image);
        else
            Report(image->entry.path, false, lastMessage_);
    }

    // 3. The published names reach the disk: one flush per folder for the batch.
    std::vector<Pending*> published;
    for (Pending* image : copied) {
        const QString finalName = image->name->fileName();
        QString message;
        // A failed flush leaves the published copies and the intent; the next cycle resumes with
        // the intent, finds both copies in WriteCopies and writes nothing again before its rows.
        if (image->needView && !flush(image->viewFolder))
            message = QStringLiteral("S4.Failed to write file ") + finalName +
                      QStringLiteral(" to View image directory the folder could not be flushed");
        else if (image->needBackup && !flush(backupFolder))
            message = QStringLiteral("S5.Failed to copy file ") + backupFolder + finalName +
                      QStringLiteral(" with copy failure the folder could not be flushed");
        if (!message.isEmpty()) {
            // Its intent stays: the next cycle finds the copies as this image's.
            StoreLog(message);
            Report(image->entry.path, false, message);
            continue;
        }
        if (image->needView) Step(QStringLiteral("view-published"));
        if (image->needBackup) Step(QStringLiteral("backup-published"));
        published.push_back(image);
    }

    // 4. The rows of the batch in one transaction (each image on its own when that fails).
    const std::vector<Pending*> committed = CommitRows(published);

    // 5. Only now the decoded files and their scan records go; then the intents.
    std::vector<Pending*> removed;
    QSet<QString> changedFolders;
    // Each committed image is reported as stored under its final name, even when its decoded file
    // cannot be removed below.
    for (Pending* image : committed) {
        Step(QStringLiteral("committed"));
        const QString& path = image->entry.path;
        Report(path, true, image->name->fileName());
        // A decoded file that changed meanwhile holds new content: it stays, to be stored as
        // a new image, and this image's intent is dropped.
        const QFileInfo now(path);
        if (!now.exists() || now.size() != image->entry.size || now.lastModified() != image->modified) {
            StoreLog(
                QStringLiteral("S51.%1 changed while it was stored; the new content is stored next cycle")
                    .arg(path));
            QFile::remove(image->intentPath);
            changedFolders.insert(image->decodedFolder);
            continue;
        }
        // The scan record goes before the decoded file; a record that cannot be deleted keeps the
        // decoded file and its intent in place.
        if (QFileInfo::exists(image->recordPath) && !QFile::remove(image->recordPath)) {
            StoreLog(QStringLiteral("S52.Could not delete ") + image->recordPath);
            continue;
        }
        Step(QStringLiteral("record-deleted"));
        if (!QFile::remove(path)) {
            StoreLog(QStringLiteral("S52.Could not delete ") + path);
            continue;
        }
        changedFolders.insert(image->decodedFolder);
        removed.push_back(image);
    }
    // One flush per folder that lost files, before any of their intents are removed.
    for (const QString& folder : changedFolders)
        SyncFolder(folder);
    for (Pending* image : removed) {
        Step(QStringLiteral("decoded-deleted"));
        // Not flushed: an intent that comes back after a crash names a decoded file that is
        // gone, and the next cycle drops it.
        QFile::remove(image->intentPath);
        Step(QStringLiteral("intent-dropped"));
    }
    // Counts every committed image, including those whose decoded file changed or could not be
    // deleted.
    return int(committed.size());
}

bool StorageCycle::WriteCopies(Pending& image) {
    const setupinformation& setup = *context_.setup;
    const QString& path = image.entry.path;
    const QString store = WithSlash(setup.viewImageStore);
    const QString backupFolder = WithSlash(setup.backupDestination);
    // TiffCopiedAsIs reads tilInfo_ while WriteTiffCopy runs for this image, so it is set before
    // either copy.
    tilInfo_ = image.tilInfo;
    QString reason;
    const auto viewPath = StoredImagePath(store, *image.name, setup.viewImagePattern, &reason);
    if (!viewPath) {
        StoreLog(QStringLiteral("S22.") + reason + QStringLiteral(" creating ") + store +
                 image.name->fileName());
        return false;
    }
    image.viewFolder = QFileInfo(*viewPath).path() + QLatin1Char('/');
    image.viewPath = *viewPath;
    const QString& viewFolder = image.viewFolder;
    if (!QDir().mkpath(viewFolder)) {
        StoreLog(QStringLiteral("S22.Could not create view folder ") + viewFolder +
                 QStringLiteral(" creating ") + *viewPath);
        return false;
    }

    // Copies under temporary names, each flushed, then published without replacing.
    const QString finalName = image.name->fileName();
    const QString temporary = TemporaryName(finalName);
    // Temporaries left by an interrupted run are removed before new ones are written.
    RemoveLeftovers(viewFolder, finalName);
    RemoveLeftovers(backupFolder, finalName);
    // A fresh image found its name free in both folders in Prepare, so finding either copy now
    // means it was taken meanwhile; a resumed image may have published one or both before it
    // stopped, and writes only the missing ones.
    image.needView = !FileExistsNoCase(viewFolder, finalName);
    image.needBackup = !FileExistsNoCase(backupFolder, finalName);
    if (!image.resume && (!image.needView || !image.needBackup)) {
        StoreLog(QStringLiteral("S49.%1 appeared while storing %2; it stays in place").arg(finalName, path));
        QFile::remove(image.intentPath);
        return false;
    }
    const auto cleanUp = [&] { RemoveCopyLeftovers(image); };
    if (image.needView) {
        Debug(QStringLiteral("SD6.\"SAVEANYFILES\" writing ") + finalName);
        const Result view = WriteViewCopy(path, viewFolder + temporary, image.extension);
        // A copy is treated as failed both when it cannot be written and when StartWriteback fails
        // on it; the flush that completes the copy is SyncTogether's in StoreBatch.
        if (!view || !StartWriteback(viewFolder + temporary)) {
            StoreLog(QStringLiteral("S28.Failed to create file ") + *viewPath + QStringLiteral(" with ") +
                     view.Text());
            cleanUp();
            return false;
        }
        // Document security: the copy is restricted before anyone can see it; when that
        // fails the image is not stored at all, never stored readable.
        const QString groups = image.index >= 0 && image.index < int(setup.documentTypes.size())
                                   ? setup.documentTypes[size_t(image.index)].groups.trimmed()
                                   : QString();
        // Applied only when document security is on and the image's document type lists groups; an
        // image of no known type gets none.
        if (setup.documentSecurity && !groups.isEmpty()) {
            const Result restricted = RestrictToGroups(viewFolder + temporary, groups, setup.securityDomain);
            if (!restricted) {
                StoreLog(QStringLiteral("S26.Security save failed because ") + restricted.Text());
                StoreLog(QStringLiteral("S27.Failed to do security update on ") + *viewPath +
                         QStringLiteral(" for group ") + groups);
                cleanUp();
                return false;
            }
            StoreLog(QStringLiteral("Saved Secure File."));
        }
        Step(QStringLiteral("view-temp"));
    }
    if (image.needBackup) {
        const QString backupPath = backupFolder + finalName;
        QString error;
        // Alias files are copied at scale 100 through WriteImageAs, TIFFs go through WriteTiffCopy
        // at the backup size, and every other format through WriteImageAs at the backup size.
        if (image.extension == QLatin1String(".asa")) {
            Debug(QStringLiteral("SD7.\"SAVEANYFILES\" copying to backup ") + path);
            error = WriteImageAs(path, backupFolder + temporary, 100, image.extension);
        } else if (image.extension == QLatin1String(".tif")) {
            Debug(QStringLiteral("SD8.\"SAVEANYFILES\" writing TIF to backup ") + path);
            const Result scaled = WriteTiffCopy(path, backupFolder + temporary, setup.backupImageSize);
            if (!scaled) {
                Debug(QStringLiteral("SD8.1.Failed to scale and output file ") + backupPath +
                      QStringLiteral(" with scale and output failure"));
                error = scaled.Text();
            }
        } else {
            Debug(QStringLiteral("SD9.\"SAVEANYFILES\" writing OTHER to backup ") + path);
            error = WriteImageAs(path, backupFolder + temporary, setup.backupImageSize, image.extension);
        }
        // Writeback is started only on a copy that was written without error.
        if (error.isEmpty() && !StartWriteback(backupFolder + temporary))
            error = QStringLiteral("the copy could not be opened");
        if (!error.isEmpty()) {
            StoreLog(QStringLiteral("S6.Failed to create file ") + backupPath + QStringLiteral(" with ") +
                     error);
            cleanUp();
            return false;
        }
        Step(QStringLiteral("backup-temp"));
    }
    return true;
}

// Removes this name's temporaries in both folders; published copies already carry the final name
// and are not touched.
void StorageCycle::RemoveCopyLeftovers(const Pending& image) {
    RemoveLeftovers(image.viewFolder, image.name->fileName());
    RemoveLeftovers(WithSlash(context_.setup->backupDestination), image.name->fileName());
}

// The view copy is moved first, then the backup; when the backup move fails, the published view
// copy stays and only the temporaries are removed.
bool StorageCycle::PublishCopies(Pending& image) {
    const QString backupFolder = WithSlash(context_.setup->backupDestination);
    const QString& viewFolder = image.viewFolder;
    const QString finalName = image.name->fileName();
    const QString temporary = TemporaryName(finalName);
    const auto cleanUp = [&] { RemoveCopyLeftovers(image); };
    // Published without replacing; the folders are flushed once for the batch.
    for (const auto& [folder, needed] :
         {std::pair{viewFolder, image.needView}, std::pair{backupFolder, image.needBackup}}) {
        if (!needed) continue;
        const Result moved = MoveFileResult(folder, temporary, folder, finalName);
        if (!moved) {
            if (folder == viewFolder)
                StoreLog(QStringLiteral("S4.Failed to write file ") + finalName +
                         QStringLiteral(" to View image directory ") + moved.Text());
            else
                StoreLog(QStringLiteral("S5.Failed to copy file ") + backupFolder + finalName +
                         QStringLiteral(" with copy failure ") + moved.Text());
            cleanUp();
            return false;
        }
    }
    return true;
}

std::vector<StorageCycle::Pending*> StorageCycle::CommitRows(const std::vector<Pending*>& images) {
    if (images.empty()) return {};
    // The rows of the given images, both or neither of each, all in one transaction; an
    // image whose row exists (a resumed run) gets none again.
    const auto insert = [this](const std::vector<Pending*>& some) {
        return DatabaseStep([&] {
            TModuleTransaction transaction(module_);
            for (const Pending* image : some) {
                Debug(QStringLiteral("SD10.\"SAVEANYFILES\" loading SCANRECORD for ") + image->entry.path);
                if (!RowExists(*image->name)) InsertRows(*image);
            }
            transaction.Commit();
        });
    };
    // A single image goes straight to the loop below; its one transaction would be the same.
    if (images.size() > 1) {
        const Result together = insert(images);
        // Everything committed together: every image counts as committed.
        if (together) return images;
        Debug(QStringLiteral("SD11.\"SAVEANYFILES\" the rows of %1 images failed together (%2); each is "
                             "tried on its own")
                  .arg(images.size())
                  .arg(together.Text()));
    }
    // One image per transaction, so that one image the database refuses holds back no other.
    std::vector<Pending*> committed;
    for (size_t i = 0; i < images.size(); ++i) {
        Pending* image = images[i];
        // Each image starts from ConnectResult, and a failure to connect counts as that image's
        // failure.
        Result rows = ConnectResult(module_);
        if (rows) rows = insert({image});
        if (rows) {
            committed.push_back(image);
            continue;
        }
        const QString& path = image->entry.path;
        module_.ModuleLog(QStringLiteral("S8.Error deleting ") + path +
                          QStringLiteral(" during storefiles process."));
        const QString message = QStringLiteral("S8.Error deleting ") + path +
                                QStringLiteral(" during storefiles process. ") + rows.Text();
        StoreLog(message);
        Report(path, false, message);
        // The connection is closed after every failure, and the next image begins with
        // ConnectResult again.
        module_.CloseConnection();
        // Without a connection, or behind another connection's lock, the others would only
        // fail the same way: they wait for the next cycle.
        if (rows.Code() == kResultNotConnected || rows.Code() == kResultDatabaseBusy) {
            // Each remaining image is reported failed with the same message; its files and intent
            // stay for the next cycle.
            for (size_t j = i + 1; j < images.size(); ++j)
                Report(images[j]->entry.path, false, message);
            if (i + 1 < images.size())
                StoreLog(
                    QStringLiteral("S55.The database does not answer; %1 image(s) wait for the next cycle")
                        .arg(images.size() - i - 1));
            break;
        }
    }
    return committed;
}

bool StorageCycle::RowExists(const StoredImageName& name) {
    TModuleQuery& q = module_.FileImageDataQuery;
    // All three parts are compared without regard to case, like the lower-case reservations and
    // FileExistsNoCase: a row for 123~AB.TIF makes 123~ab.tif taken.
    q.SetSQL(
        QStringLiteral("select count(*) from ImageData where lower(ReqID) = lower(:QReqID)"
                       " and lower(DocDefn) = lower(:QDocDefn) and lower(FileFormat) = lower(:QFileFormat)"));
    q.ClearParams();
    q.SetParam(QStringLiteral("QReqID"), name.reqId().text());
    q.SetParam(QStringLiteral("QDocDefn"), name.docDefn());
    q.SetParam(QStringLiteral("QFileFormat"), name.extension());
    q.Open();
    const bool exists = !q.Eof() && q.Query()->value(0).toLongLong() > 0;
    q.Close();
    return exists;
}

std::optional<StoredImageName> StorageCycle::FreeName(const StoredImageName& wanted,
                                                      const QString& viewFolder,
                                                      const QSet<QString>& reserved) {
    const setupinformation& setup = *context_.setup;
    const QString backupFolder = WithSlash(setup.backupDestination);
    // A name is taken when it is reserved in the batch, present in the view folder or the backup
    // folder in any case, or already in ImageData.
    const auto taken = [&](const StoredImageName& name, const QString& folder) {
        return reserved.contains(name.fileName().toLower()) || FileExistsNoCase(folder, name.fileName()) ||
               FileExistsNoCase(backupFolder, name.fileName()) || RowExists(name);
    };
    if (!taken(wanted, viewFolder)) return wanted;
    // The view folder is created before UniqueImageName looks in it.
    if (!QDir().mkpath(viewFolder)) return std::nullopt;
    // Up to 8 candidates, each checked against its own view folder because the view path pattern
    // may put another name in another folder; when all 8 are taken there is no name and Prepare
    // logs S48.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const QString base = UniqueImageName(viewFolder, wanted, int(setup.scannerID.size()));
        const auto fresh = StoredImageName::FromFileName(base + QLatin1Char('.') + wanted.extension());
        if (!fresh) return std::nullopt;
        const auto freshView =
            StoredImagePath(WithSlash(setup.viewImageStore), *fresh, setup.viewImagePattern);
        if (!freshView) return std::nullopt;
        if (!taken(*fresh, QFileInfo(*freshView).path() + QLatin1Char('/'))) return fresh;
    }
    return std::nullopt;
}

QString StorageCycle::ImageSystemUser() const {
    // An empty domain gives the bare user; otherwise domain and user joined by a backslash, so
    // domain LAB and user scan give LAB\scan.
    return context_.imageSystemDomain.isEmpty()
               ? context_.imageSystemUser
               : context_.imageSystemDomain + QLatin1Char('\\') + context_.imageSystemUser;
}

void StorageCycle::InsertRows(const Pending& image) {
    const setupinformation& setup = *context_.setup;
    const StoredImageName& name = *image.name;
    const QString& extension = image.extension;
    const QByteArray& scanRecord = image.scanRecord;
    const QString& aliasTarget = image.aliasTarget;
    // Remote mode leaves ViewTime out and puts :QViewTime into RemoteViewTime; the other mode
    // fills both columns with the current time.
    const bool remote = setup.mode == OperatingMode::Remote;
    // ImageInfo is added through the %1 and %2 slots of either statement only for an alias that
    // has a target.
    const bool withInfo = extension == QLatin1String(".asa") && !aliasTarget.isEmpty();
    const QString info = withInfo ? QStringLiteral(", ImageInfo") : QString();
    const QString infoParam = withInfo ? QStringLiteral(", :QImageInfo") : QString();
    const QString insert =
        remote ? QStringLiteral(
                     "insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, RemoteViewTime,"
                     " ScannerID, BarcodeData, SentToSystem%1) values (:QReqID, :QDocDefn, :QFileFormat,"
                     " :QScantime, :QViewTime, :QScannerID, :QBarcodeData, :QSenttoSystem%2)")
                     .arg(info, infoParam)
               : QStringLiteral(
                     "insert into ImageData (ReqID, DocDefn, FileFormat, ScanTime, ViewTime,"
                     " RemoteViewTime, ScannerID, BarcodeData, SentToSystem%1) values (:QReqID,"
                     " :QDocDefn, :QFileFormat, :QScantime, :QViewTime, :QRemoteViewTime, :QScannerID,"
                     " :QBarcodeData, :QSenttoSystem%2)")
                     .arg(info, infoParam);
    const QDateTime now = QDateTime::currentDateTime();
    // An invalid scan time from the listing is replaced by the current time, which then goes into
    // both rows.
    const QDateTime scanTime = image.entry.scanTime.isValid() ? image.entry.scanTime : now;
    // Returning SeqNumber reads the new row's number back in the same statement, for the event row
    // below.
    module_.SetFileImageSQL(insert + module_.Dialect()->Returning(QStringLiteral("SeqNumber")));
    TModuleQuery& q = module_.FileImageDataQuery;
    q.ClearParams();
    q.SetParam(QStringLiteral("QReqID"), name.reqId().text());
    q.SetParam(QStringLiteral("QDocDefn"), name.docDefn());
    q.SetParam(QStringLiteral("QFileFormat"), name.extension());
    q.SetParam(QStringLiteral("QScantime"), scanTime);
    q.SetParam(QStringLiteral("QViewTime"), now);
    if (!remote) q.SetParam(QStringLiteral("QRemoteViewTime"), now);
    q.SetParam(QStringLiteral("QScannerID"), setup.scannerID);
    // An empty scan record is stored as null, not as empty text.
    if (scanRecord.isEmpty())
        q.SetParamNull(QStringLiteral("QBarcodeData"), ParamType::Memo);
    else
        q.SetParam(QStringLiteral("QBarcodeData"), QString::fromLocal8Bit(scanRecord));
    // SentToSystem is true unless the LIS counter is shown.
    q.SetParam(QStringLiteral("QSenttoSystem"), !setup.showLISCounter);
    if (withInfo) q.SetParam(QStringLiteral("QImageInfo"), aliasTarget);
    const qlonglong seqNumber = q.ExecReturningKey();
    // The event row reuses SeqNumber and the scan time; both inserts run inside CommitRows'
    // transaction, so they commit together.
    module_.SetFileImageEventSQL(QStringLiteral(
        "insert into ImageEvents (SeqNumber, EventType, ImageSystemUser, DomainUser, EventTime)"
        " values (:QSeqNumber, 1, :QImageSystemUser, :QDomainUser, :QScantime2)"));
    TModuleQuery& e = module_.FileImageEventQuery;
    e.ClearParams();
    e.SetParam(QStringLiteral("QSeqNumber"), seqNumber);
    e.SetParam(QStringLiteral("QImageSystemUser"), ImageSystemUser());
    e.SetParam(QStringLiteral("QDomainUser"), image.domainUser);
    e.SetParam(QStringLiteral("QScantime2"), scanTime);
    e.ExecSQL();
}

bool StorageCycle::TiffCopiedAsIs(int scale) const {
    // Needs one page, 1 bit per pixel, compression code 4 and scale 100 all at once; any other
    // combination is converted.
    return scale == 100 && tilInfo_.pageCount == 1 && tilInfo_.bitsPerPixel == 1 && tilInfo_.compression == 4;
}

Result StorageCycle::WriteTiffCopy(const QString& source, const QString& destination, int scale) {
    // A single 1-bit Group 4 page at full size is already what the conversion writes: its
    // bytes are copied instead of decoding and encoding the page again.
    // The bytes are written once, by this process, with their writeback started; the caller
    // flushes the file before publishing it.
    if (TiffCopiedAsIs(scale)) {
        QString error;
        const auto bytes = ReadFileBytes(source, &error);
        if (!bytes)
            return Result::Failure(kResultFileError,
                                   QStringLiteral("could not copy ") + source + QLatin1Char(' ') + error);
        // Any file already at the destination is removed first, so the copy starts from no file.
        QFile::remove(destination);
        error = WriteNewFileStarted(destination, *bytes);
        if (!error.isEmpty())
            return Result::Failure(kResultFileError,
                                   QStringLiteral("could not copy ") + source + QLatin1Char(' ') + error);
        return Result::Ok();
    }
    return ScaleTiffFileResult(imaging_, source, destination, scale);
}

Result StorageCycle::WriteViewCopy(const QString& source, const QString& destination,
                                   const QString& extension) {
    // A TIFF goes through WriteTiffCopy at the viewable size; every other extension through
    // WriteImageAs.
    if (extension == QLatin1String(".tif")) {
        const Result scaled = WriteTiffCopy(source, destination, context_.setup->viewableImageSize);
        if (!scaled)
            return Result::Failure(kResultImagingError, QStringLiteral("Scale and output ") + source);
        return Result::Ok();
    }
    const QString error = WriteImageAs(source, destination, context_.setup->viewableImageSize, extension);
    return error.isEmpty() ? Result::Ok() : Result::Failure(kResultFileError, error);
}

// Returns an empty string on success and the error text otherwise.
QString StorageCycle::WriteImageAs(const QString& source, const QString& destination, int scale,
                                   const QString& extension) {
    if (extension == QLatin1String(".asa")) {
        // The source is read as given when it ends in .asa, otherwise with .asa appended, and its
        // bytes are written unchanged.
        const QString from = source.endsWith(QLatin1String(".asa"), Qt::CaseInsensitive)
                                 ? source
                                 : source + QStringLiteral(".asa");
        QString error;
        const auto text = ReadFileBytes(from, &error);
        if (!text) return error;
        QFile out(destination);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*text) != text->size() ||
            !out.flush())
            return out.errorString();
        return {};
    }
    // Every conversion first goes to PNG through the imaging library: a .png destination takes
    // those bytes directly, while BMP and JPG are re-encoded by QImage; any other extension is
    // refused before the source is opened.
    const bool png = extension == QLatin1String(".png");
    const char* format = extension == QLatin1String(".bmp")   ? "BMP"
                         : extension == QLatin1String(".jpg") ? "JPG"
                                                              : nullptr;
    if (!png && !format) return QStringLiteral("no writer for ") + extension;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return in.errorString();
    QBuffer converted;
    converted.open(QIODevice::ReadWrite);
    ConversionParameters parameters;
    parameters.Depth = ImagingLibrary::kKeepSourceDepth;
    parameters.Scale = scale;
    const int32_t code = imaging_.GetImageStreamToAnyType(in, converted, kPngContainerFormat, parameters);
    // A nonzero code is an imaging failure, and ImagingResult gives its text.
    if (code != 0) return ImagingResult(code, QStringLiteral("writing ") + destination).Text();
    if (png) {
        QFile out(destination);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(converted.data()) != converted.size() || !out.flush())
            return out.errorString();
        return {};
    }
    QImage image;
    if (!image.loadFromData(converted.data(), "PNG"))
        return QStringLiteral("the converted image cannot be read");
    if (!image.save(destination, format))
        return QStringLiteral("the image could not be written as ") + format;
    return {};
}

} // namespace pv
