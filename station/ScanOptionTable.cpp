/*
 * Turns the station's scan settings into choices for a SANE device's options: colour mode and
 * depth, paper source, values snapped to an option's constraint, and the scan area in the option's
 * unit. Each function is pure and works only on the lists and constraints the device reports. The
 * mode and source choices match option names by substrings, without regard to case, because
 * devices name the same thing differently.
 */
#include "ScanOptionTable.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace pv {

namespace {

// Needles are the outer loop, so needle order sets priority and list order only breaks ties: for
// modes {"Gray", "Lineart"}, LineartMode gives "Lineart". No match gives an empty string.
QString FirstContaining(const QStringList& list, std::initializer_list<const char*> needles) {
    for (const char* needle : needles)
        for (const QString& entry : list)
            if (entry.contains(QLatin1String(needle), Qt::CaseInsensitive)) return entry;
    return {};
}

QString LineartMode(const QStringList& modes) {
    return FirstContaining(modes, {"lineart", "binary", "black & white", "black and white", "bw"});
}
QString GreyMode(const QStringList& modes) {
    return FirstContaining(modes, {"gray", "grey"});
}
QString ColourMode(const QStringList& modes) {
    return FirstContaining(modes, {"color", "colour", "rgb"});
}

bool Has(const std::vector<double>& values, double v) {
    return std::find(values.begin(), values.end(), v) != values.end();
}

// 8 bits per sample when the device offers it; else leave its depth.
int EightBits(const std::vector<double>& depths) {
    return Has(depths, 8) ? 8 : 0;
}

} // namespace

int OutputBitsForColourDepth(int colourDepthBits) {
    if (colourDepthBits < 2) return 1;
    if (colourDepthBits <= 4) return 4;
    if (colourDepthBits <= 15) return 8;
    return 24;
}

// Chained with OutputBitsForColourDepth: record depth 4 gives 4 output bits, which is Grey; 24
// gives Colour; 1 gives BlackWhite.
ScanColour ColourForOutputBits(int outputBits) {
    if (outputBits <= 1) return ScanColour::BlackWhite;
    if (outputBits <= 8) return ScanColour::Grey;
    return ScanColour::Colour;
}

ModeChoice ChooseMode(const QStringList& modes, const std::vector<double>& depths, int outputBits) {
    // No mode option: an empty mode and depth 0 leave the device as it is.
    if (modes.isEmpty()) return {};
    const QString lineart = LineartMode(modes);
    const QString grey = GreyMode(modes);
    const QString colour = ColourMode(modes);
    switch (ColourForOutputBits(outputBits)) {
    case ScanColour::BlackWhite:
        if (!lineart.isEmpty()) return {lineart, 0};
        // Black and white from a grey mode: 1 bit when the device lists it, else 8 bits, else the
        // device's own depth; the page is converted afterwards.
        if (!grey.isEmpty()) return {grey, Has(depths, 1) ? 1 : EightBits(depths)};
        if (!colour.isEmpty()) return {colour, EightBits(depths)};
        break;
    case ScanColour::Grey:
        if (!grey.isEmpty()) return {grey, EightBits(depths)};
        if (!colour.isEmpty()) return {colour, EightBits(depths)};
        if (!lineart.isEmpty()) return {lineart, 0};
        break;
    case ScanColour::Colour:
        if (!colour.isEmpty()) return {colour, EightBits(depths)};
        if (!grey.isEmpty()) return {grey, EightBits(depths)};
        if (!lineart.isEmpty()) return {lineart, 0};
        break;
    }
    // None of the three names matched: the device's first mode at its own depth, left for
    // conversion.
    return {modes.front(), 0};
}

bool IsFeederSource(const QString& source) {
    return source.contains(QLatin1String("adf"), Qt::CaseInsensitive) ||
           source.contains(QLatin1String("feeder"), Qt::CaseInsensitive);
}

bool IsDuplexSource(const QString& source) {
    return IsFeederSource(source) && source.contains(QLatin1String("duplex"), Qt::CaseInsensitive);
}

SourceChoice ChooseSource(const QStringList& sources, bool useFeeder, bool duplex, bool hasDuplexOption,
                          const QString& deviceType) {
    SourceChoice choice;
    // Without a source option the source stays empty, and only the device type says whether pages
    // come from a feeder.
    if (sources.isEmpty()) {
        choice.feeder = deviceType.contains(QLatin1String("sheetfed"), Qt::CaseInsensitive) ||
                        deviceType.contains(QLatin1String("feeder"), Qt::CaseInsensitive);
        choice.duplexAvailable = hasDuplexOption;
        choice.duplex = duplex && hasDuplexOption;
        return choice;
    }
    // Keeps the first source of each kind. Duplex is tested first because every duplex source also
    // passes IsFeederSource: {"Flatbed", "ADF Front", "ADF Duplex"} gives flatbed "Flatbed",
    // simplex "ADF Front" and duplex "ADF Duplex".
    QString simplexFeeder, duplexFeeder, flatbed;
    for (const QString& s : sources) {
        if (IsDuplexSource(s)) {
            if (duplexFeeder.isEmpty()) duplexFeeder = s;
        } else if (IsFeederSource(s)) {
            if (simplexFeeder.isEmpty()) simplexFeeder = s;
        } else if (flatbed.isEmpty()) {
            flatbed = s;
        }
    }
    choice.duplexAvailable = !duplexFeeder.isEmpty() || hasDuplexOption;
    const bool hasFeeder = !simplexFeeder.isEmpty() || !duplexFeeder.isEmpty();
    if (useFeeder && hasFeeder) {
        choice.feeder = true;
        if (duplex && !duplexFeeder.isEmpty()) {
            choice.source = duplexFeeder;
            choice.duplex = true;
        } else if (!simplexFeeder.isEmpty()) {
            choice.source = simplexFeeder;
            // A simplex feeder source is duplex only through the device's separate duplex option.
            choice.duplex = duplex && hasDuplexOption;
        } else {
            choice.source = duplexFeeder; // the feeder scans both sides or nothing
            choice.duplex = true;
        }
        return choice;
    }
    // The feeder was not asked for, or there is none: the flatbed, with feeder and duplex false.
    if (!flatbed.isEmpty()) {
        choice.source = flatbed;
        return choice;
    }
    // A feeder-only device: its feeder it is.
    choice.source = !simplexFeeder.isEmpty() ? simplexFeeder : duplexFeeder;
    choice.feeder = true;
    choice.duplex = IsDuplexSource(choice.source);
    return choice;
}

double NearestAllowed(double wanted, const OptionConstraint& c) {
    switch (c.kind) {
    case OptionConstraint::Kind::Range: {
        // The upper bound is never below min, so std::clamp gets a valid range. A step snaps from
        // min: min 75, max 600, quant 25, wanted 310 gives 75 + round(9.4) × 25 = 300, never above
        // max.
        double v = std::clamp(wanted, c.min, std::max(c.min, c.max));
        if (c.quant > 0) v = std::min(c.max, c.min + std::round((v - c.min) / c.quant) * c.quant);
        return v;
    }
    case OptionConstraint::Kind::WordList: {
        // Takes the closest word, and the earlier one on a tie: words {150, 300, 600} with 400
        // wanted give 300.
        if (c.words.empty()) return wanted;
        double best = c.words.front();
        for (double w : c.words)
            if (std::abs(w - wanted) < std::abs(best - wanted)) best = w;
        return best;
    }
    // String lists and unconstrained options return the wanted value unchanged.
    default:
        return wanted;
    }
}

ScanArea PlanScanArea(double widthMm, double heightMm, bool pixelUnit, double resolution,
                      const OptionConstraint& xRange, const OptionConstraint& yRange) {
    // Pixel geometry: A4 width 8.27 × 25.4 mm at 300 dpi is 8.27 × 300 = 2481 pixels.
    const auto unit = [&](double mm) { return pixelUnit ? mm / 25.4 * resolution : mm; };
    ScanArea area;
    const auto fit = [&area](double want, const OptionConstraint& c, double* tl, double* br) {
        const bool ranged = c.kind == OptionConstraint::Kind::Range;
        *tl = ranged ? c.min : 0;
        double v = want + *tl;
        if (ranged && v > c.max + 1e-6) {
            v = c.max;
            area.clamped = true;
        }
        *br = v;
    };
    fit(unit(widthMm), xRange, &area.tlX, &area.brX);
    fit(unit(heightMm), yRange, &area.tlY, &area.brY);
    return area;
}

} // namespace pv
