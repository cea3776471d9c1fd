/*
 * Collects the page measures row by row. Begin resets everything. The search then calls FirstRun,
 * ContentRow or PlainRow and AddPixels for each scanned row in rising storage order. Finish turns
 * the margin minima into a skew, the content extent into an aspect ratio and the pixel counts into
 * a coverage. The two TEdge records are linked: a new minimum of one margin stores its row
 * distance and refreshes the other edge's average, and Finish compares the two distances.
 */
#include "PageMeasure.h"

#include <algorithm>
#include <cmath>

namespace pv {

void TPageMeasure::Begin(std::int32_t width, std::int32_t height, std::size_t stride, std::int32_t lineStep) {
    m_ = TPageMeasures{};
    m_.ImageWidth = width;
    m_.ImageHeight = height;
    // Both margins start at the padded row width in bits, so any narrower run lowers them.
    m_.LeftMargin = m_.RightMargin = static_cast<std::int32_t>(stride * 8);
    stride_ = stride;
    // Example: lineStep 1 allows 5 content rows, lineStep 2 allows 2, and any step above 5 allows
    // 1.
    blockLimit_ = std::max(1, 5 / std::max(1, lineStep));
    blockRows_ = 0;
    left_ = right_ = TEdge{};
    ink_ = background_ = 0;
}

void TPageMeasure::NewMinimum(TEdge& edge, TEdge& other, std::int32_t row, std::int32_t margin) {
    edge.Distance = m_.ImageHeight - row;
    ++edge.Count;
    edge.Sum += margin;
    other.Average = other.Mean();
}

void TPageMeasure::FirstRun(std::int32_t row, std::int32_t width) {
    if (width < m_.LeftMargin) {
        m_.LeftMargin = width;
        NewMinimum(left_, right_, row, width);
    }
}

void TPageMeasure::ContentRow(std::int32_t row, std::int32_t lastRun, std::int32_t runBefore) {
    m_.LastContentRow = row;
    // A first block of content more than a few scanned rows high: the second row is set
    // just after the first.
    if (m_.SecondContentRow < 0 && ++blockRows_ > blockLimit_) m_.SecondContentRow = m_.FirstContentRow + 2;
    // SecondContentRow holds -row while the first block lasts; PlainRow turns that into 1, and the
    // next content row becomes the second row. Example with limit 5: first content at 100 and rows
    // 101 to 106 all content; at 106 the count reaches 6 and the second row becomes 102.
    if (m_.FirstContentRow == -1) {
        m_.FirstContentRow = row;
        m_.SecondContentRow = -row;
        left_ = right_ = TEdge{};
    }
    if (m_.SecondContentRow == 1) m_.SecondContentRow = row;
    if (m_.FirstContentRow > 0) {
        const std::int32_t right = lastRun + (stride_ % 8 != 0 ? runBefore : 0);
        if (right < m_.RightMargin) {
            m_.RightMargin = right;
            NewMinimum(right_, left_, row, right);
        }
    }
}

void TPageMeasure::PlainRow(std::int32_t /*row*/) {
    if (m_.SecondContentRow < 0) m_.SecondContentRow = 1;
}

void TPageMeasure::Finish() {
    constexpr double kDegrees = 180.0 / 3.14159265358979323846;
    const std::int32_t d = right_.Distance - left_.Distance;
    m_.SkewAngle = 0;
    // Example: d = 10 and left average 100 give atan(0.1) = 5.7°, truncated to 5, so -85 and then
    // -84. On the other branch, d = -20 and right average 200 give 5, so 85 and then 84.
    if (d >= 0 && left_.Average > 50) {
        const auto a = static_cast<std::int32_t>(std::atan(d / left_.Average) * kDegrees);
        m_.SkewAngle = a - 90;
        if (m_.SkewAngle < -1) ++m_.SkewAngle;
    } else if (d < 0 && right_.Average > 50) {
        const auto a = static_cast<std::int32_t>(std::atan(-d / right_.Average) * kDegrees);
        m_.SkewAngle = 90 - a;
        if (m_.SkewAngle > 1) --m_.SkewAngle;
    }
    m_.LastContentRow = std::min(m_.LastContentRow, m_.ImageHeight);
    const std::int32_t h = m_.LastContentRow - m_.FirstContentRow;
    // A page without any content row has no content to measure.
    m_.AspectRatio = h > 0 && m_.FirstContentRow > 0
                         ? static_cast<double>(m_.ImageWidth - m_.LeftMargin - m_.RightMargin) / h
                         : 0.0;
    const std::int64_t counted = ink_ + background_;
    m_.Coverage = counted > 0 ? static_cast<double>(ink_) / static_cast<double>(counted) : 0.0;
}

// Example: height 1000 and percent 30 give 700 + 1 = 701, so rows 701 to 1000 are searched.
// Percent 0 gives height + 1, which is no row at all. The 64-bit product keeps (100 − p) × height
// from overflowing.
std::int32_t FirstSearchRow(std::int32_t height, int percent) noexcept {
    const int p = std::clamp(percent, 0, 100);
    // Whole-number arithmetic: trunc((100 − p) / 100 × height) without rounding surprises.
    return static_cast<std::int32_t>(static_cast<std::int64_t>(100 - p) * std::max(height, 0) / 100) + 1;
}

} // namespace pv
