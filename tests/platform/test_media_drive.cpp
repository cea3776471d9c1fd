// The medium of a media folder: a drive without a disc told from given mount tables, and the
// volume label libblkid reads from a file system image made by mke2fs.
#include "MediaDrive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// QIODevice::WriteOnly truncates the file, so each case's tables replace the previous case's
// instead of being appended to them.
void Write(const QString& path, const QByteArray& content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Each case gives a folder and the text of both tables. In these cases a folder below a drive's
// mount point (from fstab, or under /media or /run/media) has a disc only when mounts lists that
// mount point. A folder on no such drive counts as having one.
TEST(MediaDrive, ADriveMountPointWithNothingMountedHasNoDisc) {
    QTemporaryDir tables;
    const QString fstab = tables.filePath("fstab");
    const QString mounts = tables.filePath("mounts");
    struct Case {
        const char* what;
        const char* folder;
        const char* fstab;
        const char* mounts;
        bool discPresent;
    };
    // The last case writes the blank as fstab's octal escape \040, and the folder containing a
    // real blank must still be matched to that mount point.
    const Case cases[] = {
        {"fstab drive, nothing mounted", "/mnt/cdrom/Disc1", "/dev/sr0 /mnt/cdrom udf ro,noauto,user 0 0\n",
         "/dev/root / ext4 rw 0 0\n", false},
        {"fstab drive, disc mounted", "/mnt/cdrom/Disc1", "/dev/sr0 /mnt/cdrom udf ro,noauto,user 0 0\n",
         "/dev/root / ext4 rw 0 0\n/dev/sr0 /mnt/cdrom udf ro 0 0\n", true},
        {"under /media, nothing mounted", "/media/stick/Archive", "", "/dev/root / ext4 rw 0 0\n", false},
        {"under /run/media, mounted", "/run/media/lab/STICK/Archive", "",
         "/dev/root / ext4 rw 0 0\n/dev/sdb1 /run/media/lab/STICK vfat rw 0 0\n", true},
        {"a folder of the system disk", "/srv/archive", "# nothing here\n", "/dev/root / ext4 rw 0 0\n",
         true},
        {"a mount point with a blank", "/mnt/my disc/Disc1", "/dev/sr0 /mnt/my\\040disc udf ro 0 0\n",
         "/dev/root / ext4 rw 0 0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(fstab, c.fstab);
        Write(mounts, c.mounts);
        const pv::MediaDrive drive =
            pv::ReadMediaDrive(QString::fromUtf8(c.folder), {fstab, mounts, tables.filePath("sys")});
        EXPECT_EQ(drive.discPresent, c.discPresent);
    }
}

// A 1 MiB file is formatted by mke2fs, run quietly (-q), forced onto a regular file (-F) and
// labelled with -L; the test waits up to 60 s for it.
TEST(MediaDrive, LabelReadByLibblkidFromAFileSystemImage) {
    QTemporaryDir dir;
    const QString image = dir.filePath("medium.img");
    QFile f(image);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(1024 * 1024));
    f.close();
    QProcess mke2fs;
    mke2fs.start(QStringLiteral("/usr/sbin/mke2fs"), {"-q", "-F", "-L", "ARCH240305", image});
    ASSERT_TRUE(mke2fs.waitForFinished(60000));
    ASSERT_EQ(mke2fs.exitCode(), 0) << mke2fs.readAllStandardError().constData();
    EXPECT_EQ(pv::BlockDeviceLabel(image), QStringLiteral("ARCH240305"));
    // A path that does not exist gives an empty label.
    EXPECT_EQ(pv::BlockDeviceLabel(dir.filePath("none")), QString());
}

} // namespace
