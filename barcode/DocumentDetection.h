#pragma once
// Document detection: the layout of a page as a short text picture. Each scanned row keeps the
// widths of its runs; after the search every content row becomes a 34-column signature (each
// column 3 per cent of the content width) drawn in the characters " o:|-+", the rows are merged
// into about 100 lines, and two pages' pictures are compared line by line with a little
// re-alignment where they drift apart.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pv {

// Widths of one row's runs in row order; a bar is stored as width + kBarFlag.
using TIntegerArray = std::vector<std::int32_t>;
using TDocumentArray = std::vector<TIntegerArray>;

class TDocumentDetection {
public:
    static constexpr std::int32_t kBarFlag = 0x8000;
    static constexpr std::size_t kColumns = 34;

    // Appends a run to row `row` (from 1), creating the rows up to it.
    void AddElement(bool isBar, std::int32_t row, std::int32_t width);
    // Empties every row (their storage is kept for the next page).
    void Clear();
    bool HasNoData() const noexcept { return usedRows_ == 0; }
    void ClearSignatures() { signatures_.clear(); }

    // Builds the signature lines of the rows from the first to the last content row. The skew
    // angle is accepted as the page search measures it and not used.
    void AnalysePage(std::int32_t imageWidth, std::int32_t leftMargin, std::int32_t skewAngle,
                     std::int32_t lastContentRow, std::int32_t firstContentRow, std::int32_t rightMargin);

    // Similarity with a previous page's lines, 1 for identical pictures; 0 when either page has
    // fewer than 100 lines. SkipCount() tells how many re-alignments it made.
    double CompareWith(const std::vector<std::string>& previous);
    int SkipCount() const noexcept { return skipCount_; }

    const std::vector<std::string>& Signatures() const noexcept { return signatures_; }
    // The rows of the current page (row r at index r − 1).
    std::span<const TIntegerArray> Rows() const noexcept { return {rows_.data(), usedRows_}; }

private:
    std::vector<std::string> signatures_;
    TDocumentArray rows_;
    std::size_t usedRows_ = 0; // rows_ beyond this are kept storage only
    int skipCount_ = 0;
};

// The signature of one row's runs over content width w (a bar as width + kBarFlag), finished.
std::string RowSignature(const TIntegerArray& runs, std::int32_t contentWidth);
// The finishing replacements of a signature.
std::string FinishSignature(std::string text);
// Merges a line into an accumulated line: the stronger character of each column wins.
void MergeSignature(std::string& accumulated, std::string_view line);
// Weighted distance of two lines; y is read as padded with blanks to the length of x.
std::int64_t LineDistance(std::string_view x, std::string_view y);

} // namespace pv
