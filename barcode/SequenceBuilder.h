#pragma once
// Candidates of one row: for every enabled slot a digit sequence (one width class digit per
// run, starting on a bar) that is kept only once it begins with the symbology's start
// pattern, and the element letters made from the accepted candidates.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BarRuns.h"
#include "BarcodeOptions.h"
#include "ElementAnalysis.h"

namespace pv {

// Letters per slot (index 0 to 7): candidates each ended by one blank.
using tSequenceArray = std::array<std::string, kSlotCount>;

struct TRowLetters {
    tSequenceArray Forward;  // candidates in reading order
    tSequenceArray Backward; // the exact character reverse of Forward
    void Clear() {
        for (std::string& s : Forward)
            s.clear();
        for (std::string& s : Backward)
            s.clear();
    }
};

// Start check of a digit sequence for a slot: -1 reject, 0 undecided, 1 starts here, n > 1
// the start begins at position n (always the position of a bar).
int StartCheck(int slot, std::string_view digits);
// The same answer for digits whose text without the last digit was undecided (answer 0),
// the way a candidate grows: only a start ending at the last digit is looked for.
int StartCheckAppended(int slot, std::string_view digits);
// The fewest digits on which the check of a slot can answer anything but 0.
std::size_t FirstDecisionLength(int slot) noexcept;

// The element letter of width class digit d (1 to 4) for a bar or a space.
constexpr char ElementLetter(int digit, bool isBar) noexcept {
    constexpr std::string_view bars = "bBcC";
    constexpr std::string_view spaces = "sStT";
    return (digit < 1 || digit > 4) ? '?' : (isBar ? bars : spaces)[static_cast<std::size_t>(digit - 1)];
}

// The shortcut layers of the candidate search. Each only saves work: with any of them off
// the builder takes the plain path for that layer and gives the same letters. Production code
// keeps them all on; the differential tests compare both paths.
struct TSequenceShortcuts {
    // Each width is classified once per stretch, class count and kind of run (else every
    // run is classified where it is used).
    bool WidthDigitCache = true;
    // The stretch's digits are computed once, for the one-look skip (else the skip
    // classifies the runs it looks at).
    bool StretchDigits = true;
    // LookFrom: fresh candidates that would all end without a start, or reach the end of
    // their stretch still undecided, are skipped in one look (else every element is processed).
    bool OneLookSkip = true;
    // A growing candidate's start check looks only for a start ending at its new digit
    // (else the whole digit text is searched).
    bool AppendedStartCheck = true;

    static constexpr TSequenceShortcuts None() noexcept { return {false, false, false, false}; }
    friend bool operator==(const TSequenceShortcuts&, const TSequenceShortcuts&) = default;
};

class TSequenceBuilder {
public:
    // Builds the forward and backward letters of every enabled slot from the runs of one row.
    // stats is the row's statistics object (its Verbose switch is the caller's). paddingBits:
    // the bits of the row's last run after the page's right edge.
    void BuildSequences(const TBarRatioArray& runs, const std::array<bool, kSlotCount>& slotEnabled,
                        TBarcodeElementAnalysis& stats, TRowLetters& out, std::int32_t paddingBits = 0);

    void SetShortcuts(const TSequenceShortcuts& shortcuts) noexcept { shortcuts_ = shortcuts; }
    const TSequenceShortcuts& Shortcuts() const noexcept { return shortcuts_; }

private:
    struct TCandidate {
        std::string Digits;
        bool HasStart = false;
        int Active = 0; // 0 inactive, else the number of width classes used
    };

    void ResetCandidates();
    void EndCode25(const TBarRatioArray& runs, std::size_t end);
    void Flush(int slot, TRowLetters& out);
    void FlushAll(TRowLetters& out);
    int ActiveCount() const;
    bool ProcessElement(const TBarRatioArray& runs, std::size_t c, const TBarcodeElementAnalysis& stats,
                        TRowLetters& out, std::size_t& restart);
    static std::size_t NextBar(const TBarRatioArray& runs, std::size_t from);
    int CachedDigit(const TBarRatioArray& runs, std::size_t c, const TBarcodeElementAnalysis& stats,
                    int classes);
    enum class TLook { Process, Fail, Undecided };
    TLook LookFrom(const TBarRatioArray& runs, std::size_t start, const TBarcodeElementAnalysis& stats);
    int CheckStart(int slot, std::string_view digits) const;

    TSequenceShortcuts shortcuts_;
    std::int32_t paddingBits_ = 0; // of the row being built

    std::array<bool, kSlotCount> enabled_{};
    std::array<int, kSlotCount> enabledSlots_{}; // the enabled slots 1 to 7, in order
    std::size_t enabledCount_ = 0;
    // Digit of each width of the current stretch, by class count (2 or 4) and bar or space;
    // -1 not yet classified. Wider runs are classified each time.
    static constexpr std::size_t kCachedWidths = 64;
    std::array<std::array<std::int8_t, kCachedWidths>, 4> widthDigits_{};
    // Digits ('0' + digit) of the current stretch's runs at their row index, with 2 and with 4
    // classes, for the one-look skip; stretchEnd_ is the stretch's first index not processed.
    std::string stretchDigits2_;
    std::string stretchDigits4_;
    // For each index of the stretch, the first index at or after it whose digit is 0 (with 2
    // and with 4 classes), or stretchEnd_ when there is none: the one-look skip sees in one
    // step whether a slot's candidate ends before its start can be decided.
    std::vector<std::uint32_t> nextZero2_;
    std::vector<std::uint32_t> nextZero4_;
    std::string lookDigits_; // the one-look skip's digits when StretchDigits is off
    std::size_t stretchEnd_ = 0;
    void FillStretchDigits(const TBarRatioArray& runs, std::size_t from, std::size_t end,
                           const TBarcodeElementAnalysis& stats);
    void ForgetWidthDigits() {
        for (auto& table : widthDigits_)
            table.fill(-1);
    }
    std::array<TCandidate, kSlotCount> slots_{};
};

} // namespace pv
