// Whole pages searched with the candidate search's shortcut layers and on its plain path give
// the same search: every row's statistics and letters (the diagnostics logs), every decoding
// error, every read and the accepted results. The pages are generated forms of every defect
// variant, so the rows are those of real scans: text, noise, skewed and blurred symbols.

#include "PageCorpus.h"
#include "PageSearch.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using namespace pv;

constexpr std::uint32_t kAllFour =
    BarcodeOption::Code128 | BarcodeOption::Code25 | BarcodeOption::Code39 | BarcodeOption::Codabar;

// Everything a search leaves in its context.
struct TSearchOutcome {
    // These are the logs, texts and counters copied out of the context after one search. The
    // defaulted operator== compares all of them at once.
    std::string Message, Results, ErrorLog, StatsLog, LetterLog, RunText;
    std::array<std::string, kResultSlots> ReadLog;
    std::int32_t StartsFound = 0, StopsFound = 0, DecodesDone = 0;
    bool operator==(const TSearchOutcome&) const = default;
};

// Sets up a fresh context with the default settings and diagnostics on, installs the given
// shortcut set, searches the whole page and copies out what the search left. Init returns false
// for valid settings.
TSearchOutcome SearchOnPath(const PageBuffer& page, std::uint32_t options,
                            const TSequenceShortcuts& shortcuts) {
    TKCodabar c;
    EXPECT_FALSE(Init(c, 1, 4, 5, 7, 8, 10, 11, 15, 5, 10, 800, options));
    // Without diagnostics the statistics and letter logs stay empty, and comparing the two paths
    // would prove nothing.
    c.Diagnostics = true;
    c.Sequences.SetShortcuts(shortcuts);
    const PageBitmap view = page.view();
    TSearchOutcome o;
    o.Message = Search(c, &view, 100);
    o.Results = ResultText(c);
    o.ErrorLog = c.ErrorLog;
    o.StatsLog = c.StatsLog;
    o.LetterLog = c.LetterLog;
    o.RunText = c.RunText;
    o.ReadLog = c.ReadLog;
    o.StartsFound = c.StartsFound;
    o.StopsFound = c.StopsFound;
    o.DecodesDone = c.DecodesDone;
    return o;
}

// The first line in which two logs differ, for a readable failure.
std::string FirstDifference(const std::string& a, const std::string& b) {
    // Scans to the first position where the strings differ, or to the end of the shorter one. It
    // then backs up to just after the last ';' at or before that point, or to 0 if there is none.
    // It shows each log from there to 80 characters past the difference, and substr clamps the
    // length at the end.
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at])
        ++at;
    const std::size_t from = a.rfind(';', at) == std::string::npos ? 0 : a.rfind(';', at) + 1;
    return "plain: " + a.substr(from, at - from + 80) + "\nshortcuts: " + b.substr(from, at - from + 80);
}

TEST(SearchShortcuts, GeneratedPagesSearchTheSameOnThePlainPath) {
    int pagesWithResults = 0;
    int pages = 0;
    std::uint64_t seed = 900;
    // Each variant is searched at 200 and 300 dpi, and the seed rises by one for every page. For
    // example, seed 901 gives module 1 + 901 % 4 = 2 and 1 + 901 % 3 = 3 symbols. NoBarcode pages
    // get no symbol.
    for (const corpus::Variant variant : corpus::kAllVariants) {
        for (const int dpi : {200, 300}) {
            corpus::PageRecipe recipe;
            recipe.seed = ++seed;
            recipe.dpi = dpi;
            recipe.variant = variant;
            recipe.module = 1 + static_cast<int>(seed % 4);
            recipe.symbolCount = variant == corpus::Variant::NoBarcode ? 0 : 1 + static_cast<int>(seed % 3);
            recipe.angle = variant == corpus::Variant::Skew1   ? 0.8
                           : variant == corpus::Variant::Skew3 ? -2.6
                                                               : 0;
            const corpus::CorpusPage page = corpus::MakePage(recipe);
            ASSERT_TRUE(page.error.empty()) << page.error;
            // Even seeds search the four symbologies alone, and odd seeds add the Code 39 check
            // digit option, so both settings are compared.
            const std::uint32_t options =
                seed % 2 == 0 ? kAllFour : kAllFour | BarcodeOption::Code39CheckDigit;
            // TSequenceShortcuts::None() gives the plain path, and a default-constructed set gives
            // the shortcut layers.
            const TSearchOutcome plain = SearchOnPath(page.page, options, TSequenceShortcuts::None());
            const TSearchOutcome fast = SearchOnPath(page.page, options, TSequenceShortcuts{});
            const std::string what = std::string(corpus::VariantName(variant)) + " " + std::to_string(dpi) +
                                     " dpi, seed " + std::to_string(seed);
            // An empty letter log would mean no row reached the candidate search, and the
            // equalities below would hold trivially.
            ASSERT_FALSE(plain.LetterLog.empty()) << what << ": the rows reached the candidate search";
            EXPECT_EQ(fast.StatsLog, plain.StatsLog) << what << "\n"
                                                     << FirstDifference(plain.StatsLog, fast.StatsLog);
            EXPECT_EQ(fast.LetterLog, plain.LetterLog) << what << "\n"
                                                       << FirstDifference(plain.LetterLog, fast.LetterLog);
            EXPECT_EQ(fast.ErrorLog, plain.ErrorLog) << what;
            EXPECT_EQ(fast.Message, plain.Message) << what;
            // This catches what the separate checks above do not: the result text, the run text,
            // every read log slot and the three counters.
            EXPECT_TRUE(fast == plain) << what << ": results, read logs or counts differ";
            ++pages;
            if (!plain.Results.empty() && plain.Message.find("barcodes found") != std::string::npos)
                ++pagesWithResults;
        }
    }
    // Pages count as read when the result text is not empty and the message reports barcodes
    // found. At least half the pages must be read.
    EXPECT_GE(pagesWithResults, pages / 2) << "most pages hold symbols the search reads";
}

} // namespace
