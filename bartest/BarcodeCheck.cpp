/*
 * Turns the window's settings into engine inputs and reports the search of one page. SettingRanges
 * is the table of numeric settings with their bounds; CheckSettingRanges checks a TCheckSettings
 * against it, and CheckOptionWord folds the symbology switches into option bits.
 * TBarcodeCheck::CheckPage re-initialises the engine context from settings_, searches the page,
 * then builds the report text from the context's results, logs and measures. previousSignatures_
 * lives across calls, so each page's comparison uses the signatures of the page checked just
 * before it.
 */
#include "BarcodeCheck.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>

#include "PageSearch.h"

namespace pv {

// The order of entries matters: the window builds one list per entry in this order, pairs a Low
// and a High list by consecutive equal captions, and maps widgets back to fields by position.
const std::vector<TSettingRange>& SettingRanges() {
    // A function-local static is built once, on the first call, so the returned reference stays
    // valid for the rest of the program.
    static const std::vector<TSettingRange> ranges = {
        {"narrow-low", "Narrow Element Size (bits)", &TCheckSettings::NarrowLow, 1, 15},
        {"narrow-high", "Narrow Element Size (bits)", &TCheckSettings::NarrowHigh, 1, 15},
        {"wide-low", "Wide Element Size (bits)", &TCheckSettings::WideLow, 1, 15},
        {"wide-high", "Wide Element Size (bits)", &TCheckSettings::WideHigh, 1, 15},
        {"double-wide-low", "Double Wide Element Size (bits)", &TCheckSettings::DoubleWideLow, 1, 15},
        {"double-wide-high", "Double Wide Element Size (bits)", &TCheckSettings::DoubleWideHigh, 1, 18},
        {"quad-wide-low", "Quad Wide Element Size (bits)", &TCheckSettings::QuadWideLow, 1, 20},
        {"quad-wide-high", "Quad Wide Element Size (bits)", &TCheckSettings::QuadWideHigh, 1, 25},
        {"min-digits", "No of Digits", &TCheckSettings::MinDigits, 1, 15},
        {"max-digits", "No of Digits", &TCheckSettings::MaxDigits, 1, 15},
        {"row-step", "Check for barcode every", &TCheckSettings::RowStep, 1, 5},
    };
    return ranges;
}

std::string CheckSettingRanges(const TCheckSettings& settings) {
    for (const TSettingRange& r : SettingRanges()) {
        // Reads the field through the member pointer. Example: RowStep 6 against 1..5 gives
        // "row-step must be from 1 to 5, not 6"; only the first out-of-range entry is reported.
        const int v = settings.*(r.Field);
        if (v < r.Low || v > r.High)
            return std::string(r.Name) + " must be from " + std::to_string(r.Low) + " to " +
                   std::to_string(r.High) + ", not " + std::to_string(v);
    }
    return {};
}

// Sub-options are set only when their symbology is on, and UseCheckDigit adds a check-digit bit
// for each of Code 25, Code 39 and Codabar that is on, none for Code 128. With the defaults (only
// Code128 on) the word is just BarcodeOption::Code128.
std::uint32_t CheckOptionWord(const TCheckSettings& s) {
    std::uint32_t word = 0;
    if (s.Code25) {
        word |= BarcodeOption::Code25;
        if (s.DropLeadingZeros) word |= BarcodeOption::Code25DropLeadingZero;
        if (s.UseCheckDigit) word |= BarcodeOption::Code25CheckDigit;
    }
    if (s.Code39) {
        word |= BarcodeOption::Code39;
        if (s.UseCheckDigit) word |= BarcodeOption::Code39CheckDigit;
    }
    if (s.Codabar) {
        // Codabar always brings CodabarStartA with it.
        word |= BarcodeOption::Codabar | BarcodeOption::CodabarStartA;
        if (s.UseCheckDigit) word |= BarcodeOption::CodabarCheckDigit;
    }
    if (s.Code128) word |= BarcodeOption::Code128;
    if (s.StopOnFirstValid) word |= BarcodeOption::StopAfterFirst;
    return word;
}

std::string FormatNumber(double value) {
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// A "^" anywhere in the stored text marks a right-to-left read.
std::string ShownText(int slot, const std::string& stored) {
    const bool inverted = stored.find('^') != std::string::npos;
    std::string plain = StripDirectionMarks(stored);
    std::string shown;
    if (slot == kSlotCodabar) {
        shown = StripCodabarLetters(plain);
        // The start letter is the first character of the text after the direction marks are
        // removed, taken from plain, not from the letter-stripped text.
        if (!plain.empty()) shown += std::string(" TYPE ") + plain.front();
    } else {
        shown = plain;
    }
    if (inverted) shown += " (Inverted)";
    return shown;
}

namespace {

// snprintf cuts the result at 63 characters; with "%.2u" a value of 3 prints as "03".
std::string Formatted(const char* format, unsigned a, unsigned b) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

// The log with every ";" turned into a line break.
std::string LogLines(const std::string& log) {
    std::string out = log;
    std::replace(out.begin(), out.end(), ';', '\n');
    return out;
}

} // namespace

// The context is re-initialised on every call, but previousSignatures_ carries over from the last
// call.
TPageCheck TBarcodeCheck::CheckPage(const PageBitmap& page, int pageNumber, int pageCount) {
    TPageCheck check;
    std::string& out = check.Report;
    auto add = [&out](const std::string& line) {
        out += line;
        out += '\n';
    };
    add("Page " + std::to_string(pageNumber) + " of " + std::to_string(pageCount));

    const TCheckSettings& s = settings_;
    // Values are clamped to 0..255 before narrowing to the byte parameters Init takes, so an
    // out-of-range value saturates instead of wrapping.
    auto u8 = [](int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); };
    Init(context_, u8(s.NarrowLow), u8(s.NarrowHigh), u8(s.WideLow), u8(s.WideHigh), u8(s.DoubleWideLow),
         u8(s.DoubleWideHigh), u8(s.QuadWideLow), u8(s.QuadWideHigh), u8(s.MinDigits), u8(s.MaxDigits), 800,
         CheckOptionWord(s));
    context_.LineStep = s.RowStep;
    context_.DetectDocument = s.DocumentDetection;
    context_.Diagnostics = s.ShowPartialDecodes;

    // The timing covers only the search, not the report building below.
    const auto start = std::chrono::steady_clock::now();
    check.Message = Search(context_, &page, 100);
    check.Milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    // Slots kSlotCode128 to kSlotCodabar map to index 0..3 of Texts and kSlotHeadings, while
    // ReadLog is indexed by slot minus one.
    for (int slot = kSlotCode128; slot <= kSlotCodabar; ++slot) {
        const TSlotTexts& texts = context_.Results.Texts(slot);
        auto& listed = check.Texts[static_cast<std::size_t>(slot - kSlotCode128)];
        listed = texts;
        // A slot with no accepted text adds no lines to the report, but its empty list is still
        // copied into check.Texts.
        if (texts.empty()) continue;
        add(std::string("  ") + kSlotHeadings[slot - kSlotCode128]);
        for (const std::string& t : texts)
            add("    " + ShownText(slot, t));
        // Every validated read of the slot, once per distinct entry with its number of reads.
        std::map<std::string, unsigned> reads;
        const std::string& log = context_.ReadLog[static_cast<std::size_t>(slot - 1)];
        std::size_t from = 0;
        // Entries end at each '\r'; text after the last '\r' is not counted. The map sorts entries
        // and counts repeats, so a log "12\r34\r12\r" prints "00002 12" then "00001 34".
        for (std::size_t cr; (cr = log.find('\r', from)) != std::string::npos; from = cr + 1)
            ++reads[log.substr(from, cr - from)];
        for (const auto& [entry, count] : reads) {
            char number[16];
            std::snprintf(number, sizeof number, "%.5u", count);
            add(std::string(number) + " " + entry);
        }
    }

    if (s.DocumentDetection) {
        check.Signatures = context_.Detection.Signatures();
        for (const std::string& line : check.Signatures)
            add(line);
    }
    // The first page, or any page after one that gave no signatures, is never compared.
    if (s.CompareWithPrevious && !previousSignatures_.empty()) {
        check.Compared = true;
        check.Similarity = context_.Detection.CompareWith(previousSignatures_);
        check.Skips = context_.Detection.SkipCount();
        add("Comparison with Previous - " + FormatNumber(check.Similarity) + " Skips " +
            std::to_string(check.Skips));
    }
    // Stored after the comparison and on every page, whatever the settings, so the next page
    // compares against this one.
    previousSignatures_ = context_.Detection.Signatures();

    // With RowStep 3 on page 7 the line reads "Page Details Inc: 03, Pg 007" and the tag is "03
    // 007".
    const auto step = static_cast<unsigned>(s.RowStep);
    const auto p = static_cast<unsigned>(pageNumber);
    add(Formatted("Page Details Inc: %.2u, Pg %.3u", step, p));
    add("Start Characters Detected - " + std::to_string(context_.StartsFound) + ": Actual Decodes " +
        std::to_string(context_.DecodesDone));
    add("Barcode Statistics: ");
    // Appended directly rather than through add, since the converted log brings its own line
    // breaks.
    out += LogLines(context_.StatsLog);
    add("All Barcode Sequences: ");
    out += LogLines(context_.LetterLog);
    add("Partial Barcodes:" + context_.ErrorLog);
    const std::string tag = Formatted("%.2u %.3u", step, p);
    // Milliseconds become seconds: 1250 ms prints as "1.25".
    add("Decode Time - " + tag + ":" + FormatNumber(check.Milliseconds / 1000.0) + " seconds");
    add("Page Dimensions - " + tag + ":" + std::to_string(context_.FirstContentRow) + "," +
        std::to_string(context_.SecondContentRow) + "," + std::to_string(context_.LeftMargin) + "," +
        std::to_string(context_.RightMargin) + "," + std::to_string(context_.LastContentRow));
    add("SKEW Angle:  " + std::to_string(context_.SkewAngle));
    add("Aspect ratio:" + FormatNumber(context_.AspectRatio));
    add("Coverage: " + FormatNumber(context_.Coverage * 100));
    return check;
}

} // namespace pv
