#pragma once
// Width classes of one stretch of a row. The narrow and wide widths are never configured:
// they are learnt from the histogram of the bar widths and of the space widths seen on the
// stretch itself, and each run is then classified 1 (narrowest) to 4 (widest).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pv {

struct TPixelStat {
    std::int32_t Width = 0;
    std::int32_t Count = 0;
};
using TPixelStatArray = std::vector<TPixelStat>;

// Inclusive pixel bounds of one class; Low = High = 0 is an empty class.
struct TWidthClass {
    std::int32_t Low = 0;
    std::int32_t High = 0;
    bool HasMode = false;
    std::int32_t Mode = 0; // the width with the highest count in the class
};

// Result of Classify: the class whose bounds hold the width, and a nearer class by mode when
// that differs. The run's digit is Range, or Nearest when Range is 0; both 0: unclassifiable.
struct TClassification {
    int Range = 0;
    int Nearest = 0;
    int Digit() const noexcept { return Range != 0 ? Range : Nearest; }
};

class TBarcodeElementAnalysis {
public:
    bool Valid = false;
    bool Verbose = false;

    void Reset();
    void AddWidth(std::int32_t width, bool isBar) {
        // Most runs are narrow: their histogram entry is found through the index.
        const auto w = static_cast<std::size_t>(width);
        TPixelStatArray& histogram = isBar ? barHistogram_ : spaceHistogram_;
        if (width <= 0 || w >= kIndexedWidths || histogram.size() >= kMaxIndexed) {
            AddWidthSearched(width, isBar);
            return;
        }
        std::uint16_t& at = (isBar ? barIndex_ : spaceIndex_)[w];
        if (at != 0) {
            ++histogram[at - 1u].Count;
            return;
        }
        histogram.push_back(TPixelStat{width, 1});
        at = static_cast<std::uint16_t>(histogram.size());
    }
    void Analyse(bool doIt);
    TClassification Classify(std::int32_t width, bool isBar, int classesWanted) const;
    const std::string& GetStatsText() const noexcept { return statsText_; }
    void ClearStatsText() { statsText_.clear(); }

    int BarWidthCount() const noexcept { return static_cast<int>(barHistogram_.size()); }
    int SpaceWidthCount() const noexcept { return static_cast<int>(spaceHistogram_.size()); }
    // Class i (1 to 4) of bars or spaces.
    const TWidthClass& BarClass(int i) const { return barClasses_.at(static_cast<std::size_t>(i - 1)); }
    const TWidthClass& SpaceClass(int i) const { return spaceClasses_.at(static_cast<std::size_t>(i - 1)); }

private:
    // One class while the histogram is walked.
    struct TBuildClass {
        std::int32_t Low = 0, High = 0, Mode = 0;
        std::int64_t Count = 0, Weighted = 0;
        std::int32_t BestCount = 0;
        double Mean = 0;
    };

    void BuildClasses(TPixelStatArray& histogram, std::array<TWidthClass, 4>& out);
    void MergeJitterFragments();
    void AppendStats();

    void AddWidthSearched(std::int32_t width, bool isBar);
    // Where each width under kIndexedWidths stands in its histogram (index + 1; 0 not there).
    static constexpr std::size_t kIndexedWidths = 128;
    static constexpr std::size_t kMaxIndexed = 0xFFFF;
    using TWidthIndex = std::array<std::uint16_t, kIndexedWidths>;
    static void Unindex(const TPixelStatArray& histogram, TWidthIndex& index);
    static void Reindex(const TPixelStatArray& histogram, TWidthIndex& index);

    TPixelStatArray barHistogram_;
    TPixelStatArray spaceHistogram_;
    TWidthIndex barIndex_{};
    TWidthIndex spaceIndex_{};
    std::array<TWidthClass, 4> barClasses_{};
    std::array<TWidthClass, 4> spaceClasses_{};
    std::vector<TBuildClass> building_; // reused between analyses
    std::string statsText_;
    std::string block_;
};

} // namespace pv
