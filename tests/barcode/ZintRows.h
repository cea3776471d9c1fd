#pragma once
// Rows cut out of real symbols rendered by libzint, packed the way the engine reads a page
// row (1 bit per pixel, 0 = ink, leftmost pixel in bit 7, padded to 32 bits), and a small
// reader that runs one row through the whole row pipeline.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "EngineContext.h"
#include "SymbologyDecoder.h"

namespace pv::test {

// Element widths of the middle row of a symbol, starting with the quiet zone before it.
// pixelsPerModule is the module width; option2 is zint's check digit switch.
std::vector<int> RenderWidths(int zintSymbology, std::string_view text, int pixelsPerModule, int option2 = 0);

// The widths in the opposite order, as a row crosses the symbol turned upside down.
std::vector<int> Mirrored(std::vector<int> widths);

// Every element except the two quiet zones gains -1, 0 or +1 pixel (0 half of the time), and
// never drops below one pixel.
std::vector<int> Jittered(std::vector<int> widths, std::mt19937& random);

// Ink spread: bars one pixel wider, spaces one pixel narrower (or the other way round).
std::vector<int> Spread(std::vector<int> widths, int barDelta);

// Element widths in modules redrawn with a module that grows evenly from `first` to `last`
// pixels along the row (a label photographed at an angle), edges rounded to whole pixels. Widths in
// modules may be fractions (a wide-to-narrow ratio of 2.5).
std::vector<int> Perspective(const std::vector<double>& modules, double first, double last);
std::vector<int> Perspective(const std::vector<int>& modules, double first, double last);

// Packs alternating runs (the first one background) into a padded 1-bit row.
std::vector<std::uint8_t> PackRow(const std::vector<int>& widths, bool firstIsBar = false);

class TRowReader final : public TReadSink {
public:
    explicit TRowReader(std::uint32_t options, int minDigits = 1, int maxDigits = 40);
    // The texts read from one row, in the order the decoders handed them on. pagePixels: the
    // page's width when the row's stride pads it (0: the whole stride is page).
    std::vector<std::string> Read(const std::vector<std::uint8_t>& row, std::int32_t pagePixels = 0);
    TKCodabar& Context() { return context_; }
    void Read(int slot, std::string_view text) override;

private:
    TKCodabar context_;
    std::vector<std::string> reads_;
};

} // namespace pv::test
