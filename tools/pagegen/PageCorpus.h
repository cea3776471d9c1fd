#pragma once
// Synthetic scanned pages for testing and measuring the barcode search: A4 pages with
// Code 128, Code 39, Codabar and interleaved 2 of 5 symbols (encoded by zint), text-like
// clutter, and the defects of real scans (skew, speckle, blur, pages fed upside down or
// turned). Everything is deterministic from a seed.

#include "PageBitmap.h"
#include "PageIO.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pv::corpus {

enum class Symbology { Code128, Code39, Codabar, Interleaved25 };

std::string_view SymbologyName(Symbology symbology);
bool ParseSymbology(std::string_view name, Symbology& symbology);

// The first eight are scanner defects on symbols drawn one way. The next five vary the print
// itself the way labels from other printers do: ink spread of a third of a module or more
// (bars wider, spaces narrower), a module that grows 1.2 to 1.8 times from one end of the
// symbol to the other (a label at an angle to the camera), modules of 1.5 to 5 pixels with
// edges rounded to whole pixels, strips only 4 to 15 rows tall, and Codabar framed by two
// different letters. TooLong holds interleaved 2 of 5 numbers of 12 to 16 digits, longer than
// a request number may be: no reading of them is correct (a reader that reads a part of one
// misfiles the page). The last three are scans of such labels binarised by a plain global
// threshold: a Gaussian blur of the grey rendering, light that falls off across the symbol
// (with a slight blur, so that the dim end's edges spread), and a scanner's black margin
// reaching into the quiet zone before or after the symbol. DamagedCodabar holds Codabar symbols
// with one fault inside their data (a narrow space printed wide, two bars merged where the
// narrow space between them filled with ink, or a bar and its space cut out): the symbol as
// printed is no symbol, and every reading of it is false. GnuBarcode draws its symbols as
// GNU barcode writes them and ghostscript rasterises them (modules of 1.75 to 4 pixels), so
// the widths and their rounding to pixels come from another renderer.
enum class Variant {
    Clean,
    Skew1,
    Skew3,
    Speckle,
    Blur,
    UpsideDown,
    Turned90,
    NoBarcode,
    Spread,
    Perspective,
    SubPixel,
    Short,
    Pairs,
    TooLong,
    GaussBlur,
    UnevenLight,
    BlackBorder,
    DamagedCodabar,
    GnuBarcode
};

inline constexpr Variant kAllVariants[] = {
    Variant::Clean,       Variant::Skew1,          Variant::Skew3,     Variant::Speckle,
    Variant::Blur,        Variant::UpsideDown,     Variant::Turned90,  Variant::NoBarcode,
    Variant::Spread,      Variant::Perspective,    Variant::SubPixel,  Variant::Short,
    Variant::Pairs,       Variant::TooLong,        Variant::GaussBlur, Variant::UnevenLight,
    Variant::BlackBorder, Variant::DamagedCodabar, Variant::GnuBarcode};

// True for the variants whose pages carry symbols that must not be read.
constexpr bool NothingToRead(Variant variant) {
    return variant == Variant::NoBarcode || variant == Variant::TooLong || variant == Variant::DamagedCodabar;
}

std::string_view VariantName(Variant variant);
bool ParseVariant(std::string_view name, Variant& variant);

// A small, fully specified generator (splitmix64), so that a seed gives the same corpus
// with every compiler and standard library.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();
    int below(int n);             // 0 .. n-1
    int range(int low, int high); // low .. high
    bool chance(int percent);

private:
    std::uint64_t state_;
};

// One symbol as drawn on the upright page (paper coordinates, 0,0 = top left).
struct Symbol {
    Symbology symbology = Symbology::Code128;
    std::string text; // the encoded data; Codabar with its start and stop letters
    int module = 1;   // narrow element in pixels
    int wide = 3;     // wide element in pixels (two-width symbologies)
    int x = 0, y = 0; // top left of the first bar
    int width = 0, height = 0;
};

// The widths of a symbol's bars and spaces, first a bar, as drawn with the given narrow and
// wide widths (Code 128 uses module multiples). Empty with `error` set when zint refuses the text.
std::vector<int> SymbolRuns(Symbology symbology, const std::string& text, int module, int wide,
                            std::string* error = nullptr);

// One fault inside the data characters of a Codabar symbol's runs as SymbolRuns draws them
// (the start and stop characters and the gaps between characters stay as drawn): a narrow
// space printed `wide` pixels wide, two bars merged with the narrow space between them, or a
// bar and the space after it cut out. Runs too short for a data character come back as given.
std::vector<int> DamagedCodabar(std::vector<int> runs, int module, int wide, Rng& rng);

// Runs a program found on PATH with its arguments (no shell), its output discarded; true when
// it exits 0.
bool RunProgram(const std::vector<std::string>& arguments);

// A scratch folder under the temporary folder, removed with everything in it; an empty path
// when it could not be made.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Draws `text` with GNU barcode (`encoding` its name of the symbology: "128b", "128c", "39",
// "i25", "cbr"...), without text and check character, with a module of `module` pixels at `dpi`
// on a margin of 20 points, and rasterises it with ghostscript's `device` ("pbmraw",
// "tiffg4"...) into `output`. Empty when it worked, else why not.
std::string RenderWithGnuBarcode(const std::string& encoding, const std::string& text, double module, int dpi,
                                 const std::string& device, const std::filesystem::path& output);

// The widths of a symbol's bars and spaces, first a bar, as GNU barcode draws it (its own
// wide-to-narrow ratio, without text and check character) with a module of `module` pixels
// and ghostscript rasterises it at `dpi`: the runs of the middle row of the raster. Empty with
// `error` set when either program is missing or fails.
std::vector<int> RendererRuns(Symbology symbology, const std::string& text, double module, int dpi,
                              std::string* error = nullptr);

// Draws the runs as full-height bars with the top left corner at x, y.
void DrawRuns(PageBuffer& page, const std::vector<int>& runs, int x, int y, int height);

// A line of text-like glyphs between x0 and x1 whose letters stand on `baseline`.
void DrawTextLine(PageBuffer& page, Rng& rng, int x0, int x1, int baseline, int xHeight, int stroke);

// Data of the kind each symbology carries on request forms (6 to 10 characters); Code 128
// and Codabar texts may hold ":" and "=" or "-" and "/".
std::string RandomText(Symbology symbology, Rng& rng);

// Scanner defects (pages fed upside down or turned: TurnedPage of barcode/io).
PageBuffer Rotated(const PageBuffer& page, double degrees); // counter-clockwise, same size
void AddSpeckle(PageBuffer& page, Rng& rng, int dotsPerMillion);
void BlurAndThreshold(PageBuffer& page, int threshold);
// Renders the rectangle [x0, x1) × [y0, y1) as grey (ink 0, paper 255), blurs it with a
// Gaussian of `sigma` pixels (the page around it taking part), lights it from `lightLeft` at x0
// to `lightRight` at x1 (1 = full light), and sets each of its pixels to ink where the result is
// below `threshold`, to background elsewhere.
void GreyThreshold(PageBuffer& page, int x0, int y0, int x1, int y1, double sigma, double lightLeft,
                   double lightRight, int threshold);

struct PageRecipe {
    std::uint64_t seed = 1;
    int dpi = 200;
    Variant variant = Variant::Clean;
    int module = 2;      // 1 to 4 pixels
    int symbolCount = 1; // 0 for a page without barcodes
    double angle = 0;    // skew in degrees, counter-clockwise
};

struct CorpusPage {
    PageRecipe recipe;
    PageBuffer page;
    std::vector<Symbol> symbols; // where they were drawn on the upright page
    std::string error;           // set when a symbol could not be encoded
};

// Lays out one A4 page: the first symbol in the top 14 percent of the paper (where request
// forms carry it), further symbols in bands of their own in the body, text lines around
// them, then the variant's defect.
CorpusPage MakePage(const PageRecipe& recipe);

// The recipes of a corpus: `pagesPerVariant` pages for each dpi and variant, module widths
// cycling through 1 to 4, one to three symbols per page.
std::vector<PageRecipe> PlanCorpus(std::uint64_t seed, const std::vector<int>& dpis,
                                   const std::vector<Variant>& variants, int pagesPerVariant);

} // namespace pv::corpus
