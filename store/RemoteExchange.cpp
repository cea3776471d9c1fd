// Remote image exchange and the task queue of the storage cycle: remote scanners hand their
// images to a scan server through table RemoteImage, and stations ask one another to delete
// or alias an image through table TaskQueue.
//
// Several scan servers may receive from one PostgreSQL database at once. Each waiting row is
// claimed by the transaction that records its receipt (a row another server holds is passed
// over), its files are written and flushed inside that transaction, and the RemoteImage row
// goes only in the commit that sets the image's ViewTime: a kill at any point leaves the
// image either still queued or fully received, never both nor neither.

#include "StorageCycle.h"

#include "AtomicFile.h"
#include "CycleFolders.h"
#include "DocumentSecurity.h"
#include "FileManip.h"
#include "FileResults.h"
#include "ImageName.h"
#include "ImagingResult.h"
#include "ModuleResult.h"
#include "SafeName.h"
#include "SidecarFiles.h"
#include "StationSetup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pv {

namespace {

const QString kDeleted = QStringLiteral("Deleted");
// The longest reason a failed task keeps (the column's width).
constexpr int kLastErrorWidth = 1000;
constexpr int kMaxRetrySeconds = 3600;

// The extensions the saving step takes up: the only formats a received image may have.
bool ListedExtension(const QString& extension) {
    static const QStringList kListed = {
        QStringLiteral(".tif"), QStringLiteral(".bmp"), QStringLiteral(".png"), QStringLiteral(".jpg"),
        QStringLiteral(".pcx"), QStringLiteral(".pcd"), QStringLiteral(".tga"), QStringLiteral(".asa")};
    return kListed.contains(extension);
}

// Why the parts of a row do not make a stored image's file name; empty when they do.
QString UnsafeRowName(const QString& reqId, const QString& docDefn, const QString& fileFormat) {
    for (const auto& [part, value] :
         {std::pair{"ReqID", reqId}, std::pair{"DocDefn", docDefn}, std::pair{"FileFormat", fileFormat}}) {
        const QString reason = UnsafeFileNameReason(value, QStringLiteral("~"));
        if (!reason.isEmpty()) return QString::fromLatin1(part) + QStringLiteral(" ") + reason;
    }
    if (!ListedExtension(QLatin1Char('.') + fileFormat.toLower()))
        return QStringLiteral("FileFormat \"") + fileFormat +
               QStringLiteral("\" is not an image format taken here");
    const QString fileName = reqId + QLatin1Char('~') + docDefn + QLatin1Char('.') + fileFormat;
    QString reason;
    if (!StoredImageName::FromFileName(fileName, &reason)) return reason;
    return {};
}

} // namespace

// Listing a folder costs as much as its entries; a batch lists each of its folders once, and
// finds a name there without regard to case (as FindFileNoCase) and the temporaries that an
// interrupted receipt left (as RemoveLeftovers). The names it publishes are checked again by
// the rename that publishes them, which never replaces a file.
class FolderEntries {
public:
    // The entry of `folder` called `name` in any letter case; empty when there is none.
    QString Find(const QString& folder, const QString& name) {
        const Listing& listing = Entries(folder);
        return listing.byFoldedName.value(name.toCaseFolded());
    }
    // Removes the temporaries of `storedFileName` that the listing found in `folder`.
    void RemoveLeftovers(const QString& folder, const QString& storedFileName) {
        const QString prefix = StorageCycle::TemporaryName(storedFileName);
        for (const QString& name : Entries(folder).names)
            if (name.startsWith(prefix)) QFile::remove(folder + name);
    }

private:
    struct Listing {
        QStringList names;
        QHash<QString, QString> byFoldedName;
    };
    const Listing& Entries(const QString& folder) {
        auto it = listings_.find(folder);
        if (it != listings_.end()) return it.value();
        Listing listing;
        listing.names =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // The first of several names that differ only in case, as FindFileNoCase takes it.
        for (const QString& name : listing.names) {
            const QString folded = name.toCaseFolded();
            if (!listing.byFoldedName.contains(folded)) listing.byFoldedName.insert(folded, name);
        }
        return listings_.insert(folder, std::move(listing)).value();
    }
    QHash<QString, Listing> listings_;
};

QDateTime StorageCycle::Now() const {
    return context_.clock ? context_.clock() : QDateTime::currentDateTime();
}

bool StorageCycle::ConnectionAnswers() {
    if (!module_.IsConnected()) return false;
    QSqlQuery probe(module_.Connection());
    return probe.exec(QStringLiteral("select 1")) && probe.next();
}

bool StorageCycle::DeleteImage(const QString& fileName) {
    const Result labelled = DatabaseStep([&] { MarkImage(fileName, kDeleted); });
    if (!labelled)
        StoreLog(QStringLiteral("S75.Could not delete image ") + fileName + QStringLiteral(" because ") +
                 labelled.Text());
    return bool(labelled);
}

void StorageCycle::SendRemoteImages() {
    const setupinformation& setup = *context_.setup;
    struct Row {
        qlonglong seqNumber = 0;
        QString reqId, docDefn, fileFormat;
    };
    std::vector<Row> rows;
    const Result listed = DatabaseStep([&] {
        TModuleQuery& q = module_.BackupImageDataQuery;
        // This station's Scanner ID is a bound parameter, never part of the text.
        q.SetSQL(QStringLiteral("Select SeqNumber, ReqID, DocDefn, FileFormat from ImageData\n"
                                "where ViewTime is null and CdwriteTime is null and ZipName is null\n"
                                "and ScannerID = :QScannerID\n"
                                "and SeqNumber not in (select seqnumber from RemoteImage)\n"
                                "order by SeqNumber"));
        q.ClearParams();
        q.SetParam(QStringLiteral("QScannerID"), setup.scannerID);
        q.Open();
        for (; !q.Eof(); q.Next())
            rows.push_back({q.FieldByName(QStringLiteral("SeqNumber")).toLongLong(),
                            q.FieldByName(QStringLiteral("ReqID")).toString(),
                            q.FieldByName(QStringLiteral("DocDefn")).toString(),
                            q.FieldByName(QStringLiteral("FileFormat")).toString()});
        q.Close();
    });
    if (!listed) {
        StoreLog(QStringLiteral("S71.Could not list the images to send to the scan server: ") +
                 listed.Text());
        return;
    }
    if (rows.empty()) return;
    const QString backupFolder = WithSlash(setup.backupDestination);
    // The images read for the next transaction: up to a batch of them share one commit (one
    // flush of the database's log for all their bytes).
    struct Outgoing {
        qlonglong seqNumber = 0;
        QString file;
        QByteArray bytes;
    };
    std::vector<Outgoing> batch;
    const auto insert = [this](const Outgoing& image) {
        // Where the database takes the image as it is, not escaped as text (PostgreSQL), it
        // goes that way; else through the module's command.
        if (module_.Dialect()->InsertBlob(module_.Connection(), QStringLiteral("RemoteImage"),
                                          QStringLiteral("SeqNumber"), QStringLiteral("Image"),
                                          image.seqNumber, image.bytes))
            return;
        TModuleQuery& command = module_.SaveRemoteImageCommand;
        command.ClearParams();
        command.SetParam(QStringLiteral("QSeqNumber"), image.seqNumber);
        command.SetParam(QStringLiteral("QImage"), image.bytes);
        command.ExecSQL();
    };
    const auto send = [&] {
        if (batch.size() > 1) {
            Step(QStringLiteral("remote-sending"));
            const Result together = DatabaseStep([&] {
                TModuleTransaction transaction(module_, TModuleTransaction::Kind::Write);
                for (const Outgoing& image : batch)
                    insert(image);
                transaction.Commit();
            });
            if (together) {
                for (size_t i = 0; i < batch.size(); ++i)
                    Step(QStringLiteral("remote-sent"));
                batch.clear();
                return;
            }
            // One image the database refuses (one already queued fails on the key) holds back
            // no other: each is sent again in a transaction of its own.
            Debug(QStringLiteral("SD15.%1 images failed together (%2); each is sent on its own")
                      .arg(batch.size())
                      .arg(together.Text()));
        }
        for (const Outgoing& image : batch) {
            Step(QStringLiteral("remote-sending"));
            const Result sent = DatabaseStep([&] { insert(image); });
            if (!sent)
                StoreLog(QStringLiteral("S21.Could not transmit ") + QFileInfo(image.file).fileName() +
                         QStringLiteral(" to scan server ") + QStringLiteral(" because ") + sent.Text());
            else
                Step(QStringLiteral("remote-sent"));
        }
        batch.clear();
    };
    const size_t batchSize = size_t(std::max(1, context_.batchSize));
    int count = 0;
    for (const Row& row : rows) {
        if (count >= kSendLimit || StopRequested() ||
            (context_.adminWindowOpen && context_.adminWindowOpen()))
            break;
        ++count;
        const QString fileName =
            row.reqId + QLatin1Char('~') + row.docDefn + QLatin1Char('.') + row.fileFormat;
        if (const QString unsafe = UnsafeRowName(row.reqId, row.docDefn, row.fileFormat); !unsafe.isEmpty()) {
            StoreLog(QStringLiteral("S72.Image %1 is not sent to the scan server: %2")
                         .arg(row.seqNumber)
                         .arg(unsafe));
            --count;
            continue;
        }
        QString file = backupFolder + fileName;
        if (!QFileInfo::exists(file)) {
            const QString found =
                Enabled(setup.backupDestination) ? FindFileNoCase(backupFolder, fileName) : QString();
            if (found.isEmpty()) {
                StoreLog(QStringLiteral("S36. SendRemoteImages. Could not locate image \"") + file +
                         QStringLiteral("\" to send to server."));
                --count;
                continue;
            }
            file = backupFolder + found;
        }
        QString error;
        auto bytes = ReadFileBytes(file, &error);
        if (!bytes) {
            StoreLog(QStringLiteral("S37. SendRemoteImages. Error Loading image \"") + file +
                     QStringLiteral("\" to send to server."));
            Debug(QStringLiteral("S37.1 ") + error);
            --count;
            continue;
        }
        batch.push_back({row.seqNumber, file, std::move(*bytes)});
        if (batch.size() >= batchSize) send();
    }
    // The images already read go too, unless the cycle is to stop.
    if (!StopRequested()) send();
}

void StorageCycle::ReceiveRemoteImages() {
    const setupinformation& setup = *context_.setup;
    if (setup.mode == OperatingMode::Remote || setup.mode == OperatingMode::PeerGroup ||
        setup.mode == OperatingMode::GroupLeader)
        return;
    std::vector<RemoteRow> rows;
    const Result listed = DatabaseStep([&] {
        // The keys only: each image's bytes are read by the transaction that claims it.
        TModuleQuery& q = module_.RemoteImageQuery;
        q.UseCreationStatement();
        q.ClearParams();
        q.Open();
        for (; !q.Eof(); q.Next())
            rows.push_back({q.FieldByName(QStringLiteral("SeqNumber")).toLongLong(),
                            q.FieldByName(QStringLiteral("ReqID")).toString(),
                            q.FieldByName(QStringLiteral("DocDefn")).toString(),
                            q.FieldByName(QStringLiteral("FileFormat")).toString()});
        q.Close();
    });
    if (!listed) {
        StoreLog(QStringLiteral("S73.Could not read the waiting remote images: ") + listed.Text());
        return;
    }
    if (rows.empty()) return;
    if (!Enabled(setup.backupDestination) || !Enabled(setup.viewImageStore)) {
        StoreLog(
            QStringLiteral("S74.%1 remote image(s) wait, but the Backup Destination or the image store is "
                           "disabled here")
                .arg(rows.size()));
        return;
    }
    // Up to a batch of rows per transaction, so that a folder is flushed once per batch and
    // the receipts share one commit; when the batch fails, each row is received in a
    // transaction of its own, so that one row that fails holds back no other.
    const size_t batchSize = size_t(std::max(1, context_.batchSize));
    std::vector<RemoteReceipt> ready;
    int taken = 0;
    for (const RemoteRow& row : rows) {
        if (taken > kReceiveLimit - 1) break;
        ++taken;
        if (auto receipt = PrepareReceipt(row)) ready.push_back(std::move(*receipt));
    }
    for (size_t first = 0; first < ready.size() && !StopRequested(); first += batchSize) {
        std::vector<RemoteReceipt*> batch;
        for (size_t i = first; i < std::min(ready.size(), first + batchSize); ++i)
            batch.push_back(&ready[i]);
        if (batch.size() > 1) {
            const Result together = ReceiveTogether(batch, false);
            if (together) continue;
            if (together.Code() == kResultDatabaseBusy) {
                // Another scan server holds the database (SQLite) longer than the lock
                // timeout: every row would wait the same way.
                Debug(QStringLiteral("SD13.%1 remote image(s) wait: ").arg(ready.size() - first) +
                      together.Text());
                return;
            }
            Debug(QStringLiteral("SD14.%1 remote images failed together (%2); each is received on its own")
                      .arg(batch.size())
                      .arg(together.Text()));
        }
        for (RemoteReceipt* receipt : batch) {
            if (StopRequested()) return;
            ReceiveTogether({receipt}, true);
        }
    }
}

std::optional<StorageCycle::RemoteReceipt> StorageCycle::PrepareReceipt(const RemoteRow& row) {
    const setupinformation& setup = *context_.setup;
    RemoteReceipt receipt;
    receipt.row = row;
    receipt.extension = QLatin1Char('.') + row.fileFormat.toLower();
    receipt.fileName = row.reqId + QLatin1Char('~') + row.docDefn + receipt.extension;
    const QString seq = QString::number(row.seqNumber);
    if (const QString unsafe = UnsafeRowName(row.reqId, row.docDefn, row.fileFormat); !unsafe.isEmpty()) {
        StoreLog(QStringLiteral("S29.Unable to retrieve Stored Remote image ") + seq);
        StoreLog(QStringLiteral("S72.Remote image %1 stays queued: %2").arg(seq, unsafe));
        return std::nullopt;
    }
    const auto name = StoredImageName::FromFileName(receipt.fileName);
    const QString store = WithSlash(setup.viewImageStore);
    QString reason;
    const auto viewPath =
        name ? StoredImagePath(store, *name, setup.viewImagePattern, &reason) : std::nullopt;
    if (!viewPath) {
        StoreLog(QStringLiteral("S22.") + reason + QStringLiteral(" creating ") + store + receipt.fileName);
        return std::nullopt;
    }
    receipt.viewPath = *viewPath;
    receipt.viewFolder = QFileInfo(*viewPath).path() + QLatin1Char('/');
    return receipt;
}

QString StorageCycle::WriteReceivedCopies(RemoteReceipt& receipt, const QByteArray& image, bool report,
                                          FolderEntries& folders) {
    const setupinformation& setup = *context_.setup;
    const auto log = [&](const QString& text) { report ? StoreLog(text) : Debug(text); };
    const QString& fileName = receipt.fileName;
    const QString seq = QString::number(receipt.row.seqNumber);
    const QString imageName = receipt.row.reqId + QLatin1Char('~') + receipt.row.docDefn;
    const QString backupFolder = WithSlash(setup.backupDestination);
    const QString& viewFolder = receipt.viewFolder;
    const QString viewName = QFileInfo(receipt.viewPath).fileName();
    const QString temporary = TemporaryName(fileName);
    receipt.backupTemporary.clear();
    receipt.viewTemporary.clear();
    receipt.viewReplaces.clear();

    // Both copies are written under the same temporary name, each in its own folder.
    if (QDir::cleanPath(viewFolder) == QDir::cleanPath(backupFolder)) {
        log(QStringLiteral("S29.Unable to retrieve Stored Remote image ") + seq);
        return QStringLiteral("the Backup Destination is the folder of the view copy");
    }

    // a. The backup copy, under a temporary name. A copy of the same bytes left by an
    // interrupted receipt of this row is taken as it is; a different file of that name is
    // never replaced.
    const QString existing = folders.Find(backupFolder, fileName);
    receipt.backupPath = backupFolder + (existing.isEmpty() ? fileName : existing);
    bool ownBackup = false;
    if (!existing.isEmpty()) {
        const auto there = ReadFileBytes(receipt.backupPath);
        if (!there || *there != image) {
            log(QStringLiteral("S29.Unable to retrieve Stored Remote image ") + seq);
            Debug(QStringLiteral("S29.1 a different file ") + receipt.backupPath +
                  QStringLiteral(" is there"));
            return QStringLiteral("a different file ") + receipt.backupPath + QStringLiteral(" is there");
        }
        ownBackup = true;
    } else {
        folders.RemoveLeftovers(backupFolder, fileName);
        const QString error = WriteNewFileStarted(backupFolder + temporary, image);
        if (!error.isEmpty()) {
            log(QStringLiteral("S29.Unable to retrieve Stored Remote image ") + seq);
            Debug(QStringLiteral("S29.1 ") + receipt.backupPath + QLatin1Char(' ') + error);
            return receipt.backupPath + QLatin1Char(' ') + error;
        }
        receipt.backupTemporary = backupFolder + temporary;
    }
    // The imaging library reads the content, whatever the file is called.
    const QString backupCopy = ownBackup ? receipt.backupPath : receipt.backupTemporary;

    // b, c. The image information and the document type.
    int index = -1;
    tilInfo_ = TilInfo{};
    if (receipt.extension != QLatin1String(".asa")) {
        TImageFormatInfo info{};
        if (!ReadImageInformationResult(imaging_, backupCopy, info)) {
            log(QStringLiteral("Image Info read error ") + backupFolder + imageName);
            Debug(QStringLiteral("S40 Unable to obtain Image info on ") + backupFolder + imageName +
                  QStringLiteral("error code ") + QString::number(info.ResultCode));
            return QStringLiteral("Image Info read error ") + backupFolder + imageName;
        }
        tilInfo_.width = info.Width;
        tilInfo_.height = info.Height;
        tilInfo_.bitsPerPixel = info.BitsPerPixel;
        tilInfo_.pageCount = info.PageCount;
        tilInfo_.compression = info.Compression;
        tilInfo_.yResolution = static_cast<int>(info.YResolution);
        if (info.YResolution != 0)
            index = NearestDocumentType(
                static_cast<qint64>(std::trunc(double(info.Height) / info.YResolution * 250.4)), setup);
    }

    // d. The view copy, restricted to the document type's groups when security is on.
    const auto viewFailed = [&](const QString& text) {
        log(QStringLiteral("S32.Failed to write file ") + fileName +
            QStringLiteral(" to View image directory ") + text);
        RemoveLeftovers(viewFolder, fileName);
        return text;
    };
    if (!QDir().mkpath(viewFolder))
        return viewFailed(QStringLiteral("the folder ") + viewFolder + QStringLiteral(" cannot be made"));
    const QString viewThere = folders.Find(viewFolder, viewName);
    // Another image's view copy: never replaced.
    if (!viewThere.isEmpty() && !ownBackup) return viewFailed(QStringLiteral("a file of that name is there"));
    folders.RemoveLeftovers(viewFolder, fileName);
    const QString viewTemporary = viewFolder + temporary;
    // An alias text, and a single Group 4 page at full size, are copied as they are: the
    // bytes in hand are written instead of reading the backup copy again.
    const bool asIs = receipt.extension == QLatin1String(".asa") ||
                      (receipt.extension == QLatin1String(".tif") && TiffCopiedAsIs(setup.viewableImageSize));
    if (asIs) {
        if (const QString error = WriteNewFileStarted(viewTemporary, image); !error.isEmpty())
            return viewFailed(error);
    } else {
        const Result view = WriteViewCopy(backupCopy, viewTemporary, receipt.extension);
        if (!view) return viewFailed(view.Text());
        if (!StartWriteback(viewTemporary)) return viewFailed(QStringLiteral("the copy could not be opened"));
    }
    receipt.viewTemporary = viewTemporary;
    const QString groups = index >= 0 && index < int(setup.documentTypes.size())
                               ? setup.documentTypes[size_t(index)].groups.trimmed()
                               : QString();
    if (setup.documentSecurity && !groups.isEmpty()) {
        const Result restricted = RestrictToGroups(viewTemporary, groups, setup.securityDomain);
        if (!restricted) {
            log(QStringLiteral("S26.Security save failed because ") + restricted.Text());
            return viewFailed(restricted.Text());
        }
    }
    // The view copy of an interrupted receipt of this row is replaced by this one.
    if (!viewThere.isEmpty()) receipt.viewReplaces = viewFolder + viewThere;
    return {};
}

QString StorageCycle::PublishReceivedCopies(const std::vector<RemoteReceipt*>& receipts, bool report) {
    const auto log = [&](const QString& text) { report ? StoreLog(text) : Debug(text); };
    // Every copy reaches the disk before any is published; their writeback began as each was
    // written, and they are flushed together.
    QStringList copies;
    for (const RemoteReceipt* receipt : receipts) {
        if (!receipt->backupTemporary.isEmpty()) copies << receipt->backupTemporary;
        copies << receipt->viewTemporary;
    }
    if (const QStringList failed = SyncTogether(copies); !failed.isEmpty()) {
        for (const RemoteReceipt* receipt : receipts) {
            if (failed.contains(receipt->backupTemporary)) {
                log(QStringLiteral("S29.Unable to retrieve Stored Remote image ") +
                    QString::number(receipt->row.seqNumber));
                Debug(QStringLiteral("S29.1 ") + receipt->backupPath +
                      QStringLiteral(" the copy could not be flushed"));
                return receipt->backupPath + QStringLiteral(" the copy could not be flushed");
            }
            if (failed.contains(receipt->viewTemporary)) {
                log(QStringLiteral("S32.Failed to write file ") + receipt->fileName +
                    QStringLiteral(" to View image directory the copy could not be flushed"));
                return receipt->viewPath + QStringLiteral(" the copy could not be flushed");
            }
        }
        return failed.front() + QStringLiteral(" could not be flushed");
    }
    for (RemoteReceipt* receipt : receipts) {
        if (receipt->backupTemporary.isEmpty()) continue;
        if (const int code = RenameNoReplace(receipt->backupTemporary, receipt->backupPath); code != 0) {
            const QString error = QString::fromLocal8Bit(std::strerror(code));
            log(QStringLiteral("S29.Unable to retrieve Stored Remote image ") +
                QString::number(receipt->row.seqNumber));
            Debug(QStringLiteral("S29.1 ") + receipt->backupPath + QLatin1Char(' ') + error);
            return receipt->backupPath + QLatin1Char(' ') + error;
        }
        receipt->published << receipt->backupPath;
    }
    for (RemoteReceipt* receipt : receipts) {
        QString error;
        if (!receipt->viewReplaces.isEmpty()) {
            if (std::rename(QFile::encodeName(receipt->viewTemporary).constData(),
                            QFile::encodeName(receipt->viewReplaces).constData()) != 0)
                error = QString::fromLocal8Bit(std::strerror(errno));
        } else if (const int code = RenameNoReplace(receipt->viewTemporary, receipt->viewPath); code != 0) {
            error = QString::fromLocal8Bit(std::strerror(code));
        } else {
            receipt->published << receipt->viewPath;
        }
        if (!error.isEmpty()) {
            log(QStringLiteral("S32.Failed to write file ") + receipt->fileName +
                QStringLiteral(" to View image directory ") + error);
            return receipt->viewPath + QLatin1Char(' ') + error;
        }
    }
    return {};
}

Result StorageCycle::ReceiveTogether(const std::vector<RemoteReceipt*>& receipts, bool report) {
    const setupinformation& setup = *context_.setup;
    const QString backupFolder = WithSlash(setup.backupDestination);
    const auto log = [&](const QString& text) { report ? StoreLog(text) : Debug(text); };
    // Messages name the row when there is one; a batch is reported by the caller.
    const RemoteReceipt& one = *receipts.front();
    const QString seq = QString::number(one.row.seqNumber);
    for (RemoteReceipt* receipt : receipts) {
        receipt->published.clear();
        receipt->claimed = false;
    }
    std::vector<RemoteReceipt*> claimed;
    QString failure;
    bool committed = false;
    enum class Stage { Claim, Files, Rows } stage = Stage::Claim;
    const Result outcome = DatabaseStep([&] {
        TModuleTransaction transaction(module_, TModuleTransaction::Kind::Write);
        // The rows claimed and their images read by one statement; a row another scan server
        // holds, or has received meanwhile, is not among them.
        TModuleQuery& claim = module_.RemoteImageClaimQuery;
        if (receipts.size() == 1) {
            claim.UseCreationStatement();
        } else {
            QStringList keys;
            for (size_t i = 0; i < receipts.size(); ++i)
                keys << QStringLiteral(":QSeqNumber%1").arg(i);
            claim.SetSQL(QStringLiteral("select SeqNumber, Image from RemoteImage where SeqNumber in (") +
                         keys.join(QStringLiteral(", ")) + QStringLiteral(") order by SeqNumber") +
                         module_.Dialect()->ClaimRow());
        }
        claim.ClearParams();
        QHash<qlonglong, RemoteReceipt*> bySeqNumber;
        FolderEntries folders;
        for (size_t i = 0; i < receipts.size(); ++i) {
            claim.SetParam(receipts.size() == 1 ? QStringLiteral("QSeqNumber")
                                                : QStringLiteral("QSeqNumber%1").arg(i),
                           receipts[i]->row.seqNumber);
            bySeqNumber.insert(receipts[i]->row.seqNumber, receipts[i]);
        }
        // Two rows of one name would share the temporary names of their copies: such a batch
        // is received a row at a time.
        QSet<QString> names;
        for (const RemoteReceipt* receipt : receipts)
            names.insert(receipt->fileName.toLower());
        if (names.size() != int(receipts.size())) {
            failure = QStringLiteral("two waiting images are called ") + one.fileName;
            return;
        }
        // Each image is written as its row is read, so only the result holds the bytes.
        const auto take = [&](qlonglong seqNumber, const QByteArray& image) {
            RemoteReceipt* receipt = bySeqNumber.value(seqNumber);
            if (!receipt || receipt->claimed) return true;
            receipt->claimed = true;
            stage = Stage::Files;
            failure = WriteReceivedCopies(*receipt, image, report, folders);
            if (!failure.isEmpty()) {
                failure = QStringLiteral("remote image ") + QString::number(seqNumber) +
                          QStringLiteral(": ") + failure;
                return false;
            }
            claimed.push_back(receipt);
            return true;
        };
        // Where the database hands the images over as they are stored, not escaped as text
        // (PostgreSQL), they are read that way; else through the module's query.
        QList<qlonglong> claimKeys;
        for (const RemoteReceipt* receipt : receipts)
            claimKeys << receipt->row.seqNumber;
        if (!module_.Dialect()->ClaimBlobs(module_.Connection(), QStringLiteral("RemoteImage"),
                                           QStringLiteral("SeqNumber"), QStringLiteral("Image"), claimKeys,
                                           take)) {
            claim.Open();
            for (; !claim.Eof(); claim.Next())
                if (!take(claim.FieldByName(QStringLiteral("SeqNumber")).toLongLong(),
                          claim.FieldByName(QStringLiteral("Image")).toByteArray()))
                    break;
            claim.Close();
        }
        if (!failure.isEmpty()) return;
        for (const RemoteReceipt* receipt : receipts)
            if (!receipt->claimed)
                Debug(QStringLiteral("SD12.Remote image ") + QString::number(receipt->row.seqNumber) +
                      QStringLiteral(" is held elsewhere"));
        if (claimed.empty()) return;
        failure = PublishReceivedCopies(claimed, report);
        if (!failure.isEmpty()) return;

        // The published names reach the disk: each folder flushed once, all together.
        QStringList viewFolders;
        for (const RemoteReceipt* receipt : claimed)
            if (!viewFolders.contains(receipt->viewFolder)) viewFolders << receipt->viewFolder;
        const QStringList unflushed = SyncTogether({}, QStringList{backupFolder} + viewFolders);
        if (unflushed.contains(backupFolder)) {
            log(QStringLiteral("S29.Unable to retrieve Stored Remote image ") + seq);
            failure = QStringLiteral("the folder ") + backupFolder + QStringLiteral(" could not be flushed");
            Debug(QStringLiteral("S29.1 ") + failure);
            return;
        }
        for (size_t i = 0; i < claimed.size(); ++i)
            Step(QStringLiteral("remote-backup-published"));
        if (!unflushed.isEmpty()) {
            failure = QStringLiteral("the folder could not be flushed");
            log(QStringLiteral("S32.Failed to write file ") + one.fileName +
                QStringLiteral(" to View image directory ") + failure);
            return;
        }
        for (size_t i = 0; i < claimed.size(); ++i)
            Step(QStringLiteral("remote-view-published"));

        // e. The receipts: exactly each waiting image's row, and its RemoteImage row. A batch
        // is recorded by one update and one delete naming its rows; each must touch exactly
        // the batch's rows, else the whole batch is rolled back (and received row by row).
        stage = Stage::Rows;
        QStringList keys;
        if (claimed.size() > 1)
            for (size_t i = 0; i < claimed.size(); ++i)
                keys << QStringLiteral(":QSeqNumber%1").arg(i);
        const QString keyList = keys.join(QStringLiteral(", "));
        const auto bindKeys = [&](TModuleQuery& q) {
            if (claimed.size() == 1) {
                q.SetParam(QStringLiteral("QSeqNumber"), claimed.front()->row.seqNumber);
                return;
            }
            for (size_t i = 0; i < claimed.size(); ++i)
                q.SetParam(QStringLiteral("QSeqNumber%1").arg(i), claimed[i]->row.seqNumber);
        };
        const auto seqNumbers = [&] {
            QStringList numbers;
            for (const RemoteReceipt* receipt : claimed)
                numbers << QString::number(receipt->row.seqNumber);
            return numbers.join(QStringLiteral(", "));
        };
        TModuleQuery& update = module_.UpdateViewTimeForRemoteQuery;
        if (claimed.size() == 1)
            update.UseCreationStatement();
        else
            update.SetSQL(
                QStringLiteral("update ImageData set ViewTime= :QViewTime, SentToSystem= :QSentToSystem"
                               " where SeqNumber in (") +
                keyList + QStringLiteral(") and ViewTime is null"));
        update.ClearParams();
        update.SetParam(QStringLiteral("QViewTime"), QDateTime::currentDateTime());
        update.SetParam(QStringLiteral("QSentToSystem"), !setup.showLISCounter);
        bindKeys(update);
        update.ExecSQL();
        if (update.RowsAffected() != int(claimed.size()))
            throw TDatabaseError(
                claimed.size() == 1
                    ? QStringLiteral("the row of image %1 is not waiting for the scan server")
                          .arg(seqNumbers())
                    : QStringLiteral("%1 of the rows of images %2 are waiting for the scan server")
                          .arg(update.RowsAffected())
                          .arg(seqNumbers()));
        TModuleQuery& remove = module_.DeleteRemoteQuery;
        if (claimed.size() == 1)
            remove.UseCreationStatement();
        else
            remove.SetSQL(QStringLiteral("delete from RemoteImage where SeqNumber in (") + keyList +
                          QStringLiteral(")"));
        remove.ClearParams();
        bindKeys(remove);
        remove.ExecSQL();
        if (remove.RowsAffected() != int(claimed.size()))
            throw TDatabaseError(claimed.size() == 1
                                     ? QStringLiteral("the queued image %1 is gone").arg(seqNumbers())
                                     : QStringLiteral("only %1 of the queued images %2 are there")
                                           .arg(remove.RowsAffected())
                                           .arg(seqNumbers()));
        for (size_t i = 0; i < claimed.size(); ++i)
            Step(QStringLiteral("remote-rows-written"));
        transaction.Commit();
        committed = true;
    });
    if (!outcome && report) {
        if (stage == Stage::Files)
            StoreLog(QStringLiteral("S32.Failed to write file ") + one.fileName +
                     QStringLiteral(" to View image directory ") + outcome.Text());
        else if (stage == Stage::Rows)
            StoreLog(QStringLiteral("S33.Failed to update database for Remote File transaction") +
                     one.fileName + QStringLiteral(" error ") + outcome.Text());
        else if (outcome.Code() == kResultDatabaseBusy)
            // Another scan server holds the database (SQLite) longer than the lock timeout.
            Debug(QStringLiteral("SD13.Remote image ") + seq + QStringLiteral(" waits: ") + outcome.Text());
        else
            StoreLog(QStringLiteral("S29.Unable to retrieve Stored Remote image ") + seq + QLatin1Char(' ') +
                     outcome.Text());
    }
    if (!committed) {
        // Nothing of these receipts stays behind: the archiving step never takes an image that
        // was not received.
        QSet<QString> folders;
        for (RemoteReceipt* receipt : receipts) {
            for (const QString& path : receipt->published) {
                QFile::remove(path);
                folders.insert(QFileInfo(path).path());
            }
            receipt->published.clear();
            RemoveLeftovers(backupFolder, receipt->fileName);
            RemoveLeftovers(receipt->viewFolder, receipt->fileName);
        }
        for (const QString& folder : folders)
            SyncFolder(folder);
        if (!outcome) return outcome;
        if (!failure.isEmpty()) return Result::Failure(kResultBadInput, failure);
        return Result::Ok();
    }
    for (size_t i = 0; i < claimed.size(); ++i)
        Step(QStringLiteral("remote-committed"));
    return Result::Ok();
}

void StorageCycle::DoTasks() {
    const setupinformation& setup = *context_.setup;
    struct Task {
        qlonglong id = 0;
        int code = 0;
        QString fileName;
        QString details;
        int attempts = 0;
        QDateTime nextTry;
    };
    // A connection lost earlier in this cycle leaves the tasks for the next one.
    const SqlDialect* dialect = module_.Dialect();
    if (!dialect) return;
    std::vector<Task> tasks;
    const Result listed = DatabaseStep([&] {
        const SqlDialect& d = *dialect;
        const QString fileName =
            d.Concat(d.Concat(d.Concat(d.Concat(QStringLiteral("ImageData.ReqID"), QStringLiteral("'~'")),
                                       QStringLiteral("ImageData.DocDefn")),
                              QStringLiteral("'.'")),
                     QStringLiteral("ImageData.FileFormat"));
        TModuleQuery& q = module_.TaskQuery;
        q.SetSQL(QStringLiteral("select TaskID, Task, TaskQueue.seqNumber, TaskQueue.TaskDetails, ") +
                 fileName +
                 QStringLiteral(" as Filename, TaskQueue.Attempts, TaskQueue.NextTry from TaskQueue join "
                                "ImageData on TaskQueue.SeqNumber=Imagedata.SeqNumber where "
                                "TaskQueue.ScannerId = :QScannerID order by TaskID"));
        q.ClearParams();
        q.SetParam(QStringLiteral("QScannerID"), setup.scannerID);
        q.Open();
        for (; !q.Eof(); q.Next())
            tasks.push_back({q.FieldByName(QStringLiteral("TaskID")).toLongLong(),
                             q.FieldByName(QStringLiteral("Task")).toInt(),
                             q.FieldByName(QStringLiteral("Filename")).toString(),
                             q.FieldByName(QStringLiteral("TaskDetails")).toString(),
                             q.FieldByName(QStringLiteral("Attempts")).toInt(),
                             q.FieldByName(QStringLiteral("NextTry")).toDateTime()});
        q.Close();
    });
    const auto stop = [this](const QString& error) {
        StoreLog(QStringLiteral("S34.Failed to perform tasks with ") + error +
                 QStringLiteral(" in the doTasks process."));
        module_.CloseConnection();
    };
    if (!listed) {
        stop(listed.Text());
        return;
    }
    const QDateTime now = Now();
    for (const Task& task : tasks) {
        if (StopRequested()) break;
        if (task.nextTry.isValid() && task.nextTry > now) continue;
        Result done = Result::Ok();
        if (task.code == 1) {
            done = DatabaseStep([&] { MarkImage(task.fileName, kDeleted); });
        } else if (task.code == 2) {
            const QString unsafe = UnsafeFileNameReason(task.details, QStringLiteral("~"));
            if (!unsafe.isEmpty())
                done = Result::Failure(kResultUnsafeName, QStringLiteral("the alias ") + unsafe);
            else if (!Enabled(setup.decodedDirectory))
                done = Result::Failure(kResultBadInput, QStringLiteral("the Decoded Directory is disabled"));
            else
                done = ToResult(WriteAliasFile(task.details, task.fileName, setup.decodedDirectory));
        }
        if (done)
            done = DatabaseStep([&] {
                TModuleQuery& remove = module_.TaskDeleteQuery;
                remove.ClearParams();
                remove.SetParam(QStringLiteral("QTaskID"), task.id);
                remove.ExecSQL();
            });
        if (done) {
            Step(QStringLiteral("task-done"));
            continue;
        }
        if (!ConnectionAnswers()) {
            stop(done.Text());
            return;
        }
        // The task stays queued with its reason and waits, longer after each failure.
        StoreLog(QStringLiteral("S34.Failed to perform tasks with ") + done.Text() +
                 QStringLiteral(" in the doTasks process."));
        const int attempts = task.attempts + 1;
        const qint64 wait = std::min<qint64>(
            qint64(std::max(1, context_.taskRetrySeconds)) << std::min(attempts - 1, 20), kMaxRetrySeconds);
        const Result kept = DatabaseStep([&] {
            TModuleQuery& failed = module_.TaskFailedQuery;
            failed.ClearParams();
            failed.SetParam(QStringLiteral("QLastError"), done.Text().left(kLastErrorWidth));
            failed.SetParam(QStringLiteral("QAttempts"), attempts);
            failed.SetParam(QStringLiteral("QNextTry"), now.addSecs(wait));
            failed.SetParam(QStringLiteral("QTaskID"), task.id);
            failed.ExecSQL();
        });
        if (!kept) {
            stop(kept.Text());
            return;
        }
    }
}

} // namespace pv
