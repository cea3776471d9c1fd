#include "CharacterFallback.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "Code128Decoder.h"
#include "SequenceBuilder.h"

namespace pv {
namespace {

constexpr int kCharacterModules = 11;
constexpr int kStopModules = 13;
constexpr std::string_view kStopWidths = "2331112";
// Quiet zone before the start and after the stop, in modules of the character beside it
// (ten in print; room for ink spread and a wider module at the other end).
constexpr double kQuietModules = 5.0;

// The row's runs in one direction: index 0 is the first run met.
class TRunView {
public:
    TRunView(const TBarRatioArray& runs, bool reversed) : runs_(runs), reversed_(reversed) {}
    std::size_t Size() const noexcept { return runs_.size(); }
    std::int32_t Width(std::size_t i) const noexcept {
        return runs_[reversed_ ? runs_.size() - 1 - i : i].Width;
    }
    bool IsBar(std::size_t i) const noexcept {
        return runs_[reversed_ ? runs_.size() - 1 - i : i].IsBar != 0;
    }

private:
    const TBarRatioArray& runs_;
    bool reversed_;
};

// Sums of neighbouring elements of a pattern given as module digits.
template <std::size_t N> std::array<int, N - 1> PatternEdges(std::string_view widths) {
    std::array<int, N - 1> edges{};
    for (std::size_t k = 0; k + 1 < N; ++k)
        edges[k] = (widths[k] - '0') + (widths[k + 1] - '0');
    return edges;
}

// The elements from `at` measured in modules of their own total of `modules`; false when
// they do not all fit (past the row, or a total too small to hold that many modules).
template <std::size_t N>
bool Measure(const TRunView& view, std::size_t at, int modules, std::array<double, N>& out) {
    if (at + N > view.Size()) return false;
    double total = 0;
    for (std::size_t k = 0; k < N; ++k)
        total += view.Width(at + k);
    if (total < modules) return false;
    for (std::size_t k = 0; k < N; ++k)
        out[k] = view.Width(at + k) * modules / total;
    return true;
}

// The value whose pattern is nearest to the six elements at `at`, or -1. The sums of
// neighbouring elements (edge to similar edge) must each lie within kEdgeTolerance modules of
// the pattern's; of the patterns that do, the smallest error on those sums and then on the
// element widths decides.
constexpr double kEdgeTolerance = 0.7;

int CharacterAt(const TRunView& view, std::size_t at, int firstValue, int lastValue) {
    std::array<double, 6> w{};
    if (!Measure<6>(view, at, kCharacterModules, w)) return -1;
    int best = -1;
    double bestError = 0;
    for (int v = firstValue; v <= lastValue; ++v) {
        const std::string_view pattern = kCode128Widths[static_cast<std::size_t>(v)];
        const auto edges = PatternEdges<6>(pattern);
        double error = 0;
        bool fits = true;
        for (std::size_t k = 0; k < 5 && fits; ++k) {
            const double e = std::abs(w[k] + w[k + 1] - edges[k]);
            fits = e < kEdgeTolerance;
            error += e;
        }
        if (!fits) continue;
        for (std::size_t k = 0; k < 6; ++k)
            error += 0.5 * std::abs(w[k] - (pattern[k] - '0'));
        if (best < 0 || error < bestError) {
            best = v;
            bestError = error;
        }
    }
    return best;
}

bool StopAt(const TRunView& view, std::size_t at) {
    std::array<double, 7> w{};
    if (!Measure<7>(view, at, kStopModules, w)) return false;
    const auto expected = PatternEdges<7>(kStopWidths);
    for (std::size_t k = 0; k + 1 < 7; ++k)
        if (std::abs(w[k] + w[k + 1] - expected[k]) >= kEdgeTolerance) return false;
    return true;
}

double ModuleAt(const TRunView& view, std::size_t at, std::size_t count, int modules) {
    double total = 0;
    for (std::size_t k = 0; k < count; ++k)
        total += view.Width(at + k);
    return total / modules;
}

void AppendLetters(std::string_view widths, std::string& out) {
    bool bar = true;
    for (const char d : widths) {
        out += ElementLetter(d - '0', bar);
        bar = !bar;
    }
}

// The symbol starting at bar `at`, as letters ended by a blank; the index after its stop.
std::size_t SymbolAt(const TRunView& view, std::size_t at, std::string& letters) {
    letters.clear();
    if (at + 6 > view.Size()) return 0;
    if (at > 0 && view.Width(at - 1) < kQuietModules * ModuleAt(view, at, 6, kCharacterModules)) return 0;
    const int start = CharacterAt(view, at, kCode128StartA, kCode128StartC);
    if (start < 0) return 0;
    AppendLetters(kCode128Widths[static_cast<std::size_t>(start)], letters);
    for (std::size_t c = at + 6; c + 7 <= view.Size(); c += 6) {
        if (StopAt(view, c)) {
            const std::size_t end = c + 7;
            // The stop's last bar is the row's last run, or a quiet zone follows it.
            if (end < view.Size() && view.Width(end) < kQuietModules * ModuleAt(view, c, 7, kStopModules))
                return 0;
            AppendLetters(kStopWidths, letters);
            letters += ' ';
            return end;
        }
        const int value = CharacterAt(view, c, 0, kCode128Stop - 1);
        if (value < 0 || value >= kCode128StartA) return 0;
        AppendLetters(kCode128Widths[static_cast<std::size_t>(value)], letters);
    }
    return 0;
}

} // namespace

void Code128CharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward) {
    forward.clear();
    std::string& letters = backward; // work buffer until the end
    for (const bool reversed : {false, true}) {
        const TRunView view(runs, reversed);
        for (std::size_t at = 0; at + 6 < view.Size(); ++at) {
            if (!view.IsBar(at)) continue;
            const std::size_t end = SymbolAt(view, at, letters);
            if (end == 0) continue;
            if (reversed) {
                // As the row shows it: the reverse, with the blank after it again.
                letters.pop_back();
                std::reverse(letters.begin(), letters.end());
                letters += ' ';
            }
            forward += letters;
            at = end - 1;
        }
    }
    backward.assign(forward.rbegin(), forward.rend());
}

} // namespace pv
