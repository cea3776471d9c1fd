// Interleaved 2 of 5 decided pair by pair where the row's learned width classes do not fit the
// symbol: a module that grows along the row, a wide element only twice the narrow one with a
// pixel of jitter, blur and noise; and damaged symbols, which read nothing or their own text.

#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "BarcodeOptions.h"
#include "ZintRows.h"

namespace pv::test {
namespace {

constexpr std::uint32_t kAllSymbologies =
    BarcodeOption::Code128 | BarcodeOption::Code25 | BarcodeOption::Code39 | BarcodeOption::Codabar;

// The symbol's element widths in modules (the quiet zones first and last), its wide elements
// `wide` modules instead of zint's three.
std::vector<int> Modules(const std::string& data, int wide = 3) {
    std::vector<int> modules = RenderWidths(BARCODE_C25INTER, data, 1);
    for (std::size_t i = 1; i + 1 < modules.size(); ++i)
        if (modules[i] == 3) modules[i] = wide;
    return modules;
}

// The symbol drawn at `x` pixels a module as grey coverage of each pixel, blurred with a
// Gaussian of `sigma` pixels, noise of `noise` (0 paper to 1 ink) added to each pixel and
// thresholded at half: the widths of the runs of the 1-bit row, the first one background.
std::vector<int> BlurredAndNoisy(const std::vector<int>& modules, double x, double sigma, double noise,
                                 std::mt19937& random) {
    std::vector<double> edges; // right edge of each element, in pixels
    double at = 0;
    for (const int m : modules)
        edges.push_back(at += m * x);
    const auto pixels = static_cast<std::size_t>(std::ceil(at));
    constexpr int kSamples = 8;
    std::vector<double> ink(pixels, 0.0);
    for (std::size_t p = 0; p < pixels; ++p) {
        for (int k = 0; k < kSamples; ++k) {
            const double where = static_cast<double>(p) + (k + 0.5) / kSamples;
            const auto element =
                static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), where) - edges.begin());
            if (element % 2 == 1 && element < modules.size()) ink[p] += 1.0 / kSamples;
        }
    }
    const int reach = static_cast<int>(std::ceil(3 * sigma));
    std::normal_distribution<double> grain(0.0, noise);
    std::vector<int> widths;
    bool runIsInk = false;
    int run = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
        double value = 0, weight = 0;
        for (int d = -reach; d <= reach; ++d) {
            const auto q = static_cast<std::ptrdiff_t>(p) + d;
            const double g = std::exp(-0.5 * d * d / (sigma * sigma));
            value += g * (q >= 0 && q < static_cast<std::ptrdiff_t>(pixels) ? ink[static_cast<std::size_t>(q)]
                                                                            : 0.0);
            weight += g;
        }
        const bool pixelInk = value / weight + grain(random) >= 0.5;
        if (pixelInk != runIsInk) {
            widths.push_back(run);
            run = 0;
            runIsInk = pixelInk;
        }
        ++run;
    }
    widths.push_back(run);
    if (widths.size() % 2 == 0) widths.push_back(1); // end on background
    return widths;
}

std::vector<std::string> ReadBothWays(const std::vector<int>& widths, bool backward) {
    TRowReader reader(kAllSymbologies);
    return reader.Read(PackRow(backward ? Mirrored(widths) : widths));
}

std::vector<std::string> Expected(const std::string& text, bool backward) {
    return {(backward ? "^" : "") + text};
}

// A module that grows up to 1.8 times from one end of the symbol to the other, and wide elements
// only twice the narrow ones drawn at a module that is no whole number of pixels.
TEST(BarcodeCode25Fallback, ReadsWhereTheLearnedClassesDoNotFit) {
    for (const std::string data : {"12345678", "905612347788"}) {
        const std::vector<int> ratio3 = Modules(data);
        const std::vector<int> ratio2 = Modules(data, 2);
        const struct {
            const char* Name;
            std::vector<int> Widths;
        } cases[] = {
            {"module 2.0 to 3.6 px", Perspective(ratio3, 2.0, 3.6)},
            {"module 3.6 to 2.0 px", Perspective(ratio3, 3.6, 2.0)},
            {"module 2.5 to 3.0 px", Perspective(ratio3, 2.5, 3.0)},
            {"2:1 at 2.5 px", Perspective(ratio2, 2.5, 2.5)},
            {"2:1 at 3.5 px", Perspective(ratio2, 3.5, 3.5)},
            {"2:1, module 2.5 to 4.0 px", Perspective(ratio2, 2.5, 4.0)},
        };
        for (const auto& c : cases)
            for (const bool backward : {false, true})
                EXPECT_EQ(ReadBothWays(c.Widths, backward), Expected(data, backward))
                    << data << ", " << c.Name << (backward ? ", backward" : ", forward");
    }
}

// Rows of one symbol with random faults, wide elements twice the narrow ones: every read is the
// symbol's text, and at least the given number of rows of 40 read (the page search needs two
// reads of a symbol crossed by many rows). The learned classes alone read only a few of the
// blurred rows at 2.5 pixels. A pixel of jitter on every element at 2.5 pixels leaves
// narrow and wide elements of the same width, which no reading can tell apart.
struct TNoisyCase {
    const char* Name;
    double X;
    bool Blur; // blur and noise, else a pixel of jitter on every element
    int MustRead;
};

TEST(BarcodeCode25Fallback, TwoToOneWithJitterOrBlurAndNoiseReadsRowsAndNothingElse) {
    constexpr int kRows = 40;
    const TNoisyCase cases[] = {
        {"jitter at 3.0 px", 3.0, false, 30},
        {"blur and noise at 2.5 px", 2.5, true, 6},
        {"blur and noise at 3.0 px", 3.0, true, 26},
    };
    const std::string data = "24681357";
    const std::vector<int> modules = Modules(data, 2);
    for (const TNoisyCase& c : cases) {
        std::mt19937 random(4711);
        for (const bool backward : {false, true}) {
            int exact = 0;
            for (int i = 0; i < kRows; ++i) {
                const std::vector<int> widths = c.Blur ? BlurredAndNoisy(modules, c.X, 1.0, 0.12, random)
                                                       : Jittered(Perspective(modules, c.X, c.X), random);
                const std::vector<std::string> reads = ReadBothWays(widths, backward);
                for (const std::string& read : reads)
                    EXPECT_EQ(read, Expected(data, backward).front()) << c.Name << ", row " << i;
                exact += reads == Expected(data, backward) ? 1 : 0;
            }
            EXPECT_GE(exact, c.MustRead) << c.Name << (backward ? ", backward" : ", forward");
        }
    }
}

// Damaged symbols, in modules: one bar merged with the space and bar after it, one narrow
// element printed wide, five elements of a pair lost in a gap of three modules (a scratch; a gap
// as wide as a quiet zone leaves two symbols, each of which reads). Each is drawn exactly at 2 and 3 pixels a
// module, with 2:1 wide elements at 2.5 pixels and with a module growing from 2 to 3.6 pixels, and read both
// ways: every read is the symbol's whole text or nothing.
std::vector<std::vector<int>> Damaged(const std::vector<int>& modules, int wide) {
    std::vector<std::vector<int>> damaged;
    const std::size_t last = modules.size() - 1; // the quiet zone after the symbol
    for (std::size_t i = 1; i < last; ++i) {
        if (i % 2 == 1 && i + 2 < last) {
            std::vector<int> merged = modules;
            merged[i] = modules[i] + modules[i + 1] + modules[i + 2];
            merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                         merged.begin() + static_cast<std::ptrdiff_t>(i) + 3);
            damaged.push_back(merged);
        }
        if (modules[i] == 1) {
            std::vector<int> widened = modules;
            widened[i] = wide;
            damaged.push_back(widened);
        }
        // Elements 1 to 4 are the start; the pairs follow.
        if (i >= 5 && i % 2 == 0 && i + 5 < last) {
            std::vector<int> torn = modules;
            torn[i] = 3;
            torn.erase(torn.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                       torn.begin() + static_cast<std::ptrdiff_t>(i) + 5);
            damaged.push_back(torn);
        }
    }
    return damaged;
}

TEST(BarcodeCode25Fallback, DamagedSymbolsReadNothingOrTheirText) {
    for (const std::string data : {"12345678", "905612347788"}) {
        for (const int wide : {3, 2}) {
            for (const std::vector<int>& modules : Damaged(Modules(data, wide), wide)) {
                const std::vector<std::vector<int>> drawn =
                    wide == 3 ? std::vector<std::vector<int>>{Perspective(modules, 2, 2),
                                                              Perspective(modules, 3, 3),
                                                              Perspective(modules, 2.0, 3.6)}
                              : std::vector<std::vector<int>>{Perspective(modules, 2.5, 2.5),
                                                              Perspective(modules, 3.6, 2.0)};
                for (const std::vector<int>& widths : drawn)
                    for (const bool backward : {false, true})
                        for (const std::string& read : ReadBothWays(widths, backward))
                            EXPECT_EQ(read, Expected(data, backward).front())
                                << data << ", wide " << wide << ", modules "
                                << testing::PrintToString(modules) << (backward ? ", backward" : ", forward");
            }
        }
    }
}

} // namespace
} // namespace pv::test
