/*
 * Writes, copies and renames files so that a reader sees either the old file or the whole new one,
 * and flushes files and folders to disk. Each writer builds content under a temporary name
 * (QSaveFile, mkostemp or a .pvpart name) and then publishes it by rename. A rename only lasts
 * once the folder that holds it is synced too.
 */
#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pv {

namespace {

// Closes a descriptor when it goes out of scope; a negative value from a failed open is kept, so
// get() still shows the failure.
class FdCloser {
public:
    explicit FdCloser(int fd) : fd_(fd) {}
    ~FdCloser() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Opens the path read-only, which is enough for fsync. With O_DIRECTORY the open fails unless the
// path is a folder.
bool SyncPath(const QString& path, int extraFlags) {
    const FdCloser fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | extraFlags));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

// After a rename the directory entry itself must reach the disk too.
void SyncDirectoryOf(const QString& path) {
    SyncFolder(QFileInfo(path).absolutePath());
}

// Copies the bytes of one open file into another. 0 or an errno.
int CopyBytes(int in, int out) {
    char buffer[1 << 16];
    for (;;) {
        // A read interrupted by a signal is retried; any other error stops the copy.
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        // write may take fewer bytes than asked, so the rest of the chunk is written until all of
        // it is out.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += put;
        }
    }
}

} // namespace

StreamCopy CopyStream(QFileDevice& in, QFileDevice& out) {
    constexpr qint64 kChunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) return StreamCopy::ReadFailed;
        if (out.write(chunk) != chunk.size()) return StreamCopy::WriteFailed;
    }
    return StreamCopy::Done;
}

bool SyncFolder(const QString& folder) {
    return SyncPath(folder, O_DIRECTORY);
}

bool SyncFile(const QString& path) {
    return SyncPath(path, 0);
}

namespace {

// Asks the kernel to start writing the file's dirty pages; an error only means no head start.
void StartWritebackOf(int fd) {
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

} // namespace

bool StartWriteback(const QString& path) {
    const FdCloser fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return false;
    StartWritebackOf(fd.get());
    return true;
}

// Flushes every file and folder, several at once, and returns the paths whose open or fsync
// failed; an empty list means all of them reached the disk.
QStringList SyncTogether(const QStringList& files, const QStringList& folders) {
    struct Target {
        QByteArray name;
        int flags = 0;
        bool failed = false;
    };
    std::vector<Target> targets;
    for (const QString& file : files)
        targets.push_back({QFile::encodeName(file), 0});
    for (const QString& folder : folders)
        targets.push_back({QFile::encodeName(folder), O_DIRECTORY});
    // Enough flushes in flight for the file system to gather them; no thread per file.
    constexpr size_t kThreads = 8;
    std::atomic<size_t> next{0};
    const auto work = [&] {
        // The atomic counter hands each index to exactly one thread; a thread stops once the
        // counter passes the end.
        for (size_t i = next++; i < targets.size(); i = next++) {
            Target& target = targets[i];
            const FdCloser fd(::open(target.name.constData(), O_RDONLY | O_CLOEXEC | target.flags));
            target.failed = fd.get() < 0 || ::fsync(fd.get()) != 0;
        }
    };
    {
        // The jthreads join when this block ends, so every failed flag is set before it is read
        // below.
        std::vector<std::jthread> threads;
        try {
            // Starts one thread fewer than the flushes wanted, because this thread works too: 3
            // targets start 2 threads, 20 targets start 7, and none or one target starts none.
            for (size_t i = 1; i < std::min(kThreads, targets.size()); ++i)
                threads.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads now: those there, and this one, flush the rest.
        }
        work();
    }
    QStringList failed;
    for (const Target& target : targets)
        if (target.failed) failed << QFile::decodeName(target.name);
    return failed;
}

// Creates path only if it does not exist (O_EXCL), writes content and starts its writeback without
// waiting. Returns "" on success, otherwise the system's error text, and in that case removes what
// it created.
QString WriteNewFileStarted(const QString& path, const QByteArray& content) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return QString::fromLocal8Bit(std::strerror(errno));
    int error = 0;
    for (qsizetype done = 0; done < content.size();) {
        const ssize_t put = ::write(fd, content.constData() + done, size_t(content.size() - done));
        if (put < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += put;
    }
    if (error == 0) StartWritebackOf(fd);
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return {};
    ::unlink(name.constData());
    return QString::fromLocal8Bit(std::strerror(error));
}

// Moves fromPath to toPath unless toPath exists. Returns 0 on success, otherwise an errno, which
// is EEXIST when the target is there.
int RenameNoReplace(const QString& fromPath, const QString& toPath) {
    const QByteArray from = QFile::encodeName(fromPath);
    const QByteArray to = QFile::encodeName(toPath);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    const int renameError = errno;
    // These three errors mean that renameat2 or its flag is not supported here; any other error,
    // such as EEXIST, is the answer.
    if (renameError != EINVAL && renameError != ENOSYS && renameError != ENOTSUP) return renameError;
    // link fails with EEXIST when the target exists, which keeps the same no-replace rule as the
    // flag.
    if (::link(from.constData(), to.constData()) != 0) {
        const int linkError = errno;
        if (linkError != EPERM && linkError != ENOTSUP && linkError != EOPNOTSUPP) return linkError;
        // Neither flag nor hard links on this file system: check, then rename.
        struct stat st {};
        if (::lstat(to.constData(), &st) == 0) return EEXIST;
        return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
    }
    // After the link both names refer to the file, so removing the source finishes the move. If
    // that removal fails, the new name is removed and only the source is left.
    if (::unlink(from.constData()) != 0) {
        const int unlinkError = errno;
        ::unlink(to.constData());
        return unlinkError;
    }
    return 0;
}

// Copies source to a temporary name in the destination's folder, on the same file system so the
// final rename works. It keeps the source's mode bits and times, syncs the copy and publishes it
// without replacing an existing file.
int CopyFileNoReplace(const QString& source, const QString& destination) {
    const FdCloser in(::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return errno;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return errno;
    QByteArray temp = QFile::encodeName(QFileInfo(destination).absolutePath()) + "/.pvcopy.XXXXXX";
    const FdCloser out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0) return errno;
    auto fail = [&temp](int error) {
        ::unlink(temp.constData());
        return error;
    };
    if (const int error = CopyBytes(in.get(), out.get())) return fail(error);
    ::fchmod(out.get(), st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out.get(), times);
    if (::fsync(out.get()) != 0) return fail(errno);
    if (const int error = RenameNoReplace(QFile::decodeName(temp), destination)) return fail(error);
    return 0;
}

// Replaces path through QSaveFile. With the direct-write fallback off, a target that cannot be
// replaced by rename gives an error instead of being overwritten in place.
AtomicWriteResult WriteFileAtomic(const QString& path, const QByteArray& content, FolderFlush flush) {
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return {false, QStringLiteral("cannot create %1: %2").arg(path, file.errorString())};
    if (file.write(content) != content.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return {false, QStringLiteral("cannot write %1: %2").arg(path, why)};
    }
    // QSaveFile flushes, fsyncs the temporary file and renames it over the target.
    if (!file.commit()) return {false, QStringLiteral("cannot replace %1: %2").arg(path, file.errorString())};
    // Without Now, the rename may not be on disk yet; SyncFolder or SyncTogether can flush the
    // folder later.
    if (flush == FolderFlush::Now) SyncDirectoryOf(path);
    return {true, {}};
}

// Example: "/data/a.txt" in process 4242 gives "/data/.a.txt.4242.pvpart", a hidden name that
// differs for each process.
QString PartialFileName(const QString& path) {
    const QFileInfo info(path);
    return info.path() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
           QString::number(::getpid()) + QStringLiteral(".pvpart");
}

// Writes a partial file next to path, then renames it into place only if path does not exist, so
// an existing file is kept.
AtomicWriteResult WriteFileNoReplace(const QString& path, const QByteArray& content) {
    const QString partial = PartialFileName(path);
    const AtomicWriteResult written = WriteFileAtomic(partial, content);
    if (!written.ok) return written;
    if (const int error = RenameNoReplace(partial, path)) {
        QFile::remove(partial);
        return {false, error == EEXIST ? QStringLiteral("%1 exists already").arg(path)
                                       : QStringLiteral("cannot publish %1: %2")
                                             .arg(path, QString::fromLocal8Bit(std::strerror(error)))};
    }
    SyncDirectoryOf(path);
    return {true, {}};
}

AtomicWriteResult CopyFileAtomic(const QString& source, const QString& destination) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {false, QStringLiteral("cannot open %1: %2").arg(source, in.errorString())};
    QSaveFile out(destination);
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        return {false, QStringLiteral("cannot create %1: %2").arg(destination, out.errorString())};
    // On a read or write failure the temporary file is cancelled, so destination stays as it was.
    switch (CopyStream(in, out)) {
    case StreamCopy::Done:
        break;
    case StreamCopy::ReadFailed:
        out.cancelWriting();
        return {false, QStringLiteral("cannot read %1: %2").arg(source, in.errorString())};
    case StreamCopy::WriteFailed: {
        const QString why = out.errorString();
        out.cancelWriting();
        return {false, QStringLiteral("cannot write %1: %2").arg(destination, why)};
    }
    }
    if (!out.commit())
        return {false, QStringLiteral("cannot replace %1: %2").arg(destination, out.errorString())};
    SyncDirectoryOf(destination);
    return {true, {}};
}

// Returns the whole file, or nullopt with the reason in error when error is not null.
std::optional<QByteArray> ReadFileBytes(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error) *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    return bytes;
}

} // namespace pv
