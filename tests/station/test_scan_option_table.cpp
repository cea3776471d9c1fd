// The mapping of the station's scan settings onto SANE options, against the option lists
// of SANE's test backend and the lists other backends report (recorded from their
// `scanimage --help` output), including those the test backend lacks: Lineart, duplex.
#include "ScanOptionTable.h"

#include <gtest/gtest.h>

namespace {

using pv::ChooseMode;
using pv::ChooseSource;

// Each pair is the stored colour-depth record and the bits written. Records 0–1 give 1, 2–4 give
// 4, 5–15 give 8, and 16 and above give 24; for example 15 gives 8 and 16 gives 24.
TEST(ScanOptionTable, ColourDepthRecordGivesTheWrittenDepth) {
    const std::pair<int, int> cases[] = {{0, 1}, {1, 1},  {2, 4},   {4, 4},  {5, 8},
                                         {8, 8}, {15, 8}, {16, 24}, {24, 24}};
    for (const auto& [record, bits] : cases)
        EXPECT_EQ(pv::OutputBitsForColourDepth(record), bits) << record;
}

// Each list is a device's mode option as given on its command-line help. Only the test backend
// also lists its bit depths.
TEST(ScanOptionTable, ModesAcrossBackends) {
    const QStringList testBackend{"Gray", "Color"};
    const std::vector<double> testDepths{1, 8, 16};
    const QStringList fujitsu{"Lineart", "Halftone", "Gray", "Color"};
    const QStringList epson{"Binary", "Gray", "Color"};
    const QStringList british{"Lineart", "Grey", "Colour"};
    const QStringList colourOnly{"Color"};
    // `modes` and `depths` describe the device and `bits` is the depth asked for. `mode` and
    // `depth` are the expected answer, with depth 0 meaning no depth is set.
    struct Case {
        const char* what;
        QStringList modes;
        std::vector<double> depths;
        int bits;
        QString mode;
        int depth;
    };
    // Rules shown by the cases: without a bilevel mode, 1 bit uses grey at depth 1 when that depth
    // is offered. 4 bits with no depth 4 falls back to grey at 8. Colour is always at depth 8 per
    // channel. British spellings are matched. A device that only has colour gets colour. An empty
    // mode list gives an empty mode and depth 0.
    const Case cases[] = {
        {"test 1 bit: grey at depth 1", testBackend, testDepths, 1, "Gray", 1},
        {"test 4 bit", testBackend, testDepths, 4, "Gray", 8},
        {"test 8 bit", testBackend, testDepths, 8, "Gray", 8},
        {"test 24 bit", testBackend, testDepths, 24, "Color", 8},
        {"fujitsu lineart", fujitsu, {}, 1, "Lineart", 0},
        {"fujitsu grey", fujitsu, {}, 8, "Gray", 0},
        {"epson binary", epson, {1, 8}, 1, "Binary", 0},
        {"british spelling grey", british, {8}, 8, "Grey", 8},
        {"british spelling colour", british, {8}, 24, "Colour", 8},
        {"colour only, black and white wanted", colourOnly, {8, 16}, 1, "Color", 8},
        {"grey without depth 1", QStringList{"Gray"}, {8}, 1, "Gray", 8},
        {"no mode option", {}, {}, 8, "", 0},
    };
    for (const Case& c : cases) {
        const pv::ModeChoice m = ChooseMode(c.modes, c.depths, c.bits);
        EXPECT_EQ(m.mode, c.mode) << c.what;
        EXPECT_EQ(m.depth, c.depth) << c.what;
    }
}

// Each source list is a device's source option. Some name the feeder plainly, some split its
// front, back and duplex sides.
TEST(ScanOptionTable, SourcesAcrossBackends) {
    const QStringList test{"Flatbed", "Automatic Document Feeder"};
    const QStringList hp{"Flatbed", "ADF", "ADF Duplex"};
    const QStringList fujitsu{"ADF Front", "ADF Back", "ADF Duplex"};
    struct Case {
        const char* what;
        QStringList sources;
        // `feeder` and `duplex` are what the operator ticked. `duplexOption` says the device has a
        // separate duplex switch. The last four fields are the expected choice.
        bool feeder, duplex, duplexOption;
        QString source;
        bool isFeeder, isDuplex, duplexAvailable;
    };
    // Asking for duplex where none exists gives the plain feeder. A duplex source makes duplex
    // available even when it is not used. A device with only feeder sources gets its first one
    // even with the feeder unticked.
    const Case cases[] = {
        {"test feeder", test, true, false, false, "Automatic Document Feeder", true, false, false},
        {"test duplex asked, none there", test, true, true, false, "Automatic Document Feeder", true, false,
         false},
        {"test flatbed", test, false, false, false, "Flatbed", false, false, false},
        {"hp feeder", hp, true, false, false, "ADF", true, false, true},
        {"hp duplex", hp, true, true, false, "ADF Duplex", true, true, true},
        {"hp flatbed", hp, false, true, false, "Flatbed", false, false, true},
        {"fujitsu simplex", fujitsu, true, false, false, "ADF Front", true, false, true},
        {"fujitsu duplex", fujitsu, true, true, false, "ADF Duplex", true, true, true},
        {"feeder-only device without ADF ticked", fujitsu, false, false, false, "ADF Front", true, false,
         true},
        {"feeder plus a duplex switch", QStringList{"Flatbed", "ADF"}, true, true, true, "ADF", true, true,
         true},
    };
    for (const Case& c : cases) {
        const pv::SourceChoice s = ChooseSource(c.sources, c.feeder, c.duplex, c.duplexOption);
        EXPECT_EQ(s.source, c.source) << c.what;
        EXPECT_EQ(s.feeder, c.isFeeder) << c.what;
        EXPECT_EQ(s.duplex, c.isDuplex) << c.what;
        EXPECT_EQ(s.duplexAvailable, c.duplexAvailable) << c.what;
    }
    // Without a source option the device type decides whether pages keep coming.
    EXPECT_TRUE(ChooseSource({}, true, false, false, "sheetfed scanner").feeder);
    EXPECT_FALSE(ChooseSource({}, true, false, false, "flatbed scanner").feeder);
}

// A range clamps and then snaps to its step from the minimum. For 260: (260 − 50) / 25 = 8.4,
// which rounds to 8, giving 50 + 8 × 25 = 250.
TEST(ScanOptionTable, NearestAllowedValue) {
    pv::OptionConstraint range;
    range.kind = pv::OptionConstraint::Kind::Range;
    range.min = 50;
    range.max = 600;
    range.quant = 25;
    EXPECT_DOUBLE_EQ(pv::NearestAllowed(300, range), 300);
    EXPECT_DOUBLE_EQ(pv::NearestAllowed(260, range), 250);
    EXPECT_DOUBLE_EQ(pv::NearestAllowed(1200, range), 600);
    EXPECT_DOUBLE_EQ(pv::NearestAllowed(10, range), 50);
    pv::OptionConstraint list;
    list.kind = pv::OptionConstraint::Kind::WordList;
    list.words = {75, 150, 200, 600};
    // A word list gives the nearest listed value. For 300, 200 is 100 away and 600 is 300 away. A
    // constraint with no kind leaves the value unchanged.
    EXPECT_DOUBLE_EQ(pv::NearestAllowed(300, list), 200);
    EXPECT_DOUBLE_EQ(pv::NearestAllowed(220, list), 200);
    EXPECT_DOUBLE_EQ(pv::NearestAllowed(250, pv::OptionConstraint{}), 250);
}

TEST(ScanOptionTable, ThePageInTheGeometryOptionsUnit) {
    pv::OptionConstraint x, y;
    x.kind = y.kind = pv::OptionConstraint::Kind::Range;
    x.max = 215.9;
    y.max = 355.6;
    // The expected millimetre corner matches the pixel corner below converted back at 300 dpi:
    // 2481 × 25.4 / 300 ≈ 210.058, and 3507 × 25.4 / 300 ≈ 296.926.
    pv::ScanArea a = pv::PlanScanArea(pv::kPageWidthMm, pv::kPageHeightMm, false, 300, x, y);
    EXPECT_NEAR(a.brX, 210.058, 1e-3);
    EXPECT_NEAR(a.brY, 296.926, 1e-3);
    EXPECT_FALSE(a.clamped);

    // When the page is larger than the device's area, the corner is cut to the maximum and
    // `clamped` is reported.
    x.max = y.max = 200; // SANE's test device
    a = pv::PlanScanArea(pv::kPageWidthMm, pv::kPageHeightMm, false, 300, x, y);
    EXPECT_DOUBLE_EQ(a.brX, 200);
    EXPECT_DOUBLE_EQ(a.brY, 200);
    EXPECT_TRUE(a.clamped);

    // Geometry in pixels: the page at the resolution.
    x.max = 5100;
    y.max = 7020;
    // The fourth argument asks for pixels, so the corner is in pixels at the given resolution.
    a = pv::PlanScanArea(pv::kPageWidthMm, pv::kPageHeightMm, true, 300, x, y);
    EXPECT_NEAR(a.brX, 2481, 1);
    EXPECT_NEAR(a.brY, 3507, 1);
    EXPECT_FALSE(a.clamped);
}

} // namespace
