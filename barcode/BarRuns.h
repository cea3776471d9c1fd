#pragma once
// Runs of one scan row: the bar and space widths measured on a 1-bit row (0 = ink, leftmost
// pixel in bit 7), each with its ratio to the run before it. A ratio of 0 marks a break in
// the rhythm of the row (quiet zone, text, noise); the first run of a row is always one.

#include <cstdint>
#include <span>
#include <vector>

namespace pv {

struct TBarRatio {
    std::uint8_t IsBar = 0; // 1 for a run of 0 bits (ink)
    float Ratio = 0;        // width / previous width, 0 at a break
    std::int32_t Width = 0; // run length in pixels
};
using TBarRatioArray = std::vector<TBarRatio>;

// Appends one run and applies the break rule; previousWidth is 0 at the start of a row and
// becomes width.
void AddRun(TBarRatioArray& runs, bool isBar, std::int32_t width, std::int32_t& previousWidth);

// What one pass over a row yields. The buffers keep their capacity from row to row.
struct TRowRuns {
    TBarRatioArray Runs;        // the closed runs, in row order
    std::int32_t LastWidth = 0; // the run still open at the end of the row
    bool LastIsBar = false;
    std::int32_t PreviousWidth = 0;   // width of the last closed run (0 when none)
    std::uint64_t ContentSum = 0;     // sum of the bytes that are not 0xFF and end inside a run
    std::int64_t InkTotal = 0;        // pixels of the closed bar runs
    std::int64_t BackgroundTotal = 0; // pixels of the closed space runs
    std::int32_t PaddingBits = 0;     // bits of the stride after the page's last pixel
};

// The runs of a row that lie on the page: the first Count runs, the last of them LastWidth
// pixels wide up to the page's right edge (the stride's padding bits after the page's last
// pixel belong to no element).
struct TPageRuns {
    std::size_t Count = 0;
    std::int32_t LastWidth = 0;
};
TPageRuns RunsOnPage(const TBarRatioArray& runs, std::int32_t paddingBits);

// Reads one row once, through every byte of the stride including its padding bits. The last
// run stays open: the caller closes it with CloseLastRun when the row holds content.
// pagePixels is the page's width (0: the whole stride); the runs keep the padding bits, so the
// measures stay those of the whole stride, and PaddingBits tells where the page ends.
void ReadRowRuns(std::span<const std::uint8_t> row, TRowRuns& out, std::int32_t pagePixels = 0);
void CloseLastRun(TRowRuns& out);

} // namespace pv
