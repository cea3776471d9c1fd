#pragma once
// Replacing a file safely: every file that replaces another, or that another
// program picks up (setup, sidecars, alias files, trimmed logs, archives), is
// written under a temporary name in the same folder, flushed to disk and renamed
// into place, so that a reader or a crash never sees half a file.

#include <QByteArray>
#include <QString>

#include <optional>

namespace pv {

struct AtomicWriteResult {
    bool ok = false;
    QString error; // empty when ok
};

// Writes `content` to `path` atomically (temporary file, fsync, rename).
// The folder must exist. An existing file is replaced only once the new one is durable.
AtomicWriteResult WriteFileAtomic(const QString& path, const QByteArray& content);

// Copies `source` to `destination` through a temporary file beside the destination,
// fsync and rename. Never leaves a partial destination.
AtomicWriteResult CopyFileAtomic(const QString& source, const QString& destination);

// Reads a whole file. On failure gives nothing and, when `error` is given, the reason.
std::optional<QByteArray> ReadFileBytes(const QString& path, QString* error = nullptr);

} // namespace pv
