/*
 * Manages the scan's work files on disk: case-insensitive lookup of work file names, the
 * unfinished-record beside a batch, an flock-based decoding hold, and the batch refresh.
 * RefreshBatchFile ties these together. It moves a recorded-unfinished batch aside with its
 * record, then renames the scanned work file onto the batch name and syncs the folder. The caller
 * first waits until BatchBeingDecoded is false.
 */
#include "ScanWorkFiles.h"

#include "AtomicFile.h"
#include "SafeName.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pv {

namespace {

// Both a path with a trailing slash and one without give the same folder, so names can simply be
// appended.
QString Folder(const QString& scanDirectory) {
    return scanDirectory.endsWith(QLatin1Char('/')) ? scanDirectory : scanDirectory + QLatin1Char('/');
}

QString ErrnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString ScanWorkFilePath(const QString& scanDirectory, const QString& name) {
    const QString folder = Folder(scanDirectory);
    // When no entry matches, the name is used as given, so a path can be built for a file not yet
    // written.
    const QString found = FindFileNoCase(folder, name);
    return folder + (found.isEmpty() ? name : found);
}

QString UnfinishedRecordPath(const QString& batchFile) {
    return batchFile + kUnfinishedSuffix;
}

bool IsBatchUnfinished(const QString& batchFile) {
    return QFileInfo::exists(UnfinishedRecordPath(batchFile));
}

bool MarkBatchUnfinished(const QString& batchFile, int pageCount, QString* error) {
    QByteArray pages;
    // pageCount 3 writes "1\r\n2\r\n3\r\n"; pageCount 0 or below writes an empty record, which
    // still marks the batch unfinished.
    for (int page = 1; page <= pageCount; ++page)
        pages += QByteArray::number(page) + "\r\n";
    const AtomicWriteResult written = WriteFileAtomic(UnfinishedRecordPath(batchFile), pages);
    if (!written.ok && error) *error = written.error;
    return written.ok;
}

bool ClearBatchUnfinished(const QString& batchFile) {
    const QString record = UnfinishedRecordPath(batchFile);
    // A record that was already absent counts as cleared.
    return !QFileInfo::exists(record) || QFile::remove(record);
}

BatchDecodeHold::BatchDecodeHold(const QString& batchFile) {
    const QByteArray path = QFile::encodeName(batchFile + kDecodingLockSuffix);
    // O_CREAT makes the lock file on first use. A blocking flock waits for any other holder; if
    // open or flock fails, Held() is false.
    fd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

BatchDecodeHold::~BatchDecodeHold() {
    if (fd_ >= 0) ::close(fd_); // closing the descriptor releases the lock
}

bool BatchBeingDecoded(const QString& batchFile) {
    const QByteArray path = QFile::encodeName(batchFile + kDecodingLockSuffix);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false; // no lock file: nobody decodes it
    // A lock taken here is released by the close below. Only EWOULDBLOCK means busy; any other
    // flock error reports not busy.
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return busy;
}

std::optional<QString> MoveUnfinishedBatchAside(const QString& batchFile, QString* error) {
    const QFileInfo info(batchFile);
    const QString folder = Folder(info.absolutePath());
    // The millisecond stamp keeps names apart for batches moved aside in the same second.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz"));
    const QString aside = folder + info.completeBaseName() + QStringLiteral("-unfinished-") + stamp +
                          QLatin1Char('.') + info.suffix();
    // A missing batch file is skipped, but its record is still moved.
    if (QFileInfo::exists(batchFile)) {
        if (const int e = RenameNoReplace(batchFile, aside); e != 0) {
            if (error) *error = batchFile + QStringLiteral(": ") + ErrnoText(e);
            return std::nullopt;
        }
    }
    // The record goes with its batch, so that whoever takes the batch up again sees it.
    if (IsBatchUnfinished(batchFile)) {
        // If this rename fails, the batch has already moved and stays under its new name.
        if (const int e = RenameNoReplace(UnfinishedRecordPath(batchFile), UnfinishedRecordPath(aside));
            e != 0) {
            if (error) *error = UnfinishedRecordPath(batchFile) + QStringLiteral(": ") + ErrnoText(e);
            return std::nullopt;
        }
    }
    SyncFolder(folder);
    return aside;
}

BatchRefresh RefreshBatchFile(const QString& scanDirectory) {
    BatchRefresh refresh;
    const QString folder = Folder(scanDirectory);
    // The batch path is resolved without regard to case even when no work file exists, so a
    // NoWorkFile result still carries it.
    refresh.batchFile = ScanWorkFilePath(folder, kBatchFile);
    const QString work = FindFileNoCase(folder, kScanWorkFile);
    if (work.isEmpty()) return refresh;

    if (IsBatchUnfinished(refresh.batchFile)) {
        QString error;
        const std::optional<QString> aside = MoveUnfinishedBatchAside(refresh.batchFile, &error);
        if (!aside) {
            refresh.outcome = BatchRefresh::Outcome::Failed;
            refresh.error = QStringLiteral("the unfinished batch could not be moved aside: ") + error;
            return refresh;
        }
        refresh.movedAside = *aside;
    }
    // One rename replaces the old batch: there is never a moment without a batch file,
    // and a failure leaves both files as they were.
    const QByteArray from = QFile::encodeName(folder + work);
    const QByteArray to = QFile::encodeName(refresh.batchFile);
    if (::rename(from.constData(), to.constData()) != 0) {
        refresh.outcome = BatchRefresh::Outcome::Failed;
        // errno is read right after the failed rename, before any other call can change it.
        refresh.error = ErrnoText(errno);
        return refresh;
    }
    SyncFolder(folder);
    refresh.outcome = BatchRefresh::Outcome::Replaced;
    return refresh;
}

} // namespace pv
