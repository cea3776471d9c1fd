#include "BarRuns.h"

#include <bit>
#include <cstring>

namespace pv {

namespace {

bool InkSpreadBar(const TBarRatioArray& runs, std::int32_t width, std::int32_t previousWidth) {
    if (runs.size() < 2) return false;
    const TBarRatio& barBefore = runs[runs.size() - 2];
    // Both must be in rhythm: a break's width (a block, a quiet zone) measures nothing.
    if (barBefore.IsBar == 0 || barBefore.Ratio == 0 || runs.back().Ratio == 0) return false;
    return static_cast<double>(width) <= 2.8 * (static_cast<double>(previousWidth) + barBefore.Width);
}

} // namespace

namespace {

inline void AppendRun(TBarRatioArray& runs, bool isBar, std::int32_t width, std::int32_t& previousWidth) {
    double r = 0;
    if (previousWidth == 0)
        r = 0;
    else if (!runs.empty() && runs.back().Ratio == 0)
        r = 1.0; // the run after a break starts the rhythm again
    else
        r = static_cast<double>(width) / previousWidth;

    float stored = static_cast<float>(r);
    if (r > 16 || r < 0.06) stored = 0;
    // A run much wider than its predecessor breaks the rhythm, unless that was a single pixel,
    // or the run is a bar after a space that ink spread has narrowed: spread widens every bar
    // and narrows every space by the same pixels, so a symbol's widest bar can be more than
    // 5.6 times the narrow space before it. The bar and space before the new bar keep their
    // sum under spread; the bar is in rhythm while it is at most half of 5.6 times that sum.
    if (previousWidth > 1 && r > 5.6 && !(isBar && InkSpreadBar(runs, width, previousWidth))) stored = 0;

    runs.push_back(TBarRatio{static_cast<std::uint8_t>(isBar ? 1 : 0), stored, width});
    previousWidth = width;
}

} // namespace

void AddRun(TBarRatioArray& runs, bool isBar, std::int32_t width, std::int32_t& previousWidth) {
    AppendRun(runs, isBar, width, previousWidth);
}

namespace {

inline void CloseRun(TRowRuns& out, bool isBar, std::int32_t width) {
    AppendRun(out.Runs, isBar, width, out.PreviousWidth);
    (isBar ? out.InkTotal : out.BackgroundTotal) += width;
}

} // namespace

void ReadRowRuns(std::span<const std::uint8_t> row, TRowRuns& out, std::int32_t pagePixels) {
    out.Runs.clear();
    const auto strideBits = static_cast<std::int64_t>(row.size()) * 8;
    out.PaddingBits =
        pagePixels > 0 && pagePixels < strideBits ? static_cast<std::int32_t>(strideBits - pagePixels) : 0;
    out.LastWidth = 0;
    out.LastIsBar = false;
    out.PreviousWidth = 0;
    out.ContentSum = 0;
    out.InkTotal = 0;
    out.BackgroundTotal = 0;
    if (row.empty()) return;

    // colour: the bit value of the current run (0 ink, 1 background); fill: a byte of it.
    unsigned colour = row[0] >> 7;
    std::int32_t run = 0;
    const std::size_t size = row.size();
    std::size_t i = 0;
    while (i < size) {
        // Eight bytes of the run's own colour at once: the margins and the space between
        // words are most of a row. Such bytes add nothing to the content sum (0xFF never
        // counts, and a byte of ink that continues its run counts 0).
        const std::uint8_t fill = colour ? 0xFF : 0x00;
        if (row[i] == fill && i + 8 <= size) {
            std::uint64_t word = 0;
            std::memcpy(&word, row.data() + i, sizeof word);
            if (word == (colour ? ~std::uint64_t{0} : std::uint64_t{0})) {
                run += 64;
                i += 8;
                continue;
            }
        }
        const std::uint8_t byte = row[i++];
        // A byte with ink whose last pixel continues the run before it counts towards content.
        if (byte != 0xFF && ((byte ^ (byte >> 1)) & 1u) == 0) out.ContentSum += byte;

        if (byte == fill) {
            run += 8;
            continue;
        }
        // Walk the colour changes inside the byte: bits that differ from the current colour.
        unsigned consumed = 0;
        std::uint8_t differ = static_cast<std::uint8_t>(byte ^ fill);
        while (true) {
            const auto rest = static_cast<std::uint8_t>(differ << consumed);
            if (rest == 0) {
                run += static_cast<std::int32_t>(8 - consumed);
                break;
            }
            const auto same = static_cast<unsigned>(std::countl_zero(rest));
            run += static_cast<std::int32_t>(same);
            CloseRun(out, colour == 0, run);
            consumed += same;
            colour ^= 1u;
            differ = static_cast<std::uint8_t>(~differ);
            run = 0;
        }
    }
    out.LastWidth = run;
    out.LastIsBar = colour == 0;
}

TPageRuns RunsOnPage(const TBarRatioArray& runs, std::int32_t paddingBits) {
    TPageRuns page{runs.size(), runs.empty() ? 0 : runs.back().Width};
    // The padding is at most 31 bits: it ends at most a few runs early.
    std::int32_t rest = paddingBits;
    while (page.Count > 0 && rest >= page.LastWidth) {
        rest -= page.LastWidth;
        --page.Count;
        page.LastWidth = page.Count > 0 ? runs[page.Count - 1].Width : 0;
    }
    page.LastWidth -= rest;
    return page;
}

void CloseLastRun(TRowRuns& out) {
    if (out.LastWidth <= 0) return;
    CloseRun(out, out.LastIsBar, out.LastWidth);
    out.LastWidth = 0;
}

} // namespace pv
