#include "Code25Fallback.h"

#include <array>

#include "CharacterFallback.h"
#include "SequenceBuilder.h"

namespace pv {
namespace {

constexpr std::size_t kPairElements = 10;
constexpr std::size_t kStartElements = 4;
constexpr std::size_t kStopElements = 3;
constexpr std::size_t kKindElements = 5;
// Start, one pair, the stop and the quiet zone after it.
constexpr std::size_t kShortestSymbol = kStartElements + kPairElements + kStopElements + 1;
// The narrower of the two wide elements of a kind is at least 5/4 of the widest narrow one: a
// narrow element printed or read wide makes three nearly equal, and the pair is refused rather
// than guessed.
constexpr std::int64_t kApartWide = 4;
constexpr std::int64_t kApartNarrow = 5;
// The mean wide element of a kind lies between these multiples of its mean narrow element (2 to
// 3 in print, with room for ink spread and blur).
constexpr double kLowestRatio = 1.5;
constexpr double kHighestRatio = 4.0;

// One pair decided: its marks in row order (1 wide), and for bars (index 1) and spaces (index
// 0) the line between narrow and wide and the mean narrow width.
struct TPair {
    std::array<char, kPairElements> Marks{};
    std::array<double, 2> Limit{};
    std::array<double, 2> Narrow{};
    double Total = 0;
    bool Clear = true; // in both kinds the wide elements lie at least 3/2 of the narrow ones
};

// Decides the five elements of one kind from `first` on (every second run).
bool DecideKind(const TBarRatioArray& runs, std::size_t first, TPair& pair, std::size_t offset) {
    std::array<std::int32_t, kKindElements> w{};
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < kKindElements; ++k) {
        w[k] = runs[first + 2 * k].Width;
        sum += w[k];
    }
    std::size_t widest = 0;
    for (std::size_t k = 1; k < kKindElements; ++k)
        if (w[k] > w[widest]) widest = k;
    std::size_t second = widest == 0 ? 1 : 0;
    for (std::size_t k = 0; k < kKindElements; ++k)
        if (k != widest && w[k] > w[second]) second = k;
    std::int32_t third = 0;
    for (std::size_t k = 0; k < kKindElements; ++k)
        if (k != widest && k != second && w[k] > third) third = w[k];
    if (kApartWide * w[second] < kApartNarrow * static_cast<std::int64_t>(third)) return false;
    if (2 * static_cast<std::int64_t>(w[second]) < 3 * static_cast<std::int64_t>(third)) pair.Clear = false;
    const double wide = (w[widest] + w[second]) / 2.0;
    const double narrow = static_cast<double>(sum - w[widest] - w[second]) / 3.0;
    if (wide < kLowestRatio * narrow || wide > kHighestRatio * narrow) return false;
    for (std::size_t k = 0; k < kKindElements; ++k)
        pair.Marks[offset + 2 * k] = (k == widest || k == second) ? '1' : '0';
    const std::size_t kind = runs[first].IsBar != 0 ? 1 : 0;
    pair.Limit[kind] = (wide + narrow) / 2.0;
    pair.Narrow[kind] = narrow;
    pair.Total += static_cast<double>(sum);
    return true;
}

bool DecidePair(const TBarRatioArray& runs, std::size_t at, TPair& pair) {
    pair.Total = 0;
    pair.Clear = true;
    return DecideKind(runs, at, pair, 0) && DecideKind(runs, at + 1, pair, 1);
}

bool Narrow(const TBarRatioArray& runs, std::size_t at, const TPair& pair) {
    return runs[at].Width < pair.Limit[runs[at].IsBar != 0 ? 1 : 0];
}

bool Wide(const TBarRatioArray& runs, std::size_t at, const TPair& pair) {
    return !Narrow(runs, at, pair);
}

// Whether the ten elements at `at` with their marks are decided the same by the line between
// narrow and wide of a neighbouring pair. The module changes slowly along the row: a narrow
// element printed wide is wide by its neighbour's line too, while its own pair holds three wide
// ones and the two widest are a guess.
bool AgreesWith(const TBarRatioArray& runs, std::size_t at, const TPair& pair, const TPair& neighbour) {
    if (pair.Clear) return true;
    for (std::size_t k = 0; k < kPairElements; ++k)
        if ((pair.Marks[k] == '1') != Wide(runs, at + k, neighbour)) return false;
    return true;
}

void AppendLetters(const TBarRatioArray& runs, std::size_t at, const char* marks, std::size_t count,
                   std::string& out) {
    for (std::size_t k = 0; k < count; ++k)
        out += ElementLetter(marks[k] == '1' ? 2 : 1, runs[at + k].IsBar != 0);
}

// The quiet zone at index `at` after a symbol whose last pair is `pair`: a space on the page at
// least five narrow modules wide. The page's right edge is none.
bool QuietAfter(const TBarRatioArray& runs, const TPageRuns& page, std::size_t at, const TPair& pair) {
    if (at >= page.Count || runs[at].IsBar != 0) return false;
    const std::int32_t width = at + 1 == page.Count ? page.LastWidth : runs[at].Width;
    const double module = (pair.Narrow[0] + pair.Narrow[1]) / 2.0;
    return width >= fallback::kQuietModules * module;
}

// The symbol whose first element in the row is the bar at `at`, printed left to right (the start
// "bsbs" first) or right to left (the stop met backwards, "bsB", first): its letters as the row
// shows them and the index of the quiet zone after it, or 0. Elements lie on the page and before
// its last run, which may be cut by the page's edge.
std::size_t SymbolAt(const TBarRatioArray& runs, const TPageRuns& page, std::size_t at, bool backward,
                     std::string& letters) {
    const std::size_t head = backward ? kStopElements : kStartElements;
    const std::size_t tail = backward ? kStartElements : kStopElements;
    const std::size_t usable = page.Count - 1;
    if (at + head + kPairElements + tail > usable) return 0;
    // A look in whole pixels first, which most words of a text row fail: the start's two bars
    // and its two spaces alike, or the wide bar of the stop met backwards wider than its narrow
    // bar.
    const auto alike = [&](std::size_t a, std::size_t b) {
        const std::int32_t x = runs[a].Width, y = runs[b].Width;
        return x <= 2 * y + 1 && y <= 2 * x + 1;
    };
    if (backward ? 10 * runs[at + 2].Width < 14 * runs[at].Width
                 : !alike(at, at + 2) || !alike(at + 1, at + 3))
        return 0;
    TPair pair;
    if (!DecidePair(runs, at + head, pair)) return 0;
    static constexpr char kStart[] = "0000";
    static constexpr char kStopBackward[] = "001";
    static constexpr char kStop[] = "100";
    const char* headMarks = backward ? kStopBackward : kStart;
    for (std::size_t k = 0; k < head; ++k)
        if ((headMarks[k] == '1') != Wide(runs, at + k, pair)) return 0;
    letters.clear();
    AppendLetters(runs, at, headMarks, head, letters);
    AppendLetters(runs, at + head, pair.Marks.data(), kPairElements, letters);
    const char* tailMarks = backward ? kStart : kStop;
    for (std::size_t pos = at + head + kPairElements; pos + tail <= usable;) {
        bool isTail = QuietAfter(runs, page, pos + tail, pair);
        for (std::size_t k = 0; isTail && k < tail; ++k)
            isTail = (tailMarks[k] == '1') == Wide(runs, pos + k, pair);
        if (isTail) {
            AppendLetters(runs, pos, tailMarks, tail, letters);
            return pos + tail;
        }
        if (pos + kPairElements > usable) return 0;
        TPair next;
        if (!DecidePair(runs, pos, next) || !fallback::SimilarModule(next.Total, pair.Total) ||
            !AgreesWith(runs, pos, next, pair) || !AgreesWith(runs, pos - kPairElements, pair, next))
            return 0;
        AppendLetters(runs, pos, next.Marks.data(), kPairElements, letters);
        pair = next;
        pos += kPairElements;
    }
    return 0;
}

} // namespace

void Code25CharacterLetters(const TBarRatioArray& runs, std::int32_t paddingBits,
                            std::span<const std::uint32_t> bars, std::string& forward,
                            std::string& backward) {
    static_assert(fallback::kCode25ShortestRuns == kShortestSymbol);
    forward.clear();
    std::string& letters = backward; // work buffer until the end
    const TPageRuns page = RunsOnPage(runs, paddingBits);
    // The row's left edge is no quiet zone: the bars listed follow a space.
    std::size_t at = 1; // the first run not inside a symbol found
    for (const std::uint32_t bar : bars) {
        if (bar < at) continue;
        if (bar + kShortestSymbol > page.Count) break;
        if (!fallback::QuietBefore(runs, bar, 2, 2, false)) continue;
        std::size_t end = SymbolAt(runs, page, bar, false, letters);
        if (end == 0) end = SymbolAt(runs, page, bar, true, letters);
        if (end == 0) continue;
        forward += letters;
        forward += ' ';
        at = end;
    }
    fallback::ReverseLetters(forward, backward);
}

void Code25CharacterLetters(const TBarRatioArray& runs, std::int32_t paddingBits, std::string& forward,
                            std::string& backward) {
    fallback::TSymbolBeginnings beginnings;
    fallback::FindSymbolBeginnings(runs, paddingBits, beginnings);
    Code25CharacterLetters(runs, paddingBits, beginnings.Code25, forward, backward);
}

} // namespace pv
