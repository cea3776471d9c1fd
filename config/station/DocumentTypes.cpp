#include "DocumentTypes.h"

#include <limits>

namespace pv {

std::optional<qint64> DocumentHeightUnits(qint64 heightPixels, qint64 verticalDpi) {
    if (verticalDpi <= 0 || heightPixels < 0 || verticalDpi > std::numeric_limits<qint64>::max() / 10)
        return std::nullopt;
    // height / dpi x 250.4 == height x 2504 / (dpi x 10); heights too large for the
    // product in 64 bits are refused rather than wrapped.
    constexpr qint64 kTenthsFactor = 2504;
    if (heightPixels > std::numeric_limits<qint64>::max() / kTenthsFactor) return std::nullopt;
    return heightPixels * kTenthsFactor / (verticalDpi * 10);
}

int NearestDocumentType(qint64 measuredHeight, std::span<const qint32> sizes) {
    return NearestDocumentType(measuredHeight, sizes, [](qint32 size) { return size; });
}

} // namespace pv
