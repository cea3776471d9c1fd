#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace pv {

namespace {

// After a rename the directory entry itself must reach the disk too.
void SyncDirectoryOf(const QString& path) {
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

AtomicWriteResult WriteFileAtomic(const QString& path, const QByteArray& content) {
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
    constexpr qint64 kChunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return {false, QStringLiteral("cannot read %1: %2").arg(source, in.errorString())};
        }
        if (out.write(chunk) != chunk.size()) {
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
