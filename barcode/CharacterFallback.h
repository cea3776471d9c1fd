#pragma once
// Code 128 decided character by character, for rows whose learned width classes read no Code
// 128 symbol (ink spread that moves bars and spaces into the wrong class, modules under two
// pixels with rounded edges, a module that grows along the row). Each character's six
// elements are measured against its own width of 11 modules, on the sums of neighbouring bar
// and space (edge to similar edge), which cancel ink spread and follow a module that changes
// along the row. The result is element letters in the form the row analysis hands on, so the
// ordinary decoder reads and checks them (checksum, stop at the end, length).

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "BarRuns.h"

namespace pv {

// Replaces forward with the letters of every Code 128 symbol found in runs, each a candidate
// ended by a blank: after a quiet zone (or the row's edge), a start and characters that each
// match one pattern, then the stop and its last bar followed by a quiet zone (or the row's
// edge). A symbol met right to left (its stop first) is put in as the row shows it. backward
// becomes the exact reverse of forward. One pass over the row; a bar is looked at further only
// when the space before it is a quiet zone for the character that would begin there.
void Code128CharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward);
// The same, looking only at the bars in `bars` (rising): those of the row's
// TSymbolBeginnings::Code128.
void Code128CharacterLetters(const TBarRatioArray& runs, std::span<const std::uint32_t> bars,
                             std::string& forward, std::string& backward);

// Shared by the character by character looks of every symbology.
namespace fallback {

// Quiet zone beside a symbol, in modules of the character beside it: ten in print, room for
// ink spread and for a wider module at the other end of the symbol.
inline constexpr double kQuietModules = 5.0;
inline constexpr std::int64_t kQuietModulesWhole = 5;

// The sum of the widths of `count` runs from `at`.
inline double Total(const TBarRatioArray& runs, std::size_t at, std::size_t count) {
    double total = 0;
    for (std::size_t k = 0; k < count; ++k)
        total += runs[at + k].Width;
    return total;
}

// Neighbouring characters differ in module by at most 1.3 times (a module that changes along
// the row changes slowly).
inline bool SimilarModule(double a, double b) {
    constexpr double kModuleChange = 1.3;
    return a <= kModuleChange * b && b <= kModuleChange * a;
}

// A quiet zone at index `at` (a space outside the symbol) for a character of `module` pixels a
// module. Past the last run of the row only when the row's edge counts as one.
inline bool QuietAt(const TBarRatioArray& runs, std::size_t at, double module, bool edgeIsQuiet = true) {
    return at >= runs.size() ? edgeIsQuiet : runs[at].Width >= kQuietModules * module;
}

// The quiet zone before the `count` elements at `at` (at > 0) that make a pattern of `modules`
// modules, `total` pixels wide, in whole pixels with one to spare for the rounding of the exact
// test: the cheapest test and the most selective on rows of text, so it comes before any
// division and any pattern.
inline bool MayBeQuietBefore(const TBarRatioArray& runs, std::size_t at, std::int64_t total,
                             std::int64_t modules) {
    return modules * static_cast<std::int64_t>(runs[at - 1].Width) + 1 >= kQuietModulesWhole * total;
}

// The same quiet zone measured exactly in the elements' own module. The row's left edge counts
// as one when edgeIsQuiet.
inline bool QuietBefore(const TBarRatioArray& runs, std::size_t at, std::size_t count, int modules,
                        bool edgeIsQuiet = true) {
    if (at + count > runs.size()) return false;
    if (at == 0) return edgeIsQuiet;
    return QuietAt(runs, at - 1, Total(runs, at, count) / modules);
}

// The first whole-pixel test of each code's look at the bar at `bar` (bar > 0): whether the
// space before it can be the quiet zone of a symbol of that code beginning there.

// Code 128 (a start, or a stop met backwards): both begin with a bar of two modules and a quiet
// zone of at least five, so a space under one and a half times the bar is none (most bars of
// a text row); and the space and bar after the first bar are less than 2.7 modules (both begin
// 2 1 1), so the quiet zone is at least 5 / 2.7 times that pair. Needs bar + 3 runs.
inline bool Code128MayBeginAt(const TBarRatioArray& runs, std::size_t bar) {
    const std::int32_t space = runs[bar - 1].Width;
    if (2 * space < 3 * runs[bar].Width) return false;
    return 27 * static_cast<std::int64_t>(space) + 27 >=
           50 * static_cast<std::int64_t>(runs[bar + 1].Width + runs[bar + 2].Width);
}

// Codabar and Code 39: the space is at least five mean narrow widths of the character beginning
// there, which is at least a pixel. A narrow element is at most twice that width, and one of
// the first three elements of a frame character is narrow, so the space must also be at least
// 5 / 2 times the narrowest of them. The mean wide width is at most 4.5 mean narrow widths, so
// the mean narrow width is at least the width of the first seven elements over (7 + 3.5 * 3)
// for Codabar, and over (9 + 3.5 * 3) for Code 39, whose nine elements are wider still. (The
// numbers are those of the character decisions; DiscreteFallback.cpp checks them.) Needs bar +
// 7 runs.
inline bool DiscreteMayBeginAt(const TBarRatioArray& runs, std::size_t bar) {
    const std::int32_t space = runs[bar - 1].Width;
    if (space < 5) return false;
    const std::int32_t narrowest =
        std::min(runs[bar].Width, std::min(runs[bar + 1].Width, runs[bar + 2].Width));
    if (2 * static_cast<std::int64_t>(space) < 5 * static_cast<std::int64_t>(narrowest)) return false;
    std::int64_t seven = 0;
    for (std::size_t k = 0; k < 7; ++k)
        seven += runs[bar + k].Width;
    return 39 * static_cast<std::int64_t>(space) >= 10 * seven;
}

// Interleaved 2 of 5: both ends of a symbol begin with a narrow bar and a narrow space after a
// quiet zone of at least five of them.
inline bool Code25MayBeginAt(const TBarRatioArray& runs, std::size_t bar) {
    return MayBeQuietBefore(runs, bar, runs[bar].Width + runs[bar + 1].Width, 2);
}

// The bars of one row at which the look of each code goes on past its first test, found in
// one walk along the row for all codes (the space before a bar and the widths after it are
// read once). Each list rises; the buffers keep their capacity from row to row.
struct TSymbolBeginnings {
    // One list: its bars are Bars[0, Count).
    struct TList {
        std::vector<std::uint32_t> Bars; // grows, never shrinks
        std::size_t Count = 0;
        operator std::span<const std::uint32_t>() const noexcept { return {Bars.data(), Count}; }
    };
    TList Code128;
    TList Discrete; // Codabar and Code 39
    TList Code25;
};

// The fewest runs from a symbol's first bar to the end of the row (to the page's last run for
// interleaved 2 of 5) that each look needs.
inline constexpr std::size_t kCode128ShortestRuns = 3 * 6 + 7;
inline constexpr std::size_t kDiscreteShortestRuns = 2 * 7 + 1;
inline constexpr std::size_t kCode25ShortestRuns = 4 + 10 + 3 + 1;

void FindSymbolBeginnings(const TBarRatioArray& runs, std::int32_t paddingBits, TSymbolBeginnings& out);

// backward becomes the exact reverse of forward, in its own storage: assigning from reverse
// iterators builds a temporary string, an allocation on every row with a long symbol.
inline void ReverseLetters(const std::string& forward, std::string& backward) {
    backward.resize(forward.size());
    std::reverse_copy(forward.begin(), forward.end(), backward.begin());
}

} // namespace fallback

} // namespace pv
