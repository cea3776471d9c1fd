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

// The Code 128 patterns as the row shows them in one direction: as printed, or reversed for a
// symbol met stop first.
struct TPatterns {
    std::array<std::array<char, kCharacterElements>, 107> Widths{};
};

constexpr TPatterns MakePatterns(bool reversed) {
    TPatterns p;
    for (std::size_t v = 0; v < kCode128Widths.size(); ++v)
        for (std::size_t k = 0; k < kCharacterElements; ++k)
            p.Widths[v][k] = kCode128Widths[v][reversed ? kCharacterElements - 1 - k : k];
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
    for (int v = first; v <= last; ++v) {
        const double error = PatternError(runs, at, patterns.Widths[static_cast<std::size_t>(v)].data(),
                                          kCharacterElements, module);
        if (error < 0) continue;
        if (best < 0 || error < bestError) {
            best = v;
            bestError = error;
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

void Code128CharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward) {
    forward.clear();
    std::string& letters = backward; // work buffer until the end
    const std::size_t n = runs.size();
    // Runs alternate between bar and space: after a bar the next bar is two runs on.
    std::size_t at = 0;
    while (at + kShortestSymbol <= n) {
        const std::size_t bar = at;
        if (runs[bar].IsBar == 0) {
            ++at;
            continue;
        }
        at += 2;
        // Both a start and a stop met backwards begin with a bar of two modules, and the quiet
        // zone before it is at least five: a space under one and a half times the bar ends the
        // look at once (most bars of a text row).
        if (bar > 0 && 2 * runs[bar - 1].Width < 3 * runs[bar].Width) continue;
        // The quiet zone is at least five modules and the space and bar after the first bar are
        // less than 2.7 (both begin 2 1 1): the quiet zone is at least 5 / 2.7 times that pair.
        if (bar > 0 && 27 * static_cast<std::int64_t>(runs[bar - 1].Width) + 27 <
                           50 * static_cast<std::int64_t>(runs[bar + 1].Width + runs[bar + 2].Width))
            continue;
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

} // namespace pv
