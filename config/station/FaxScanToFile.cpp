/*
 * Takes a statx snapshot of one folder entry without following a symbolic link and fills a
 * TFaxScanToFile from it: name, size, device and inode, file kind, and the write and birth times
 * converted through FileTimeToLocal.
 */
#include "FaxScanToFile.h"

#include "FileManip.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace pv {

namespace {

// 100-nanosecond ticks between 1 January 1601 and 1 January 1970.
constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000LL;

double LocalFileTime(const struct statx_timestamp& t) {
    // Seconds and nanoseconds since 1970 become 100-nanosecond ticks since 1601. For example,
    // tv_sec 1 and tv_nsec 250 give 10000002 plus the offset.
    const std::int64_t ticks =
        static_cast<std::int64_t>(t.tv_sec) * 10000000LL + t.tv_nsec / 100 + kTicksFrom1601To1970;
    return FileTimeToLocal(ticks);
}

} // namespace

std::unique_ptr<TFaxScanToFile> MakeFaxScanToFile(const QString& path) {
    struct statx st {};
    const QByteArray encoded = QFile::encodeName(path);
    if (::statx(AT_FDCWD, encoded.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) !=
        0)
        return nullptr;
    if (S_ISDIR(st.stx_mode)) return nullptr;
    auto file = std::make_unique<TFaxScanToFile>();
    file->FileName = QFileInfo(path).fileName();
    file->Written = LocalFileTime(st.stx_mtime);
    // When the kernel or file system reports no birth time, STATX_BTIME is missing from stx_mask
    // and Created falls back to the write time.
    file->Created = (st.stx_mask & STATX_BTIME) ? LocalFileTime(st.stx_btime) : file->Written;
    file->Size = static_cast<std::int64_t>(st.stx_size);
    // Major and minor are packed into one number, with major in the high 32 bits, so SameFileAs
    // compares a single field.
    file->Device = (static_cast<std::uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    file->Inode = st.stx_ino;
    file->RegularFile = S_ISREG(st.stx_mode);
    return file;
}

} // namespace pv
