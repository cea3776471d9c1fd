/*
 * Keeps, beside a batch file, the record of the batch's unfinished pages. The record's path is the
 * batch path with a suffix added. Reading parses the record into a sorted list with no duplicates.
 * Writing replaces the record atomically, or removes it when the list is empty. Both sides sort
 * and drop duplicates the same way, so pages written in any order read back ascending.
 */
#include "UnfinishedBatch.h"

#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace pv {

QString UnfinishedBatchRecord(const QString& batchFile) {
    return batchFile + QStringLiteral(".undecoded");
}

bool IsUnfinishedBatch(const QString& batchFile) {
    return QFileInfo::exists(UnfinishedBatchRecord(batchFile));
}

std::optional<std::vector<int>> ReadUnfinishedPages(const QString& batchFile, QString* error) {
    const QString path = UnfinishedBatchRecord(batchFile);
    // No record is not an error: `error` stays untouched and the caller can tell this case from a
    // failed read only by `error`.
    if (!QFileInfo::exists(path)) return std::nullopt;
    QString why;
    const std::optional<QByteArray> bytes = ReadFileBytes(path, &why);
    if (!bytes) {
        if (error) *error = why;
        return std::nullopt;
    }
    std::vector<int> pages;
    for (QByteArray line : bytes->split('\n')) {
        line = line.trimmed();
        if (line.isEmpty()) continue;
        bool ok = false;
        const int page = line.toInt(&ok);
        // A line such as "0", "-3" or "x" rejects the whole record instead of being skipped, so a
        // damaged record never gives a partial page list.
        if (!ok || page < 1) {
            if (error)
                *error =
                    QStringLiteral("%1 holds \"%2\", not a page number").arg(path, QString::fromLatin1(line));
            return std::nullopt;
        }
        pages.push_back(page);
    }
    // Lines "5", "2", "5" give {2, 5}.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

QString WriteUnfinishedPages(const QString& batchFile, std::vector<int> pages) {
    const QString path = UnfinishedBatchRecord(batchFile);
    if (pages.empty()) {
        // Nothing to record: the folder is flushed only when a record was removed from it.
        if (!QFileInfo::exists(path)) return {};
        if (!QFile::remove(path)) return QStringLiteral("cannot remove %1").arg(path);
        SyncFolder(QFileInfo(path).path());
        return {};
    }
    // The same normalising as on reading, so {5, 2, 5} is written as "2\r\n5\r\n".
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    QByteArray content;
    for (const int page : pages)
        content += QByteArray::number(page) + "\r\n";
    return WriteFileAtomic(path, content).error;
}

} // namespace pv
