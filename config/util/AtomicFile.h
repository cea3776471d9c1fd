#pragma once
// Replacing a file safely: every file that replaces another, or that another
// program picks up (setup, sidecars, alias files, trimmed logs, archives), is
// written under a temporary name in the same folder, flushed to disk and renamed
// into place, so that a reader or a crash never sees half a file. A file that must
// never replace another (a moved image, a copied data link) is put in place by a rename
// or link that fails on an existing name.

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <optional>

namespace pv {

struct AtomicWriteResult {
    bool ok = false;
    QString error; // empty when ok
};

// Whether a write flushes the folder's entry at once, or leaves that to the caller, who
// flushes the folder once (SyncFolder) for several files before relying on any of them.
enum class FolderFlush { Now, ByCaller };

// Writes `content` to `path` atomically (temporary file, fsync, rename).
// The folder must exist. An existing file is replaced only once the new one is durable.
AtomicWriteResult WriteFileAtomic(const QString& path, const QByteArray& content,
                                  FolderFlush flush = FolderFlush::Now);

// The temporary name beside `path` under which a file that another program picks up by
// its extension is written before it is published: "." + name + "." + process id +
// ".pvpart", which no image, sidecar or alias mask matches in any letter case.
QString PartialFileName(const QString& path);

// Writes `content` under PartialFileName(path), flushes it and renames it to `path` without
// ever replacing a file there (RenameNoReplace); the folder entry is flushed afterwards.
// On failure nothing is left; the error of an existing `path` says so.
AtomicWriteResult WriteFileNoReplace(const QString& path, const QByteArray& content);

// Copies `source` to `destination` through a temporary file beside the destination,
// fsync and rename. Never leaves a partial destination.
AtomicWriteResult CopyFileAtomic(const QString& source, const QString& destination);

// Copies the rest of `in` to `out` in chunks of 1 MiB; which side failed, if any (the
// device's errorString() says why). Neither device is flushed or closed.
enum class StreamCopy { Done, ReadFailed, WriteFailed };
StreamCopy CopyStream(QFileDevice& in, QFileDevice& out);

// Flushes a folder's entries to disk, so that a file renamed, linked or removed in it
// stays so after a crash. False when the folder cannot be opened or flushed.
bool SyncFolder(const QString& folder);

// Flushes a file's content to disk. False when it cannot be opened or flushed.
bool SyncFile(const QString& path);

// Starts writing a file's content to disk without waiting for it, so that the files of a
// batch written one after another reach the disk together and the SyncFile of each that
// follows mostly finds its work done. Only a hint: SyncFile still makes the file durable.
// False when the file cannot be opened.
bool StartWriteback(const QString& path);

// Flushes several files and folders at once from a few threads, so that the flushes reach
// the file system together and share its journal commits and the disk's cache flushes,
// instead of waiting for one after another. The paths that could not be opened or flushed
// (none when all were). Returns when every flush has ended.
QStringList SyncTogether(const QStringList& files, const QStringList& folders = {});

// Creates `path` (failing when it exists), writes `content` to it and starts its writeback
// (as StartWriteback; the file is not yet durable). An empty text on success, else why not;
// nothing is left behind on failure.
QString WriteNewFileStarted(const QString& path, const QByteArray& content);

// Renames `from` to `to` without ever replacing `to`, not even one created meanwhile:
// 0 or the errno of the failure (EEXIST when `to` exists). File systems without an
// exclusive rename use a hard link, which fails on an existing name just the same.
int RenameNoReplace(const QString& from, const QString& to);

// Copies `source` to `destination` without ever replacing `destination`: the copy is
// written under a temporary name beside the destination, flushed, given the source's
// mode and times and renamed into place by RenameNoReplace. 0 or the errno of the
// failure (EEXIST when `destination` exists); nothing is left behind on failure. The
// folder entry of the new file is not flushed (see SyncFolder).
int CopyFileNoReplace(const QString& source, const QString& destination);

// Reads a whole file. On failure gives nothing and, when `error` is given, the reason.
std::optional<QByteArray> ReadFileBytes(const QString& path, QString* error = nullptr);

} // namespace pv
