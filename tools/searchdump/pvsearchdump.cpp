// pvsearchdump CORPUS_DIR [STEP...]: searches every page of a generated corpus (its truth.tsv
// lists the pages) with all four symbologies at each row step (3 and 1 when none is given),
// once plainly and once with the diagnostics on, and prints everything the search leaves
// behind: message, results, read logs, counts, page measures, run text and the diagnostics
// logs. Two builds of the engine that read alike print the same bytes.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "CorpusTruth.h"
#include "PageIO.h"
#include "PageSearch.h"

namespace {

void PrintField(std::ostream& out, const char* name, const std::string& value) {
    out << name << '=' << value.size() << ':' << value << '\n';
}

void DumpSearch(std::ostream& out, const pv::PageBitmap& bitmap, int step, bool diagnostics) {
    pv::TKCodabar context;
    pv::Init(context, 1, 4, 5, 7, 8, 10, 11, 15, 5, 10, 800,
             pv::BarcodeOption::Code128 | pv::BarcodeOption::Code25 | pv::BarcodeOption::Code39 |
                 pv::BarcodeOption::Codabar);
    context.LineStep = step;
    context.FalsePositiveLines = 1;
    context.Diagnostics = diagnostics;
    out << "step " << step << " diagnostics " << diagnostics << '\n';
    PrintField(out, "message", pv::Search(context, &bitmap, 100));
    PrintField(out, "results", pv::ResultText(context));
    for (std::size_t slot = 0; slot < context.ReadLog.size(); ++slot)
        PrintField(out, ("readlog" + std::to_string(slot + 1)).c_str(), context.ReadLog[slot]);
    out << "counts " << context.StartsFound << ' ' << context.StopsFound << ' ' << context.DecodesDone
        << '\n';
    out << "measures " << context.FirstContentRow << ' ' << context.SecondContentRow << ' '
        << context.LeftMargin << ' ' << context.RightMargin << ' ' << context.LastContentRow << ' '
        << context.SkewAngle << ' ' << context.AspectRatio << ' ' << context.Coverage << '\n';
    PrintField(out, "runtext", context.RunText);
    PrintField(out, "lasterror", context.LastError);
    PrintField(out, "errorlog", context.ErrorLog);
    PrintField(out, "statslog", context.StatsLog);
    PrintField(out, "letterlog", context.LetterLog);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: pvsearchdump CORPUS_DIR [STEP...]\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::vector<int> steps;
    for (int i = 2; i < argc; ++i)
        steps.push_back(std::atoi(argv[i]));
    if (steps.empty()) steps = {3, 1};
    std::vector<pv::corpus::TruthPage> truth;
    std::string error;
    if (!pv::corpus::ReadTruth((dir / "truth.tsv").string(), truth, &error)) {
        std::cerr << "pvsearchdump: " << error << '\n';
        return 2;
    }
    std::cout.precision(17);
    for (const pv::corpus::TruthPage& page : truth) {
        const pv::PageLoad load = pv::LoadPageFile((dir / page.file).string(), page.page - 1);
        if (!load.ok()) {
            std::cerr << "pvsearchdump: " << load.error << '\n';
            return 2;
        }
        const pv::PageBitmap bitmap = load.page.view();
        std::cout << "page " << page.file << ' ' << page.page << '\n';
        for (const int step : steps)
            for (const bool diagnostics : {false, true})
                DumpSearch(std::cout, bitmap, step, diagnostics);
    }
    return 0;
}
