#include "ElementAnalysis.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pv {

void TBarcodeElementAnalysis::Unindex(const TPixelStatArray& histogram, TWidthIndex& index) {
    for (const TPixelStat& entry : histogram)
        if (entry.Width > 0 && static_cast<std::size_t>(entry.Width) < kIndexedWidths)
            index[static_cast<std::size_t>(entry.Width)] = 0;
}

void TBarcodeElementAnalysis::Reindex(const TPixelStatArray& histogram, TWidthIndex& index) {
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        const auto w = static_cast<std::size_t>(histogram[i].Width);
        if (histogram[i].Width > 0 && w < kIndexedWidths)
            index[w] = i < kMaxIndexed ? static_cast<std::uint16_t>(i + 1) : std::uint16_t{0};
    }
}

void TBarcodeElementAnalysis::Reset() {
    Valid = false;
    Unindex(barHistogram_, barIndex_);
    Unindex(spaceHistogram_, spaceIndex_);
    barHistogram_.clear();
    spaceHistogram_.clear();
    barClasses_.fill(TWidthClass{});
    spaceClasses_.fill(TWidthClass{});
}

void TBarcodeElementAnalysis::AddWidthSearched(std::int32_t width, bool isBar) {
    if (width == 0) return;
    TPixelStatArray& histogram = isBar ? barHistogram_ : spaceHistogram_;
    for (TPixelStat& entry : histogram) {
        if (entry.Width == width) {
            ++entry.Count;
            return;
        }
    }
    histogram.push_back(TPixelStat{width, 1});
}

void TBarcodeElementAnalysis::Analyse(bool doIt) {
    Valid = false;
    if (!doIt) return;
    if (barHistogram_.size() < 2 || spaceHistogram_.size() < 2) return;
    const auto byWidth = [](const TPixelStat& a, const TPixelStat& b) { return a.Width < b.Width; };
    std::sort(barHistogram_.begin(), barHistogram_.end(), byWidth);
    std::sort(spaceHistogram_.begin(), spaceHistogram_.end(), byWidth);
    Reindex(barHistogram_, barIndex_);
    Reindex(spaceHistogram_, spaceIndex_);
    BuildClasses(barHistogram_, barClasses_);
    BuildClasses(spaceHistogram_, spaceClasses_);
    Valid = true;
    if (Verbose) AppendStats();
}

// Walks the histogram in width order and cuts it into classes: at a gap in the widths, where
// a width lies as far above the class's mode as the mode lies above the class's low bound
// (the slope down to the next class; the last width too, and whatever its count, so that at
// one pixel per module the adjacent widths 1, 2, 3 and 4 stay apart), and where the counts
// rise again after falling (a valley). The fragments that one pixel of jitter makes of a
// class are joined again afterwards.
void TBarcodeElementAnalysis::BuildClasses(TPixelStatArray& histogram, std::array<TWidthClass, 4>& out) {
    building_.clear();
    out.fill(TWidthClass{});
    std::int32_t previousWidth = -1;
    std::int32_t previousCount = -1;
    std::int32_t peakCount = 0;

    const auto closeCurrent = [this] {
        if (building_.empty()) return;
        TBuildClass& c = building_.back();
        c.Mean = c.Count > 0 ? static_cast<double>(c.Weighted) / static_cast<double>(c.Count) : 0;
    };
    const auto startClass = [&](std::int32_t w, std::int32_t n) {
        closeCurrent();
        building_.push_back(TBuildClass{w, w, w, n, static_cast<std::int64_t>(n) * w, n, 0});
        peakCount = n;
    };

    const std::size_t count = histogram.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t w = histogram[i].Width;
        const std::int32_t n = histogram[i].Count;
        if (w == 0) continue;
        if (building_.empty() || w > previousWidth + 1) {
            startClass(w, n);
            previousWidth = w;
            previousCount = n;
            continue;
        }
        // The class as it stood before this width.
        const std::int32_t mode = building_.back().Mode;
        const std::int32_t low = building_.back().Low;
        const bool lastWidth = i + 1 == count;
        const bool slopeSplit = w - mode >= mode - low + 1 && (lastWidth || histogram[i + 1].Width == w + 1);
        if (slopeSplit) {
            startClass(w, n);
        } else {
            if (n < peakCount && n > previousCount) {
                startClass(w, n); // a valley: the counts rise again
            } else {
                TBuildClass& c = building_.back();
                c.High = w;
                c.Count += n;
                c.Weighted += static_cast<std::int64_t>(n) * w;
                if (n > c.BestCount) {
                    c.BestCount = n;
                    c.Mode = w;
                }
                peakCount = std::max(peakCount, n);
            }
        }
        previousWidth = w;
        previousCount = n;
    }
    // The last class gets its mean only when there are several: one class alone is no class.
    if (building_.size() >= 2) closeCurrent();
    MergeJitterFragments();
    // Joined into one class, the widths again make no class.
    if (std::count_if(building_.begin(), building_.end(), [](const TBuildClass& c) { return c.Mean != 0; }) <
        2)
        return;

    std::size_t filled = 0;
    for (const TBuildClass& c : building_) {
        if (filled == out.size()) break;
        if (c.Mean == 0) continue;
        TWidthClass& o = out[filled];
        o.Low = c.Low;
        o.High = c.High;
        o.Mode = c.Mode;
        o.HasMode = true;
        if (filled > 0 && out[filled - 1].High == o.Low) --out[filled - 1].High;
        ++filled;
    }
}

// With a module of two pixels or more, a pixel of jitter spreads one real width over up to
// three neighbouring widths, and the cuts above can break such a spread into fragments.
// Fragments that together span at most three widths are joined again, each small fragment
// into its larger neighbour, so that a jittered class is one class.
void TBarcodeElementAnalysis::MergeJitterFragments() {
    std::size_t first = 0;
    while (first < building_.size() && building_[first].Mean == 0)
        ++first;
    if (first == building_.size()) return;
    const std::int32_t narrowest = building_[first].Mode;
    if (narrowest < 2) return;

    const auto mergeable = [narrowest](const TBuildClass& left, const TBuildClass& right) {
        const bool withinJitter = right.High - left.Low <= 2;
        const bool touching = right.Low == left.High + 1;
        const bool acrossOneWidth =
            narrowest >= 3 && right.Low == left.High + 2 && 2 * right.High <= 3 * left.Low;
        return withinJitter && (touching || acrossOneWidth);
    };
    const auto alive = [this](std::size_t i) { return building_[i].Mean != 0; };
    const auto join = [](TBuildClass& into, TBuildClass& from) {
        into.Low = std::min(into.Low, from.Low);
        into.High = std::max(into.High, from.High);
        into.Count += from.Count;
        into.Weighted += from.Weighted;
        if (from.BestCount > into.BestCount) {
            into.BestCount = from.BestCount;
            into.Mode = from.Mode;
        }
        into.Mean = static_cast<double>(into.Weighted) / static_cast<double>(into.Count);
        from.Mean = 0;
    };

    const std::size_t n = building_.size();
    // The fragments cover disjoint width ranges in increasing order, so their modes increase
    // strictly: only a fragment's neighbours can have a mode one pixel away, and only
    // fragments at most two places apart can lie within one jitter spread of three widths
    // (every fragment between two others holds at least one width of its own; a join keeps
    // this, as it only gives a peak the widths of a fragment beside it).
    constexpr std::size_t kReach = 2;
    const auto window = [first](std::size_t i, std::size_t reach, std::size_t end) {
        return std::pair{std::max(first, i >= reach ? i - reach : 0), std::min(end, i + reach + 1)};
    };
    // Peaks: fragments whose best count no fragment one pixel away beats.
    std::array<bool, 64> peak{};
    const std::size_t limit = std::min<std::size_t>(n, peak.size());
    for (std::size_t i = first; i < limit; ++i) {
        if (!alive(i)) continue;
        peak[i] = true;
        const auto [from, to] = window(i, 1, limit);
        for (std::size_t j = from; j < to; ++j) {
            if (j == i || !alive(j) || std::abs(building_[j].Mode - building_[i].Mode) > 1) continue;
            const TBuildClass& a = building_[j];
            const TBuildClass& b = building_[i];
            if (a.BestCount > b.BestCount || (a.BestCount == b.BestCount && j < i)) peak[i] = false;
        }
    }
    // Every other fragment joins the nearest peak it can share a jitter spread with.
    for (std::size_t i = first; i < limit; ++i) {
        if (!alive(i) || peak[i]) continue;
        std::size_t best = n;
        const auto [from, to] = window(i, kReach, limit);
        for (std::size_t p = from; p < to; ++p) {
            if (!peak[p] || !alive(p)) continue;
            const TBuildClass& left = p < i ? building_[p] : building_[i];
            const TBuildClass& right = p < i ? building_[i] : building_[p];
            if (std::max(left.High, right.High) - std::min(left.Low, right.Low) > 2) continue;
            const auto distance = std::abs(building_[p].Mode - building_[i].Mode);
            if (best == n || distance < std::abs(building_[best].Mode - building_[i].Mode)) best = p;
        }
        if (best != n) join(building_[best], building_[i]);
    }
    // Neighbours still within one spread (a width missing between them) are one class.
    while (true) {
        std::size_t from = n, into = n;
        for (std::size_t i = first; i < n && from == n; ++i) {
            if (!alive(i)) continue;
            std::size_t r = i + 1;
            while (r < n && !alive(r))
                ++r;
            if (r < n && mergeable(building_[i], building_[r])) {
                into = i;
                from = r;
            }
        }
        if (from == n) break;
        join(building_[into], building_[from]);
    }
}

TClassification TBarcodeElementAnalysis::Classify(std::int32_t width, bool isBar, int classesWanted) const {
    TClassification result;
    const int k = std::clamp(classesWanted, 1, 4);
    const std::array<TWidthClass, 4>& classes = isBar ? barClasses_ : spaceClasses_;
    const auto at = [](const std::array<TWidthClass, 4>& a, int j) -> const TWidthClass& {
        return a[static_cast<std::size_t>(j - 1)];
    };

    std::int64_t span = at(classes, k).High;
    if (span == 0) span = 2 * static_cast<std::int64_t>(at(classes, 2).High);
    if (width < at(classes, 1).Low || width > at(classes, 1).Low + span) return result;

    // The distance bound always comes from the bar classes.
    std::int64_t bound = 0;
    for (int j = k; j >= 1; --j) {
        const TWidthClass& c = at(barClasses_, j);
        if (c.Low != 0 || c.High != 0) {
            bound = c.High;
            break;
        }
    }

    if (Valid) {
        int skipped = 0;
        for (int j = 1; j <= 4; ++j) {
            const TWidthClass& c = at(classes, j);
            const int jj = std::min(j, k);
            if (width == c.Mode) return TClassification{jj, 0};
            const std::int64_t distance = std::llabs(static_cast<std::int64_t>(c.Mode) - width);
            if (distance <= bound) {
                bound = distance;
                result.Nearest = jj;
            }
            if (k < 4 && !c.HasMode) {
                ++skipped;
                continue;
            }
            if (c.Low <= width && width <= c.High) result.Range = j > k ? jj - skipped : jj;
        }
    }
    if (result.Nearest == result.Range) result.Nearest = 0;
    return result;
}

void TBarcodeElementAnalysis::AppendStats() {
    block_.clear();
    char line[96];
    for (int i = 1; i <= 4; ++i) {
        const TWidthClass& c = BarClass(i);
        if (c.Low <= 0) continue;
        std::snprintf(line, sizeof line, "%un BAR  : %u-%u   ", static_cast<unsigned>(i),
                      static_cast<unsigned>(c.Low), static_cast<unsigned>(c.High));
        block_ += line;
    }
    block_ += ';';
    for (int i = 1; i <= 4; ++i) {
        const TWidthClass& c = SpaceClass(i);
        if (c.Low <= 0) continue;
        std::snprintf(line, sizeof line, "%un SPACE: %u-%u   ", static_cast<unsigned>(i),
                      static_cast<unsigned>(c.Low), static_cast<unsigned>(c.High));
        block_ += line;
    }
    block_ += ';';
    if (statsText_.find(block_) == std::string::npos) statsText_ += block_;
}

} // namespace pv
