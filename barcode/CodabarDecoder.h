#pragma once
// Codabar: 7 elements per character (4 bars, 3 spaces, two widths), framed by one of the
// letters A to D (any start with any stop); a character occupies 8 letters with the gap after it.

#include <array>
#include <string_view>

#include "SymbologyDecoder.h"

namespace pv {

struct TCodabarSymbol {
    char Char;
    std::string_view Letters;
};

inline constexpr std::array<TCodabarSymbol, 20> kCodabarTable{{
    {'0', "bsbsbSB"}, {'1', "bsbsBSb"}, {'2', "bsbSbsB"}, {'3', "BSbsbsb"}, {'4', "bsBsbSb"},
    {'5', "BsbsbSb"}, {'6', "bSbsbsB"}, {'7', "bSbsBsb"}, {'8', "bSBsbsb"}, {'9', "BsbSbsb"},
    {'-', "bsbSBsb"}, {'$', "bsBSbsb"}, {':', "BsbsBsB"}, {'/', "BsBsbsB"}, {'.', "BsBsBsb"},
    {'+', "bsBsBsB"}, {'A', "bsBSbSb"}, {'B', "bSbSbsB"}, {'C', "bsbSbSB"}, {'D', "bsbSBSb"},
}};
inline constexpr std::size_t kCodabarFirstLetter = 16; // A, B, C, D follow in this order

// Start tables of the row analysis (digits: 1 narrow, 2 wide).
inline constexpr std::array<std::string_view, 4> kCodabarStartDigits{"1122121", "1212112", "1112122",
                                                                     "1112221"};
inline constexpr std::array<std::string_view, 4> kCodabarBackwardDigits{"1212211", "2112121", "2212111",
                                                                        "1222111"};
static_assert(IsReverseOf(kCodabarStartDigits[0], kCodabarBackwardDigits[0]) &&
              IsReverseOf(kCodabarStartDigits[1], kCodabarBackwardDigits[1]) &&
              IsReverseOf(kCodabarStartDigits[2], kCodabarBackwardDigits[2]) &&
              IsReverseOf(kCodabarStartDigits[3], kCodabarBackwardDigits[3]));

class TCodabarDecoder final : public TSymbologyDecoder {
public:
    int Slot() const noexcept override { return kSlotCodabar; }
    std::string_view FindStart(TKCodabar& context, std::string_view& forward,
                               std::string_view& backward) const override;
    std::string_view FindStop(TKCodabar& context, std::string_view& candidate) const override;
    std::string_view DecodeCandidate(TKCodabar& context, std::string_view letters) const override;
    bool TakesWholeCandidates() const noexcept override { return true; }

protected:
    bool CheckText(const TKCodabar& context, std::string_view text) const override;

private:
    static bool FindFramed(TKCodabar& context, std::string_view& text);
};

} // namespace pv
