#pragma once
// The page measures a search takes on the way: the extent of the content (first rows, last
// row, margins), a skew estimate from where the margins reached their minimum, the aspect
// ratio of the content and the ink coverage. Rows are numbered 1 to height in storage order
// (row 1 is the bottom of the paper).

#include <cstddef>
#include <cstdint>

namespace pv {

struct TPageMeasures {
    std::int32_t ImageWidth = 0;
    std::int32_t ImageHeight = 0;
    std::int32_t FirstContentRow = -1;
    std::int32_t SecondContentRow = 0;
    std::int32_t LeftMargin = 0;
    std::int32_t RightMargin = 0;
    std::int32_t LastContentRow = 0;
    std::int32_t SkewAngle = 0; // whole degrees
    double AspectRatio = 0;     // content width / content height
    double Coverage = 0;        // ink pixels / all counted pixels
};

class TPageMeasure {
public:
    // Starts a page: no content yet, both margins at the stride in bits.
    void Begin(std::int32_t width, std::int32_t height, std::size_t stride, std::int32_t lineStep);

    // The first run of a scanned row that has a colour change (its width).
    void FirstRun(std::int32_t row, std::int32_t width);
    // A content row; lastRun is the row's last run, runBefore the one before it (0 if none).
    void ContentRow(std::int32_t row, std::int32_t lastRun, std::int32_t runBefore);
    // A scanned row that is not a content row.
    void PlainRow(std::int32_t row);
    // Widths of closed runs, counted for the coverage.
    void AddPixels(std::int64_t ink, std::int64_t background) noexcept {
        ink_ += ink;
        background_ += background;
    }

    // Skew, limits, aspect ratio and coverage after the last row.
    void Finish();

    const TPageMeasures& Measures() const noexcept { return m_; }

private:
    struct TEdge {
        std::int32_t Distance = 0; // height − row of the last new minimum
        std::int32_t Count = 0;    // number of new minima
        std::int64_t Sum = 0;      // sum of the new minima
        double Average = 0;        // recomputed when the other edge reaches a new minimum
        double Mean() const noexcept { return Count > 0 ? static_cast<double>(Sum) / Count : 0.0; }
    };

    void NewMinimum(TEdge& edge, TEdge& other, std::int32_t row, std::int32_t margin);

    TPageMeasures m_;
    std::size_t stride_ = 0;
    std::int32_t blockLimit_ = 1;
    std::int32_t blockRows_ = 0;
    TEdge left_, right_;
    std::int64_t ink_ = 0;
    std::int64_t background_ = 0;
};

// The first row searched (1-based, storage order) for a percentage of the rows: the last
// percent of the rows in storage order, that is the top of the paper. Percentages outside
// 0 to 100 are clamped.
std::int32_t FirstSearchRow(std::int32_t height, int percent) noexcept;

} // namespace pv
