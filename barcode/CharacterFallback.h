#pragma once
// Code 128 decided character by character, for rows whose learned width classes read no Code
// 128 symbol (ink spread that moves bars and spaces into the wrong class, modules under two
// pixels with rounded edges, a module that grows along the row). Each character's six
// elements are measured against its own width of 11 modules, on the sums of neighbouring bar
// and space (edge to similar edge), which cancel ink spread and follow a module that changes
// along the row. The result is element letters in the form the row analysis hands on, so the
// ordinary decoder reads and checks them (checksum, stop at the end, length).

#include <string>

#include "BarRuns.h"

namespace pv {

// Quiet zone before the first and after the last element, in modules of the character beside
// it: ten in print, room for ink spread and for a wider module at the other end of the symbol.
inline constexpr double kQuietModules = 5.0;

// The sum of the widths of `count` runs from `at`.
double Total(const TBarRatioArray& runs, std::size_t at, std::size_t count);

// A quiet zone at index `at` (a space outside the symbol) for a character of module `module`,
// or the row's edge.
bool QuietAt(const TBarRatioArray& runs, std::size_t at, double module);

// Replaces forward with the letters of every Code 128 symbol found in runs, each a candidate
// ended by a blank: after a quiet zone (or the row's edge), a start and characters that each
// match one pattern, then the stop and its last bar followed by a quiet zone (or the row's
// edge). A symbol met right to left (its stop first) is put in as the row shows it. backward
// becomes the exact reverse of forward. One pass over the row; a bar is looked at further only
// when the space before it is a quiet zone for the character that would begin there.
void Code128CharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward);

} // namespace pv
