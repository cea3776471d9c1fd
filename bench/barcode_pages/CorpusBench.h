#pragma once
// The corpus benchmark's data: the generated pages loaded into memory, grouped by resolution
// and variant, and per reader and group the figures of one run.

#include "CorpusTruth.h"
#include "PageReader.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pv::bench {

struct CorpusEntry {
    corpus::TruthPage truth;
    PageBuffer page;
    readers::PreparedPage prepared;
};

// Pages of one resolution and variant.
struct CorpusGroup {
    int dpi = 0;
    corpus::Variant variant = corpus::Variant::Clean;
    std::vector<std::unique_ptr<CorpusEntry>> pages;
    std::string label() const;
};

// Loads every page named in DIR/truth.tsv. Returns false with `error` set when the truth file
// or a page cannot be read.
bool LoadCorpus(const std::string& dir, std::vector<CorpusGroup>& groups, std::string* error);

// A reader as the benchmark knows it: how to make one, and whether it runs in a child process.
struct ReaderEntry {
    std::string name;
    std::function<std::unique_ptr<readers::PageReader>()> make;
    bool isolated = false;
};

struct GroupFigures {
    int pages = 0;
    int correct = 0;       // pages whose every symbol was read
    int falseReadings = 0; // readings on no symbol of their page
    int pagesWithFalse = 0;
    int crashed = 0;
    std::vector<double> milliseconds; // one per page read (all passes)
    std::vector<std::string> details; // one line per page missed or misread
    double median() const;
    double p95() const;
};

// Reads every page of the group `passes` times; correctness is taken from the first pass. The
// times are wall-clock, or the reading thread's processor time with cpuTime.
GroupFigures RunGroup(const ReaderEntry& entry, readers::PageReader& reader, const CorpusGroup& group,
                      int passes, bool cpuTime = false);

} // namespace pv::bench
