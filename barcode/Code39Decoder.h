#pragma once
// Code 39: 9 elements per character (5 bars, 4 spaces, two widths), framed by "*"; a
// character occupies 10 letters with the gap after it.

#include <array>
#include <string_view>

#include "SymbologyDecoder.h"

namespace pv {

struct TCode39Symbol {
    char Char;
    std::string_view Letters;
};

inline constexpr std::string_view kCode39Star = "bSbsBsBsb";

// Searched in this order after "*": digits and punctuation, then the letters by how often
// they occur, then "-" and "+".
inline constexpr std::array<TCode39Symbol, 43> kCode39Table{{
    {'0', "bsbSBsBsb"}, {'1', "BsbSbsbsB"}, {'2', "bsBSbsbsB"}, {'3', "BsBSbsbsb"}, {'4', "bsbSBsbsB"},
    {'5', "BsbSBsbsb"}, {'6', "bsBSBsbsb"}, {'7', "bsbSbsBsB"}, {'8', "BsbSbsBsb"}, {'9', "bsBSbsBsb"},
    {'.', "BSbsbsBsb"}, {' ', "bSBsbsBsb"}, {'$', "bSbSbSbsb"}, {'/', "bSbSbsbSb"}, {'%', "bsbSbSbSb"},
    {'E', "BsbsBSbsb"}, {'T', "bsbsBsBSb"}, {'N', "bsbsBsbSB"}, {'A', "BsbsbSbsB"}, {'O', "BsbsBsbSb"},
    {'R', "BsbsbsBSb"}, {'I', "bsBsbSBsb"}, {'S', "bsBsbsBSb"}, {'U', "BSbsbsbsB"}, {'H', "BsbsbSBsb"},
    {'B', "bsBsbSbsB"}, {'C', "BsBsbSbsb"}, {'D', "bsbsBSbsB"}, {'F', "bsBsBSbsb"}, {'G', "bsbsbSBsB"},
    {'L', "bsBsbsbSB"}, {'M', "BsBsbsbSb"}, {'P', "bsBsBsbSb"}, {'Y', "BSbsBsbsb"}, {'V', "bSBsbsbsB"},
    {'W', "BSBsbsbsb"}, {'J', "bsbsBSBsb"}, {'K', "BsbsbsbSB"}, {'Q', "bsbsbsBSB"}, {'X', "bSbsBsbsB"},
    {'Z', "bSBsBsbsb"}, {'-', "bSbsbsBsB"}, {'+', "bSbsbSbSb"},
}};

inline constexpr std::array<std::string_view, 1> kCode39StartDigits{"121121211"};
inline constexpr std::array<std::string_view, 1> kCode39BackwardDigits{"112121121"};
static_assert(IsReverseOf(kCode39StartDigits[0], kCode39BackwardDigits[0]));

// The check value of a Code 39 data character (0-9, A-Z, "-", ".", " ", "$", "/", "+",
// "%" give 0 to 42), or -1 for any other character.
constexpr int Code39CheckValue(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    constexpr std::string_view rest = "-. $/+%";
    const auto at = rest.find(c);
    return at == std::string_view::npos ? -1 : 36 + static_cast<int>(at);
}

class TCode39Decoder final : public TSymbologyDecoder {
public:
    int Slot() const noexcept override { return kSlotCode39; }
    std::string_view FindStart(TKCodabar& context, std::string_view& forward,
                               std::string_view& backward) const override;
    std::string_view FindStop(TKCodabar& context, std::string_view& candidate) const override;
    std::string_view DecodeCandidate(TKCodabar& context, std::string_view letters) const override;
    bool TakesWholeCandidates() const noexcept override { return true; }

protected:
    bool CheckText(const TKCodabar& context, std::string_view text) const override;
    void ApplyOutputOptions(const TKCodabar& context, std::string& text) const override;
};

} // namespace pv
