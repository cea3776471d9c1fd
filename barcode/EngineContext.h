#pragma once
// The engine context: one barcode reader state owned by its caller. This header holds what
// the row analysis and the symbology decoders read and fill; the page search adds its page
// measures, results and diagnostics to the same record.

#include <array>
#include <cstdint>
#include <string>

#include "BarRuns.h"
#include "BarcodeOptions.h"
#include "BcodeExtra.h"
#include "CharacterFallback.h"
#include "DocumentDetection.h"
#include "ElementAnalysis.h"
#include "PageMeasure.h"
#include "PageResults.h"
#include "SequenceBuilder.h"

namespace pv {

// Reusable text buffers of the decoders, so that decoding a row allocates nothing once they
// have grown.
struct TDecodeScratch {
    std::string Candidate;
    std::string Stop;
    std::string Decoded;
    std::string Output;
    std::string Backward;
    std::string FallbackForward; // letters decided character by character
    std::string FallbackBackward;
    // Code 39's letters decided character by character in the same look as Codabar's, kept
    // for Code 39's turn on the same row.
    std::string Code39FallbackForward;
    std::string Code39FallbackBackward;
    bool Code39FallbackReady = false;
    // Where the character by character looks of the row may find a symbol, found once a row
    // for all of them.
    fallback::TSymbolBeginnings Beginnings;
    bool BeginningsReady = false;
};

struct TKCodabar {
    std::uint8_t MinDigits = 0; // length limits of the validation
    std::uint8_t MaxDigits = 0;
    bool Reversed = false;            // the current read came from the backward letters
    std::uint32_t CurrentOptions = 0; // Options with the symbology bits of the slot decoded
    std::uint32_t Options = 0;        // the option word given to Init
    std::int32_t StartsFound = 0;     // counts of the last search
    std::int32_t StopsFound = 0;
    std::int32_t DecodesDone = 0;
    std::int32_t EnabledCount = 0;              // symbologies enabled in Options
    std::array<bool, kSlotCount> SlotEnabled{}; // slots 1..7, from the option bits
    TBcodeExtra Patterns;                       // acceptance patterns
    bool UsePatterns = true;                    // apply Patterns in the validation
    bool Diagnostics = false;                   // collect diagnostics texts
    std::string LastError;                      // last decoding error, after the text decoded before it

    // Settings of Init (the element widths are measured on the image; these are only checked).
    std::uint8_t NarrowLow = 0, NarrowHigh = 0, WideLow = 0, WideHigh = 0;
    std::uint8_t DoubleWideLow = 0, DoubleWideHigh = 0, QuadWideLow = 0, QuadWideHigh = 0;
    std::int64_t LimitValue = 0;         // the Init limit × 1000
    std::string InitMark;                // "InitOK" after a valid Init
    bool DetectDocument = false;         // build document signatures while searching
    std::int32_t PageNumber = 0;         // set and read by the caller only
    std::int32_t Rotation = 0;           // set by the caller (0, or -90 for the turned page)
    std::int32_t RowThreshold = 800;     // content sum above which a row is a content row
    std::int32_t FalsePositiveLines = 1; // rows a barcode must cover; set by the caller
    std::int32_t LineStep = 1;           // scan every LineStep-th row; set by the caller

    // The last search: image size, page measures, results and diagnostics.
    std::int32_t ImageWidth = 0, ImageHeight = 0;
    std::int32_t FirstContentRow = -1, SecondContentRow = 0, LeftMargin = 0, RightMargin = 0;
    std::int32_t LastContentRow = 0;
    std::int32_t SkewAngle = 0; // whole degrees
    double AspectRatio = 0;     // content width / content height
    double Coverage = 0;        // ink pixels / all counted pixels
    std::string RunText;        // last run of the last row scanned, a blank, the run before
    TPageResults Results;       // accepted texts per slot 1..6
    std::array<std::string, kResultSlots> ReadLog; // every validated read: text, tab, 0, CR
    std::string ErrorLog, StatsLog, LetterLog;

    // Work buffers of one row, kept from row to row.
    TRowRuns Row;
    TBarcodeElementAnalysis Stats;
    TSequenceBuilder Sequences;
    TRowLetters Letters;
    TDecodeScratch Scratch;
    TReadCounts ReadCounts; // reads of texts not yet accepted, this search
    TPageMeasure Measure;
    TDocumentDetection Detection; // the page's layout picture, built when DetectDocument is set
};

// Stores the option word and derives the enabled slots and their number.
inline void SetSymbologyOptions(TKCodabar& context, std::uint32_t options) {
    context.Options = options;
    context.CurrentOptions = options;
    context.EnabledCount = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const std::uint32_t bit = SlotBit(slot);
        context.SlotEnabled[static_cast<std::size_t>(slot)] = bit != 0 && (options & bit) != 0;
        if (context.SlotEnabled[static_cast<std::size_t>(slot)]) ++context.EnabledCount;
    }
}

// Turns the runs of the context's row (ctx.Row.Runs) into the forward and backward letters of
// every enabled slot (ctx.Letters). The statistics text of the row is in ctx.Stats.
inline void BuildSequences(TKCodabar& context) {
    context.Stats.Verbose = context.Diagnostics;
    context.Stats.ClearStatsText();
    context.Sequences.BuildSequences(context.Row.Runs, context.SlotEnabled, context.Stats, context.Letters,
                                     context.Row.PaddingBits);
}

} // namespace pv
