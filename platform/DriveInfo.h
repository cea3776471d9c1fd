#pragma once
// Free space, volume label and removability of the drive that holds a folder, for the
// station's drive gauges.
#include <QString>

namespace pv {

struct DriveFigures {
    qint64 totalBytes = 0;
    qint64 freeBytes = 0;
    int freePerMille = 0; // Trunc(free / total * 1000); 0 with all figures when total is 0
    QString label;        // the volume label; empty when the file system has none
    QString device;       // the block device ("/dev/sdb1"), empty when not a device
    bool removable = false;
};

// The figures of the file system that holds `path` (the nearest existing folder above it).
// An unreadable drive gives 0 for every figure. Removability is read from
// `sysfsRoot` + "/block/<disk>/removable" ("/sys" unless a test gives its own).
DriveFigures ReadDriveFigures(const QString& path, const QString& sysfsRoot = QStringLiteral("/sys"));

// Whether the block device `device` ("/dev/sdb1", "/dev/nvme0n1p2", "/dev/sr0") belongs to a
// removable disk according to `sysfsRoot`; a partition is looked up by its disk.
bool IsRemovableDevice(const QString& device, const QString& sysfsRoot = QStringLiteral("/sys"));

// The gauge of a drive: the percentage used, Trunc((1000 - free per mille) / 10).
int UsedPercent(int freePerMille);

} // namespace pv
