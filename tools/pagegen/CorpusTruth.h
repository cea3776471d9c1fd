#pragma once
// The ground truth of a page corpus: one tab-separated line per page.
//
//   file  page  dpi  variant  module  angle  symbology  text  [symbology  text ...]
//
// `page` counts from 1 within the file; `angle` is the skew in degrees (counter-clockwise);
// texts are as encoded (Codabar with its start and stop letters). Lines starting with "#"
// are comments. Tabs and line breaks never occur in generated texts.

#include "PageCorpus.h"

#include <string>
#include <vector>

namespace pv::corpus {

struct TruthSymbol {
    Symbology symbology = Symbology::Code128;
    std::string text;
};

struct TruthPage {
    std::string file;
    int page = 1;
    int dpi = 0;
    Variant variant = Variant::Clean;
    int module = 0;
    double angle = 0;
    std::vector<TruthSymbol> symbols;
};

std::string FormatTruthLine(const TruthPage& page);
bool ParseTruthLine(const std::string& line, TruthPage& page, std::string* error = nullptr);

bool WriteTruth(const std::string& path, const std::vector<TruthPage>& pages, std::string* error = nullptr);
// Reads every page line; an unreadable file or a malformed line is an error.
bool ReadTruth(const std::string& path, std::vector<TruthPage>& pages, std::string* error = nullptr);

} // namespace pv::corpus
