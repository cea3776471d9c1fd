#pragma once
// The check of the barcode test program without its window: the settings of the window,
// the option word they give, and the report of one page searched with them.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "EngineContext.h"
#include "PageBitmap.h"
#include "PageResults.h"

namespace pv {

// The window's settings with their defaults.
struct TCheckSettings {
    int NarrowLow = 1, NarrowHigh = 4;
    int WideLow = 5, WideHigh = 7;
    int DoubleWideLow = 8, DoubleWideHigh = 10;
    int QuadWideLow = 11, QuadWideHigh = 15;
    int MinDigits = 5, MaxDigits = 10;
    int RowStep = 3; // "Check for barcode every" n "row"
    bool Code25 = false, Code39 = false, Codabar = false, Code128 = true;
    bool DropLeadingZeros = false;
    bool UseCheckDigit = false;
    bool StopOnFirstValid = false;
    bool CreateImages = false; // kept for the window; it changes nothing
    bool DocumentDetection = false;
    bool CompareWithPrevious = false;
    bool ShowPartialDecodes = false;

    bool operator==(const TCheckSettings&) const = default;
};

// One setting's allowed range, as the window's lists offer it.
struct TSettingRange {
    const char* Name;    // option and settings key
    const char* Caption; // the window's label of the list (a Low/High pair shares one)
    int TCheckSettings::*Field;
    int Low, High;
};
const std::vector<TSettingRange>& SettingRanges();
// An empty text when every value lies in its list's range, else what is wrong.
std::string CheckSettingRanges(const TCheckSettings& settings);

std::uint32_t CheckOptionWord(const TCheckSettings& settings);

// What the check of one page found.
struct TPageCheck {
    std::string Report;  // the lines the window adds for the page, each ended by "\n"
    std::string Message; // the search message
    std::array<std::vector<std::string>, 4> Texts; // accepted texts of Code 128, Code 25, Code 39, Codabar
    double Milliseconds = 0;
    std::vector<std::string> Signatures; // with document detection: the page's picture
    bool Compared = false;               // compared with the previous page's picture
    double Similarity = 0;
    int Skips = 0;
};

// Headings of the four symbology slots 3 to 6, as the report shows them.
inline constexpr const char* kSlotHeadings[4] = {"Code 128", "Code 25", "Code 39", "Codabar"};

class TBarcodeCheck {
public:
    explicit TBarcodeCheck(const TCheckSettings& settings) : settings_(settings) {}
    // The settings of the next page's check. The previous page's picture is kept, so a
    // comparison reaches back across a change of settings and across files.
    void SetSettings(const TCheckSettings& settings) { settings_ = settings; }
    // Initialises the engine with the settings and searches the whole page.
    TPageCheck CheckPage(const PageBitmap& page, int pageNumber, int pageCount);
    const TKCodabar& Context() const noexcept { return context_; }

private:
    TCheckSettings settings_;
    TKCodabar context_;
    std::vector<std::string> previousSignatures_; // the picture of the page checked before
};

// How the report shows one accepted text of a slot: without "^" and with " (Inverted)" when
// it was read right to left; Codabar without A–D and with " TYPE " and its start letter.
std::string ShownText(int slot, const std::string& stored);

// A number as the report prints it: the shortest form that reads back as the same value.
std::string FormatNumber(double value);

} // namespace pv
