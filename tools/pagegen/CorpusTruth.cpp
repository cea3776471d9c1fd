/*
 * Converts corpus ground truth between TruthPage values and tab-separated lines. FormatTruthLine
 * writes six page fields and then a symbology and text per symbol; ParseTruthLine reverses it.
 * WriteTruth writes a header comment and one line per page to path plus ".part", and only then has
 * CommitPartialFile move that file to path. ReadTruth drops a trailing carriage return, skips
 * blank and "#" lines, and stops at the first line that does not parse. Failures return false,
 * with a message in the optional error string.
 */
#include "CorpusTruth.h"

#include "PageIO.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace pv::corpus {
namespace {

// n tabs give n + 1 fields, and empty fields are kept: "a\t\tb" gives "a", "" and "b", and an
// empty line gives one empty field.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// The whole text must be the number. "12x" stops after 2 of its 3 characters and fails, and empty
// or out-of-range text throws and fails.
bool ParseInt(const std::string& text, int& value) {
    try {
        std::size_t used = 0;
        value = std::stoi(text, &used);
        return used == text.size();
    } catch (...) {
        return false;
    }
}

} // namespace

std::string FormatTruthLine(const TruthPage& page) {
    std::ostringstream out;
    out << page.file << '\t' << page.page << '\t' << page.dpi << '\t' << VariantName(page.variant) << '\t'
        << page.module << '\t' << page.angle;
    for (const TruthSymbol& s : page.symbols)
        out << '\t' << SymbologyName(s.symbology) << '\t' << s.text;
    return out.str();
}

bool ParseTruthLine(const std::string& line, TruthPage& page, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why + ": " + line;
        return false;
    };
    const std::vector<std::string> f = SplitTabs(line);
    // Six fixed fields come first, then symbology and text pairs: 6, 8 or 10 fields pass, 7 fails.
    if (f.size() < 6 || (f.size() - 6) % 2 != 0) return fail("wrong number of fields");
    // page is reset before any field is set, so a failed parse may leave it partly filled but
    // never mixed with values from an earlier page.
    page = TruthPage{};
    page.file = f[0];
    if (!ParseInt(f[1], page.page) || !ParseInt(f[2], page.dpi) || !ParseInt(f[4], page.module))
        return fail("not a number");
    if (!ParseVariant(f[3], page.variant)) return fail("unknown variant");
    try {
        page.angle = std::stod(f[5]);
    } catch (...) {
        return fail("bad angle");
    }
    for (std::size_t i = 6; i < f.size(); i += 2) {
        TruthSymbol s;
        if (!ParseSymbology(f[i], s.symbology)) return fail("unknown symbology");
        s.text = f[i + 1];
        page.symbols.push_back(std::move(s));
    }
    return true;
}

bool WriteTruth(const std::string& path, const std::vector<TruthPage>& pages, std::string* error) {
    const std::string partial = path + ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << "# file\tpage\tdpi\tvariant\tmodule\tangle\tsymbology\ttext ...\n";
        for (const TruthPage& p : pages)
            out << FormatTruthLine(p) << '\n';
        out.flush();
        if (!out) {
            if (error) *error = path + ": cannot write";
            return false;
        }
    }
    if (!CommitPartialFile(partial, path)) {
        if (error) *error = path + ": cannot rename the finished file into place";
        return false;
    }
    return true;
}

bool ReadTruth(const std::string& path, std::vector<TruthPage>& pages, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = path + ": cannot open";
        return false;
    }
    // pages is cleared first. After a failure it holds the lines read before the bad one.
    pages.clear();
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        TruthPage page;
        if (!ParseTruthLine(line, page, error)) return false;
        pages.push_back(std::move(page));
    }
    return true;
}

} // namespace pv::corpus
