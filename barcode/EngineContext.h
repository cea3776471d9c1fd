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
#include "ElementAnalysis.h"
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
};

struct TKCodabar {
  std::uint8_t MinDigits = 0;  // length limits of the validation
  std::uint8_t MaxDigits = 0;
  bool Reversed = false;              // the current read came from the backward letters
  std::uint32_t CurrentOptions = 0;   // Options with the symbology bits of the slot decoded
  std::uint32_t Options = 0;          // the option word given to Init
  std::int32_t StartsFound = 0;       // counts of the last search
  std::int32_t StopsFound = 0;
  std::int32_t DecodesDone = 0;
  std::int32_t EnabledCount = 0;      // symbologies enabled in Options
  std::array<bool, kSlotCount> SlotEnabled{};  // slots 1..7, from the option bits
  TBcodeExtra Patterns;               // acceptance patterns
  bool UsePatterns = true;            // apply Patterns in the validation
  bool Diagnostics = false;           // collect diagnostics texts
  std::string LastError;              // last decoding error, after the text decoded before it

  // Work buffers of one row, kept from row to row.
  TRowRuns Row;
  TBarcodeElementAnalysis Stats;
  TSequenceBuilder Sequences;
  TRowLetters Letters;
  TDecodeScratch Scratch;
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
  context.Sequences.BuildSequences(context.Row.Runs, context.SlotEnabled, context.Stats,
                                   context.Letters);
}

}  // namespace pv
