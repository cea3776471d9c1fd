#pragma once
// Code 128 decided character by character, for rows whose learned width classes read no
// Code 128 symbol. Each character's six elements are measured against its own width of 11
// modules, on the sums of neighbouring bar and space (edge to similar edge), which cancel ink
// spread and follow a module that changes along the row. The result is element letters in
// the form the row analysis hands on, so the ordinary decoder reads and checks them.

#include <string>

#include "BarRuns.h"

namespace pv {

// Replaces forward with the letters of every Code 128 symbol found in runs: a start after a
// quiet zone (or the row's edge), characters that each match one pattern, and a stop followed
// by a quiet zone; a symbol read right to left is put in as the row shows it. Each candidate
// ends with a blank. backward becomes the exact reverse of forward.
void Code128CharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward);

} // namespace pv
