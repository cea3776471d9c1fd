/*
 * Test helpers that turn barcodes rendered by libzint into rows of element widths, distort those
 * widths, pack them into 1-bit page rows and run a row through the decoding pipeline. RenderWidths
 * reads the widths from zint's bitmap. Mirrored, Jittered, Spread and Perspective reshape them,
 * PackRow builds the bytes, and TRowReader::Read decodes them, collecting texts through its sink
 * callback.
 */
#include "ZintRows.h"

#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace pv::test {

std::vector<int> RenderWidths(int zintSymbology, std::string_view text, int pixelsPerModule, int option2) {
    // The unique_ptr frees the symbol even when an error is thrown below.
    const std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(),
                                                                          &ZBarcode_Delete);
    symbol->symbology = zintSymbology;
    symbol->scale = static_cast<float>(pixelsPerModule) / 2.0f; // zint draws 2 pixels per module at scale 1
    symbol->show_hrt = 0;
    symbol->whitespace_width = 12;
    symbol->option_2 = option2;
    const std::string data(text);
    // Both encoding and bitmap errors throw with zint's message; warnings below ZINT_ERROR are
    // accepted.
    if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) >= ZINT_ERROR ||
        ZBarcode_Buffer(symbol.get(), 0) >= ZINT_ERROR)
        throw std::runtime_error(std::string("zint: ") + symbol->errtxt);

    const int width = symbol->bitmap_width;
    // The bitmap holds 3 bytes per pixel; this points at the first byte of the middle row, and the
    // first byte of each pixel decides ink (under 128).
    const unsigned char* row = symbol->bitmap + static_cast<std::size_t>(symbol->bitmap_height / 2) *
                                                    static_cast<std::size_t>(width) * 3;
    std::vector<int> widths;
    // Starting as background makes the first width the leading quiet zone. An inked first pixel
    // would push a leading 0.
    bool ink = false;
    int run = 0;
    for (int x = 0; x < width; ++x) {
        const bool pixelInk = row[static_cast<std::size_t>(x) * 3] < 128;
        if (pixelInk != ink) {
            widths.push_back(run);
            run = 0;
            ink = pixelInk;
        }
        ++run;
    }
    // The last run has no colour change after it, so it is pushed here.
    widths.push_back(run);
    return widths;
}

std::vector<int> Mirrored(std::vector<int> widths) {
    std::reverse(widths.begin(), widths.end());
    return widths;
}

std::vector<int> Jittered(std::vector<int> widths, std::mt19937& random) {
    std::uniform_int_distribution<int> pick(0, 3);
    // Skips the first and last elements, the quiet zones. With pick in 0..3, -1 and +1 each come a
    // quarter of the time and 0 half.
    for (std::size_t i = 1; i + 1 < widths.size(); ++i) {
        const int roll = pick(random);
        const int delta = roll == 0 ? -1 : roll == 1 ? 1 : 0;
        widths[i] = std::max(1, widths[i] + delta);
    }
    return widths;
}

std::vector<int> Spread(std::vector<int> widths, int barDelta) {
    for (std::size_t i = 1; i + 1 < widths.size(); ++i)
        widths[i] = std::max(1, widths[i] + (i % 2 == 1 ? barDelta : -barDelta));
    return widths;
}

std::vector<int> Perspective(const std::vector<double>& modules, double first, double last) {
    double total = 0;
    for (const double m : modules)
        total += m;
    std::vector<int> widths;
    double at = 0;    // position in modules
    double pixel = 0; // position in pixels
    int previous = 0; // last rounded edge
    for (const double m : modules) {
        // The module width at the middle of the element.
        const double middle = at + m / 2.0;
        pixel += m * (first + (last - first) * middle / total);
        at += m;
        // Rounding the running edge, not each width, keeps the total within half a pixel of the
        // exact length.
        const int edge = static_cast<int>(std::lround(pixel));
        widths.push_back(std::max(1, edge - previous));
        previous = edge;
    }
    return widths;
}

std::vector<int> Perspective(const std::vector<int>& modules, double first, double last) {
    return Perspective(std::vector<double>(modules.begin(), modules.end()), first, last);
}

std::vector<std::uint8_t> PackRow(const std::vector<int>& widths, bool firstIsBar) {
    std::size_t pixels = 0;
    for (const int w : widths)
        pixels += static_cast<std::size_t>(w);
    // Rounds the row up to whole 32-bit words: 40 pixels give 8 bytes, and the unused bits stay
    // 0xFF background.
    const std::size_t stride = (pixels + 31) / 32 * 4;
    std::vector<std::uint8_t> row(stride, 0xFF);
    std::size_t x = 0;
    bool bar = firstIsBar;
    for (const int w : widths) {
        for (int i = 0; i < w; ++i, ++x)
            if (bar) row[x / 8] = static_cast<std::uint8_t>(row[x / 8] & ~(0x80u >> (x % 8)));
        bar = !bar;
    }
    return row;
}

TRowReader::TRowReader(std::uint32_t options, int minDigits, int maxDigits) {
    SetSymbologyOptions(context_, options);
    context_.MinDigits = static_cast<std::uint8_t>(minDigits);
    context_.MaxDigits = static_cast<std::uint8_t>(maxDigits);
}

// Clearing reads_ first makes each call return only this row's texts. The steps run in pipeline
// order (read runs, close the last one, build sequences, decode), and the decoders hand texts back
// through the sink overload.
std::vector<std::string> TRowReader::Read(const std::vector<std::uint8_t>& row, std::int32_t pagePixels) {
    reads_.clear();
    ReadRowRuns(row, context_.Row, pagePixels);
    CloseLastRun(context_.Row);
    BuildSequences(context_);
    DecodeRowLetters(context_, *this);
    return reads_;
}

// The decoders' callback: appends each text in the order it is handed on.
void TRowReader::Read(int /*slot*/, std::string_view text) {
    reads_.emplace_back(text);
}

} // namespace pv::test
