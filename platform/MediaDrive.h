#pragma once
// The medium that archives are written to: the file system that holds the media folder,
// whether it is a removable or optical drive, its volume label and free bytes, and whether a
// disc is in it at all. A media folder below a mount point that the system knows for a drive
// (named in the fstab, or below /media or /run/media) with nothing mounted there is a drive
// without a disc: writing there would write onto the system disk.
#include <QString>

namespace pv {

// Where the mount tables and sysfs are read; tests give their own.
struct MediaProbePaths {
    QString fstab = QStringLiteral("/etc/fstab");
    QString mounts = QStringLiteral("/proc/self/mounts");
    QString sysfs = QStringLiteral("/sys");
};

struct MediaDrive {
    bool discPresent = false; // false: the drive's mount point has nothing mounted
    bool removable = false;   // a removable disk or an optical drive
    QString label;            // the volume label; empty when it has none
    QString device;           // the block device ("/dev/sr0"), empty when not a device
    QString mountPoint;       // where the medium is (or should be) mounted
    qint64 freeBytes = 0;
};

// The drive of `mediaFolder` (which need not exist yet).
MediaDrive ReadMediaDrive(const QString& mediaFolder, const MediaProbePaths& paths = {});

// The volume label libblkid reads from a device or an image file; empty when none.
QString BlockDeviceLabel(const QString& device);

} // namespace pv
