/*
 * Finds the drive behind a media folder by matching the folder against mount points. The live
 * mount table gives where something is mounted, and the fstab together with the /media and
 * /run/media conventions give where a drive is expected. When the expected mount point is deeper
 * than the mounted one, the drive has no disc, and the result keeps only the mount point.
 * Otherwise QStorageInfo supplies the device, label and free bytes; sysfs or the device name
 * decide removability, and libblkid supplies a missing label.
 */
#include "MediaDrive.h"

#include "DriveInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QStringList>

#include <blkid/blkid.h>

namespace pv {

namespace {

// The second field of each line of a mount table ("device mount-point type ..."), with the
// octal escapes of blanks decoded; comments and blank lines skipped.
QStringList MountPoints(const QString& table) {
    QStringList points;
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly)) return points;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        // simplified() collapses runs of blanks and tabs, so split(' ') yields the fields.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2) continue;
        QString point = QString::fromLocal8Bit(fields[1]);
        // Only the escapes for a space and a tab are decoded; other escapes remain as text.
        point.replace(QStringLiteral("\\040"), QStringLiteral(" "));
        point.replace(QStringLiteral("\\011"), QStringLiteral("\t"));
        // Entries whose second field is not an absolute path (such as swap lines) are dropped.
        if (point.startsWith(QLatin1Char('/'))) points << QDir::cleanPath(point);
    }
    return points;
}

bool IsUnder(const QString& path, const QString& point) {
    // The appended slash keeps "/media/cdrom2" from counting as under "/media/cdrom".
    return point == QLatin1String("/") || path == point || path.startsWith(point + QLatin1Char('/'));
}

// The longest of `points` that holds `path`; empty when none does.
QString Deepest(const QString& path, const QStringList& points, bool withRoot) {
    QString best;
    for (const QString& point : points)
        if ((withRoot || point != QLatin1String("/")) && IsUnder(path, point) && point.size() > best.size())
            best = point;
    return best;
}

// Below /media or /run/media the first folder (or, under /run/media, the user's first
// folder) is where a removable medium is mounted.
QString RemovableMountPoint(const QString& path) {
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // "/media/usb/archive" gives "/media/usb", and "/run/media/user/DISC/x" gives
    // "/run/media/user/DISC".
    if (parts.size() >= 2 && parts[0] == QLatin1String("media")) return QStringLiteral("/media/") + parts[1];
    if (parts.size() >= 4 && parts[0] == QLatin1String("run") && parts[1] == QLatin1String("media"))
        return QStringLiteral("/run/media/") + parts[2] + QLatin1Char('/') + parts[3];
    return {};
}

bool IsOpticalDevice(const QString& device) {
    const QString name = QFileInfo(device).fileName();
    return name.startsWith(QLatin1String("sr")) || name.startsWith(QLatin1String("cdrom")) ||
           name.startsWith(QLatin1String("dvd"));
}

} // namespace

QString BlockDeviceLabel(const QString& device) {
    blkid_probe probe = blkid_new_probe_from_filename(QFile::encodeName(device).constData());
    // A device that cannot be opened yields an empty label.
    if (!probe) return {};
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
    QString label;
    const char* value = nullptr;
    // Only a successful safe probe that found a LABEL value sets the label.
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 &&
        value)
        label = QString::fromUtf8(value);
    // The probe is freed on every path once it was created.
    blkid_free_probe(probe);
    return label;
}

MediaDrive ReadMediaDrive(const QString& mediaFolder, const MediaProbePaths& paths) {
    MediaDrive drive;
    // Made absolute and cleaned, so it compares character for character with the cleaned mount
    // points.
    const QString path = QDir::cleanPath(QDir(mediaFolder).absolutePath());
    const QString mounted = Deepest(path, MountPoints(paths.mounts), true);
    QString expected = Deepest(path, MountPoints(paths.fstab), false);
    const QString removableAt = RemovableMountPoint(path);
    // The deeper of the fstab point and the /media convention wins.
    if (removableAt.size() > expected.size()) expected = removableAt;
    drive.mountPoint = expected.isEmpty() ? mounted : expected;
    // The drive's own mount point holds nothing: the folder would be on the disk below it.
    if (!expected.isEmpty() && mounted.size() < expected.size()) return drive;
    drive.discPresent = true;

    QString existing = path;
    // The folder need not exist yet, so storage is read from its nearest existing ancestor.
    while (!QFileInfo::exists(existing) && existing != QLatin1String("/"))
        existing = QFileInfo(existing).path();
    const QStorageInfo storage(existing);
    if (storage.isValid() && storage.isReady()) {
        drive.freeBytes = storage.bytesAvailable();
        drive.device = QString::fromLocal8Bit(storage.device());
        drive.label = storage.name();
    }
    // An optical drive is recognised by its device name alone, without sysfs.
    drive.removable = IsOpticalDevice(drive.device) || IsRemovableDevice(drive.device, paths.sysfs);
    // Falls back to libblkid only for a real device path.
    if (drive.label.isEmpty() && drive.device.startsWith(QLatin1String("/dev/")))
        drive.label = BlockDeviceLabel(drive.device);
    return drive;
}

} // namespace pv
