#pragma once
// How the station's scan settings become a SANE device's options: the one table of
// choices, free of libsane so that it is tested with the option lists real devices give.
//
//   setting                      option(s)                  rule
//   colour depth (record 24)     mode, depth                1 bit Lineart/Binary, else Gray 1;
//                                                           4 and 8 bits Gray/Grey 8;
//                                                           24 bits Color/Colour 8; a missing
//                                                           mode falls back and is converted
//   "&Use ADF", duplex           source (or a duplex bool)  the feeder's names vary; duplex
//                                                           only where the device has it
//   resolution                   resolution (x/y)           nearest the device allows
//   page size 8.27 x 11.69 in    tl-x, tl-y, br-x, br-y     in the option's unit, clamped to
//                                                           the device's range
#include <QString>
#include <QStringList>

#include <vector>

namespace pv {

// A SANE option's allowed values, as its descriptor gives them.
struct OptionConstraint {
    enum class Kind { None, Range, WordList, StringList };
    Kind kind = Kind::None;
    double min = 0, max = 0, quant = 0; // Range
    std::vector<double> words;          // WordList
    QStringList strings;                // StringList
};

// The depth a page is written at for record 24's bits: below 2 → 1, 2 to 4 → 4,
// 5 to 15 → 8, 16 and above → 24.
int OutputBitsForColourDepth(int colourDepthBits);

enum class ScanColour { BlackWhite, Grey, Colour };
ScanColour ColourForOutputBits(int outputBits);

// The mode and depth to ask for.
struct ModeChoice {
    QString mode;  // empty: leave the device's mode (it has none to choose)
    int depth = 0; // 0: leave the device's depth
};
// `modes` are the device's mode list, `depths` its depth list (empty when it has no depth
// option). The page is converted to `outputBits` from whatever the choice delivers.
ModeChoice ChooseMode(const QStringList& modes, const std::vector<double>& depths, int outputBits);

// Where the paper comes from.
struct SourceChoice {
    QString source;      // empty: the device has no source option
    bool feeder = false; // pages come until the feeder is empty; otherwise one page
    bool duplex = false; // both sides are scanned
    bool duplexAvailable = false;
};
bool IsFeederSource(const QString& source);
bool IsDuplexSource(const QString& source);
// `hasDuplexOption`: the device has a separate bool option that turns duplex on.
// `deviceType` (SANE's device type, e.g. "flatbed scanner", "sheetfed scanner") decides
// for a device without a source option.
SourceChoice ChooseSource(const QStringList& sources, bool useFeeder, bool duplex, bool hasDuplexOption,
                          const QString& deviceType = {});

// The allowed value nearest to `wanted`.
double NearestAllowed(double wanted, const OptionConstraint& constraint);

// The scan area in an option's unit.
struct ScanArea {
    double tlX = 0, tlY = 0, brX = 0, brY = 0;
    bool clamped = false; // the page is larger than the device's area
};
// `widthMm` x `heightMm` from the top left corner; the geometry options are in millimetres
// or (`pixelUnit`) in pixels at `resolution`; `xRange`/`yRange` are br-x's and br-y's.
ScanArea PlanScanArea(double widthMm, double heightMm, bool pixelUnit, double resolution,
                      const OptionConstraint& xRange, const OptionConstraint& yRange);

// A4 as the station scans it: 8.27 x 11.69 inches.
inline constexpr double kPageWidthMm = 8.27 * 25.4;
inline constexpr double kPageHeightMm = 11.69 * 25.4;

} // namespace pv
