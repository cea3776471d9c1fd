#pragma once
// Interleaved 2 of 5 decided pair by pair, for rows whose learned width classes read no 2 of 5
// symbol (a module that grows along the row, a wide element only twice the narrow one with a
// pixel of jitter, blur and noise). Each pair of digits is decided from its own widths: the two
// widest of its five bars and the two widest of its five spaces are its wide elements, when they
// stand clearly apart from the other three. The start (four narrow elements) and the stop (a
// wide bar, a narrow space and a narrow bar) are judged against the pair beside them. The result
// is element letters in the form the row analysis hands on, so the ordinary decoder reads and
// checks them (digit count, whole candidate).

#include <cstdint>
#include <span>
#include <string>

#include "BarRuns.h"

namespace pv {

// Replaces forward with the letters of every interleaved 2 of 5 symbol found in runs, each a
// candidate ended by a blank: after a quiet zone, a start, pairs that each have exactly two wide
// bars and two wide spaces clearly apart from their narrow ones, then the stop and a quiet zone.
// Neither edge of the page counts as a quiet zone (a symbol cut there ends or begins with digit
// pairs, whose narrow elements look like a start or a stop); paddingBits are the bits of the
// row's last run after the page's right edge. A symbol met right to left (its stop first) is put
// in as the row shows it. backward becomes the exact reverse of forward.
void Code25CharacterLetters(const TBarRatioArray& runs, std::int32_t paddingBits, std::string& forward,
                            std::string& backward);
// The same, looking only at the bars in `bars` (rising): those of the row's
// TSymbolBeginnings::Code25.
void Code25CharacterLetters(const TBarRatioArray& runs, std::int32_t paddingBits,
                            std::span<const std::uint32_t> bars, std::string& forward, std::string& backward);

} // namespace pv
