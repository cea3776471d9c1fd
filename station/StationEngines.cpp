/*
 * Fills the main and the rotated barcode context from the same setup values. InitStationEngines
 * runs InitOne on each, and when either refuses it returns a message listing the numeric settings.
 * Every value is clamped to a byte before Init. The double wide record is parsed loosely and falls
 * back to fixed defaults.
 */
#include "StationEngines.h"

#include "PageSearch.h"
#include "SetupInformation.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>

namespace pv {

namespace {

// Clamps instead of wrapping: 300 becomes 255 and -4 becomes 0.
std::uint8_t Byte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Record 12 ("12,18;20,26"): the double and the quadruple wide ranges. The engine measures
// the widths itself and only checks these, so a record it cannot read keeps the defaults.
std::array<int, 4> DoubleWideRanges(const QString& text) {
    std::array<int, 4> ranges{12, 18, 20, 26};
    // Any run of non-digits separates the numbers, so "12,18;20,26" gives 12, 18, 20, 26; a minus
    // sign is dropped too, so "-5" reads as 5.
    const QStringList numbers = text.split(QRegularExpression(QStringLiteral("[^0-9]+")), Qt::SkipEmptyParts);
    // Three or five numbers keep all four defaults, never a partial mix.
    if (numbers.size() != 4) return ranges;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        ranges[i] = numbers[static_cast<qsizetype>(i)].toInt();
    return ranges;
}

bool InitOne(TKCodabar& context, const setupinformation& setup) {
    const std::array<int, 4> wide = DoubleWideRanges(setup.doubleWideElements);
    // Init answers true on refusal; the pattern lists, row step and threshold below are set either
    // way.
    const bool invalid =
        Init(context, Byte(setup.narrowElements.minimum), Byte(setup.narrowElements.maximum),
             Byte(setup.wideElements.minimum), Byte(setup.wideElements.maximum), Byte(wide[0]), Byte(wide[1]),
             Byte(wide[2]), Byte(wide[3]), Byte(setup.digitsRange.minimum), Byte(setup.digitsRange.maximum),
             setup.minimumDocHeight, setup.options().bits());
    context.Patterns.SetListA(setup.entityValidation.toLatin1().toStdString());
    context.Patterns.SetListB(setup.allowedValidation.toLatin1().toStdString());
    // Zero or negative counts become 1, so the row step and the false positive line count are at
    // least one.
    context.LineStep = std::max(1, setup.scanLines);
    context.FalsePositiveLines = std::max(1, setup.falsePositiveThreshold);
    return !invalid;
}

} // namespace

QString InitStationEngines(StationEngines& engines, const setupinformation& setup) {
    const bool mainOk = InitOne(engines.main, setup);
    // Both contexts are initialised before the check, so the rotated one is set even when the main
    // one refused.
    const bool rotatedOk = InitOne(engines.rotated, setup);
    if (mainOk && rotatedOk) return {};
    // The message shows the setup's raw values, not the clamped bytes passed to Init.
    return QStringLiteral("The barcode reader refused the setup's barcode settings (element widths %1-%2 and "
                          "%3-%4, digits %5-%6, minimum height %7, options %8).")
        .arg(setup.narrowElements.minimum)
        .arg(setup.narrowElements.maximum)
        .arg(setup.wideElements.minimum)
        .arg(setup.wideElements.maximum)
        .arg(setup.digitsRange.minimum)
        .arg(setup.digitsRange.maximum)
        .arg(setup.minimumDocHeight)
        .arg(setup.options().bits());
}

} // namespace pv
