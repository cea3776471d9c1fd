#include "DocumentDetection.h"

#include <algorithm>
#include <cmath>

namespace pv {
namespace {

constexpr std::string_view kStrength = " o:|-+"; // weakest to strongest
constexpr int kCompareLines = 50;                // lines 0 to 49 take part in a comparison
constexpr std::int64_t kMissingRowCost = 6270;   // a row with no partner to compare with
constexpr std::int64_t kDriftDistance = 1910;    // a row this far off calls for re-alignment

// Every occurrence of `from`, left to right, without overlaps: the search goes on after the
// text just replaced.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

int Strength(char c) {
    const auto at = kStrength.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

int Weight(char c) {
    switch (c) {
    case '+':
    case '-':
        return 127;
    case ':':
        return 27;
    case 'o':
    case '|':
        return 95;
    default:
        return 0;
    }
}

// One run marks column `column` (0-based) of a row signature. f is the run's share of the
// content width inside the column, s the bar share and u the share of all runs before it in
// the column.
void Mark(std::string& signature, std::size_t column, bool isBar, double f, double s, double u,
          std::int32_t width) {
    char& cell = signature[column];
    const char seen = cell; // the tests below see the column as it was
    if (!isBar && cell == 'E') cell = ' ';
    const double a = std::trunc(f * 10000);
    if (a >= 11 && a <= 99) {
        if (!isBar) return;
        if (seen == ' ')
            cell = s < 0.0015 ? 'o' : ':';
        else if (seen == 'E')
            cell = 'o';
        else if (seen == 'o')
            cell = s >= 0.0015 ? ':' : ' ';
    } else if (a >= 100 && a <= 299) {
        if (!isBar && (seen == '-' || seen == '+') && s < 0.015)
            cell = ' ';
        else if (isBar && (seen == ' ' || seen == 'E' || seen == 'o'))
            cell = ':';
    } else if (a >= 300 && a <= 999) {
        if (isBar && u < 0.015 * width) cell = '-';
    } else if (a >= 1000 && a <= 99999) {
        if (isBar && u < 0.015 * width) cell = '+';
    }
}

} // namespace

std::string FinishSignature(std::string text) {
    ReplaceAll(text, " o ", " | ");
    ReplaceAll(text, "--", "++");
    ReplaceAll(text, "E", " ");
    ReplaceAll(text, "||:", "|::");
    if (text.compare(0, 2, "o ") == 0) text.replace(0, 2, "| ");
    if (text.size() >= 34 && text.compare(32, 2, "o ") == 0) text.replace(32, 2, "| ");
    return text;
}

std::string RowSignature(const TIntegerArray& runs, std::int32_t contentWidth) {
    std::string signature(TDocumentDetection::kColumns, 'E');
    if (contentWidth < 1) return FinishSignature(std::move(signature));
    const double w = contentWidth;
    std::size_t column = 1; // from 1, as the fractions count columns
    double cumulative = 0, columnSum = 0, barSum = 0, fraction = 0;
    for (const std::int32_t value : runs) {
        const bool isBar = (value & TDocumentDetection::kBarFlag) != 0;
        const std::int32_t width = value & ~TDocumentDetection::kBarFlag;
        columnSum += fraction;
        const double before = cumulative;
        cumulative += width;
        fraction = cumulative / w - before / w;
        const auto ends = static_cast<std::size_t>(std::trunc(cumulative / w * 100 / 3)) + 1;
        if (ends > TDocumentDetection::kColumns) break;
        Mark(signature, column - 1, isBar, fraction, barSum, columnSum, contentWidth);
        if (ends > column) {
            for (std::size_t c = column + 1; c < ends; ++c)
                signature[c - 1] = isBar ? '+' : ' ';
            fraction -= static_cast<double>(ends - column - 1) * 0.03;
            columnSum = 0;
            barSum = 0;
            column = ends;
            Mark(signature, column - 1, isBar, fraction, barSum, columnSum, contentWidth);
        }
        if (isBar) barSum += fraction;
    }
    return FinishSignature(std::move(signature));
}

void MergeSignature(std::string& accumulated, std::string_view line) {
    const std::size_t n = std::min(accumulated.size(), line.size());
    for (std::size_t i = 0; i < n; ++i) {
        char& a = accumulated[i];
        const char c = line[i];
        if (a == c) continue;
        if (a == ' ' || Strength(c) > Strength(a)) a = c;
    }
}

std::int64_t LineDistance(std::string_view x, std::string_view y) {
    std::int64_t sum = 0;
    for (std::size_t i = 1; i <= x.size(); ++i) {
        const char yc = i <= y.size() ? y[i - 1] : ' ';
        const int difference = Weight(x[i - 1]) ^ Weight(yc);
        sum += static_cast<std::int64_t>(std::trunc((static_cast<double>(i) / 34 + 1) * difference));
    }
    return sum;
}

void TDocumentDetection::AddElement(bool isBar, std::int32_t row, std::int32_t width) {
    if (row < 1) return;
    const auto index = static_cast<std::size_t>(row - 1);
    if (index >= usedRows_) {
        if (index >= rows_.size()) rows_.resize(index + 1);
        for (std::size_t i = usedRows_; i <= index; ++i)
            rows_[i].clear();
        usedRows_ = index + 1;
    }
    // Widths beyond the flag bit cannot be told from bars; no scanned row is that wide.
    const std::int32_t stored = std::clamp(width, 0, kBarFlag - 1);
    rows_[index].push_back(isBar ? stored + kBarFlag : stored);
}

void TDocumentDetection::Clear() {
    usedRows_ = 0;
}

void TDocumentDetection::AnalysePage(std::int32_t imageWidth, std::int32_t leftMargin,
                                     std::int32_t /*skewAngle*/, std::int32_t lastContentRow,
                                     std::int32_t firstContentRow, std::int32_t rightMargin) {
    signatures_.clear();
    const std::int32_t width = imageWidth - leftMargin - rightMargin;
    if (width < 1) return;

    std::vector<std::string> lines;
    TIntegerArray row;
    for (std::int32_t r = std::max(firstContentRow, 1); r <= lastContentRow; ++r) {
        const auto index = static_cast<std::size_t>(r - 1);
        if (index >= usedRows_ || rows_[index].size() < 2) continue;
        row = rows_[index];
        // The margins are the narrowest first and last runs of the page; what is left of a
        // row's outer runs lies inside the content width.
        const auto trim = [](std::int32_t& value, std::int32_t margin) {
            const std::int32_t flag = value & kBarFlag;
            value = flag | std::max(0, (value & ~kBarFlag) - margin);
        };
        trim(row.front(), leftMargin);
        trim(row.back(), rightMargin);
        lines.push_back(RowSignature(row, width));
    }
    if (lines.empty()) return;

    // Groups of g rows, walked from the top of the paper (the last rows in storage) down, each
    // group merged into one line: about 100 lines a page.
    const std::size_t count = lines.size();
    const std::size_t g = count / 100;
    const std::size_t every = std::max<std::size_t>(g, 1);
    std::string accumulated = lines.back();
    std::size_t inAccumulation = 1;
    std::size_t walked = 0;
    for (std::size_t i = count - 1; i-- > 0;) {
        MergeSignature(accumulated, lines[i]);
        ++inAccumulation;
        if (++walked % every == 0) {
            signatures_.push_back(accumulated);
            accumulated = FinishSignature(lines[i]);
            inAccumulation = 1;
        }
    }
    if (inAccumulation >= static_cast<std::size_t>(std::trunc(static_cast<double>(g) * 0.75)))
        signatures_.push_back(accumulated);
}

double TDocumentDetection::CompareWith(const std::vector<std::string>& previous) {
    skipCount_ = 0;
    if (signatures_.size() < 100 || previous.size() < 100) return 0;
    const auto distance = [&](int i, int o) -> std::int64_t {
        if (i > kCompareLines - 1 || i + o > kCompareLines - 1 || i + o < 0) return kMissingRowCost;
        return LineDistance(signatures_[static_cast<std::size_t>(i)],
                            previous[static_cast<std::size_t>(i + o)]);
    };
    // The offset within expected ± reach with the lowest cost of rows a to a + 4; of offsets
    // with equal cost the one nearest the expected offset. (Taking the first of them, a page
    // whose top lines repeat, as blank rows do, would be compared four lines off with itself.)
    const auto bestOffset = [&](int a, int expected, int reach) {
        std::int64_t bestCost = 5 * kMissingRowCost;
        int best = expected;
        for (int step = 0; step <= 2 * reach; ++step) {
            const int o = expected + (step % 2 == 0 ? step / 2 : -(step + 1) / 2); // 0, -1, +1, -2, ...
            std::int64_t cost = 0;
            for (int i = a; i <= a + 4; ++i)
                cost += distance(i, o);
            if (cost < bestCost) {
                bestCost = cost;
                best = o;
                if (cost == 0) break;
            }
        }
        return best;
    };

    int offset = bestOffset(5, 0, 4);
    std::int64_t total = 0, sum = 0;
    int guard = 5;
    for (int i = std::max(0, -offset); i < kCompareLines && i + offset <= kCompareLines - 1; ++i) {
        total += kMissingRowCost;
        std::int64_t d = distance(i, offset);
        if (i > guard && d > kDriftDistance) {
            guard = i - 1;
            // Re-aligned around the offset in use: one line up or down.
            const int realigned = bestOffset(i - 1, offset, 1);
            if (i + realigned > kCompareLines - 1) break;
            if (realigned != offset) ++skipCount_;
            d = distance(i, realigned);
            offset = realigned;
        }
        sum += d;
    }
    return total > 0 ? static_cast<double>(total - sum) / static_cast<double>(total) : 0;
}

} // namespace pv
