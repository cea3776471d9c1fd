// Real symbols from libzint at 1 to 6 pixels per module, read forward and turned upside down,
// exactly, with ink spread and with random +-1 pixel jitter on the element widths.

#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BarcodeOptions.h"
#include "ZintRows.h"

namespace pv::test {
namespace {

constexpr std::uint32_t kAllSymbologies =
    BarcodeOption::Code128 | BarcodeOption::Code25 | BarcodeOption::Code39 | BarcodeOption::Codabar;

struct TSymbolCase {
    const char* Name;
    int Symbology;
    std::string Data;
    int Option2;           // zint check digit switch
    std::uint32_t Options; // our options besides the symbologies
    std::string Expected;  // the text as handed on (forward)
    int ClassGapModules;   // smallest difference of element widths, in modules
    int WidestModules;     // widest element, in modules
};

std::vector<TSymbolCase> SymbolCases() {
    return {
        {"code39", BARCODE_CODE39, "CODE39", 0, 0, "CODE39", 1, 2},
        {"code39_punctuation", BARCODE_CODE39, "PV-12.5 $/+%Z", 0, 0, "PV-12.5 $/+%Z", 1, 2},
        {"code39_check", BARCODE_CODE39, "LAB4711", 1, BarcodeOption::Code39CheckDigit, "LAB4711", 1, 2},
        {"code25", BARCODE_C25INTER, "12345678", 0, 0, "12345678", 2, 3},
        {"code25_check", BARCODE_C25INTER, "1234567", 1, BarcodeOption::Code25CheckDigit, "1234567", 2, 3},
        {"code25_drop_zero", BARCODE_C25INTER, "0987654321", 0, BarcodeOption::Code25DropLeadingZero,
         "987654321", 2, 3},
        {"codabar", BARCODE_CODABAR, "A40156A", 0, 0, "A40156A", 1, 2},
        {"codabar_punctuation", BARCODE_CODABAR, "D12:34/5.6+7$8-9D", 0, 0, "D12:34/5.6+7$8-9D", 1, 2},
        {"codabar_b", BARCODE_CODABAR, "B2024B", 0, 0, "B2024B", 1, 2},
        {"code128_b", BARCODE_CODE128, "Hello World", 0, 0, "Hello World", 1, 4},
        {"code128_c", BARCODE_CODE128, "12345678", 0, 0, "12345678", 1, 4},
        {"code128_mixed", BARCODE_CODE128, "REQ-20260412-0042", 0, 0, "REQ-20260412-0042", 1, 4},
        {"code128_a", BARCODE_CODE128, "AB\tCD", 0, 0, "AB\tCD", 1, 4},
    };
}

// Each row is measured on its own; the page search reads a symbol on many rows and needs only
// a few of them. Of the jittered rows of one symbol, module width and direction, this many
// must read exactly; exact and spread rows must all read.
constexpr int kJitteredRows = 12;
constexpr int kJitteredRowsThatMustRead = 10;

struct TVariant {
    std::string Name;
    std::vector<int> Widths;
};

// A pixel more or less on each element can only be told apart from the next width class
// when the classes lie at least 3 pixels apart; and the widest element, one pixel wider,
// after the narrowest, one pixel narrower, must stay within the break rule (5.6 times).
bool PixelErrorReadable(const TSymbolCase& symbol, int ppm) {
    const bool classesApart = symbol.ClassGapModules * ppm >= 3;
    const bool noBreak = ppm > 1 && (symbol.WidestModules * ppm + 1) <= 5.6 * (ppm - 1);
    return classesApart && noBreak;
}

// The rows of one symbol at one module width: exact, and where a pixel of error is readable
// at all, with ink spread both ways and with random jitter of +-1 pixel per element.
std::vector<TVariant> Variants(const TSymbolCase& symbol, int ppm) {
    const std::vector<int> exact = RenderWidths(symbol.Symbology, symbol.Data, ppm, symbol.Option2);
    std::vector<TVariant> variants{{"exact", exact}};
    if (PixelErrorReadable(symbol, ppm)) {
        variants.push_back({"spread+1", Spread(exact, 1)});
        variants.push_back({"spread-1", Spread(exact, -1)});
        std::mt19937 random(static_cast<unsigned>(ppm * 7919 + symbol.Data.size()));
        for (int i = 0; i < kJitteredRows; ++i)
            variants.push_back({"jitter" + std::to_string(i), Jittered(exact, random)});
    }
    return variants;
}

TEST(BarcodeZintRows, EverySymbolDecodesForwardAndBackwardAtOneToSixPixelsPerModule) {
    for (const TSymbolCase& symbol : SymbolCases()) {
        for (int ppm = 1; ppm <= 6; ++ppm) {
            int jitterReadForward = 0;
            int jitterReadBackward = 0;
            for (const TVariant& variant : Variants(symbol, ppm)) {
                for (const bool backward : {false, true}) {
                    TRowReader reader(kAllSymbologies | symbol.Options);
                    const auto row = PackRow(backward ? Mirrored(variant.Widths) : variant.Widths);
                    const std::vector<std::string> reads = reader.Read(row);
                    const std::string expected = (backward ? "^" : "") + symbol.Expected;
                    const bool exact = reads == std::vector<std::string>{expected};
                    if (variant.Name.starts_with("jitter")) {
                        (backward ? jitterReadBackward : jitterReadForward) += exact ? 1 : 0;
                        continue;
                    }
                    EXPECT_TRUE(exact) << symbol.Name << " at " << ppm << " px/module, " << variant.Name
                                       << (backward ? ", backward" : ", forward") << ": read "
                                       << testing::PrintToString(reads);
                }
            }
            if (PixelErrorReadable(symbol, ppm)) {
                EXPECT_GE(jitterReadForward, kJitteredRowsThatMustRead) << symbol.Name << " at " << ppm;
                EXPECT_GE(jitterReadBackward, kJitteredRowsThatMustRead) << symbol.Name << " at " << ppm;
            }
        }
    }
}

// An interleaved 2 of 5 row whose start is spoilt (its first space printed twice as wide, as
// one pixel of a one-pixel module can be) must read nothing rather than a tail of the number:
// a start is only taken after a quiet zone, and "bsbs" inside the digit pairs has none.
TEST(BarcodeZintRows, Code25StartInsideTheSymbolIsNotTaken) {
    for (const bool backward : {false, true}) {
        std::vector<int> widths = RenderWidths(BARCODE_C25INTER, "1966611149", 2);
        TRowReader intact(BarcodeOption::Code25, 5, 10);
        const std::string mark = backward ? "^" : "";
        EXPECT_EQ(intact.Read(PackRow(backward ? Mirrored(widths) : widths)),
                  std::vector<std::string>{mark + "1966611149"});

        // The start in reading order: the first elements after the quiet zone in front.
        if (backward) {
            widths[widths.size() - 3] *= 2; // the start's first space, met last when read backwards
        } else {
            widths[2] *= 2;
        }
        TRowReader spoilt(BarcodeOption::Code25, 5, 10);
        EXPECT_TRUE(spoilt.Read(PackRow(backward ? Mirrored(widths) : widths)).empty())
            << (backward ? "backward" : "forward");
    }
}

// Standard Codabar lets any of A to D start a symbol and any of them stop it; labels print
// A...B and C...D as often as A...A. The text is handed on with both letters as printed.
TEST(BarcodeZintRows, CodabarReadsEveryPairOfStartAndStopLetters) {
    for (const char* data : {"A31415926B", "C1234D", "D5-6/7A", "B90.1C", "A40156A"}) {
        for (int ppm = 2; ppm <= 4; ++ppm) {
            const std::vector<int> widths = RenderWidths(BARCODE_CODABAR, data, ppm);
            for (const bool backward : {false, true}) {
                TRowReader reader(kAllSymbologies);
                const std::string expected = (backward ? "^" : "") + std::string(data);
                EXPECT_EQ(reader.Read(PackRow(backward ? Mirrored(widths) : widths)),
                          std::vector<std::string>{expected})
                    << data << " at " << ppm << (backward ? ", backward" : ", forward");
            }
        }
    }
}

// An interleaved 2 of 5 number longer than the longest allowed is refused as a whole: no start
// inside its digit pairs may read a tail of it that fits ("905612347788" once read "12347788").
// Allowed its full length, the same symbol reads whole.
TEST(BarcodeZintRows, Code25LongerThanTheMaximumReadsNothingNotATail) {
    for (const char* data : {"905612347788", "1234567890123456"}) {
        for (int ppm = 2; ppm <= 3; ++ppm) {
            const std::vector<int> widths = RenderWidths(BARCODE_C25INTER, data, ppm);
            for (const bool backward : {false, true}) {
                const auto row = PackRow(backward ? Mirrored(widths) : widths);
                TRowReader tooLong(kAllSymbologies, 5, 10);
                EXPECT_EQ(tooLong.Read(row), std::vector<std::string>{})
                    << data << " at " << ppm << (backward ? ", backward" : ", forward");
                TRowReader whole(kAllSymbologies, 5, 16);
                EXPECT_EQ(whole.Read(row),
                          std::vector<std::string>{(backward ? "^" : "") + std::string(data)})
                    << data << " at " << ppm << (backward ? ", backward" : ", forward");
            }
        }
    }
}

// One narrow space of a Codabar "1" printed wide turns it into "D" ("bsbsBSb" into "bsbSBSb").
// The symbol must then read nothing: not its head up to the false stop ("A36204D"), nor any
// other part of it.
TEST(BarcodeZintRows, CodabarWithAFrameLetterInsideReadsNothing) {
    const std::string data = "A36204157A";
    const std::size_t one = data.find('1');
    for (int ppm = 2; ppm <= 4; ++ppm) {
        std::vector<int> widths = RenderWidths(BARCODE_CODABAR, data, ppm);
        TRowReader intact(kAllSymbologies);
        ASSERT_EQ(intact.Read(PackRow(widths)), std::vector<std::string>{data}) << ppm;
        // Element 0 is the quiet zone; each character is 7 elements and the gap after it.
        const std::size_t first = 1 + 8 * one;
        const int wideSpace = std::max({widths[first + 1], widths[first + 3], widths[first + 5]});
        widths[first + 3] = wideSpace;
        for (const bool backward : {false, true}) {
            TRowReader reader(kAllSymbologies);
            EXPECT_EQ(reader.Read(PackRow(backward ? Mirrored(widths) : widths)), std::vector<std::string>{})
                << ppm << (backward ? ", backward" : ", forward");
        }
    }
}

// A text is read only from a symbol with a quiet zone at both ends. A mark one module after
// the stop, or one module before the start, makes the row read nothing, whatever the
// symbology and whichever way the row crosses the symbol; the untouched symbol reads.
struct TFramedCase {
    const char* Name;
    int Symbology;
    const char* Data;
};

constexpr TFramedCase kFramedCases[] = {
    {"code128", BARCODE_CODE128, "REQ-4711"},
    {"code39", BARCODE_CODE39, "LAB4711"},
    {"codabar", BARCODE_CODABAR, "A40156B"},
    {"code25", BARCODE_C25INTER, "12345678"},
};

TEST(BarcodeZintRows, AMarkCloseToEitherEndOfASymbolReadsNothing) {
    for (const TFramedCase& symbol : kFramedCases) {
        for (int ppm = 2; ppm <= 4; ++ppm) {
            const std::vector<int> widths = RenderWidths(symbol.Symbology, symbol.Data, ppm);
            // Element 0 and the last element are the quiet zones (spaces).
            std::vector<int> markAfter = widths;
            markAfter.back() = ppm;
            markAfter.insert(markAfter.end(), {ppm, widths.back()});
            std::vector<int> markBefore = widths;
            markBefore.front() = ppm;
            markBefore.insert(markBefore.begin(), {widths.front(), ppm});
            for (const bool backward : {false, true}) {
                const auto read = [&](const std::vector<int>& w) {
                    TRowReader reader(kAllSymbologies);
                    return reader.Read(PackRow(backward ? Mirrored(w) : w));
                };
                const std::string where = std::string(symbol.Name) + " at " + std::to_string(ppm) +
                                          (backward ? ", backward" : ", forward");
                EXPECT_EQ(read(widths),
                          std::vector<std::string>{(backward ? "^" : "") + std::string(symbol.Data)})
                    << where;
                EXPECT_EQ(read(markAfter), std::vector<std::string>{}) << where << ", mark after the stop";
                EXPECT_EQ(read(markBefore), std::vector<std::string>{}) << where << ", mark before the start";
            }
        }
    }
}

// A symbol cut by the page edge: the row's edge stands for the quiet zone, so a row that
// begins or ends inside the symbol must read the whole text (only its quiet zone was cut) or
// nothing, never the part of its text that a start or stop found inside it would give. The
// row's stride pads the page with background bits after its right edge; the reader is told
// where the page ends.
TEST(BarcodeZintRows, ASymbolCutByThePageEdgeReadsWholeOrNothing) {
    const TFramedCase longer[] = {{"code25 long", BARCODE_C25INTER, "905612347788"},
                                  {"codabar long", BARCODE_CODABAR, "A36204157A"}};
    std::vector<TFramedCase> symbols(std::begin(kFramedCases), std::end(kFramedCases));
    symbols.insert(symbols.end(), std::begin(longer), std::end(longer));
    for (const TFramedCase& symbol : symbols) {
        for (int ppm = 2; ppm <= 3; ++ppm) {
            const std::vector<int> widths = RenderWidths(symbol.Symbology, symbol.Data, ppm);
            const std::string whole(symbol.Data);
            // Element 0 is the quiet zone before the symbol: element k is a bar when k is odd.
            for (std::size_t cut = 1; cut + 1 < widths.size(); ++cut) {
                for (const bool leftEdge : {true, false}) {
                    const std::vector<int> kept =
                        leftEdge ? std::vector<int>(widths.begin() + static_cast<std::ptrdiff_t>(cut),
                                                    widths.end())
                                 : std::vector<int>(widths.begin(),
                                                    widths.end() - static_cast<std::ptrdiff_t>(cut));
                    const bool firstIsBar = leftEdge && cut % 2 == 1;
                    const std::size_t last = leftEdge ? widths.size() - 1 : widths.size() - 1 - cut;
                    const bool lastIsBar = last % 2 == 1;
                    int pagePixels = 0;
                    for (const int w : kept)
                        pagePixels += w;
                    for (const bool backward : {false, true}) {
                        TRowReader reader(kAllSymbologies);
                        const std::vector<std::string> reads = reader.Read(
                            backward ? PackRow(Mirrored(kept), lastIsBar) : PackRow(kept, firstIsBar),
                            pagePixels);
                        for (const std::string& read : reads)
                            EXPECT_TRUE(read == whole || read == "^" + whole)
                                << symbol.Name << " at " << ppm << ", " << cut << " elements cut at the "
                                << (leftEdge ? "left" : "right") << (backward ? ", backward" : ", forward")
                                << ": read " << read;
                    }
                }
            }
        }
    }
}

// A character inside a symbol misread as the stop character (a Code 39 "*", a Code 128 STOP)
// refuses the whole symbol: its head up to the false stop is never read.
TEST(BarcodeZintRows, AStopCharacterInsideASymbolReadsNothingNotItsHead) {
    struct TCase {
        const char* Name;
        int Symbology;
        const char* Data;
        std::size_t FirstElement; // of the character turned into the stop (element 0: quiet zone)
        std::vector<int> StopModules;
        bool TwoWidths; // 1 and 2 stand for the symbol's own narrow and wide element
    };
    const TCase cases[] = {
        // "*" is narrow-wide-narrow-narrow-wide-narrow-wide-narrow-narrow; the third data
        // character of LAB4711 follows the star and two characters of 10 elements each.
        {"code39", BARCODE_CODE39, "LAB4711", 1 + 10 * 3, {1, 2, 1, 1, 2, 1, 2, 1, 1}, true},
        // STOP's first six elements (2 3 3 1 1 1) in place of the third data symbol "c". The
        // head "a" with "b" as its check symbol passes the checksum: (104 + 65) mod 103 = 66.
        {"code128", BARCODE_CODE128, "abcdefgh", 1 + 6 * 3, {2, 3, 3, 1, 1, 1}, false},
    };
    for (const TCase& c : cases) {
        for (int ppm = 2; ppm <= 3; ++ppm) {
            std::vector<int> widths = RenderWidths(c.Symbology, c.Data, ppm);
            TRowReader intact(kAllSymbologies);
            ASSERT_EQ(intact.Read(PackRow(widths)), std::vector<std::string>{c.Data}) << c.Name << " " << ppm;
            const auto [narrow, wide] = std::minmax_element(widths.begin() + 1, widths.end() - 1);
            const int narrowWidth = *narrow;
            const int wideWidth = *wide;
            for (std::size_t k = 0; k < c.StopModules.size(); ++k) {
                const int m = c.StopModules[k];
                widths[c.FirstElement + k] = c.TwoWidths ? (m == 1 ? narrowWidth : wideWidth) : m * ppm;
            }
            for (const bool backward : {false, true}) {
                TRowReader reader(kAllSymbologies);
                EXPECT_EQ(reader.Read(PackRow(backward ? Mirrored(widths) : widths)),
                          std::vector<std::string>{})
                    << c.Name << " at " << ppm << (backward ? ", backward" : ", forward");
            }
        }
    }
}

// Print that the learned width classes of a stretch do not fit: ink spread of a third or a
// half of a module, a module under two pixels with its edges rounded, a module that grows 1.8 times
// from one end of the symbol to the other. Each character is decided on its own then.
TEST(BarcodeZintRows, Code128ReadsWhereTheLearnedClassesDoNotFit) {
    const std::vector<int> modules = RenderWidths(BARCODE_CODE128, "AB12CD34", 1);
    const struct {
        const char* Name;
        std::vector<int> Widths;
    } cases[] = {
        {"ink spread +1 at 2 px", Spread(RenderWidths(BARCODE_CODE128, "AB12CD34", 2), 1)},
        {"ink spread -1 at 3 px", Spread(RenderWidths(BARCODE_CODE128, "AB12CD34", 3), -1)},
        {"module 1.75 px", Perspective(modules, 1.75, 1.75)},
        {"module 2.5 to 4.5 px", Perspective(modules, 2.5, 4.5)},
        {"module 3.5 to 2.0 px", Perspective(modules, 3.5, 2.0)},
    };
    for (const auto& c : cases) {
        for (const bool backward : {false, true}) {
            TRowReader reader(kAllSymbologies);
            EXPECT_EQ(reader.Read(PackRow(backward ? Mirrored(c.Widths) : c.Widths)),
                      std::vector<std::string>{backward ? "^AB12CD34" : "AB12CD34"})
                << c.Name << (backward ? ", backward" : ", forward");
        }
    }
}

// The character by character reading checks what the learned classes check, and the quiet
// zone after the stop: a symbol with one character changed (its check symbol no longer fits)
// or with a mark close after its stop reads nothing.
TEST(BarcodeZintRows, Code128DecidedPerCharacterStillNeedsItsChecksumAndQuietZones) {
    std::vector<int> changed = RenderWidths(BARCODE_CODE128, "AB12CD34", 1);
    // The first data character after the quiet zone and the start: "A" (212222 as widths of
    // value 33 in set B, "111323") becomes "B" (value 34, "131123").
    ASSERT_EQ(changed[7], 1);
    ASSERT_EQ(changed[8], 1);
    changed[8] = 3;
    changed[11] = 1;
    std::vector<int> noQuietZone = RenderWidths(BARCODE_CODE128, "AB12CD34", 1);
    noQuietZone.back() = 2;
    noQuietZone.push_back(1);
    noQuietZone.push_back(12);
    // At an even 3 px the learned classes read the intact symbol; the character by character
    // reading only comes in at the other two.
    const struct {
        std::vector<int> Modules;
        std::vector<std::pair<double, double>> Scales;
    } cases[] = {{changed, {{1.75, 1.75}, {2.5, 4.5}, {3.0, 3.0}}},
                 {noQuietZone, {{1.75, 1.75}, {2.5, 4.5}}}};
    for (const auto& [modules, scales] : cases) {
        for (const auto& [first, last] : scales) {
            const std::vector<int> widths = Perspective(modules, first, last);
            for (const bool backward : {false, true}) {
                TRowReader reader(kAllSymbologies);
                EXPECT_EQ(reader.Read(PackRow(backward ? Mirrored(widths) : widths)),
                          std::vector<std::string>{})
                    << first << " to " << last << (backward ? ", backward" : ", forward");
            }
        }
    }
}

// Element widths in modules of a two-width symbol as zint draws it (wide elements two modules)
// with its wide elements `ratio` modules wide instead; the quiet zones stay as drawn.
std::vector<double> WithWideRatio(const std::vector<int>& modules, double ratio) {
    std::vector<double> out(modules.begin(), modules.end());
    for (std::size_t k = 1; k + 1 < out.size(); ++k)
        if (modules[k] == 2) out[k] = ratio;
    return out;
}

// A symbol's row printed with a module that grows evenly from `first` to `last` pixels (edges
// anywhere inside a pixel), then blurred by a Gaussian of `sigma` pixels, with Gaussian noise of
// `noise` (paper 1, ink 0) on every pixel, and thresholded at one half: the widths of its runs,
// the first one a space.
std::vector<int> BlurredWithNoise(const std::vector<double>& modules, double first, double last, double sigma,
                                  double noise, std::mt19937& random) {
    double total = 0;
    for (const double m : modules)
        total += m;
    // The pixel position of an edge `at` modules from the row's start.
    const auto position = [&](double at) { return at * (first + (last - first) * at / (2 * total)); };
    const auto pixels = static_cast<std::size_t>(std::ceil(position(total)));
    std::vector<double> light(pixels, 1.0);
    double edge = 0;
    bool ink = false;
    for (const double m : modules) {
        const double from = position(edge);
        edge += m;
        const double to = position(edge);
        if (ink) {
            for (auto x = static_cast<std::size_t>(from); x < pixels && static_cast<double>(x) < to; ++x)
                light[x] -= std::min(to, static_cast<double>(x) + 1) - std::max(from, static_cast<double>(x));
        }
        ink = !ink;
    }
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel;
    double kernelSum = 0;
    for (int d = -radius; d <= radius; ++d) {
        kernel.push_back(std::exp(-0.5 * d * d / (sigma * sigma)));
        kernelSum += kernel.back();
    }
    std::normal_distribution<double> grain(0.0, noise);
    std::vector<int> widths;
    bool runInk = false;
    int run = 0;
    const auto lastPixel = static_cast<std::ptrdiff_t>(pixels) - 1;
    for (std::ptrdiff_t x = 0; x <= lastPixel; ++x) {
        double value = 0;
        for (int d = -radius; d <= radius; ++d)
            value += kernel[static_cast<std::size_t>(d + radius)] *
                     light[static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(x + d, 0, lastPixel))];
        const bool pixelInk = value / kernelSum + grain(random) < 0.5;
        if (pixelInk != runInk) {
            widths.push_back(run);
            run = 0;
            runInk = pixelInk;
        }
        ++run;
    }
    widths.push_back(run);
    return widths;
}

// Codabar and Code 39 printed in ways the learned width classes of a stretch do not fit: a
// module that grows 1.8 times from one end of the symbol to the other (with wide elements two
// and three modules wide), a growing module with a pixel of jitter on every element, a
// wide-to-narrow ratio of two at 2.5 pixels a module blurred and noisy before the threshold. Each character
// is decided on its own then. Rows with random damage are measured together: the page search reads a symbol
// on many rows and needs a few, but no row may read anything else.
TEST(BarcodeZintRows, CodabarAndCode39ReadWhereTheLearnedClassesDoNotFit) {
    constexpr int kRandomRows = 12;
    constexpr int kRandomRowsThatMustRead = 9;
    const struct {
        const char* Name;
        int Symbology;
        const char* Data;
    } symbols[] = {{"codabar", BARCODE_CODABAR, "A31415926B"},
                   {"codabar punctuation", BARCODE_CODABAR, "C12:34/5.6+7$8-9D"},
                   {"code39", BARCODE_CODE39, "LAB4711"}};
    for (const auto& symbol : symbols) {
        const std::vector<int> modules = RenderWidths(symbol.Symbology, symbol.Data, 1);
        const std::vector<double> ratio2 = WithWideRatio(modules, 2.0);
        const std::vector<double> ratio3 = WithWideRatio(modules, 3.0);
        const struct {
            const char* Name;
            std::vector<int> Widths;
        } exact[] = {
            {"ratio 2, module 2.5 to 4.5 px", Perspective(ratio2, 2.5, 4.5)},
            {"ratio 2, module 4.5 to 2.5 px", Perspective(ratio2, 4.5, 2.5)},
            {"ratio 3, module 2.0 to 3.6 px", Perspective(ratio3, 2.0, 3.6)},
            {"ratio 3, module 3.6 to 2.0 px", Perspective(ratio3, 3.6, 2.0)},
            {"ratio 2.5, module 1.75 to 3.15 px", Perspective(WithWideRatio(modules, 2.5), 1.75, 3.15)},
        };
        for (const auto& c : exact) {
            for (const bool backward : {false, true}) {
                TRowReader reader(kAllSymbologies);
                EXPECT_EQ(reader.Read(PackRow(backward ? Mirrored(c.Widths) : c.Widths)),
                          std::vector<std::string>{(backward ? "^" : "") + std::string(symbol.Data)})
                    << symbol.Name << ", " << c.Name << (backward ? ", backward" : ", forward");
            }
        }
        std::mt19937 random(4711);
        const struct {
            const char* Name;
            std::function<std::vector<int>()> Make;
        } damaged[] = {
            {"ratio 2.5 at 3 to 4 px, jitter",
             [&] { return Jittered(Perspective(WithWideRatio(modules, 2.5), 3.0, 4.0), random); }},
            {"ratio 2 at 2.5 px, blur and noise",
             [&] { return BlurredWithNoise(ratio2, 2.5, 2.5, 1.0, 0.05, random); }},
            {"ratio 2 at 2.5 to 4.5 px, blur and noise",
             [&] { return BlurredWithNoise(ratio2, 2.5, 4.5, 1.0, 0.05, random); }},
        };
        for (const auto& c : damaged) {
            for (const bool backward : {false, true}) {
                int read = 0;
                for (int row = 0; row < kRandomRows; ++row) {
                    const std::vector<int> widths = c.Make();
                    TRowReader reader(kAllSymbologies);
                    const std::vector<std::string> reads =
                        reader.Read(PackRow(backward ? Mirrored(widths) : widths));
                    const std::string expected = (backward ? "^" : "") + std::string(symbol.Data);
                    for (const std::string& text : reads)
                        EXPECT_EQ(text, expected) << symbol.Name << ", " << c.Name << ", row " << row
                                                  << (backward ? ", backward" : ", forward");
                    read += reads.empty() ? 0 : 1;
                }
                EXPECT_GE(read, kRandomRowsThatMustRead)
                    << symbol.Name << ", " << c.Name << (backward ? ", backward" : ", forward");
            }
        }
    }
}

// Ink that spreads by `from` pixels at the symbol's first element and by `to` at its last, in
// even steps between (bars that much wider, spaces that much narrower; negative: the other
// way round), never under one pixel. Blur and a global threshold do this: a low threshold
// thins every bar, and light that falls off across the symbol thickens the bars at its dim end.
std::vector<int> SpreadAlong(std::vector<int> widths, double from, double to) {
    const std::size_t last = widths.size() - 2;
    for (std::size_t k = 1; k <= last; ++k) {
        const double at = last > 1 ? static_cast<double>(k - 1) / static_cast<double>(last - 1) : 0;
        const auto delta = static_cast<int>(std::lround(from + (to - from) * at));
        widths[k] = std::max(1, widths[k] + (k % 2 == 1 ? delta : -delta));
    }
    return widths;
}

// Codabar and Code 39 whose bars lost a pixel on every edge to blur and a low threshold (a
// narrow bar of one or two pixels beside a narrow space of five or six, its wide bars further
// from its wide spaces than from its narrow ones), whose bars grew as much, and whose spread
// turns from the one into the other along the symbol. Each character is decided with the
// spread between its own bars and spaces taken out.
TEST(BarcodeZintRows, CodabarAndCode39ReadWhenTheirBarsAndSpacesSpreadApart) {
    const struct {
        const char* Name;
        int Symbology;
        const char* Data;
    } symbols[] = {{"codabar", BARCODE_CODABAR, "D8018768D"},
                   {"codabar punctuation", BARCODE_CODABAR, "A96+613$78:/.-A"},
                   {"code39", BARCODE_CODE39, "V9IW7FQ"}};
    for (const auto& symbol : symbols) {
        const std::vector<int> modules = RenderWidths(symbol.Symbology, symbol.Data, 1);
        for (const double ratio : {2.0, 3.0}) {
            const std::vector<double> drawn = WithWideRatio(modules, ratio);
            const struct {
                const char* Name;
                std::vector<int> Widths;
            } cases[] = {
                {"module 4 px, bars 2 px thinner", SpreadAlong(Perspective(drawn, 4.0, 4.0), -2, -2)},
                {"module 3 px, bars 2 px thinner", SpreadAlong(Perspective(drawn, 3.0, 3.0), -2, -2)},
                {"module 4 px, bars 2 px thicker", SpreadAlong(Perspective(drawn, 4.0, 4.0), 2, 2)},
                {"module 4 px, bars 2 px thinner to 2 px thicker",
                 SpreadAlong(Perspective(drawn, 4.0, 4.0), -2, 2)},
                {"module 4 to 5 px, bars 2 px thicker to 2 px thinner",
                 SpreadAlong(Perspective(drawn, 4.0, 5.0), 2, -2)},
            };
            for (const auto& c : cases) {
                for (const bool backward : {false, true}) {
                    TRowReader reader(kAllSymbologies);
                    EXPECT_EQ(reader.Read(PackRow(backward ? Mirrored(c.Widths) : c.Widths)),
                              std::vector<std::string>{(backward ? "^" : "") + std::string(symbol.Data)})
                        << symbol.Name << ", ratio " << ratio << ", " << c.Name
                        << (backward ? ", backward" : ", forward");
                }
            }
        }
    }
}

// The widths of a row with `marks` narrow bars before the symbol's quiet zone, so that the
// symbol begins at another run of the row.
std::vector<int> WithMarksBefore(const std::vector<int>& symbol, int marks) {
    std::vector<int> row{40};
    for (int i = 0; i < marks; ++i) {
        row.push_back(3);
        row.push_back(i + 1 < marks ? 3 : symbol.front());
    }
    if (marks == 0) row.front() = symbol.front();
    row.insert(row.end(), symbol.begin() + 1, symbol.end());
    return row;
}

// The character by character looks share one walk along each row: a reader that goes on from
// row to row (as the page search does) reads every row on its own, whatever the row before it
// held and wherever its symbol begins, and a row without a symbol between them reads nothing.
TEST(BarcodeZintRows, CharacterLooksReadRowAfterRowWithOneReader) {
    const std::vector<int> code128 = RenderWidths(BARCODE_CODE128, "AB12CD34", 1);
    const std::vector<int> codabar = RenderWidths(BARCODE_CODABAR, "A31415926B", 1);
    const std::vector<int> code39 = RenderWidths(BARCODE_CODE39, "LAB4711", 1);
    const struct {
        const char* Name;
        std::vector<int> Widths;
        std::vector<std::string> Reads;
    } rows[] = {
        {"code 128, ink spread", Spread(RenderWidths(BARCODE_CODE128, "AB12CD34", 2), 1), {"AB12CD34"}},
        {"codabar, growing module",
         WithMarksBefore(Perspective(WithWideRatio(codabar, 2.0), 2.5, 4.5), 3),
         {"A31415926B"}},
        {"no symbol", std::vector<int>(40, 3), {}},
        {"code 39 backward, growing module",
         WithMarksBefore(Mirrored(Perspective(WithWideRatio(code39, 3.0), 2.0, 3.6)), 1),
         {"^LAB4711"}},
        {"code 128 backward, shrinking module",
         WithMarksBefore(Mirrored(Perspective(code128, 3.5, 2.0)), 4),
         {"^AB12CD34"}},
        {"codabar, shrinking module",
         WithMarksBefore(Perspective(WithWideRatio(codabar, 2.0), 4.5, 2.5), 2),
         {"A31415926B"}},
    };
    TRowReader reader(kAllSymbologies);
    for (int round = 0; round < 2; ++round)
        for (const auto& row : rows)
            EXPECT_EQ(reader.Read(PackRow(row.Widths)), row.Reads) << row.Name << ", round " << round;
}

// Damage that no character-by-character reading may turn into a text: a narrow space printed
// wide (a Codabar "1" becomes "D", a Code 39 character gets four wide elements), two bars
// merged where the narrow space between them filled with ink, a bar and a space cut out.
// Each is tried at every place inside the symbol, on rows the learned classes do not read
// (a growing module) and on rows they do, both ways round: the row reads nothing or the whole
// text, never another text.
TEST(BarcodeZintRows, DamagedCodabarAndCode39ReadNothingOrTheirWholeText) {
    const struct {
        const char* Name;
        int Symbology;
        const char* Data;
    } symbols[] = {{"codabar", BARCODE_CODABAR, "A36204157A"},
                   {"codabar B...D", BARCODE_CODABAR, "B90.1-5D"},
                   {"code39", BARCODE_CODE39, "LAB4711"}};
    const std::pair<double, double> scales[] = {{2.5, 4.5}, {4.5, 2.5}, {3.0, 3.0}};
    int damagedRows = 0;
    for (const auto& symbol : symbols) {
        const std::vector<int> modules = RenderWidths(symbol.Symbology, symbol.Data, 1);
        const std::string whole(symbol.Data);
        for (const double ratio : {2.0, 3.0}) {
            const std::vector<double> drawn = WithWideRatio(modules, ratio);
            std::vector<std::pair<std::string, std::vector<double>>> damaged;
            // Element 0 and the last element are the quiet zones; element k is a bar when k is odd.
            for (std::size_t k = 2; k + 2 < drawn.size(); k += 2) {
                if (modules[k] != 1) continue;
                std::vector<double> widened = drawn;
                widened[k] = ratio;
                damaged.emplace_back("space " + std::to_string(k) + " wide", widened);
                std::vector<double> merged = drawn;
                merged[k - 1] += merged[k] + merged[k + 1];
                merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(k),
                             merged.begin() + static_cast<std::ptrdiff_t>(k) + 2);
                damaged.emplace_back(
                    "bars " + std::to_string(k - 1) + " and " + std::to_string(k + 1) + " merged", merged);
            }
            for (std::size_t k = 3; k + 2 < drawn.size(); k += 2) {
                std::vector<double> cut = drawn;
                cut.erase(cut.begin() + static_cast<std::ptrdiff_t>(k),
                          cut.begin() + static_cast<std::ptrdiff_t>(k) + 2);
                damaged.emplace_back("bar " + std::to_string(k) + " and its space cut", cut);
            }
            for (const auto& [what, widths] : damaged) {
                std::vector<std::vector<int>> rows;
                for (const auto& [first, last] : scales)
                    rows.push_back(Perspective(widths, first, last));
                // Bars thinned and thickened by blur or dim light: the learned classes fail on
                // these, and each character is decided with the spread taken out.
                for (const double spread : {-2.0, 2.0})
                    rows.push_back(SpreadAlong(Perspective(widths, 4.0, 4.0), spread, spread));
                rows.push_back(SpreadAlong(Perspective(widths, 4.0, 4.0), -2, 2));
                for (const std::vector<int>& row : rows) {
                    for (const bool backward : {false, true}) {
                        TRowReader reader(kAllSymbologies);
                        for (const std::string& read : reader.Read(PackRow(backward ? Mirrored(row) : row)))
                            EXPECT_EQ(read, (backward ? "^" : "") + whole)
                                << symbol.Name << ", ratio " << ratio << ", " << what << ", row "
                                << (&row - rows.data()) << (backward ? ", backward" : ", forward");
                        ++damagedRows;
                    }
                }
            }
        }
    }
    EXPECT_GT(damagedRows, 2000);
}

} // namespace
} // namespace pv::test
