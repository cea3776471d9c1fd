#pragma once
// Interleaved 2 of 5 ("Code 25"): digits in pairs, the first digit in the 5 bars and the
// second in the 5 spaces of 10 letters; start "bsbs", stop "Bsb".

#include <array>
#include <string_view>

#include "SymbologyDecoder.h"

namespace pv {

// Five marks per digit, "1" for a wide element; the eleventh entry stands for the stop.
inline constexpr std::array<std::string_view, 11> kCode25Table{
    "00110", "10001", "01001", "11000", "00101", "10100", "01100", "00011", "10010", "01010", "100  "};
inline constexpr std::size_t kCode25StopEntry = 10;
inline constexpr std::string_view kCode25Start = "bsbs";
inline constexpr std::string_view kCode25StopAndEnd = "Bsb ";

// Start check of the row analysis: the start "1111", or the stop seen backwards "112",
// followed by one digit pair with exactly four wide elements.
inline constexpr std::string_view kCode25StartDigits = "1111";
inline constexpr std::string_view kCode25BackwardDigits = "112";
inline constexpr std::ptrdiff_t kCode25DecisionDigits = 14;

class TCode25Decoder final : public TSymbologyDecoder {
public:
    int Slot() const noexcept override { return kSlotCode25; }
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
