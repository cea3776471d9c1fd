#pragma once
// Code 128: symbol values 0 to 106, each 6 elements of widths 1 to 4 (3 bars, 3 spaces) and
// the stop 7; three code sets and a mod 103 check symbol before the stop.

#include <array>
#include <cstdint>
#include <string_view>

#include "SymbologyDecoder.h"

namespace pv {

// Element widths (bar, space, bar, space, bar, space) of the values 0 to 106; the stop's
// first six elements stand for it.
inline constexpr std::array<std::string_view, 107> kCode128Widths{
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232", "233111"};

inline constexpr int kCode128StartA = 103;
inline constexpr int kCode128StartB = 104;
inline constexpr int kCode128StartC = 105;
inline constexpr int kCode128Stop = 106;

// Start patterns in letters, in the order they are searched for.
inline constexpr std::array<std::string_view, 3> kCode128StartLetters{"BsbTbS", "BsbSbT", "BsbScS"};
inline constexpr std::string_view kCode128StopLetters = "Btcsbs";

// Start tables of the row analysis: the three starts, and the stop (with its last bar wide
// or narrow) read backwards.
inline constexpr std::array<std::string_view, 3> kCode128StartDigits{"211412", "211214", "211232"};
inline constexpr std::array<std::string_view, 2> kCode128BackwardDigits{"2111332", "1111332"};
static_assert(IsReverseOf("2331112", kCode128BackwardDigits[0]) &&
              IsReverseOf("2331111", kCode128BackwardDigits[1]));

// The value of six element letters, or -1 for a pattern that is not a data, special or stop
// symbol (a start inside the data included).
int Code128Value(std::string_view letters) noexcept;

class TCode128Decoder final : public TSymbologyDecoder {
public:
    int Slot() const noexcept override { return kSlotCode128; }
    std::string_view FindStart(TKCodabar& context, std::string_view& forward,
                               std::string_view& backward) const override;
    std::string_view FindStop(TKCodabar& context, std::string_view& candidate) const override;
    std::string_view DecodeCandidate(TKCodabar& context, std::string_view letters) const override;
    bool TakesWholeCandidates() const noexcept override { return true; }

protected:
    bool CheckText(const TKCodabar& context, std::string_view text) const override;
};

} // namespace pv
