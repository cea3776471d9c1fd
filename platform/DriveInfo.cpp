/*
 * Reads the size, free space, label and block device of the file system holding a folder through
 * QStorageInfo, and decides whether that device is removable from sysfs "removable" files.
 * ReadDriveFigures walks up to an existing folder first and then asks IsRemovableDevice about the
 * device, which falls back to the partition's disk through DiskOfPartition.
 */
#include "DriveInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

namespace pv {

namespace {

// "sdb1" -> "sdb", "nvme0n1p2" -> "nvme0n1", "mmcblk0p1" -> "mmcblk0", "sr0" -> "sr0".
QString DiskOfPartition(const QString& name) {
    // Only NVMe and MMC names mark a partition with "p"; their disk keeps its own digits.
    static const QRegularExpression numbered(QStringLiteral("^((?:nvme\\d+n\\d+)|(?:mmcblk\\d+))p\\d+$"));
    // A name that matches neither pattern comes back unchanged: "nvme0n1" fails both, because "n1"
    // follows the digits that the lettered pattern ends on.
    static const QRegularExpression lettered(QStringLiteral("^([a-z]+[a-z])\\d+$"));
    if (const auto m = numbered.match(name); m.hasMatch()) return m.captured(1);
    if (const auto m = lettered.match(name); m.hasMatch()) return m.captured(1);
    return name;
}

bool ReadsOne(const QString& path) {
    QFile f(path);
    // Any content other than "1" after trimming, or an unreadable file, counts as not removable.
    return f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1";
}

} // namespace

bool IsRemovableDevice(const QString& device, const QString& sysfsRoot) {
    if (!device.startsWith(QStringLiteral("/dev/"))) return false;
    const QString name = QFileInfo(device).fileName();
    const QString block = sysfsRoot + QStringLiteral("/block/");
    // A whole disk has its own "removable" file, which is read directly; only a name with no such
    // file is mapped to its disk.
    if (QFileInfo::exists(block + name + QStringLiteral("/removable")))
        return ReadsOne(block + name + "/removable");
    return ReadsOne(block + DiskOfPartition(name) + QStringLiteral("/removable"));
}

int UsedPercent(int freePerMille) {
    // Integer division truncates, for example 257 free per mille gives (1000 - 257) / 10 = 74
    // percent.
    return (1000 - freePerMille) / 10;
}

DriveFigures ReadDriveFigures(const QString& path, const QString& sysfsRoot) {
    DriveFigures f;
    QString existing = QDir::cleanPath(path);
    // Stops at the first path that exists, or when path() no longer shortens the text, as it does
    // at "/".
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const QString up = QFileInfo(existing).path();
        if (up == existing) break;
        existing = up;
    }
    const QStorageInfo info(existing);
    if (!info.isValid() || !info.isReady() || info.bytesTotal() <= 0) return f;
    f.totalBytes = info.bytesTotal();
    f.freeBytes = info.bytesAvailable();
    // Computed only when the total is positive, for example 5 GiB free of 20 GiB gives 250.
    f.freePerMille = static_cast<int>(f.freeBytes * 1000 / f.totalBytes);
    f.label = info.name();
    f.device = QString::fromLocal8Bit(info.device());
    f.removable = IsRemovableDevice(f.device, sysfsRoot);
    return f;
}

} // namespace pv
