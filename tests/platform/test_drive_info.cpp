// Drive figures: removability read from a sysfs tree made by the test, the gauge's
// percentage, and the figures of a real folder.
#include "DriveInfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

void Flag(const QString& root, const QString& disk, const char* value) {
    QDir().mkpath(root + "/block/" + disk);
    QFile f(root + "/block/" + disk + "/removable");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(value);
}

TEST(DriveInfo, RemovableFromSysfsByDiskOfThePartition) {
    QTemporaryDir sys;
    Flag(sys.path(), "sdb", "1\n");
    Flag(sys.path(), "sda", "0\n");
    Flag(sys.path(), "nvme0n1", "0\n");
    Flag(sys.path(), "mmcblk0", "1\n");
    Flag(sys.path(), "sr0", "1\n");
    struct Case {
        const char* device;
        bool removable;
    };
    const std::vector<Case> cases = {
        {"/dev/sdb1", true},       {"/dev/sdb", true},       {"/dev/sda2", false},
        {"/dev/nvme0n1p2", false}, {"/dev/mmcblk0p1", true}, {"/dev/sr0", true},
        {"/dev/sdz1", false},      {"tmpfs", false},         {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pv::IsRemovableDevice(c.device, sys.path()), c.removable) << c.device;
}

TEST(DriveInfo, GaugeIsThePercentageUsed) {
    EXPECT_EQ(pv::UsedPercent(0), 100);
    EXPECT_EQ(pv::UsedPercent(1000), 0);
    EXPECT_EQ(pv::UsedPercent(299), 70);
    EXPECT_EQ(pv::UsedPercent(149), 85);
}

TEST(DriveInfo, FiguresOfARealFolderAndOfAMissingOne) {
    QTemporaryDir dir;
    const pv::DriveFigures f = pv::ReadDriveFigures(dir.path());
    ASSERT_GT(f.totalBytes, 0);
    EXPECT_LE(f.freeBytes, f.totalBytes);
    EXPECT_EQ(f.freePerMille, static_cast<int>(f.freeBytes * 1000 / f.totalBytes));
    // A folder not made yet is measured on the drive that will hold it.
    const pv::DriveFigures below = pv::ReadDriveFigures(dir.path() + "/not/yet");
    EXPECT_EQ(below.totalBytes, f.totalBytes);
}

} // namespace
