// The "Disc Media" gauge: warnings by free space and drive kind, media processing halted
// once, and the medium's name in the title.
#include "DiscMedia.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds figures for a 1,000,000-byte drive whose free bytes follow the per-mille figure, so 299
// gives 299000 free bytes and the two figures always agree.
pv::DriveFigures Drive(int freePerMille, bool removable, const QString& label = {}) {
    pv::DriveFigures d;
    d.totalBytes = 1000000;
    d.freeBytes = freePerMille * 1000;
    d.freePerMille = freePerMille;
    d.removable = removable;
    d.label = label;
    return d;
}

pv::setupinformation MediaSetup(pv::OperatingMode mode = pv::OperatingMode::Single) {
    pv::setupinformation s;
    s.mode = mode;
    s.cdWriterDrive = "/srv/pv/Media/";
    return s;
}

// Every case starts with media processing on. The expected gauge is the used share in whole
// percent: 29.9 % free gives 70.1 % used and 70, and 1.9 % free gives 98. Removable drives warn
// below 30 % and halt below 15 %, while the fixed drive here warns only at 1.9 %.
TEST(DiscMedia, WarningsAndTheHaltOfMediaProcessing) {
    struct Case {
        const char* name;
        int freePerMille;
        bool removable;
        pv::OperatingMode mode;
        const char* warning; // "" none
        bool processingAfter;
        int gauge;
    };
    using M = pv::OperatingMode;
    const std::vector<Case> cases = {
        {"removable, 30.0 % free", 300, true, M::Single, "", true, 70},
        {"removable, 29.9 % free", 299, true, M::Single, "F7.", true, 70},
        {"removable, 15.0 % free", 150, true, M::Single, "F7.", true, 85},
        {"removable, 14.9 % free", 149, true, M::Single, "F6.", false, 85},
        {"fixed, 5 % free", 50, false, M::Single, "", true, 95},
        {"fixed, 1.9 % free", 19, false, M::Single, "F6.", false, 98},
        {"REMOTE never warns", 10, true, M::Remote, "", true, 99},
    };
    for (const Case& c : cases) {
        const pv::DiscMediaView v =
            pv::EvaluateDiscMedia(MediaSetup(c.mode), Drive(c.freePerMille, c.removable, "DISC1"), true);
        EXPECT_EQ(v.mediaProcessing, c.processingAfter) << c.name;
        EXPECT_EQ(v.gauge, c.gauge) << c.name;
        // The first character of the warning decides the branch. A non-empty prefix expects
        // exactly one log line starting with it; an empty one expects no line.
        if (*c.warning) {
            ASSERT_EQ(v.log.size(), 1) << c.name;
            EXPECT_TRUE(v.log[0].startsWith(c.warning)) << c.name;
        } else {
            EXPECT_TRUE(v.log.isEmpty()) << c.name;
        }
    }
}

TEST(DiscMedia, F7EachCycleF6Once) {
    const pv::DriveFigures nearlyFull = Drive(299, true, "DISC1");
    bool processing = true;
    for (int cycle = 0; cycle < 3; ++cycle) {
        const pv::DiscMediaView v = pv::EvaluateDiscMedia(MediaSetup(), nearlyFull, processing);
        EXPECT_EQ(v.log, QStringList{pv::kF7MediaNeedsChanging}) << cycle;
        // Each cycle is fed the flag the last one returned. F7 leaves processing on, so it repeats
        // every cycle; F6 turns it off, and the later cycles, called with false, log nothing more.
        processing = v.mediaProcessing;
    }
    const pv::DriveFigures full = Drive(149, true, "DISC1");
    int f6 = 0;
    for (int cycle = 0; cycle < 3; ++cycle) {
        const pv::DiscMediaView v = pv::EvaluateDiscMedia(MediaSetup(), full, processing);
        f6 += static_cast<int>(v.log.count(pv::kF6MediaFull));
        processing = v.mediaProcessing;
    }
    EXPECT_EQ(f6, 1);
    EXPECT_FALSE(processing);
}

TEST(DiscMedia, TitleAndName) {
    pv::setupinformation local = MediaSetup();
    local.localImages = true;
    pv::setupinformation disabled = MediaSetup();
    disabled.cdWriterDrive = "Drive Disabled";
    struct Case {
        pv::setupinformation setup;
        pv::DriveFigures drive;
        const char* title;
    };
    const std::vector<Case> cases = {
        {MediaSetup(), Drive(500, true, "BACKUP07"), "Media - BACKUP07"},
        {MediaSetup(), Drive(500, false), "Storage - Media"},
        {local, Drive(500, false), "Storage - Local Images"},
        {MediaSetup(pv::OperatingMode::Remote), Drive(500, false), "Remote Scan Server"},
        {disabled, Drive(500, false), "Backup Device"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pv::EvaluateDiscMedia(c.setup, c.drive, true).title, c.title);
    // With the drive disabled, the gauge is hidden and the label shows "Feature Disabled".
    const pv::DiscMediaView off = pv::EvaluateDiscMedia(disabled, Drive(500, false), true);
    EXPECT_FALSE(off.gaugeShown);
    EXPECT_EQ(off.label, "Feature Disabled");

    // DiscMediaDue is expected to be true for "000" with an empty name and for "1" with a name,
    // and false for "0" and for "ERR".
    EXPECT_TRUE(pv::DiscMediaDue("000", ""));
    EXPECT_TRUE(pv::DiscMediaDue("1", "DISC1"));
    EXPECT_FALSE(pv::DiscMediaDue("0", "DISC1"));
    EXPECT_FALSE(pv::DiscMediaDue("ERR", "DISC1"));
}

} // namespace
