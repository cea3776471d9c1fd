#pragma once
// The page search: every LineStep-th row of the searched part of a page goes through the row
// analysis and the symbology decoders; a text is accepted only after it was read on enough
// rows (false-positive control). On the way the page is measured. All state lives in the
// engine context, which belongs to one caller at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "EngineContext.h"
#include "PageBitmap.h"

namespace pv {

// Checks and stores the reader settings. Returns true when they are invalid: then InitMark
// stays as it was (empty for a new context) and every search answers "0:Init not called".
bool Init(TKCodabar& context, std::uint8_t narrowLow, std::uint8_t narrowHigh, std::uint8_t wideLow,
          std::uint8_t wideHigh, std::uint8_t doubleWideLow, std::uint8_t doubleWideHigh,
          std::uint8_t quadWideLow, std::uint8_t quadWideHigh, std::uint8_t minDigits, std::uint8_t maxDigits,
          std::int32_t limit, std::uint32_t options);

// Searches the last `percent` of the rows in storage order (the top of the paper); percent
// is clamped to 0–100. Returns the search message; an empty message when there is no image.
std::string Search(TKCodabar& context, const PageBitmap* image, int percent);

// Slots 1 to 5 each followed by CR LF, then slot 6 without the Codabar letters A–D; no "^".
std::string ResultText(const TKCodabar& context);
// Number of accepted texts.
int ResultCount(const TKCodabar& context);
// The n-th accepted text of a slot in the form `kind` asks for (see TPageResults::Field).
std::string ResultField(const TKCodabar& context, int slot, int n, int kind);
// Removes every accepted text equal to text (also when it was read right to left), from all slots.
void RemoveResult(TKCodabar& context, std::string_view text);
// Replaces the accepted texts of all six slots (as another context holds them).
void CopyResults(TKCodabar& context, const TSlotResults& results);
// Every accepted text that the acceptance patterns of the list choice allow (1 = list A,
// 2 = list B, 0 = both), Codabar texts without A–D, all without "^", joined with ";".
std::string AcceptedList(const TKCodabar& context, int listChoice);
// The same texts as a list, for callers that name files by them: a text may itself hold ";".
std::vector<std::string> AcceptedTexts(const TKCodabar& context, int listChoice);
void ClearResults(TKCodabar& context);
// Ends the use of the context: patterns and results are dropped and the context needs a
// new Init before it searches again.
void Done(TKCodabar& context);

// Search messages.
inline constexpr std::string_view kMsgInitNotCalled = "0:Init not called";
inline constexpr std::string_view kMsgNoImage = "0:No Image defined";
inline constexpr std::string_view kMsgNotMonochrome = "0:Not a monochrome Image";
inline constexpr std::string_view kMsgNoBarcode = "No barcode found";
inline constexpr std::string_view kMsgPartial =
    "Partial barcodes detected!!! Detection resolution may be too low or image too dark";

} // namespace pv
