#include "PageSearch.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <span>
#include <utility>

#include "SymbologyDecoder.h"

namespace pv {
namespace {

constexpr std::string_view kInitOK = "InitOK";
constexpr std::uint32_t kRowThreshold = 800;
constexpr std::uint32_t kRowThresholdWhiteBackground = 400;

// Closed runs from which a row counts as content whatever its content sum: eight bars, fewer
// than the shortest symbol any slot can read. The content sum adds up only the bytes that end
// inside a run, weighed by their background bits, so a row that crosses nothing but a dense
// symbol (bytes of solid ink count 0, bytes ending at an edge not at all) can stay below the
// threshold; as a plain row it would be neither read nor counted in the content extent.
constexpr std::size_t kContentRuns = 16;

bool IsContentRow(const TRowRuns& row, std::int32_t threshold) {
    return row.ContentSum > static_cast<std::uint64_t>(std::max(threshold, 0)) ||
           row.Runs.size() >= kContentRuns;
}

void AppendNumber(std::string& out, long long value) {
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// Receives the reads of one search: logs them, counts them per (text, slot) and accepts a
// text once it was read on enough rows.
class TSearchSink final : public TReadSink {
public:
    TSearchSink(TKCodabar& context, int required) : context_(context), required_(required) {}

    void Read(int slot, std::string_view text) override {
        if (stopped_ || slot < 1 || slot > kResultSlots) return;
        std::string& log = context_.ReadLog[static_cast<std::size_t>(slot - 1)];
        log += text;
        log += "\t0\r";
        if (context_.Results.Has(slot, text)) return;
        const TReadTally tally = context_.ReadCounts.AddRead(slot, text, !bandRow_);
        if (!bandRow_ && tally.Total() == 1) firstRead_ = true;
        // A first read is never enough, whatever the row count asks for; the rows a text must
        // cover are counted on the scanned rows alone, so band rows only give a short symbol
        // its second read.
        if (tally.Total() >= 2 && tally.Scanned >= required_) {
            context_.Results.Accept(slot, text);
            ++accepted_;
            if (context_.Options & BarcodeOption::StopAfterFirst) stopped_ = true;
        }
    }

    void Attempt(int /*slot*/, std::string_view lastError) override {
        if (!context_.Diagnostics || lastError.empty()) return;
        // Each distinct error text once.
        std::string& log = context_.ErrorLog;
        std::size_t at = 0;
        while ((at = log.find(lastError, at)) != std::string::npos) {
            const bool starts = at == 0 || log[at - 1] == ';';
            if (starts && at + lastError.size() < log.size() && log[at + lastError.size()] == ';') return;
            ++at;
        }
        log += lastError;
        log += ';';
    }

    bool Stopped() const noexcept override { return stopped_; }
    int Accepted() const noexcept { return accepted_; }
    // Reads from now on come from band rows (true) or scanned rows (false).
    void SetBandRow(bool band) noexcept { bandRow_ = band; }
    // True once since a scanned row gave the first read of a text.
    bool TakeFirstRead() noexcept { return std::exchange(firstRead_, false); }

private:
    TKCodabar& context_;
    int required_;
    int accepted_ = 0;
    bool stopped_ = false;
    bool bandRow_ = false;
    bool firstRead_ = false;
};

// Reads the rows the row step skips around scanned row r (the rows after the scanned row before
// it, up to the row before the next scanned row) through the row analysis and the decoders
// only: the page measures, the document detection and the diagnostics stay those of the
// scanned rows. A symbol only a few rows tall is crossed by one scanned row; its band rows give
// it the second read that acceptance asks for.
void ReadBand(TKCodabar& context, const PageBitmap& image, std::int32_t r, std::int32_t firstRow,
              TSearchSink& sink) {
    const std::int32_t step = context.LineStep;
    sink.SetBandRow(true);
    for (std::int32_t b = std::max(firstRow, r - step + 1); b < r + step && b <= image.height; ++b) {
        if (b == r || sink.Stopped()) continue;
        TRowRuns& row = context.Row;
        ReadRowRuns(std::span<const std::uint8_t>(image.storageRow(b - 1), image.stride), row, image.width);
        if (!IsContentRow(row, context.RowThreshold)) continue;
        CloseLastRun(row);
        BuildSequences(context);
        DecodeRowLetters(context, sink);
    }
    sink.SetBandRow(false);
}

void AppendRowDiagnostics(TKCodabar& context, std::int32_t row) {
    const std::string& stats = context.Stats.GetStatsText();
    if (!stats.empty()) {
        char number[16];
        std::snprintf(number, sizeof number, "%.4u ", static_cast<unsigned>(row));
        context.StatsLog += number;
        context.StatsLog += stats;
        context.StatsLog += ';';
    }
    for (int slot = 1; slot < kSlotCount; ++slot) {
        const std::string& letters = context.Letters.Forward[static_cast<std::size_t>(slot)];
        if (letters.empty()) continue;
        AppendNumber(context.LetterLog, row);
        context.LetterLog += ' ';
        context.LetterLog += letters;
        context.LetterLog += ';';
    }
}

// The runs of a scanned row as the document detection keeps them.
void AddDetectionRow(TDocumentDetection& detection, std::int32_t row, const TBarRatioArray& runs) {
    for (const TBarRatio& run : runs)
        detection.AddElement(run.IsBar != 0, row, run.Width);
}

// A row without content, once the page's content has begun: the margins, a thin mark at each
// edge of the content and the space between.
void AddBlankDetectionRow(TKCodabar& context, std::int32_t row) {
    const TPageMeasures& m = context.Measure.Measures();
    TDocumentDetection& d = context.Detection;
    d.AddElement(false, row, m.LeftMargin);
    d.AddElement(true, row, 2);
    d.AddElement(false, row, context.ImageWidth - m.LeftMargin - m.RightMargin);
    d.AddElement(true, row, 2);
    d.AddElement(false, row, m.RightMargin);
}

std::string SearchMessage(const TKCodabar& context, int accepted) {
    if (accepted > 0) {
        std::string message = std::to_string(accepted) + " barcodes found : ";
        for (const char c : ResultText(context))
            if (c != '\r' && c != '\n') message += c;
        return message;
    }
    if (context.StartsFound > 0 && context.StopsFound > 0) return std::string(kMsgPartial);
    return std::string(kMsgNoBarcode);
}

void StoreMeasures(TKCodabar& context, const TPageMeasures& m) {
    context.FirstContentRow = m.FirstContentRow;
    context.SecondContentRow = m.SecondContentRow;
    context.LeftMargin = m.LeftMargin;
    context.RightMargin = m.RightMargin;
    context.LastContentRow = m.LastContentRow;
    context.SkewAngle = m.SkewAngle;
    context.AspectRatio = m.AspectRatio;
    context.Coverage = m.Coverage;
}

} // namespace

bool Init(TKCodabar& context, std::uint8_t narrowLow, std::uint8_t narrowHigh, std::uint8_t wideLow,
          std::uint8_t wideHigh, std::uint8_t doubleWideLow, std::uint8_t doubleWideHigh,
          std::uint8_t quadWideLow, std::uint8_t quadWideHigh, std::uint8_t minDigits, std::uint8_t maxDigits,
          std::int32_t limit, std::uint32_t options) {
    context.Rotation = 0;
    context.LineStep = 1;
    context.Detection = TDocumentDetection{};
    context.UsePatterns = true;
    context.Diagnostics = false;
    context.DetectDocument = false;
    context.ErrorLog.clear();
    context.LetterLog.clear();
    context.RowThreshold =
        (options & BarcodeOption::BackgroundIsWhite) ? kRowThresholdWhiteBackground : kRowThreshold;
    context.NarrowLow = narrowLow;
    context.NarrowHigh = narrowHigh;
    context.WideLow = wideLow;
    context.WideHigh = wideHigh;
    context.DoubleWideLow = doubleWideLow;
    context.DoubleWideHigh = doubleWideHigh;
    context.QuadWideLow = quadWideLow;
    context.QuadWideHigh = quadWideHigh;
    context.MinDigits = minDigits;
    context.MaxDigits = maxDigits;
    context.LimitValue = static_cast<std::int64_t>(limit) * 1000;
    SetSymbologyOptions(context, options);
    context.ImageWidth = 0;
    context.ImageHeight = 0;
    context.PageNumber = 0;
    const bool invalid = options < (std::uint32_t{1} << 25) || narrowHigh < narrowLow ||
                         narrowHigh > wideLow || wideLow > wideHigh || context.LimitValue <= 1;
    if (!invalid) context.InitMark = kInitOK;
    return invalid;
}

std::string Search(TKCodabar& context, const PageBitmap* image, int percent) {
    context.Detection.ClearSignatures();
    if (context.InitMark != kInitOK) return std::string(kMsgInitNotCalled);
    if (image == nullptr) return {};
    context.ImageHeight = image->height;
    context.ImageWidth = image->width;
    context.StartsFound = context.StopsFound = context.DecodesDone = 0;
    context.Results.Clear();
    for (std::string& log : context.ReadLog)
        log.clear();
    context.LastError.clear();
    context.ErrorLog.clear();
    context.StatsLog.clear();
    context.LetterLog.clear();
    TPageMeasure& measure = context.Measure;
    if (image->empty()) {
        measure.Begin(image->width, image->height, 0, 1);
        StoreMeasures(context, measure.Measures());
        return std::string(kMsgNoImage);
    }
    if (image->bitDepth != 1) {
        measure.Begin(image->width, image->height, image->stride, 1);
        StoreMeasures(context, measure.Measures());
        return std::string(kMsgNotMonochrome);
    }

    context.ReadCounts.Clear();
    if (context.DetectDocument) context.Detection.Clear();
    if (context.LineStep < 1) context.LineStep = 1;
    const std::int32_t step = context.LineStep;
    const int required = std::max(1, context.FalsePositiveLines / step);
    measure.Begin(image->width, image->height, image->stride, step);
    TSearchSink sink(context, required);

    std::int32_t lastRun = 0, runBefore = 0;
    const std::int32_t firstRow = FirstSearchRow(image->height, percent);
    for (std::int32_t r = firstRow; r <= image->height && !sink.Stopped(); ++r) {
        if (r % step != 0) continue;
        TRowRuns& row = context.Row;
        ReadRowRuns(std::span<const std::uint8_t>(image->storageRow(r - 1), image->stride), row,
                    image->width);
        if (!row.Runs.empty()) measure.FirstRun(r, row.Runs.front().Width);
        lastRun = row.LastWidth;
        runBefore = row.Runs.empty() ? 0 : row.Runs.back().Width;
        const bool content = IsContentRow(row, context.RowThreshold);
        if (content) {
            measure.ContentRow(r, row.LastWidth, runBefore);
            CloseLastRun(row);
            measure.AddPixels(row.InkTotal, row.BackgroundTotal);
            BuildSequences(context);
            if (context.Diagnostics) AppendRowDiagnostics(context, r);
            DecodeRowLetters(context, sink);
        } else {
            measure.AddPixels(row.InkTotal, row.BackgroundTotal);
            measure.PlainRow(r);
        }
        if (context.DetectDocument) {
            AddDetectionRow(context.Detection, r, row.Runs);
            if (!content && !context.Detection.HasNoData()) AddBlankDetectionRow(context, r);
        }
        if (sink.TakeFirstRead() && step > 1) ReadBand(context, *image, r, firstRow, sink);
    }
    context.RunText.clear();
    AppendNumber(context.RunText, lastRun);
    context.RunText += ' ';
    AppendNumber(context.RunText, runBefore);

    measure.Finish();
    StoreMeasures(context, measure.Measures());
    if (context.DetectDocument) {
        try {
            context.Detection.AnalysePage(context.ImageWidth, context.LeftMargin, context.SkewAngle,
                                          context.LastContentRow, context.FirstContentRow,
                                          context.RightMargin);
        } catch (const std::exception&) {
            context.Detection.ClearSignatures(); // the barcodes found stand; only the picture is lost
        }
    }
    return SearchMessage(context, sink.Accepted());
}

std::string ResultText(const TKCodabar& context) {
    return context.Results.ResultText();
}

int ResultCount(const TKCodabar& context) {
    return context.Results.Count();
}

std::string ResultField(const TKCodabar& context, int slot, int n, int kind) {
    return context.Results.Field(slot, n, kind);
}

void RemoveResult(TKCodabar& context, std::string_view text) {
    context.Results.Remove(text);
}

void CopyResults(TKCodabar& context, const TSlotResults& results) {
    context.Results.Assign(results);
}

std::vector<std::string> AcceptedTexts(const TKCodabar& context, int listChoice) {
    std::vector<std::string> texts = context.Results.PlainTexts();
    std::erase_if(texts,
                  [&](const std::string& text) { return !context.Patterns.MatchPatterns(text, listChoice); });
    return texts;
}

std::string AcceptedList(const TKCodabar& context, int listChoice) {
    std::string out;
    for (const std::string& text : AcceptedTexts(context, listChoice)) {
        if (!out.empty()) out += ';';
        out += text;
    }
    return out;
}

void ClearResults(TKCodabar& context) {
    context.Results.Clear();
}

void Done(TKCodabar& context) {
    context.Patterns = TBcodeExtra{};
    context.Detection = TDocumentDetection{};
    context.Results.Clear();
    context.InitMark.clear();
}

} // namespace pv
