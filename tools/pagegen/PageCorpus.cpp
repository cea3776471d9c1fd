/*
 * Builds the synthetic scanned pages of the barcode corpus. MakePage draws an A4 page from a
 * PageRecipe: a header symbol and title, body text with tables and further symbols in bands, a
 * footer, and then the variant's damage to the whole page or around the symbols. Bar and space
 * widths come from zint through SymbolRuns, or, for the gnubarcode variant, from GNU barcode and
 * ghostscript run as child processes in a ScratchFolder. Randomness comes from Rng streams seeded
 * from the recipe, and PlanCorpus derives the recipes and their seeds from one corpus seed.
 */
#include "PageCorpus.h"

#include <zint.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pv::corpus {
namespace {

// Indexed by the Symbology value and searched by ParseSymbology, so the order must follow the
// enumerators.
constexpr std::array<std::string_view, 4> kSymbologyNames = {"Code128", "Code39", "Codabar", "ITF"};
// The same holds for Variant. The static_assert checks only that the count matches kAllVariants,
// not the order. These names are what the truth file records.
constexpr std::array<std::string_view, 19> kVariantNames = {
    "clean",     "skew1",       "skew3",       "speckle",        "blur",      "upsidedown", "turn90",
    "nobarcode", "spread",      "perspective", "subpixel",       "short",     "pairs",      "toolong",
    "gaussblur", "unevenlight", "blackborder", "damagedcodabar", "gnubarcode"};
static_assert(kVariantNames.size() == std::size(kAllVariants));

// The return after the switch covers a value outside the enumerators.
int ZintSymbology(Symbology symbology) {
    switch (symbology) {
    case Symbology::Code128:
        return BARCODE_CODE128;
    case Symbology::Code39:
        return BARCODE_CODE39;
    case Symbology::Codabar:
        return BARCODE_CODABAR;
    case Symbology::Interleaved25:
        return BARCODE_C25INTER;
    }
    return BARCODE_CODE128;
}

struct ZintDelete {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

// A4 in pixels at the given resolution.
int PaperWidth(int dpi) {
    // 8.27 by 11.69 inches: at 300 dpi, lround gives 2481 by 3507 pixels.
    return static_cast<int>(std::lround(8.27 * dpi));
}
int PaperHeight(int dpi) {
    return static_cast<int>(std::lround(11.69 * dpi));
}

// One glyph of the clutter alphabet: stems, bowls and bars like those of printed letters.
int DrawGlyph(PageBuffer& page, Rng& rng, int x, int baseline, int xHeight, int stroke) {
    // Draws one of ten shapes from filled rectangles and returns its advance width. w is 55 to 85
    // percent of the x-height, but at least three strokes. Ascenders reach half an x-height above
    // the x-height, and the p stem goes half an x-height below the baseline. At 300 dpi, MakePage
    // passes x-height 18 and stroke 3, so w is 9 to 15.
    const int kind = rng.below(10);
    const int w = std::max(stroke * 3, xHeight * rng.range(55, 85) / 100);
    const int top = baseline - xHeight;
    const int ascender = baseline - xHeight * 3 / 2;
    auto rect = [&](int x0, int y0, int x1, int y1) { page.fillRect(x0, y0, x1, y1, true); };
    switch (kind) {
    case 0: // o
        rect(x, top, x + stroke, baseline);
        rect(x + w - stroke, top, x + w, baseline);
        rect(x, top, x + w, top + stroke);
        rect(x, baseline - stroke, x + w, baseline);
        return w;
    case 1: // n
        rect(x, top, x + stroke, baseline);
        rect(x + w - stroke, top, x + w, baseline);
        rect(x, top, x + w, top + stroke);
        return w;
    case 2: // l
        rect(x, ascender, x + stroke, baseline);
        return stroke;
    case 3: // i
        rect(x, top, x + stroke, baseline);
        rect(x, top - 2 * stroke - 1, x + stroke, top - stroke - 1);
        return stroke;
    case 4: // e
        rect(x, top, x + stroke, baseline);
        rect(x, top, x + w, top + stroke);
        rect(x + w - stroke, top, x + w, (top + baseline) / 2);
        rect(x, (top + baseline) / 2, x + w, (top + baseline) / 2 + stroke);
        rect(x, baseline - stroke, x + w, baseline);
        return w;
    case 5: { // m
        const int wm = w * 3 / 2;
        rect(x, top, x + stroke, baseline);
        rect(x + wm / 2, top, x + wm / 2 + stroke, baseline);
        rect(x + wm - stroke, top, x + wm, baseline);
        rect(x, top, x + wm, top + stroke);
        return wm;
    }
    case 6: // p
        rect(x, top, x + stroke, baseline + xHeight / 2);
        rect(x + w - stroke, top, x + w, baseline - xHeight / 3);
        rect(x, top, x + w, top + stroke);
        rect(x, baseline - xHeight / 3 - stroke, x + w, baseline - xHeight / 3);
        return w;
    case 7: // c
        rect(x, top, x + stroke, baseline);
        rect(x, top, x + w, top + stroke);
        rect(x, baseline - stroke, x + w, baseline);
        return w;
    case 8: // H
        rect(x, ascender, x + stroke, baseline);
        rect(x + w - stroke, ascender, x + w, baseline);
        rect(x, (ascender + baseline) / 2, x + w, (ascender + baseline) / 2 + stroke);
        return w;
    default: // t
        rect(x + stroke, ascender, x + 2 * stroke, baseline);
        rect(x, top, x + 3 * stroke, top + stroke);
        return 3 * stroke;
    }
}

} // namespace

std::string_view SymbologyName(Symbology symbology) {
    return kSymbologyNames[static_cast<std::size_t>(symbology)];
}

// Needs an exact, case-sensitive match. With no match, the output is left unchanged and false is
// returned.
bool ParseSymbology(std::string_view name, Symbology& symbology) {
    for (std::size_t i = 0; i < kSymbologyNames.size(); ++i)
        if (kSymbologyNames[i] == name) {
            symbology = static_cast<Symbology>(i);
            return true;
        }
    return false;
}

std::string_view VariantName(Variant variant) {
    return kVariantNames[static_cast<std::size_t>(variant)];
}

bool ParseVariant(std::string_view name, Variant& variant) {
    for (std::size_t i = 0; i < kVariantNames.size(); ++i)
        if (kVariantNames[i] == name) {
            variant = static_cast<Variant>(i);
            return true;
        }
    return false;
}

// Adds a fixed odd increment to the 64-bit state and mixes the sum with shifts, xors and
// multiplies, so the sequence depends on the seed alone.
std::uint64_t Rng::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// For n of 0 or 1 the result is 0 and the state does not advance, so a call like below(1) does not
// shift later draws.
int Rng::below(int n) {
    return n <= 1 ? 0 : static_cast<int>(next() % static_cast<std::uint64_t>(n));
}
// Inclusive at both ends: range(2, 9) is 2 + below(8), one of 2 to 9.
int Rng::range(int low, int high) {
    return low + below(high - low + 1);
}
// chance(50) holds for 50 of the 100 values that below(100) can give.
bool Rng::chance(int percent) {
    return below(100) < percent;
}

// Encodes text with zint and reads the first raster row at one pixel per module. Comparing
// bitmap_width with the symbol's width in modules rejects a bitmap scaled otherwise. Runs
// alternate starting with a bar and are then turned into pixels. Code 128 runs are multiplied by
// module; for the two-width symbologies, a one-module run becomes module and any wider run becomes
// wide. With module 2 and wide 5, Code 128 runs 1, 2, 4 become 2, 4, 8, and Code 39 runs 1, 3, 1
// become 2, 5, 2.
std::vector<int> SymbolRuns(Symbology symbology, const std::string& text, int module, int wide,
                            std::string* error) {
    std::unique_ptr<zint_symbol, ZintDelete> symbol(ZBarcode_Create());
    symbol->symbology = ZintSymbology(symbology);
    symbol->scale = 0.5f; // one pixel per module
    symbol->show_hrt = 0;
    symbol->height = 4;
    const int rc = ZBarcode_Encode_and_Buffer(
        symbol.get(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()), 0);
    if (rc >= ZINT_ERROR || symbol->bitmap == nullptr || symbol->bitmap_width != symbol->width) {
        if (error) *error = std::string(SymbologyName(symbology)) + " \"" + text + "\": " + symbol->errtxt;
        return {};
    }
    // Runs of the first raster row, in modules.
    std::vector<int> runs;
    bool bar = true;
    int length = 0;
    for (int x = 0; x < symbol->bitmap_width; ++x) {
        // The bitmap holds three bytes per pixel, so x * 3 reads the first byte of pixel x in row
        // 0; a value below 128 counts as ink.
        const bool ink = symbol->bitmap[static_cast<std::size_t>(x) * 3] < 128;
        if (ink == bar) {
            ++length;
        } else {
            runs.push_back(length);
            bar = ink;
            length = 1;
        }
    }
    runs.push_back(length);
    // Code 128 elements are 1 to 4 modules; the two-width symbologies get the wide width asked for.
    for (int& r : runs)
        r = symbology == Symbology::Code128 ? r * module : (r == 1 ? module : wide);
    return runs;
}

// Spawns the program found through PATH with stdout and stderr sent to /dev/null, then waits for
// it. Success means only a normal exit with status 0; a missing program or a failed spawn gives
// false. argv points into the caller's strings, which outlive the call.
bool RunProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// mkdtemp replaces the XXXXXX in place and creates the folder. path_ stays empty when that fails,
// which callers check. The destructor removes the whole tree and ignores errors.
ScratchFolder::ScratchFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "pvpagegen-XXXXXX").string();
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string.
std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// These are the names GNU barcode's -e option takes for each symbology.
std::string_view GnuBarcodeEncoding(Symbology symbology) {
    switch (symbology) {
    case Symbology::Code128:
        return "128";
    case Symbology::Code39:
        return "39";
    case Symbology::Codabar:
        return "cbr";
    case Symbology::Interleaved25:
        return "i25";
    }
    return {};
}

// The symbol's width in modules at scale 1: GNU barcode lists its widths as digits in a comment.
int ListedModules(const std::string& postScript) {
    // Sums the digits on the line after the marker, each digit being an element width: a line
    // "%2112" gives 6. Without the marker it returns 0, which the caller treats as failure.
    const std::string marker = "(space first):\n%";
    const auto at = postScript.find(marker);
    if (at == std::string::npos) return 0;
    int modules = 0;
    for (auto i = at + marker.size(); i < postScript.size() && postScript[i] != '\n'; ++i)
        if (postScript[i] >= '0' && postScript[i] <= '9') modules += postScript[i] - '0';
    return modules;
}

// The runs of the middle row of a binary PBM (1 = ink) from its first ink pixel to its last.
std::vector<int> MiddleRowRuns(const std::string& pbm) {
    // Parses the P4 header: token skips whitespace and "#" comment lines, then reads width and
    // height, then one whitespace byte before the packed bits. Rows are padded to whole bytes, so
    // width 100 takes 13 bytes per row. Pixel x of a row is bit 7 - x % 8 of byte x / 8, high bit
    // first. Leading and trailing white is trimmed and the runs start with ink. A header that does
    // not fit the data, or a middle row with no ink, gives no runs.
    std::size_t at = 0;
    const auto token = [&]() {
        while (at < pbm.size()) {
            if (pbm[at] == '#') {
                while (at < pbm.size() && pbm[at] != '\n')
                    ++at;
            } else if (std::isspace(static_cast<unsigned char>(pbm[at])) != 0) {
                ++at;
            } else {
                break;
            }
        }
        const std::size_t from = at;
        while (at < pbm.size() && std::isspace(static_cast<unsigned char>(pbm[at])) == 0)
            ++at;
        return pbm.substr(from, at - from);
    };
    if (token() != "P4") return {};
    const int width = std::atoi(token().c_str());
    const int height = std::atoi(token().c_str());
    ++at; // the one whitespace character before the bits
    const auto stride = static_cast<std::size_t>((width + 7) / 8);
    if (width <= 0 || height <= 0 || at + stride * static_cast<std::size_t>(height) > pbm.size()) return {};
    const std::size_t row = at + stride * static_cast<std::size_t>(height / 2);
    const auto ink = [&](int x) {
        return ((static_cast<unsigned char>(pbm[row + static_cast<std::size_t>(x / 8)]) >> (7 - x % 8)) &
                1u) != 0;
    };
    int first = 0, last = width - 1;
    while (first < width && !ink(first))
        ++first;
    while (last > first && !ink(last))
        --last;
    std::vector<int> runs;
    for (int x = first; x <= last;) {
        const bool kind = ink(x);
        int length = 0;
        for (; x <= last && ink(x) == kind; ++x)
            ++length;
        runs.push_back(length);
    }
    return runs;
}

} // namespace

// Returns an empty string on success and a reason otherwise. A first EPS at natural size gives the
// number of modules. The second run asks for a width in points of modules × module × 72 / dpi, so
// 60 modules of 2 pixels at 300 dpi make "28.800x40+20+20". Ghostscript then rasterises the scaled
// EPS at dpi into output with the given device, cropped to the EPS bounding box.
std::string RenderWithGnuBarcode(const std::string& encoding, const std::string& text, double module, int dpi,
                                 const std::string& device, const std::filesystem::path& output) {
    const ScratchFolder scratch;
    if (scratch.path().empty()) return "no scratch folder";
    const std::string natural = (scratch.path() / "natural.eps").string();
    const std::string scaled = (scratch.path() / "scaled.eps").string();
    if (!RunProgram({"barcode", "-e", encoding, "-b", text, "-n", "-c", "-E", "-o", natural}))
        return "GNU barcode (package barcode) is missing or refused the text";
    // GNU barcode fits the symbol to the width asked for: the width of its modules at scale 1.
    const int modules = ListedModules(FileText(natural));
    if (modules == 0) return "GNU barcode listed no widths";
    char geometry[64];
    std::snprintf(geometry, sizeof geometry, "%.3fx40+20+20", modules * module * 72.0 / dpi);
    if (!RunProgram({"barcode", "-e", encoding, "-b", text, "-n", "-c", "-E", "-g", geometry, "-o", scaled}))
        return "GNU barcode refused the geometry " + std::string(geometry);
    if (!RunProgram({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=" + device,
                     "-r" + std::to_string(dpi), "-dEPSCrop", "-sOutputFile=" + output.string(), scaled}))
        return "ghostscript (package ghostscript) is missing or failed";
    return {};
}

// Takes the runs from the middle row of a raw PBM written in a scratch folder of its own. They are
// already in pixels as ghostscript drew them; unlike SymbolRuns, they are not scaled by module
// afterwards.
std::vector<int> RendererRuns(Symbology symbology, const std::string& text, double module, int dpi,
                              std::string* error) {
    const auto fail = [&](const std::string& why) {
        if (error) *error = std::string(SymbologyName(symbology)) + " \"" + text + "\": " + why;
        return std::vector<int>{};
    };
    const ScratchFolder scratch;
    if (scratch.path().empty()) return fail("no scratch folder");
    const std::filesystem::path raster = scratch.path() / "scaled.pbm";
    if (const std::string why = RenderWithGnuBarcode(std::string(GnuBarcodeEncoding(symbology)), text, module,
                                                     dpi, "pbmraw", raster);
        !why.empty())
        return fail(why);
    std::vector<int> runs = MiddleRowRuns(FileText(raster));
    if (runs.empty()) return fail("ghostscript drew no bars");
    return runs;
}

// Even-numbered runs are bars and are filled; odd ones are spaces that only advance x.
void DrawRuns(PageBuffer& page, const std::vector<int>& runs, int x, int y, int height) {
    bool bar = true;
    for (const int r : runs) {
        if (bar) page.fillRect(x, y, x + r, y + height, true);
        x += r;
        bar = !bar;
    }
}

// Draws words of 2 to 9 glyphs. Each glyph is followed by a stroke plus up to one more stroke of
// spacing, and each word by a gap of 50 to 80 percent of the x-height. No glyph starts within one
// x-height of x1, and the loop ends once x reaches x1.
void DrawTextLine(PageBuffer& page, Rng& rng, int x0, int x1, int baseline, int xHeight, int stroke) {
    int x = x0;
    while (x < x1) {
        const int letters = rng.range(2, 9);
        for (int i = 0; i < letters && x < x1 - xHeight; ++i)
            x += DrawGlyph(page, rng, x, baseline, xHeight, stroke) + stroke + rng.below(stroke + 1);
        x += xHeight * rng.range(50, 80) / 100;
    }
}

// Codabar gets the same start and stop letter, A to D, with 6 to 10 characters between; 70 percent
// of the time these are digits only. Interleaved 2 of 5 encodes digits in pairs, so it gets 6, 8
// or 10 digits.
std::string RandomText(Symbology symbology, Rng& rng) {
    static constexpr std::string_view digits = "0123456789";
    static constexpr std::string_view code128 = "ABCDEFGHJKLMNPQRSTUVWXYZ0123456789:=-/";
    static constexpr std::string_view code39 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static constexpr std::string_view codabar = "0123456789-$:/.+";
    auto pick = [&](std::string_view from, int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += from[static_cast<std::size_t>(rng.below(static_cast<int>(from.size())))];
        return text;
    };
    switch (symbology) {
    case Symbology::Code128:
        return pick(code128, rng.range(6, 10));
    case Symbology::Code39:
        return pick(code39, rng.range(6, 10));
    case Symbology::Codabar: {
        // Request labels frame Codabar data with the same start and stop letter.
        const char letter = static_cast<char>('A' + rng.below(4));
        const std::string data =
            rng.chance(70) ? pick(digits, rng.range(6, 10)) : pick(codabar, rng.range(6, 10));
        return letter + data + letter;
    }
    case Symbology::Interleaved25:
        return pick(digits, 2 * rng.range(3, 5));
    }
    return {};
}

// Each output pixel's centre is turned back about the page centre, and the source pixel under it
// decides the ink. Mapping from output to source leaves no gaps between turned pixels.
PageBuffer Rotated(const PageBuffer& page, double degrees) {
    PageBuffer out(page.width(), page.height(), page.xDpi(), page.yDpi());
    const double a = degrees * M_PI / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double cx = page.width() / 2.0, cy = page.height() / 2.0;
    // Inverse mapping: each output pixel takes the source pixel it came from. Paper y grows
    // downwards, so a counter-clockwise turn on paper is a clockwise one in these coordinates.
    for (int y = 0; y < out.height(); ++y) {
        const double dy = y + 0.5 - cy;
        for (int x = 0; x < out.width(); ++x) {
            const double dx = x + 0.5 - cx;
            const double sx = c * dx - s * dy + cx;
            const double sy = s * dx + c * dy + cy;
            if (page.isInk(static_cast<int>(std::floor(sx)), static_cast<int>(std::floor(sy))))
                out.setInk(x, y, true);
        }
    }
    return out;
}

// dots = width × height × dotsPerMillion / 10^6, computed in 64 bits. At 300 dpi, 2481 × 3507 ×
// 600 is about 5.2e9, beyond a 32-bit int, and gives 5220 dots. Each dot of 1 or 2 pixels square
// comes with one pixel cleared at another random place.
void AddSpeckle(PageBuffer& page, Rng& rng, int dotsPerMillion) {
    const std::int64_t dots =
        static_cast<std::int64_t>(page.width()) * page.height() * dotsPerMillion / 1000000;
    for (std::int64_t i = 0; i < dots; ++i) {
        const int x = rng.below(page.width()), y = rng.below(page.height());
        const int size = rng.range(1, 2);
        page.fillRect(x, y, x + size, y + size, true);
        // Drop-outs: a pixel of ink lost somewhere else.
        const int hx = rng.below(page.width()), hy = rng.below(page.height());
        page.setInk(hx, hy, false);
    }
}

// The page is first copied to grey, so each result uses unblurred neighbours; coordinates are
// clamped at the edges. The weights sum to 16. A lone ink pixel on paper averages 12 × 255 / 16 =
// 191, so it stays ink for thresholds above 191 and vanishes otherwise.
void BlurAndThreshold(PageBuffer& page, int threshold) {
    const int w = page.width(), h = page.height();
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            grey[static_cast<std::size_t>(y) * w + x] = page.isInk(x, y) ? 0 : 255;
    auto at = [&](int x, int y) -> int {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return grey[static_cast<std::size_t>(y) * w + x];
    };
    // 3×3 binomial kernel (1 2 1), then the threshold of the scanner.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int sum = at(x - 1, y - 1) + 2 * at(x, y - 1) + at(x + 1, y - 1) + 2 * at(x - 1, y) +
                            4 * at(x, y) + 2 * at(x + 1, y) + at(x - 1, y + 1) + 2 * at(x, y + 1) +
                            at(x + 1, y + 1);
            page.setInk(x, y, sum / 16 < threshold);
        }
}

// Blurs a clipped rectangle of the page with a normalised Gaussian and sets ink where grey times
// light falls under threshold; sigma 0 leaves a kernel of 1 at the centre. Light runs linearly
// from lightLeft at x0 to lightRight at x1 - 1. With light 0.55, paper at 255 becomes 140.25,
// which is still white for the thresholds of 100 to 130 that the uneven-light variant uses.
void GreyThreshold(PageBuffer& page, int x0, int y0, int x1, int y1, double sigma, double lightLeft,
                   double lightRight, int threshold) {
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, page.width());
    y1 = std::min(y1, page.height());
    if (x0 >= x1 || y0 >= y1) return;
    // The kernel, to three sigma each side.
    const int radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
    double total = 0;
    for (int k = -radius; k <= radius; ++k) {
        const double v = sigma > 0 ? std::exp(-0.5 * k * k / (sigma * sigma)) : (k == 0 ? 1.0 : 0.0);
        kernel[static_cast<std::size_t>(k + radius)] = v;
        total += v;
    }
    for (double& v : kernel)
        v /= total;
    // The rectangle with the kernel's reach around it, as grey; outside the page is paper.
    const int gx0 = x0 - radius, gy0 = y0 - radius;
    const int gw = x1 - x0 + 2 * radius, gh = y1 - y0 + 2 * radius;
    const auto at = [gw](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(gw) + x;
    };
    std::vector<float> grey(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh));
    for (int y = 0; y < gh; ++y)
        for (int x = 0; x < gw; ++x)
            grey[at(x, y)] = page.isInk(gx0 + x, gy0 + y) ? 0.0f : 255.0f;
    // Rows first, on every row of the reach; then columns, on the rectangle alone.
    std::vector<float> across(grey.size(), 255.0f);
    for (int y = 0; y < gh; ++y)
        for (int x = radius; x < gw - radius; ++x) {
            double sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += kernel[static_cast<std::size_t>(k + radius)] * grey[at(x + k, y)];
            across[at(x, y)] = static_cast<float>(sum);
        }
    // Keeps a one-column rectangle from dividing by zero.
    const double span = std::max(1, x1 - x0 - 1);
    for (int y = radius; y < gh - radius; ++y)
        for (int x = radius; x < gw - radius; ++x) {
            double sum = 0;
            for (int k = -radius; k <= radius; ++k)
                sum += kernel[static_cast<std::size_t>(k + radius)] * across[at(x, y + k)];
            const double light = lightLeft + (lightRight - lightLeft) * (x - radius) / span;
            page.setInk(gx0 + x, gy0 + y, sum * light < threshold);
        }
}

// Changes one element of Codabar runs after the start character. Runs without a trailing space
// count as elements; fewer than 23, which is three characters, leave the runs unchanged. In one of
// three draws, a narrow space inside a data character becomes wide. In another, that space and the
// bar after it merge into the bar before. Otherwise, or when no narrow space exists, a bar and its
// following space are removed. With runs 2, 2, 2 at k - 1 to k + 1, the merge leaves one bar of 6.
std::vector<int> DamagedCodabar(std::vector<int> runs, int module, int wide, Rng& rng) {
    // Seven elements and a gap to a character; the runs begin with the start character's first
    // bar, and a space after the stop character's last bar belongs to no character.
    constexpr std::size_t kCharacterRuns = 8;
    const std::size_t elements = runs.size() % 2 == 0 ? runs.size() - 1 : runs.size();
    if (elements < 3 * kCharacterRuns - 1) return runs;
    const std::size_t first = kCharacterRuns;                // the first data character
    const std::size_t end = elements - (kCharacterRuns - 1); // the stop character
    std::vector<std::size_t> narrowSpaces;
    // The gaps between characters are no part of them (a wider gap is still the same symbol).
    for (std::size_t k = first + 1; k < end; k += 2)
        if (runs[k] == module && (k - first) % kCharacterRuns != kCharacterRuns - 1)
            narrowSpaces.push_back(k);
    const int kind = rng.below(3);
    if (kind < 2 && !narrowSpaces.empty()) {
        const std::size_t k =
            narrowSpaces[static_cast<std::size_t>(rng.below(static_cast<int>(narrowSpaces.size())))];
        if (kind == 0) {
            runs[k] = wide;
        } else {
            runs[k - 1] += runs[k] + runs[k + 1];
            runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(k),
                       runs.begin() + static_cast<std::ptrdiff_t>(k) + 2);
        }
        return runs;
    }
    const std::size_t bars = (end - first) / 2; // each with the space after it
    const std::size_t k = first + 2 * static_cast<std::size_t>(rng.below(static_cast<int>(bars)));
    runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(k),
               runs.begin() + static_cast<std::ptrdiff_t>(k) + 2);
    return runs;
}

namespace {

// Runs redrawn with their edges at round(scale(x) * x), x the edge's position in the runs as
// drawn: scale grows evenly from `first` at the first edge to `last` at the end of the symbol.
std::vector<int> Rescaled(const std::vector<int>& runs, double first, double last) {
    // Each cumulative edge is rescaled, and each run is its distance from the previous drawn edge,
    // so rounding does not accumulate and no run is under one pixel. Runs 10, 10 with first 1 and
    // last 2: the total is 20, the edge at 10 uses scale 1.25 and lands at 13, and the edge at 20
    // uses 1.5 and lands at 30, giving 13, 17.
    double total = 0;
    for (const int r : runs)
        total += r;
    std::vector<int> out;
    double at = 0;
    int previous = 0;
    for (const int r : runs) {
        at += r;
        // The mean scale from 0 to `at`, so the local module grows evenly along the symbol.
        const double scale = first + (last - first) * at / total / 2.0;
        const int edge = static_cast<int>(std::lround(at * scale));
        out.push_back(std::max(1, edge - previous));
        previous += out.back();
    }
    return out;
}

// Bars `amount` pixels wider and spaces as much narrower (never under one pixel).
std::vector<int> InkSpread(std::vector<int> runs, int amount) {
    // With amount 1, runs 2, 2, 4 become 3, 1, 5.
    for (std::size_t i = 0; i < runs.size(); ++i)
        runs[i] = std::max(1, runs[i] + (i % 2 == 0 ? amount : -amount));
    return runs;
}

} // namespace

// Draws from rng follow the layout order, so moving or adding a draw changes the rest of the page
// for the same seed. Symbol positions in the result are those drawn before the variant's pass over
// the finished page.
CorpusPage MakePage(const PageRecipe& recipe) {
    CorpusPage result;
    result.recipe = recipe;
    Rng rng(recipe.seed);
    const int dpi = recipe.dpi;
    // At 300 dpi: page 2481 × 3507, margin 150, x-height 18, stroke 3, line step 45.
    PageBuffer page(PaperWidth(dpi), PaperHeight(dpi), dpi, dpi);
    const int W = page.width(), H = page.height();
    const int margin = dpi / 2;
    const int xHeight = dpi * 6 / 100;
    const int stroke = std::max(2, dpi / 90);
    const int lineStep = xHeight * 5 / 2;
    // Short symbols are 4 to 15 pixels high; others are 35 to 50 percent of an inch, 105 to 150
    // pixels at 300 dpi.
    const int barHeight = recipe.variant == Variant::Short ? rng.range(4, 15) : dpi * rng.range(35, 50) / 100;
    // The quiet zone is at least a quarter inch or 20 modules: 300 dpi with module 2 gives max(75,
    // 40) = 75.
    const int quiet = std::max(dpi / 4, 10 * recipe.module * 2);
    // Two or three modules, plus half a module half of the time when the module exceeds 1: module
    // 3 gives 6, 7, 9 or 10. For module 1 the second chance is not drawn.
    const int wide = recipe.module * (rng.chance(50) ? 3 : 2) +
                     (recipe.module > 1 && rng.chance(50) ? recipe.module / 2 : 0);

    // The damage draws from a stream of its own, so the page around the symbols is laid out
    // as for the other variants.
    Rng damage(recipe.seed ^ 0x9E3779B97F4A7C15u);
    // Another renderer's symbols have modules of 1.75 to 4 pixels, a quarter pixel apart.
    const double rendererModule =
        recipe.variant == Variant::GnuBarcode ? 1.75 + 0.25 * damage.below(10) : 0.0;

    // Black border: the scanner's dark margin runs down one side of the page, and every
    // symbol stands beside it with 5 to 10 modules of its quiet zone left.
    const bool border = recipe.variant == Variant::BlackBorder;
    // The side and width are drawn from rng only for the black-border variant, through && and the
    // conditional, so the other variants draw nothing here.
    const bool borderLeft = border && rng.chance(50);
    const int borderWidth = border ? rng.range(margin / 3, margin * 2 / 3) : 0;
    // Without a border, x leaves the margin and the quiet zone on both sides. makeSymbol's width
    // limit keeps that range non-empty.
    auto placeX = [&](const Symbol& symbol) {
        if (!border) return rng.range(margin + quiet, W - margin - quiet - symbol.width);
        const int gap = recipe.module * rng.range(5, 10);
        return borderLeft ? borderWidth + gap : W - borderWidth - gap - symbol.width;
    };

    // Tries up to eight times, drawing a fresh symbology and text each time; the special variants
    // still make those first draws before replacing them. An attempt fails when encoding fails,
    // which records the error, or when the runs are wider than the space between margins and quiet
    // zones. Success clears result.error. After eight failures, the last encoding error stays and
    // empty runs are returned.
    auto makeSymbol = [&](Symbol& symbol) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            symbol.symbology = static_cast<Symbology>(rng.below(4));
            symbol.text = RandomText(symbol.symbology, rng);
            if (recipe.variant == Variant::Pairs) {
                symbol.symbology = Symbology::Codabar;
                symbol.text = RandomText(symbol.symbology, rng);
                // The stop letter differs from the start letter: for start B (1), 1 + 1 + below(3)
                // is 2 to 4, so modulo 4 the stop is C, D or A.
                symbol.text.back() =
                    static_cast<char>('A' + (symbol.text.front() - 'A' + 1 + rng.below(3)) % 4);
            } else if (recipe.variant == Variant::DamagedCodabar) {
                symbol.symbology = Symbology::Codabar;
                symbol.text = RandomText(symbol.symbology, rng);
            } else if (recipe.variant == Variant::TooLong) {
                symbol.symbology = Symbology::Interleaved25;
                symbol.text.clear();
                // Gives 12, 14 or 16 digits.
                for (int d = 2 * rng.range(6, 8); d > 0; --d)
                    symbol.text += static_cast<char>('0' + rng.below(10));
            }
            symbol.module = recipe.module;
            // Code 128 has no wide width to record.
            symbol.wide = symbol.symbology == Symbology::Code128 ? 0 : wide;
            std::string error;
            std::vector<int> runs =
                recipe.variant == Variant::GnuBarcode
                    ? RendererRuns(symbol.symbology, symbol.text, rendererModule, dpi, &error)
                    : SymbolRuns(symbol.symbology, symbol.text, recipe.module, wide, &error);
            if (runs.empty()) {
                result.error = error;
                continue;
            }
            if (recipe.variant == Variant::DamagedCodabar) {
                runs = DamagedCodabar(runs, recipe.module, wide, damage);
            } else if (recipe.variant == Variant::Spread) {
                // For the print modules 2 to 4 this is 1 pixel; module 5 would give 2.
                runs = InkSpread(runs, std::max(1, static_cast<int>(std::lround(recipe.module * 0.35))));
            } else if (recipe.variant == Variant::Perspective) {
                // growth is 1.2 to 1.8 in tenths, and the module grows along the symbol in one
                // direction or the other.
                const double growth = 1.2 + 0.1 * rng.below(7);
                runs = rng.chance(50) ? Rescaled(runs, 1.0, growth) : Rescaled(runs, growth, 1.0);
            } else if (recipe.variant == Variant::SubPixel) {
                // The scale is 0.75 to 1.25 in twentieths, so with module 2 the module ranges from
                // 1.5 to 2.5 pixels.
                const double scale = 0.75 + 0.05 * rng.below(11);
                runs = Rescaled(runs, scale, scale);
            }
            int width = 0;
            for (const int r : runs)
                width += r;
            if (width > W - 2 * margin - 2 * quiet) continue;
            symbol.width = width;
            symbol.height = barHeight;
            result.error.clear();
            return runs;
        }
        return std::vector<int>{};
    };

    // Header: the first symbol in the top 14 percent, a title in the space left of it.
    const int headerBottom = H * 14 / 100;
    int bodyTop = headerBottom + lineStep;
    if (recipe.symbolCount > 0) {
        Symbol symbol;
        const std::vector<int> runs = makeSymbol(symbol);
        if (!runs.empty()) {
            symbol.x = placeX(symbol);
            // The max keeps the range valid when the header is too low for a bar plus an x-height.
            symbol.y = rng.range(margin / 2, std::max(margin / 2, headerBottom - barHeight - xHeight));
            DrawRuns(page, runs, symbol.x, symbol.y, symbol.height);
            // A title goes left of the symbol only if more than four x-heights fit before its
            // quiet zone. It is set at 1.5 x-heights and one stroke heavier, with its baseline at
            // the bar's middle.
            if (symbol.x - quiet - margin > 4 * xHeight)
                DrawTextLine(page, rng, margin, symbol.x - quiet, symbol.y + barHeight / 2, xHeight * 3 / 2,
                             stroke + 1);
            // The symbol is drawn either way, but for variants where NothingToRead holds it is
            // left out of result.symbols.
            if (!NothingToRead(recipe.variant)) result.symbols.push_back(symbol);
        }
    } else {
        DrawTextLine(page, rng, margin, W / 2, headerBottom / 2, xHeight * 3 / 2, stroke + 1);
    }

    // Body: text lines, a ruled table now and then, further symbols in bands of their own.
    const int bodyBottom = H * 92 / 100;
    std::vector<int> symbolBands;
    // n symbols give n - 1 body bands at 1/n, 2/n and so on of the body height left after a bar.
    // With three symbols, the bands sit at one third and two thirds.
    for (int i = 1; i < recipe.symbolCount; ++i)
        symbolBands.push_back(bodyTop + (bodyBottom - bodyTop - barHeight) * i / recipe.symbolCount);
    int y = bodyTop;
    std::size_t nextBand = 0;
    while (y < bodyBottom) {
        // A band is filled when the next text line would reach it: an x-height of space, the
        // symbol, then a line step.
        if (nextBand < symbolBands.size() && y + lineStep > symbolBands[nextBand]) {
            Symbol symbol;
            const std::vector<int> runs = makeSymbol(symbol);
            y += xHeight;
            if (!runs.empty()) {
                symbol.x = placeX(symbol);
                symbol.y = y;
                DrawRuns(page, runs, symbol.x, symbol.y, symbol.height);
                if (!NothingToRead(recipe.variant)) result.symbols.push_back(symbol);
            }
            y += barHeight + lineStep;
            ++nextBand;
            continue;
        }
        // A table is begun only when at least six line steps remain before bodyBottom.
        if (rng.chance(6) && y + 6 * lineStep < bodyBottom) {
            // A small ruled table: horizontal rules and column lines.
            const int rows = rng.range(2, 4), cols = rng.range(2, 5);
            const int top = y, bottom = y + rows * lineStep;
            for (int r = 0; r <= rows; ++r)
                page.fillRect(margin, top + r * lineStep, W - margin, top + r * lineStep + stroke, true);
            for (int cIndex = 0; cIndex <= cols; ++cIndex) {
                // The -stroke lets the last column line end flush at W - margin.
                const int cx = margin + (W - 2 * margin - stroke) * cIndex / cols;
                page.fillRect(cx, top, cx + stroke, bottom + stroke, true);
            }
            for (int r = 0; r < rows; ++r)
                for (int cIndex = 0; cIndex < cols; ++cIndex) {
                    const int cx = margin + (W - 2 * margin) * cIndex / cols;
                    DrawTextLine(page, rng, cx + xHeight, cx + (W - 2 * margin) / cols / 2,
                                 top + r * lineStep + lineStep * 3 / 4, xHeight, stroke);
                }
            y = bottom + lineStep;
            continue;
        }
        const int indent = rng.chance(20) ? 3 * xHeight : 0;
        // 15 percent of lines stop between one half and five sixths of the width.
        const int end = rng.chance(15) ? W / 2 + rng.below(W / 3) : W - margin;
        DrawTextLine(page, rng, margin + indent, end, y + xHeight, xHeight, stroke);
        y += lineStep + (rng.chance(12) ? lineStep : 0);
    }
    // Footer: a short line, like a form number.
    DrawTextLine(page, rng, margin, margin + W / 4, H - margin / 2, xHeight, stroke);

    // The variants listed first need no pass over the finished page; their difference lies in the
    // runs or the layout.
    switch (recipe.variant) {
    case Variant::Clean:
    case Variant::NoBarcode:
    case Variant::Spread:
    case Variant::Perspective:
    case Variant::SubPixel:
    case Variant::Short:
    case Variant::Pairs:
    case Variant::TooLong:
    case Variant::DamagedCodabar:
    case Variant::GnuBarcode:
        break;
    case Variant::GaussBlur:
        // Half a module of blur or so, and a threshold anywhere from dark to light.
        GreyThreshold(page, 0, 0, W, H, recipe.module * rng.range(35, 65) / 100.0, 1.0, 1.0,
                      rng.range(100, 155));
        break;
    case Variant::UnevenLight:
        // Over each symbol and its quiet zone the light falls to 55-70 % at one end; the threshold
        // stays under the dimmest paper, so the paper stays white and the edges spread.
        for (const Symbol& s : result.symbols) {
            // Each recorded symbol gets its own dim level and dim side; drawn symbols missing from
            // result.symbols get none.
            const double dim = rng.range(55, 70) / 100.0;
            const bool dimRight = rng.chance(50);
            GreyThreshold(page, s.x - quiet, s.y - xHeight, s.x + s.width + quiet, s.y + s.height + xHeight,
                          recipe.module * 0.45, dimRight ? 1.0 : dim, dimRight ? dim : 1.0,
                          rng.range(100, 130));
        }
        break;
    case Variant::BlackBorder: {
        // A straight dark margin along the whole side, its inner edge a pixel ragged.
        for (int row = 0; row < H; ++row) {
            // The border's inner edge moves by up to one pixel from row to row.
            const int edge = borderWidth + rng.below(2);
            if (borderLeft)
                page.fillRect(0, row, edge, row + 1, true);
            else
                page.fillRect(W - edge, row, W, row + 1, true);
        }
        break;
    }
    case Variant::Skew1:
    case Variant::Skew3:
        // Rotation turns the whole page after drawing; the recorded symbol positions are not
        // turned with it.
        page = Rotated(page, recipe.angle);
        break;
    case Variant::Speckle:
        AddSpeckle(page, rng, 600);
        break;
    case Variant::Blur:
        BlurAndThreshold(page, rng.range(100, 200));
        break;
    case Variant::UpsideDown:
        page = TurnedPage(page, 180);
        break;
    case Variant::Turned90:
        page = TurnedPage(page, 90);
        break;
    }
    page.clearPadding();
    result.page = std::move(page);
    return result;
}

// Loops over resolutions on the outside and variants on the inside. Variants from Spread onwards
// in enum order each draw from a stream seeded by seed, dpi and variant. The others share one
// stream across all resolutions, so their seeds depend on how many pages came before them. Each
// recipe draws its seed, then a roll for the symbol count.
std::vector<PageRecipe> PlanCorpus(std::uint64_t seed, const std::vector<int>& dpis,
                                   const std::vector<Variant>& variants, int pagesPerVariant) {
    std::vector<PageRecipe> recipes;
    Rng rng(seed);
    for (const int dpi : dpis)
        for (const Variant variant : variants) {
            // The print variants draw from a stream of their own, so that adding them left the
            // pages of the scanner variants as they were.
            const bool print = variant >= Variant::Spread;
            // Built on each pass even when the shared stream is used; building it draws nothing.
            Rng own(seed * 1000003u + static_cast<std::uint64_t>(dpi) * 101u +
                    static_cast<std::uint64_t>(variant));
            Rng& r = print ? own : rng;
            for (int i = 0; i < pagesPerVariant; ++i) {
                PageRecipe recipe;
                recipe.seed = r.next();
                recipe.dpi = dpi;
                recipe.variant = variant;
                // Modules under two pixels are for the sub-pixel variant to make (1.5 and up).
                recipe.module = print ? 2 + i % 3 : 1 + i % 4;
                // The roll is drawn for no-barcode pages too, though unused there. Rolls 0 to 6
                // give one symbol, 7 and 8 give two, and 9 gives three.
                const int roll = r.below(10);
                recipe.symbolCount = variant == Variant::NoBarcode ? 0 : roll < 7 ? 1 : roll < 9 ? 2 : 3;
                // Skewed pages alternate the direction of the turn.
                const double sign = i % 2 == 0 ? 1.0 : -1.0;
                recipe.angle = variant == Variant::Skew1   ? sign * 1.0
                               : variant == Variant::Skew3 ? sign * 3.0
                                                           : 0.0;
                recipes.push_back(recipe);
            }
        }
    return recipes;
}

} // namespace pv::corpus
