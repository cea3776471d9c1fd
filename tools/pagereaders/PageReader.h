#pragma once
// Decoders side by side: every decoder is a PageReader that reads the barcodes of one page,
// so the corpus benchmark and the cross-check tests treat ZXing-cpp, ZBar and our own engine
// alike. Readings are compared with the ground truth after normalising the texts.

#include "CorpusTruth.h"
#include "PageBitmap.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pv::readers {

using corpus::Symbology;

struct Reading {
    Symbology symbology = Symbology::Code128;
    std::string text;
    bool operator==(const Reading&) const = default;
};

// A page in the forms the decoders read, made once before any timing: the engine's bottom-up
// 1-bit bitmap and an 8-bit grey copy, top row first.
struct PreparedPage {
    const PageBuffer* page = nullptr;
    std::vector<std::uint8_t> grey;
};

PreparedPage Prepare(const PageBuffer& page);

// Which symbologies to read and how densely to scan the rows.
struct ReaderSettings {
    int rowStep = 3;
    // Rows a text must be read on before our engine accepts it: 1 as the barcode test program
    // has it (still two reads at least), 12 as the scanning station has it by default.
    int falsePositiveLines = 1;
};

class PageReader {
public:
    virtual ~PageReader() = default;
    virtual std::string_view name() const = 0;
    virtual std::vector<Reading> read(const PreparedPage& page) = 0;
};

// One page read and how long it took. `crashed` is set when the decoder took its process down.
struct ReadOutcome {
    std::vector<Reading> readings;
    double milliseconds = 0;
    double cpuMilliseconds = 0; // processor time of the reading thread over the same call
    bool crashed = false;
};

// Reads the page in this process and times the decoder call alone, in wall-clock and in the
// reading thread's processor time (the steadier of the two on a loaded machine).
ReadOutcome ReadTimed(PageReader& reader, const PreparedPage& page);

// The same in a child process: a decoder that aborts (Debian's ZXing-cpp 1.4 keeps its
// assertions, and one of them fires when results of its downscaled pass are merged) loses
// that page only. The time is taken inside the child, around the decoder call alone.
ReadOutcome ReadIsolated(PageReader& reader, const PreparedPage& page);

// ZXing-cpp: the four linear formats only, no rotation, no downscaled pass.
std::unique_ptr<PageReader> MakeZXingReader(const ReaderSettings& settings);
// ZBar: the four symbologies only, horizontal scan lines every rowStep rows, no vertical ones.
std::unique_ptr<PageReader> MakeZBarReader(const ReaderSettings& settings);

// Our engine: the page search with the test program's default settings, all four
// symbologies, the whole page, every rowStep-th row.
std::unique_ptr<PageReader> MakeEngineReader(const ReaderSettings& settings);

// The form in which texts are compared: no "^" (our engine's mark of a backward read), and
// Codabar without its start and stop letters (A–D, or the T N * E some decoders print).
std::string NormaliseText(Symbology symbology, std::string_view text);

struct PageScore {
    std::vector<Reading> missedSymbols; // expected symbols not read (normalised)
    std::vector<Reading> falseSymbols;  // readings that are on no symbol of the page
    int missed() const { return static_cast<int>(missedSymbols.size()); }
    int falseReadings() const { return static_cast<int>(falseSymbols.size()); }
    bool correct() const { return missedSymbols.empty(); } // every expected symbol was read
};

PageScore ScorePage(const std::vector<corpus::TruthSymbol>& expected, const std::vector<Reading>& readings);

} // namespace pv::readers
