/*
 * Keeps this station's copy of the document definitions and the one open TDocumentDetectionStream
 * over it. Rebuild is the shared path. It closes the store, removes leftovers, and lets CopyTable
 * stream the query's rows into a GUID-named temporary file that is renamed over the local copy. It
 * then opens that file, or, when the database failed, has OpenLocalCopy load the last copy.
 * usesLocalCopy_ marks a store that did not come fresh from the database, so the next
 * EnsureDocumentStore rebuilds it.
 */
#include "DocumentStore.h"

#include "AtomicFile.h"
#include "ImageDataModule.h"
#include "StringManip.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pv {

namespace {

QString SystemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A temporary file of a rebuild: the store file's name followed by a GUID in its text form.
bool IsRebuildLeftover(const QString& name) {
    // The name must be longer than the store file's name. The store file itself is never a
    // leftover.
    if (!name.startsWith(kDocumentStoreFileName) || name.size() == kDocumentStoreFileName.size())
        return false;
    // Any suffix that does not parse as a GUID, for example "ngDocumentDetection.ddtbl.bak",
    // leaves the file alone.
    return !QUuid::fromString(QStringView(name).mid(kDocumentStoreFileName.size())).isNull();
}

// Removes `path` unless another store still has it open (its lock is held). True when removed.
bool RemoveUnlessLocked(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // The file is opened only to take its lock. If it cannot be opened, for example because it is
    // already gone, nothing is removed.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A non-blocking exclusive lock fails at once when another process holds one, and the file is
    // then kept.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Unlinking happens while the lock is held. Closing the descriptor releases the lock.
    const bool removed = free && ::unlink(name.constData()) == 0;
    ::close(fd);
    return removed;
}

// The record of the query's current row. Missing numbers read as 0; texts are cut to their
// fields. False when the id does not fit the record.
bool RowRecord(const TModuleQuery& q, TDocumentDefinition& record) {
    bool ok = false;
    const qlonglong id = q.FieldByName(QStringLiteral("id")).toLongLong(&ok);
    // An id outside the 32-bit range, such as 3000000000, or exactly -1 makes the row unusable,
    // and CopyTable skips it.
    if (!ok || id < std::numeric_limits<std::int32_t>::min() ||
        id > std::numeric_limits<std::int32_t>::max() || id == -1)
        return false;
    // toInt yields 0 for a null or non-numeric column.
    const auto number = [&q](const char* column) {
        return static_cast<std::int32_t>(q.FieldByName(QString::fromLatin1(column)).toInt());
    };
    record = MakeDocumentDefinition(
        static_cast<std::int32_t>(id), q.FieldByName(QStringLiteral("CodeLabel")).toString(),
        q.FieldByName(QStringLiteral("FileCode")).toString(),
        q.FieldByName(QStringLiteral("Description")).toString(), number("DetectionMethod"),
        number("ViewOrientation"), number("PageLimit"), number("referenceMap"));
    return true;
}

QString StoreErrorText(const TDocumentStoreError& e) {
    // With a reason: "Text (Reason)". Without one: just the text.
    return e.Reason().isEmpty() ? e.Text()
                                : e.Text() + QStringLiteral(" (") + e.Reason() + QStringLiteral(")");
}

} // namespace

// The trailing slash lets FilePath and the leftover paths be built by plain concatenation.
DocumentStore::DocumentStore(QString userDataDirectory, DocumentStoreLog log)
    : folder_(WithTrailingSlash(userDataDirectory)), log_(std::move(log)) {}

DocumentStore::~DocumentStore() = default;

void DocumentStore::Log(const QString& text) const {
    if (log_) log_(text);
}

void DocumentStore::CloseDocumentStore() {
    store_.reset();
    usesLocalCopy_ = false;
}

Result DocumentStore::RebuildDocumentStore(TImageDataModule& module) {
    return Rebuild(module, false);
}

Result DocumentStore::ResetDocumentStore(TImageDataModule& module) {
    return Rebuild(module, true);
}

Result DocumentStore::EnsureDocumentStore(TImageDataModule& module) {
    // Example: after a database failure, usesLocalCopy_ is true, so this call tries the database
    // again instead of returning.
    if (store_ && !usesLocalCopy_) return Result::Ok();
    Result result = RebuildDocumentStore(module);
    if (store_) {
        try {
            // Releasing after the rebuild leaves the store living in memory only.
            store_->Release();
        } catch (const TDocumentStoreError& e) {
            Log(StoreErrorText(e));
            CloseDocumentStore();
            // A failure from the rebuild, such as the database's text, is kept. The release error
            // replaces only a success.
            if (result) result = Result::Failure(kResultFileError, StoreErrorText(e));
        }
    }
    return result;
}

Result DocumentStore::Rebuild(TImageDataModule& module, bool replaceWhenUnusable) {
    // The old stream is dropped before its file can be renamed over. Clearing usesLocalCopy_ also
    // means every failure below leaves it false.
    CloseDocumentStore();
    QString folderError;
    if (!EnsureFolder(folder_, &folderError)) {
        const QString text = QStringLiteral("The document definitions cannot be kept: ") + folderError;
        Log(text);
        return Result::Failure(kResultFileError, text);
    }
    RemoveLeftovers();

    const CopyOutcome outcome = CopyTable(module, replaceWhenUnusable);
    // Only a database failure falls back to OpenLocalCopy. Replaced, Kept and FileFailed all open
    // the file at FilePath.
    if (outcome.copy == Copy::DatabaseFailed) return OpenLocalCopy(outcome.result);
    const Result opened = OpenStoreFile();
    if (!opened) return opened;
    // A copy that could not be written leaves the last good one in use: the next
    // EnsureDocumentStore tries again.
    usesLocalCopy_ = outcome.copy == Copy::FileFailed;
    return outcome.result;
}

void DocumentStore::RemoveLeftovers() {
    const QStringList names = QDir(folder_).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!IsRebuildLeftover(name)) continue;
        if (RemoveUnlessLocked(folder_ + name))
            Log(QStringLiteral("Removed ") + folder_ + name +
                QStringLiteral(", left by an unfinished rebuild of the document definitions."));
    }
}

DocumentStore::CopyOutcome DocumentStore::CopyTable(TImageDataModule& module, bool replaceWhenUnusable) {
    const QString target = FilePath();
    // The GUID text follows the store name directly, which is the shape IsRebuildLeftover looks
    // for.
    const QString temporary = target + QUuid::createUuid().toString();
    const auto fileFailed = [&](const QString& text) {
        QFile::remove(temporary);
        const QString message = text + QStringLiteral("; the document definitions kept in ") + target +
                                QStringLiteral(" are used.");
        Log(message);
        return CopyOutcome{Copy::FileFailed, Result::Failure(kResultFileError, message)};
    };
    const auto databaseFailed = [&](ResultCode code, const QString& text) {
        QFile::remove(temporary);
        return CopyOutcome{Copy::DatabaseFailed, Result::Failure(code, text)};
    };

    if (!module.EnsureConnected()) return databaseFailed(kResultNotConnected, module.LastDatabaseError());

    bool usable = false;
    {
        // The scope ends the stream before the rename, so the temporary file is complete and
        // closed when it replaces the target.
        TDocumentDetectionStream copy(log_);
        TModuleQuery& q = module.DocumentTypesQuery;
        try {
            copy.Open(temporary, true);
            q.Open();
            // Rows whose id does not fit are logged and left out. Every other row is written.
            for (; !q.Eof(); q.Next()) {
                TDocumentDefinition record;
                if (!RowRecord(q, record)) {
                    Log(QStringLiteral("A document definition with the id \"") +
                        q.FieldByName(QStringLiteral("id")).toString() +
                        QStringLiteral("\" is left out of the local copy: the id does not fit."));
                    continue;
                }
                copy.Put(record);
                // One row with both a file code and a barcode label is enough to make the copy
                // usable.
                if (!record.FileCode.isEmpty() && !record.CodeLabel.isEmpty()) usable = true;
            }
            q.Close();
            // Sync runs before the rename, so the renamed file already holds every row.
            copy.Sync();
        } catch (const TDatabaseError& e) {
            q.Close();
            // A transient database error is reported as busy, and any other as a database error.
            // Both take the local copy path in Rebuild.
            return databaseFailed(e.IsTransient() ? kResultDatabaseBusy : kResultDatabaseError, e.Text());
        } catch (const TDocumentStoreError& e) {
            q.Close();
            return fileFailed(StoreErrorText(e));
        }
    } // the copy is closed here

    // Example: an empty table under RebuildDocumentStore keeps the old copy. Under
    // ResetDocumentStore, replaceWhenUnusable is true and the empty copy replaces it.
    if (!usable && !replaceWhenUnusable) {
        QFile::remove(temporary);
        Log(QStringLiteral("The database holds no document definition with both a barcode label and a file "
                           "code; the document definitions kept in ") +
            target + QStringLiteral(" are used."));
        return {Copy::Kept, Result::Ok()};
    }
    // One rename replaces the old copy, so a crash leaves either the old or the new one.
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
        return fileFailed(target + QStringLiteral(" cannot be replaced: ") + SystemError(errno));
    SyncFolder(folder_);
    return {Copy::Replaced, Result::Ok()};
}

Result DocumentStore::OpenStoreFile() {
    auto store = std::make_unique<TDocumentDetectionStream>(log_);
    try {
        store->Open(FilePath(), true);
        store->SetCached(true);
    } catch (const TDocumentStoreError& e) {
        const QString text = StoreErrorText(e);
        Log(text);
        return Result::Failure(kResultFileError, text);
    }
    // store_ is set only after Open and SetCached succeed, so a failure leaves no store open.
    store_ = std::move(store);
    return Result::Ok();
}

Result DocumentStore::OpenLocalCopy(const Result& databaseFailure) {
    const QString path = FilePath();
    const QString reason = QStringLiteral("The document definitions cannot be read from the database (") +
                           databaseFailure.Text() + QStringLiteral(")");
    if (!QFile::exists(path)) {
        const QString text = reason + QStringLiteral(" and there is no local copy: document barcodes are not "
                                                     "recognised until the database is reached.");
        Log(text);
        // The failure carries the database's own code, not a file error.
        return Result::Failure(ResultCode(databaseFailure.Code()), text);
    }
    auto store = std::make_unique<TDocumentDetectionStream>(log_);
    try {
        // The file is opened with false, unlike OpenStoreFile's writable open, and then released
        // so the store lives in memory.
        store->Open(path, false);
        store->SetCached(true);
        store->Release();
    } catch (const TDocumentStoreError& e) {
        const QString text =
            reason + QStringLiteral(" and the local copy cannot be read: ") + StoreErrorText(e);
        Log(text);
        return Result::Failure(ResultCode(databaseFailure.Code()), text);
    }
    store_ = std::move(store);
    usesLocalCopy_ = true;
    const QString text = reason + QStringLiteral("; the local copy ") + path +
                         QStringLiteral(" is used until the database is reached again.");
    Log(text);
    // Even when the local copy loads, the result is a failure, so the caller still learns that the
    // database was not reached.
    return Result::Failure(ResultCode(databaseFailure.Code()), text);
}

QString DocumentStore::DocumentCaption(const QString& label) const {
    if (!store_ || store_->IsEmpty()) return {};
    const TDocumentDefinition d = store_->FindByLabel(label);
    if (d.IsEmpty() || d.Description.isEmpty()) return {};
    // Example: Description "Invoice", id 7, ViewOrientation 2 gives "Invoice (7) [Landscape]".
    QString caption = d.Description + QStringLiteral(" (") + QString::number(d.id) + QLatin1Char(')');
    if (d.ViewOrientation == 2) caption += QStringLiteral(" [Landscape]");
    return caption;
}

QString DocumentStore::DocumentFileCode(const QString& label) const {
    if (!store_) return {};
    return store_->FindByLabel(label).FileCode;
}

QString LabelBase(const QString& text) {
    // Example: "ABC-12-3" gives "ABC-12", and "ABC" gives "ABC". A leading dash, as in "-3", gives
    // an empty text.
    const qsizetype dash = text.lastIndexOf(QLatin1Char('-'));
    return dash < 0 ? text : text.left(dash);
}

} // namespace pv
