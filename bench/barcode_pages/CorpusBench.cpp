/*
 * Loads a generated corpus into memory and measures page readers on it. LoadCorpus reads
 * DIR/truth.tsv and groups its pages by resolution and variant, in the order each pair first
 * appears. It loads and prepares every page once, so the timing in RunGroup covers only the reader
 * calls. RunGroup reads each page of a group `passes` times and scores only the first pass. It
 * keeps the times of all passes, from which median() and p95() take nearest-rank percentiles.
 */
#include "CorpusBench.h"

#include "PageIO.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace pv::bench {
namespace {

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Nearest rank.
    const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

// Each reading adds " NAME:text". The leading space lets the result follow "; missed" or "; false"
// directly.
std::string Texts(const std::vector<readers::Reading>& readings) {
    std::string out;
    for (const auto& r : readings) {
        out += ' ';
        out += corpus::SymbologyName(r.symbology);
        out += ':';
        out += r.text;
    }
    return out;
}

std::string DetailLine(const corpus::TruthPage& truth, const readers::PageScore& score) {
    std::string line =
        truth.file + " page " + std::to_string(truth.page) + " module " + std::to_string(truth.module);
    if (score.missed() > 0) line += "; missed" + Texts(score.missedSymbols);
    if (score.falseReadings() > 0) line += "; false" + Texts(score.falseSymbols);
    return line;
}

} // namespace

std::string CorpusGroup::label() const {
    return std::to_string(dpi) + "dpi/" + std::string(corpus::VariantName(variant));
}

bool LoadCorpus(const std::string& dir, std::vector<CorpusGroup>& groups, std::string* error) {
    std::vector<corpus::TruthPage> truth;
    // When the truth file fails, this returns before groups.clear(), so the caller's groups stay
    // as they were.
    if (!corpus::ReadTruth((std::filesystem::path(dir) / "truth.tsv").string(), truth, error)) return false;
    groups.clear();
    for (corpus::TruthPage& t : truth) {
        auto group = std::find_if(groups.begin(), groups.end(), [&](const CorpusGroup& g) {
            return g.dpi == t.dpi && g.variant == t.variant;
        });
        if (group == groups.end()) {
            groups.push_back(CorpusGroup{t.dpi, t.variant, {}});
            group = groups.end() - 1;
        }
        // Truth pages are numbered from 1 and LoadPageFile takes an index from 0, so page 1 loads
        // index 0.
        PageLoad load = LoadPageFile((std::filesystem::path(dir) / t.file).string(), t.page - 1);
        // A failed page stops the whole load, and groups keeps the entries filled so far.
        if (!load.ok()) {
            if (error) *error = load.error;
            return false;
        }
        // Each entry lives on the heap, so its address does not change when `pages` or `groups`
        // grows.
        auto entry = std::make_unique<CorpusEntry>();
        entry->truth = std::move(t);
        entry->page = std::move(load.page);
        entry->prepared = readers::Prepare(entry->page);
        group->pages.push_back(std::move(entry));
    }
    return true;
}

double GroupFigures::median() const {
    return Percentile(milliseconds, 0.5);
}
double GroupFigures::p95() const {
    return Percentile(milliseconds, 0.95);
}

GroupFigures RunGroup(const ReaderEntry& entry, readers::PageReader& reader, const CorpusGroup& group,
                      int passes, bool cpuTime) {
    GroupFigures figures;
    for (int pass = 0; pass < passes; ++pass) {
        for (const auto& page : group.pages) {
            const readers::ReadOutcome outcome = entry.isolated
                                                     ? readers::ReadIsolated(reader, page->prepared)
                                                     : readers::ReadTimed(reader, page->prepared);
            // Only pass 0 counts and scores pages, so `pages` and `correct` are per page and not
            // per pass.
            if (pass == 0) {
                ++figures.pages;
                // A crashed page counts in `pages` and `crashed`, but it is not scored and adds no
                // time in any pass.
                if (outcome.crashed) {
                    ++figures.crashed;
                    continue;
                }
                const readers::PageScore score = readers::ScorePage(page->truth.symbols, outcome.readings);
                figures.correct += score.correct() ? 1 : 0;
                figures.falseReadings += score.falseReadings();
                figures.pagesWithFalse += score.falseReadings() > 0 ? 1 : 0;
                if (!score.correct() || score.falseReadings() > 0)
                    figures.details.push_back(DetailLine(page->truth, score));
            }
            // Times come from every pass, so 3 passes over 20 pages give up to 60 values.
            if (!outcome.crashed)
                figures.milliseconds.push_back(cpuTime ? outcome.cpuMilliseconds : outcome.milliseconds);
        }
    }
    return figures;
}

} // namespace pv::bench
