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
#include <string>

#include "BarRuns.h"

namespace pv {

// Replaces forward with the letters of every Code 128 symbol found in runs, each a candidate
// ended by a blank: after a quiet zone (or the row's edge), a start and characters that each
// match one pattern, then the stop and its last bar followed by a quiet zone (or the row's
// edge). A symbol met right to left (its stop first) is put in as the row shows it. backward
// becomes the exact reverse of forward. One pass over the row; a bar is looked at further only
// when the space before it is a quiet zone for the character that would begin there.
void Code128CharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward);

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

// backward becomes the exact reverse of forward, in its own storage: assigning from reverse
// iterators builds a temporary string, an allocation on every row with a long symbol.
inline void ReverseLetters(const std::string& forward, std::string& backward) {
    backward.resize(forward.size());
    std::reverse_copy(forward.begin(), forward.end(), backward.begin());
}

} // namespace fallback

} // namespace pv
