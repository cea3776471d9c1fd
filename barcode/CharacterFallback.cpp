#include "CharacterFallback.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "Code128Decoder.h"
#include "Code25Fallback.h"
#include "SequenceBuilder.h"

namespace pv {

namespace {

using fallback::MayBeQuietBefore;
using fallback::QuietAt;
using fallback::QuietBefore;
using fallback::SimilarModule;
using fallback::Total;

constexpr int kCharacterModules = 11;
constexpr int kStopModules = 13;
constexpr std::size_t kCharacterElements = 6;
constexpr std::size_t kStopElements = 7;
// Start, one data symbol, the check symbol and the stop.
constexpr std::size_t kShortestSymbol = 3 * kCharacterElements + kStopElements;
constexpr std::string_view kStopWidths = "2331112";
constexpr std::string_view kStopBackward = "2111332";
// How far the sum of two neighbouring elements may lie from the pattern's, in modules.
constexpr double kEdgeTolerance = 0.7;

constexpr std::size_t kPatternCount = 107;
// The widest pair of neighbouring elements, in modules.
constexpr std::size_t kWidestPair = 8;

// The Code 128 patterns as the row shows them in one direction: as printed, or reversed for a
// symbol met stop first. ByFirstPair lists the values by the width of their first two
// elements, each list in rising order.
struct TPatterns {
    std::array<std::array<char, kCharacterElements>, kPatternCount> Widths{};
    std::array<std::array<std::uint8_t, kPatternCount>, kWidestPair + 1> ByFirstPair{};
    std::array<std::size_t, kWidestPair + 1> FirstPairCount{};
};

constexpr TPatterns MakePatterns(bool reversed) {
    TPatterns p;
    static_assert(kCode128Widths.size() == kPatternCount);
    for (std::size_t v = 0; v < kCode128Widths.size(); ++v) {
        for (std::size_t k = 0; k < kCharacterElements; ++k)
            p.Widths[v][k] = kCode128Widths[v][reversed ? kCharacterElements - 1 - k : k];
        const auto pair = static_cast<std::size_t>((p.Widths[v][0] - '0') + (p.Widths[v][1] - '0'));
        if (pair > kWidestPair) throw "a Code 128 pattern's first pair is wider than kWidestPair";
        p.ByFirstPair[pair][p.FirstPairCount[pair]++] = static_cast<std::uint8_t>(v);
    }
    return p;
}

constexpr TPatterns kForward = MakePatterns(false);
constexpr TPatterns kBackward = MakePatterns(true);

// The error of the elements at `at` against a pattern of `modules` modules, measured in their
// own module; negative when a neighbouring pair lies outside kEdgeTolerance.
double PatternError(const TBarRatioArray& runs, std::size_t at, const char* widths, std::size_t count,
                    double module) {
    double error = 0;
    for (std::size_t k = 0; k + 1 < count; ++k) {
        const double measured = (runs[at + k].Width + runs[at + k + 1].Width) / module;
        const int expected = (widths[k] - '0') + (widths[k + 1] - '0');
        const double e = std::abs(measured - expected);
        if (e >= kEdgeTolerance) return -1;
        error += e;
    }
    for (std::size_t k = 0; k < count; ++k)
        error += 0.5 * std::abs(runs[at + k].Width / module - (widths[k] - '0'));
    return error;
}

// The value in [first, last] whose pattern is nearest to the six elements at `at`, or -1.
int CharacterAt(const TBarRatioArray& runs, std::size_t at, const TPatterns& patterns, int first, int last,
                double& module) {
    if (at + kCharacterElements > runs.size()) return -1;
    module = Total(runs, at, kCharacterElements) / kCharacterModules;
    if (module < 1.0) return -1;
    int best = -1;
    double bestError = 0;
    // PatternError refuses every pattern whose first pair lies kEdgeTolerance or more from the
    // measured one, so only the values of the one or two first pair widths nearest to it are
    // tried (the same test, on the same numbers). Of equal errors the lowest value wins.
    const double measured = (runs[at].Width + runs[at + 1].Width) / module;
    for (std::size_t pair = 0; pair <= kWidestPair; ++pair) {
        if (std::abs(measured - static_cast<int>(pair)) >= kEdgeTolerance) continue;
        for (std::size_t i = 0; i < patterns.FirstPairCount[pair]; ++i) {
            const int v = patterns.ByFirstPair[pair][i];
            if (v < first || v > last) continue;
            const double error = PatternError(runs, at, patterns.Widths[static_cast<std::size_t>(v)].data(),
                                              kCharacterElements, module);
            if (error < 0) continue;
            if (best < 0 || error < bestError || (error == bestError && v < best)) {
                best = v;
                bestError = error;
            }
        }
    }
    return best;
}

bool StopAt(const TBarRatioArray& runs, std::size_t at, std::string_view widths, double& module) {
    if (at + kStopElements > runs.size()) return false;
    module = Total(runs, at, kStopElements) / kStopModules;
    return module >= 1.0 && PatternError(runs, at, widths.data(), kStopElements, module) >= 0;
}

void AppendLetters(const char* widths, std::size_t count, std::string& out) {
    for (std::size_t k = 0; k < count; ++k)
        out += ElementLetter(widths[k] - '0', k % 2 == 0);
}

// The symbol printed left to right whose start is the bar at `at`: its letters and the index
// after its stop, or 0.
std::size_t ForwardSymbolAt(const TBarRatioArray& runs, std::size_t at, std::string& letters) {
    if (!QuietBefore(runs, at, kCharacterElements, kCharacterModules)) return 0;
    double module = 0;
    const int start = CharacterAt(runs, at, kForward, kCode128StartA, kCode128StartC, module);
    if (start < 0) return 0;
    letters.clear();
    AppendLetters(kForward.Widths[static_cast<std::size_t>(start)].data(), kCharacterElements, letters);
    for (std::size_t c = at + kCharacterElements; c + kStopElements <= runs.size(); c += kCharacterElements) {
        double stopModule = 0;
        if (StopAt(runs, c, kStopWidths, stopModule) && SimilarModule(stopModule, module)) {
            const std::size_t end = c + kStopElements;
            if (!QuietAt(runs, end, stopModule)) return 0;
            AppendLetters(kStopWidths.data(), kStopElements, letters);
            return end;
        }
        double next = 0;
        const int value = CharacterAt(runs, c, kForward, 0, kCode128StartA - 1, next);
        if (value < 0 || !SimilarModule(next, module)) return 0;
        module = next;
        AppendLetters(kForward.Widths[static_cast<std::size_t>(value)].data(), kCharacterElements, letters);
    }
    return 0;
}

// The symbol printed right to left whose stop's last bar is the bar at `at`: its letters as the
// row shows them and the index after its start, or 0.
std::size_t BackwardSymbolAt(const TBarRatioArray& runs, std::size_t at, std::string& letters) {
    if (!QuietBefore(runs, at, kStopElements, kStopModules)) return 0;
    double module = 0;
    if (!StopAt(runs, at, kStopBackward, module)) return 0;
    letters.clear();
    AppendLetters(kStopBackward.data(), kStopElements, letters);
    for (std::size_t c = at + kStopElements; c + kCharacterElements <= runs.size(); c += kCharacterElements) {
        double next = 0;
        // The characters begin with a space here: the letters go on alternating from the stop.
        const int start = CharacterAt(runs, c, kBackward, kCode128StartA, kCode128StartC, next);
        if (start >= 0 && SimilarModule(next, module) && QuietAt(runs, c + kCharacterElements, next)) {
            const char* widths = kBackward.Widths[static_cast<std::size_t>(start)].data();
            for (std::size_t k = 0; k < kCharacterElements; ++k)
                letters += ElementLetter(widths[k] - '0', k % 2 == 1);
            return c + kCharacterElements;
        }
        const int value = CharacterAt(runs, c, kBackward, 0, kCode128StartA - 1, next);
        if (value < 0 || !SimilarModule(next, module)) return 0;
        module = next;
        const char* widths = kBackward.Widths[static_cast<std::size_t>(value)].data();
        for (std::size_t k = 0; k < kCharacterElements; ++k)
            letters += ElementLetter(widths[k] - '0', k % 2 == 1);
    }
    return 0;
}

// Whether the `count` elements at `at`, a pattern of `modules` modules, can begin a start or a
// stop met backwards: a quiet zone of five modules before them, and their first two pairs of
// neighbouring elements 3 and 2 modules wide (all three starts begin 2 1 1, the stop met
// backwards 2 1 1 1). In whole pixels, with one to spare for the rounding of the exact tests in
// QuietBefore and PatternError, so that most bars of a row of text cost a few additions and no
// division.
bool MayBeginAt(const TBarRatioArray& runs, std::size_t at, std::int64_t total, std::int64_t modules) {
    if (!MayBeQuietBefore(runs, at, total, modules)) return false;
    // |pair / module - expected| < 0.7, with module = total / modules.
    const auto near = [&](std::int64_t pair, std::int64_t expected) {
        const std::int64_t off = modules * pair - expected * total;
        return 10 * (off < 0 ? -off : off) <= 7 * total + 1;
    };
    return near(runs[at].Width + runs[at + 1].Width, 3) && near(runs[at + 1].Width + runs[at + 2].Width, 2);
}

bool MayBeginSymbol(const TBarRatioArray& runs, std::size_t at) {
    std::int64_t six = 0;
    for (std::size_t k = 0; k < kCharacterElements; ++k)
        six += runs[at + k].Width;
    const std::int64_t seven = six + runs[at + kCharacterElements].Width;
    return MayBeginAt(runs, at, six, kCharacterModules) || MayBeginAt(runs, at, seven, kStopModules);
}

} // namespace

void Code128CharacterLetters(const TBarRatioArray& runs, std::span<const std::uint32_t> bars,
                             std::string& forward, std::string& backward) {
    forward.clear();
    std::string& letters = backward; // work buffer until the end
    const std::size_t n = runs.size();
    std::size_t at = 0; // the first run not inside a symbol found
    for (const std::uint32_t bar : bars) {
        if (bar < at) continue;
        if (bar + kShortestSymbol > n) break;
        if (bar > 0 && !MayBeginSymbol(runs, bar)) continue;
        std::size_t end = ForwardSymbolAt(runs, bar, letters);
        if (end == 0) end = BackwardSymbolAt(runs, bar, letters);
        if (end == 0) continue;
        forward += letters;
        forward += ' ';
        at = end;
    }
    fallback::ReverseLetters(forward, backward);
}

void Code128CharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward) {
    fallback::TSymbolBeginnings beginnings;
    fallback::FindSymbolBeginnings(runs, 0, beginnings);
    Code128CharacterLetters(runs, beginnings.Code128, forward, backward);
}

namespace fallback {

void FindSymbolBeginnings(const TBarRatioArray& runs, std::int32_t paddingBits, TSymbolBeginnings& out) {
    static_assert(kCode128ShortestRuns == kShortestSymbol);
    const std::size_t n = runs.size();
    const std::size_t onPage = RunsOnPage(runs, paddingBits).Count;
    // At most one entry per bar: the lists are sized once for the row, then written by index.
    const std::size_t most = n / 2 + 1;
    for (TSymbolBeginnings::TList* list : {&out.Code128, &out.Discrete, &out.Code25}) {
        if (list->Bars.size() < most) list->Bars.resize(most);
        list->Count = 0;
    }
    std::uint32_t* code128 = out.Code128.Bars.data();
    std::uint32_t* discrete = out.Discrete.Bars.data();
    std::uint32_t* code25 = out.Code25.Bars.data();
    std::size_t code128Count = 0, discreteCount = 0, code25Count = 0;
    // Runs alternate between bar and space: after a bar the next bar is two runs on. A bar at
    // the row's left edge needs no quiet zone for Code 128, Codabar and Code 39, and is never
    // the first of an interleaved 2 of 5 symbol.
    std::size_t bar = n > 0 && runs[0].IsBar == 0 ? 1 : 0;
    if (bar == 0 && n > 0) {
        if (kCode128ShortestRuns <= n) code128[code128Count++] = 0;
        if (kDiscreteShortestRuns <= n) discrete[discreteCount++] = 0;
        bar = 2;
    }
    for (; bar + kDiscreteShortestRuns <= n || bar + kCode25ShortestRuns <= onPage; bar += 2) {
        // Every test asks for a space of at least two pixels (Code 128's: one and a half times
        // a bar; the others': five pixels).
        if (runs[bar - 1].Width < 2) continue;
        const auto index = static_cast<std::uint32_t>(bar);
        if (bar + kCode128ShortestRuns <= n && Code128MayBeginAt(runs, bar)) code128[code128Count++] = index;
        if (bar + kDiscreteShortestRuns <= n && DiscreteMayBeginAt(runs, bar))
            discrete[discreteCount++] = index;
        if (bar + kCode25ShortestRuns <= onPage && Code25MayBeginAt(runs, bar)) code25[code25Count++] = index;
    }
    out.Code128.Count = code128Count;
    out.Discrete.Count = discreteCount;
    out.Code25.Count = code25Count;
}

} // namespace fallback

} // namespace pv
