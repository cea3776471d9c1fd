#pragma once
// Telling a page's document type from its height: the measured height is compared
// with the size of every document type of the setup, and the nearest one wins.

#include <QtGlobal>

#include <optional>
#include <span>

namespace pv {

// The height of a page in the unit of the document type sizes:
// Trunc(height in pixels / vertical resolution in dpi x 250.4). The factor is 250.4,
// not 254: the sizes in every setup were measured that way. Computed exactly in
// integers, so a height that falls on a whole unit is never truncated one below it.
// No value for a resolution that is not positive or a negative height.
std::optional<qint64> DocumentHeightUnits(qint64 heightPixels, qint64 verticalDpi);

// Index of the document type whose size is nearest to `measuredHeight` (smallest
// absolute difference, in 64 bits); on a tie the earlier type wins. -1 when there
// are no types: every caller checks for it before using a type.
int NearestDocumentType(qint64 measuredHeight, std::span<const qint32> sizes);

// The same over any list of document definitions, reading each one's size through
// `sizeOf`, so that the setup's own records can be passed as they are.
template <class Range, class SizeOf>
int NearestDocumentType(qint64 measuredHeight, const Range& types, SizeOf sizeOf) {
    // Sizes are 32-bit, so beyond that range every size lies on the same side of the
    // height and clamping keeps their order while keeping the differences in range.
    constexpr qint64 kFar = qint64(1) << 40;
    measuredHeight = measuredHeight > kFar ? kFar : (measuredHeight < -kFar ? -kFar : measuredHeight);
    int best = -1;
    qint64 bestDistance = 0;
    int index = 0;
    for (const auto& type : types) {
        const qint64 size = static_cast<qint64>(sizeOf(type));
        const qint64 distance = size > measuredHeight ? size - measuredHeight : measuredHeight - size;
        if (best < 0 || distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
        ++index;
    }
    return best;
}

} // namespace pv
