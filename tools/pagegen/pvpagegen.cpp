// pvpagegen: writes a corpus of synthetic scanned A4 pages as Group 4 TIFF files (one
// multi-page file per resolution and variant) and the ground truth file "truth.tsv".
//
//   pvpagegen --out DIR [--seed N] [--pages N] [--dpi 200,300] [--variants clean,skew1,...]
//   pvpagegen --list-variants   (the variant names, one a line, in the order of a whole corpus)

#include "CorpusTruth.h"
#include "PageCorpus.h"
#include "PageIO.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace pv::corpus;

// Prints to standard error. Every caller returns 2 after it, the code used for any bad command
// line; 1 is kept for failures while making or writing pages.
void Usage() {
    std::cerr << "usage: pvpagegen --out DIR [--seed N] [--pages N] [--dpi 200,300] [--variants NAME,...]\n"
                 "       pvpagegen --list-variants\n"
                 "variants: clean skew1 skew3 speckle blur upsidedown turn90 nobarcode spread perspective\n"
                 "          subpixel short pairs toolong gaussblur unevenlight blackborder\n"
                 "          damagedcodabar gnubarcode\n";
}

// Empty parts are dropped: "200,,300" gives 200 and 300, while "," gives nothing. An empty list
// then ends in the usage message once all arguments are read.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ','))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// The whole string must be a number above zero: "12" passes, while "12x", "", "0" and "-3" fail. A
// number too large for long long comes back clamped to LLONG_MAX by strtoll and still passes, so
// callers set their own upper bounds.
bool ParsePositive(const std::string& text, long long& value) {
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\0' && value > 0;
}

} // namespace

// Options are read left to right, and a later one replaces an earlier one. Only --out is required;
// without the others the corpus has seed 1, 8 pages per variant, 200 and 300 dpi and every
// variant.
int main(int argc, char** argv) {
    std::string out;
    long long seed = 1, pages = 8;
    std::vector<int> dpis = {200, 300};
    std::vector<Variant> variants(std::begin(kAllVariants), std::end(kAllVariants));
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given as the last argument has no value, so it falls through to the usage
        // message.
        const bool hasValue = i + 1 < argc;
        // Answers at once, whatever arguments follow it.
        if (arg == "--list-variants") {
            for (const Variant variant : kAllVariants)
                std::cout << VariantName(variant) << '\n';
            return 0;
        }
        if (arg == "--out" && hasValue) {
            out = argv[++i];
        } else if (arg == "--seed" && hasValue) {
            if (!ParsePositive(argv[++i], seed)) {
                std::cerr << "pvpagegen: --seed needs a positive number\n";
                return 2;
            }
        } else if (arg == "--pages" && hasValue) {
            // The upper bound of 1000 also rejects values that strtoll clamped.
            if (!ParsePositive(argv[++i], pages) || pages > 1000) {
                std::cerr << "pvpagegen: --pages needs a number from 1 to 1000\n";
                return 2;
            }
        } else if (arg == "--dpi" && hasValue) {
            // A --dpi list replaces the default resolutions rather than adding to them; --variants
            // below does the same.
            dpis.clear();
            for (const std::string& d : SplitCommas(argv[++i])) {
                long long value = 0;
                if (!ParsePositive(d, value) || value < 100 || value > 600) {
                    std::cerr << "pvpagegen: resolution " << d << " is not from 100 to 600 dpi\n";
                    return 2;
                }
                dpis.push_back(static_cast<int>(value));
            }
        } else if (arg == "--variants" && hasValue) {
            variants.clear();
            for (const std::string& v : SplitCommas(argv[++i])) {
                Variant variant;
                if (!ParseVariant(v, variant)) {
                    std::cerr << "pvpagegen: unknown variant " << v << '\n';
                    return 2;
                }
                variants.push_back(variant);
            }
        } else {
            Usage();
            return 2;
        }
    }
    // A missing --out ends here, and so does a --dpi or --variants list that held only commas.
    if (out.empty() || dpis.empty() || variants.empty()) {
        Usage();
        return 2;
    }
    std::error_code ec;
    // create_directories reports no error when the folder already exists.
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::cerr << "pvpagegen: cannot create " << out << ": " << ec.message() << '\n';
        return 2;
    }

    const std::vector<PageRecipe> recipes =
        PlanCorpus(static_cast<std::uint64_t>(seed), dpis, variants, static_cast<int>(pages));
    std::vector<TruthPage> truth;
    // Recipes come grouped by resolution and variant: each group becomes one file.
    std::size_t i = 0;
    // The inner for moves i over one run of recipes with the same dpi and variant, so each pass of
    // this loop starts on the first recipe of the next run. For example, 8 recipes for each of 2
    // resolutions and 19 variants give 38 files of 8 pages.
    while (i < recipes.size()) {
        const int dpi = recipes[i].dpi;
        const Variant variant = recipes[i].variant;
        // At 300 dpi the name is "a4_300_" followed by the variant's name and ".tif"; each truth
        // row gets the same name, so truth and file match.
        const std::string name =
            "a4_" + std::to_string(dpi) + "_" + std::string(VariantName(variant)) + ".tif";
        std::vector<pv::PageBuffer> made;
        for (; i < recipes.size() && recipes[i].dpi == dpi && recipes[i].variant == variant; ++i) {
            CorpusPage page = MakePage(recipes[i]);
            // A symbol that cannot be encoded stops everything with code 1: files of earlier
            // groups stay on disk, but the current file and truth.tsv are not written.
            if (!page.error.empty()) {
                std::cerr << "pvpagegen: " << page.error << '\n';
                return 1;
            }
            TruthPage t;
            t.file = name;
            // Page numbers in the truth count from 1 within their file: the third recipe of a
            // group becomes page 3.
            t.page = static_cast<int>(made.size()) + 1;
            t.dpi = dpi;
            t.variant = variant;
            t.module = recipes[i].module;
            t.angle = recipes[i].angle;
            // Only symbology and text of each symbol go into the truth; their positions and sizes
            // are dropped, while the recipe's module and angle are kept per page.
            for (const Symbol& s : page.symbols)
                t.symbols.push_back({s.symbology, s.text});
            truth.push_back(std::move(t));
            made.push_back(std::move(page.page));
        }
        // The pointers are taken only after made is complete, because a push_back on made could
        // move its elements and leave earlier pointers dangling.
        std::vector<const pv::PageBuffer*> pointers;
        for (const pv::PageBuffer& p : made)
            pointers.push_back(&p);
        std::string error;
        if (!pv::WriteTiffG4((std::filesystem::path(out) / name).string(), pointers, &error)) {
            std::cerr << "pvpagegen: " << error << '\n';
            return 1;
        }
        std::cerr << "pvpagegen: " << name << " (" << made.size() << " pages)\n";
    }
    std::string error;
    // truth.tsv is written last, after every TIFF, and holds the pages of all groups in recipe
    // order.
    if (!WriteTruth((std::filesystem::path(out) / "truth.tsv").string(), truth, &error)) {
        std::cerr << "pvpagegen: " << error << '\n';
        return 1;
    }
    std::cout << truth.size() << " pages written to " << out << '\n';
    return 0;
}
