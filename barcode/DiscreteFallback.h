#pragma once
// Codabar and Code 39 decided character by character, for rows whose learned width classes read
// no symbol of theirs (a module that grows along the row, a wide-to-narrow ratio of two with
// jitter, ink spread). Both are two-width codes with a gap between characters that belongs to
// none of them: each character's wide elements are its widest ones, told from its narrow ones
// by the character's own widths (a Codabar character has two or three wide elements of seven,
// a Code 39 character three of nine). The result is element letters in the form the row
// analysis hands on, so the ordinary decoder reads and checks them (frame characters, whole
// candidate, length, check digit).

#include <cstdint>
#include <span>
#include <string>

#include "BarRuns.h"

namespace pv {

// Replaces forward with the letters of every Codabar symbol found in runs, each a candidate
// ended by a blank: after a quiet zone (or the row's edge), a start letter A to D (or a stop
// letter met backwards), characters each of which is one of the table's patterns with a gap
// after it that is no quiet zone, and a last character that is a frame letter followed by a
// quiet zone (or the row's edge). backward becomes the exact reverse of forward.
void CodabarCharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward);

// The same for Code 39, framed by "*" at both ends.
void Code39CharacterLetters(const TBarRatioArray& runs, std::string& forward, std::string& backward);

// Where to put one code's letters; a code whose Forward is null is not looked for.
struct TCharacterLetters {
    std::string* Forward = nullptr;
    std::string* Backward = nullptr;
};

// Both codes from one look along the row (the quiet zone test before each bar, which costs the
// most on rows of text, is made once for both).
void DiscreteCharacterLetters(const TBarRatioArray& runs, const TCharacterLetters& codabar,
                              const TCharacterLetters& code39);
// The same, looking only at the bars in `bars` (rising): those of the row's
// TSymbolBeginnings::Discrete.
void DiscreteCharacterLetters(const TBarRatioArray& runs, std::span<const std::uint32_t> bars,
                              const TCharacterLetters& codabar, const TCharacterLetters& code39);

} // namespace pv
