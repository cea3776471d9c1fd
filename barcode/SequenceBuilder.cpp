#include "SequenceBuilder.h"

#include <algorithm>

#include "CodabarDecoder.h"
#include "Code128Decoder.h"
#include "Code25Decoder.h"
#include "Code39Decoder.h"
#include "TextPos.h"

namespace pv {

namespace {

// First position of pattern in digits where it begins on a bar (an odd position), or 0. A
// start that begins on a space would turn every following letter into its opposite kind.
std::ptrdiff_t FindOnBar(std::string_view pattern, std::string_view digits) {
    for (std::ptrdiff_t p = FindText(pattern, digits); p != 0; p = FindText(pattern, digits, p + 1))
        if (p % 2 == 1) return p;
    return 0;
}

template <std::size_t F, std::size_t B>
int CheckTables(std::string_view digits, const std::array<std::string_view, F>& forward,
                const std::array<std::string_view, B>& backward) {
    for (const std::string_view pattern : forward)
        if (const auto p = FindOnBar(pattern, digits); p != 0) return static_cast<int>(p);
    for (const std::string_view pattern : backward)
        if (const auto p = FindOnBar(pattern, digits); p != 0) return static_cast<int>(p);
    const std::size_t forwardLength = forward.front().size();
    const std::size_t backwardLength = backward.front().size();
    return (digits.size() >= backwardLength && digits.size() >= forwardLength) ? -1 : 0;
}

int CheckCode25(std::string_view digits) {
    const auto length = static_cast<std::ptrdiff_t>(digits.size());
    if (length < kCode25DecisionDigits) return 0;
    const std::ptrdiff_t at = length - (kCode25DecisionDigits - 1);
    const std::string_view head = SubText(digits, at, 4);
    std::ptrdiff_t skip = 0;
    if (head == kCode25StartDigits)
        skip = 4;
    else if (SubText(head, 1, 3) == kCode25BackwardDigits)
        skip = 3;
    else
        return -1;
    // One digit pair follows: two wide bars and two wide spaces.
    const std::string_view pair = SubText(digits, at + skip, 10);
    return std::count(pair.begin(), pair.end(), '2') == 4 ? static_cast<int>(at) : -1;
}

// A symbol is read only from its first element after a quiet zone: a start pattern found
// inside other bars (inside a symbol whose real start was misread, or right after a mark) would
// read a part of that symbol. Interleaved 2 of 5 has the weakest start of the four (four narrow
// elements, which turn up inside its own digit pairs) and usually no check digit; Codabar and
// Code 39 have no check character either. The space before the first bar must be at least four
// times that bar (inside a symbol no space is); Code 128 begins with a bar of two modules and
// has spaces of up to four inside, so its space must be two and a half times that bar (five
// modules). At the very start of the row the page edge counts as a quiet zone, except for
// interleaved 2 of 5: a symbol cut by the page's left edge begins there with its digit pairs,
// whose four narrow elements make a start (or, met backwards, a stop) that reads a part of
// its number.
bool QuietZoneBefore(int slot, const TBarRatioArray& runs, std::size_t start) {
    if (start >= runs.size()) return true;
    if (start == 0) return slot != kSlotCode25;
    const std::int32_t space = runs[start - 1].Width;
    const std::int32_t bar = runs[start].Width;
    if (slot == kSlotCode128) return 2 * space >= 5 * bar;
    if (space < 4 * bar) return false;
    // Both ends of interleaved 2 of 5 begin with a narrow bar and a narrow space: the quiet zone
    // is also at least five times their mean. A wide space inside the symbol beside a narrow bar
    // that rounding made a pixel narrower passes four times that bar alone, and under a module
    // that grows along the row a start or stop there read a part of the number.
    return slot != kSlotCode25 || start + 1 >= runs.size() ||
           2 * static_cast<std::int64_t>(space) >= 5 * static_cast<std::int64_t>(bar + runs[start + 1].Width);
}

// The same rule after a candidate of interleaved 2 of 5, whose last element is a narrow bar
// after a narrow space in either direction (the stop, or the start met backwards): the run `end`
// that closed it must be a space on the page at least four times that bar and five times the
// mean of the two. Only then is it handed on. A wider space inside the symbol (a scratch, a
// misprint) closes the candidate too, and a pair ending like a stop before it read a part of the
// number. At the row's right end the page's edge is no quiet zone: a symbol cut there ends with
// a pair whose last elements look like a stop, and the stride's padding bits after the page's
// last pixel are no space.
bool Code25QuietZoneAfter(const TBarRatioArray& runs, std::size_t end, std::int32_t paddingBits) {
    if (end < 2 || end >= runs.size() || runs[end].IsBar != 0) return false;
    std::int64_t space = runs[end].Width;
    if (end + 1 == runs.size()) {
        const TPageRuns page = RunsOnPage(runs, paddingBits);
        if (page.Count != runs.size()) return false;
        space = page.LastWidth;
    }
    const std::int64_t bar = runs[end - 1].Width;
    return space >= 4 * bar && 2 * space >= 5 * (bar + runs[end - 2].Width);
}

} // namespace

// CheckTables for digits whose text without its last digit was still undecided (0): no
// pattern began on a bar anywhere in it, so only a pattern ending at the last digit can have
// appeared. The same answer as CheckTables, without searching the whole text again.
namespace {

template <std::size_t F, std::size_t B>
int CheckTablesAppended(std::string_view digits, const std::array<std::string_view, F>& forward,
                        const std::array<std::string_view, B>& backward) {
    const std::size_t length = digits.size();
    const auto endsOnBar = [&](std::string_view pattern) {
        if (pattern.size() > length) return 0;
        const std::size_t at = length - pattern.size(); // 0-based; on a bar when even
        // The two end digits first: most texts differ there, without a whole comparison.
        if (at % 2 != 0 || digits[at] != pattern.front() || digits.back() != pattern.back() ||
            digits.substr(at) != pattern)
            return 0;
        return static_cast<int>(at) + 1;
    };
    for (const std::string_view pattern : forward)
        if (const int p = endsOnBar(pattern); p != 0) return p;
    for (const std::string_view pattern : backward)
        if (const int p = endsOnBar(pattern); p != 0) return p;
    return (length >= backward.front().size() && length >= forward.front().size()) ? -1 : 0;
}

template <std::size_t F, std::size_t B>
constexpr std::size_t ShortestPattern(const std::array<std::string_view, F>& forward,
                                      const std::array<std::string_view, B>& backward) {
    std::size_t shortest = SIZE_MAX;
    for (const std::string_view pattern : forward)
        shortest = std::min(shortest, pattern.size());
    for (const std::string_view pattern : backward)
        shortest = std::min(shortest, pattern.size());
    return shortest;
}

} // namespace

namespace {

constexpr std::size_t DecisionLength(int slot) noexcept {
    switch (slot) {
    case kSlotCode128:
        return ShortestPattern(kCode128StartDigits, kCode128BackwardDigits);
    case kSlotCode25:
        return static_cast<std::size_t>(kCode25DecisionDigits);
    case kSlotCode39:
        return ShortestPattern(kCode39StartDigits, kCode39BackwardDigits);
    case kSlotCodabar:
        return ShortestPattern(kCodabarStartDigits, kCodabarBackwardDigits);
    default:
        return 1;
    }
}

constexpr std::array<std::size_t, kSlotCount> kDecisionLengths = [] {
    std::array<std::size_t, kSlotCount> lengths{};
    for (int slot = 0; slot < kSlotCount; ++slot)
        lengths[static_cast<std::size_t>(slot)] = DecisionLength(slot);
    return lengths;
}();

} // namespace

std::size_t FirstDecisionLength(int slot) noexcept {
    return slot >= 0 && slot < kSlotCount ? kDecisionLengths[static_cast<std::size_t>(slot)] : 1;
}

namespace {

inline int AppendedCheck(int slot, std::string_view digits) {
    switch (slot) {
    case kSlotCode128:
        return CheckTablesAppended(digits, kCode128StartDigits, kCode128BackwardDigits);
    case kSlotCode25:
        return CheckCode25(digits);
    case kSlotCode39:
        return CheckTablesAppended(digits, kCode39StartDigits, kCode39BackwardDigits);
    case kSlotCodabar:
        return CheckTablesAppended(digits, kCodabarStartDigits, kCodabarBackwardDigits);
    default:
        return -1;
    }
}

} // namespace

int StartCheckAppended(int slot, std::string_view digits) {
    return AppendedCheck(slot, digits);
}

int StartCheck(int slot, std::string_view digits) {
    switch (slot) {
    case kSlotCode128:
        return CheckTables(digits, kCode128StartDigits, kCode128BackwardDigits);
    case kSlotCode25:
        return CheckCode25(digits);
    case kSlotCode39:
        return CheckTables(digits, kCode39StartDigits, kCode39BackwardDigits);
    case kSlotCodabar:
        return CheckTables(digits, kCodabarStartDigits, kCodabarBackwardDigits);
    default:
        return -1;
    }
}

void TSequenceBuilder::ResetCandidates() {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        TCandidate& c = slots_[static_cast<std::size_t>(slot)];
        c.Digits.clear();
        c.HasStart = false;
        c.Active = enabled_[static_cast<std::size_t>(slot)] ? SlotWidthClasses(slot) : 0;
    }
}

int TSequenceBuilder::ActiveCount() const {
    return static_cast<int>(
        std::count_if(slots_.begin(), slots_.end(), [](const TCandidate& c) { return c.Active != 0; }));
}

void TSequenceBuilder::Flush(int slot, TRowLetters& out) {
    const TCandidate& c = slots_[static_cast<std::size_t>(slot)];
    if (!c.HasStart || c.Digits.empty()) return;
    std::string& forward = out.Forward[static_cast<std::size_t>(slot)];
    bool bar = true;
    for (const char d : c.Digits) {
        forward += ElementLetter(d - '0', bar);
        bar = !bar;
    }
    forward += ' ';
}

void TSequenceBuilder::FlushAll(TRowLetters& out) {
    for (int slot = 1; slot < kSlotCount; ++slot)
        if (slots_[static_cast<std::size_t>(slot)].HasStart) Flush(slot, out);
}

std::size_t TSequenceBuilder::NextBar(const TBarRatioArray& runs, std::size_t from) {
    std::size_t next = from + 1;
    // Never step over a break: it has to be seen to start its stretch.
    if (next < runs.size() && runs[next].IsBar == 0 && runs[next].Ratio != 0) ++next;
    return next;
}

// Restarts classify the same runs again, and a stretch holds few distinct widths: each
// width is classified once per stretch, class count and kind of run.
inline int TSequenceBuilder::CachedDigit(const TBarRatioArray& runs, std::size_t c,
                                         const TBarcodeElementAnalysis& stats, int classes) {
    const TBarRatio& run = runs[c];
    const auto width = static_cast<std::size_t>(run.Width);
    if (width >= kCachedWidths || !shortcuts_.WidthDigitCache)
        return stats.Classify(run.Width, run.IsBar != 0, classes).Digit();
    std::int8_t& cached = widthDigits_[(classes == 4 ? 2u : 0u) + (run.IsBar != 0 ? 1u : 0u)][width];
    if (cached >= 0) return cached;
    cached = static_cast<std::int8_t>(stats.Classify(run.Width, run.IsBar != 0, classes).Digit());
    return cached;
}

// Classifies the runs from to end (exclusive) once with each class count in use.
void TSequenceBuilder::FillStretchDigits(const TBarRatioArray& runs, std::size_t from, std::size_t end,
                                         const TBarcodeElementAnalysis& stats) {
    stretchEnd_ = end;
    bool two = false, four = false;
    for (const TCandidate& c : slots_) {
        two = two || c.Active == 2;
        four = four || c.Active == 4;
    }
    if (stretchDigits2_.size() < runs.size()) stretchDigits2_.resize(runs.size());
    if (stretchDigits4_.size() < runs.size()) stretchDigits4_.resize(runs.size());
    if (nextZero2_.size() <= runs.size()) nextZero2_.resize(runs.size() + 1);
    if (nextZero4_.size() <= runs.size()) nextZero4_.resize(runs.size() + 1);
    for (std::size_t c = from; c < end; ++c) {
        if (two) stretchDigits2_[c] = static_cast<char>('0' + CachedDigit(runs, c, stats, 2));
        if (four) stretchDigits4_[c] = static_cast<char>('0' + CachedDigit(runs, c, stats, 4));
    }
    const auto fillNextZero = [&](const std::string& digits, std::vector<std::uint32_t>& nextZero) {
        auto next = static_cast<std::uint32_t>(end);
        nextZero[end] = next;
        for (std::size_t c = end; c-- > from;) {
            if (digits[c] == '0') next = static_cast<std::uint32_t>(c);
            nextZero[c] = next;
        }
    };
    if (two) fillNextZero(stretchDigits2_, nextZero2_);
    if (four) fillNextZero(stretchDigits4_, nextZero4_);
}

// The start check of digits that grew by one after an undecided answer.
inline int TSequenceBuilder::CheckStart(int slot, std::string_view digits) const {
    return shortcuts_.AppendedStartCheck ? AppendedCheck(slot, digits) : StartCheck(slot, digits);
}

// What the fresh candidates starting at element start come to, looked at slot by slot over the
// stretch's digits up to each slot's decision: Fail when they all end without a start pattern
// (processing them would hand on nothing and restart one bar later); Undecided when none finds
// a start but some reach the stretch's end still undecided (processing them would hand on
// nothing, and the candidates would stay alive up to the break or the row's end, where the
// next stretch begins); else Process. Most starts on a page (text, noise, the inside of a
// symbol) end one of the first two ways.
TSequenceBuilder::TLook TSequenceBuilder::LookFrom(const TBarRatioArray& runs, std::size_t start,
                                                   const TBarcodeElementAnalysis& stats) {
    constexpr std::size_t kLongestDecision = 16; // no slot needs more digits to decide
    if (start >= stretchEnd_) return TLook::Process;
    bool undecided = false;
    for (std::size_t e = 0; e < enabledCount_; ++e) {
        const int slot = enabledSlots_[e];
        const int classes = slots_[static_cast<std::size_t>(slot)].Active;
        if (classes == 0) continue;
        std::string_view digits = classes == 4 ? stretchDigits4_ : stretchDigits2_;
        if (!shortcuts_.StretchDigits) {
            // The plain path: the runs looked at are classified here, at their row index.
            lookDigits_.assign(std::min(stretchEnd_, start + kLongestDecision), '0');
            for (std::size_t c = start; c < lookDigits_.size(); ++c)
                lookDigits_[c] = static_cast<char>('0' + CachedDigit(runs, c, stats, classes));
            digits = lookDigits_;
        }
        const std::size_t decides = kDecisionLengths[static_cast<std::size_t>(slot)];
        std::size_t length = 1;
        if (shortcuts_.StretchDigits) {
            // The digits before the decision in one step: the first 0 or the stretch's end.
            const std::size_t zero = (classes == 4 ? nextZero4_ : nextZero2_)[start];
            if (zero < start + decides - 1) {
                if (zero >= stretchEnd_) undecided = true;
                continue; // the candidate ends (or reaches the stretch's end) before any decision
            }
            length = decides;
        }
        for (;; ++length) {
            // Past the stretch: the last run of the row is never classified, and a break starts a
            // new stretch.
            const std::size_t c = start + length - 1;
            if (length > kLongestDecision) return TLook::Process;
            if (c >= stretchEnd_) {
                undecided = true;
                break;
            }
            if (digits[c] == '0') break;
            if (length < decides) continue; // too short for any start, and for a rejection
            const int answer = CheckStart(slot, digits.substr(start, length));
            if (answer > 0) return TLook::Process;
            if (answer < 0) break;
        }
    }
    return undecided ? TLook::Undecided : TLook::Fail;
}

// An interleaved 2 of 5 candidate closed by run `end` keeps its start only with a quiet zone
// there.
void TSequenceBuilder::EndCode25(const TBarRatioArray& runs, std::size_t end) {
    TCandidate& code25 = slots_[static_cast<std::size_t>(kSlotCode25)];
    if (code25.HasStart && !Code25QuietZoneAfter(runs, end, paddingBits_)) code25.HasStart = false;
}

// Classifies element c for every active slot. Returns true when the last active slot has
// gone and the candidates must restart one bar later.
bool TSequenceBuilder::ProcessElement(const TBarRatioArray& runs, std::size_t c,
                                      const TBarcodeElementAnalysis& stats, TRowLetters& out,
                                      std::size_t& restart) {
    int remaining = ActiveCount();
    for (std::size_t e = 0; e < enabledCount_; ++e) {
        const int slot = enabledSlots_[e];
        if (remaining == 0) return true;
        TCandidate& cand = slots_[static_cast<std::size_t>(slot)];
        if (cand.Active == 0) continue;

        const int digit = CachedDigit(runs, c, stats, cand.Active);
        if (digit == 0) {
            // The candidate ends here; a restart must not go back into the letters just handed on.
            if (slot == kSlotCode25) EndCode25(runs, c);
            if (cand.HasStart) {
                Flush(slot, out);
                restart = std::max(restart, NextBar(runs, c));
            }
            cand.Digits.clear();
            cand.HasStart = false;
            cand.Active = 0;
            --remaining;
            continue;
        }
        cand.Digits += static_cast<char>('0' + digit);
        if (!cand.HasStart) {
            // Digits only ever grow by one after an undecided check until the start is found.
            const int answer = CheckStart(slot, cand.Digits);
            if (answer < 0) {
                cand.Digits.clear();
            } else if (answer >= 1) {
                if (answer >= 2) cand.Digits.erase(0, static_cast<std::size_t>(answer - 1));
                if (!QuietZoneBefore(slot, runs, c + 1 - cand.Digits.size()))
                    cand.Digits.clear(); // a "start" inside other bars: it would read a part of them
                else
                    cand.HasStart = true;
            }
        }
        if (cand.Digits.empty()) {
            cand.Active = 0;
            --remaining;
        }
    }
    return remaining == 0;
}

void TSequenceBuilder::BuildSequences(const TBarRatioArray& runs,
                                      const std::array<bool, kSlotCount>& slotEnabled,
                                      TBarcodeElementAnalysis& stats, TRowLetters& out,
                                      std::int32_t paddingBits) {
    out.Clear();
    enabled_ = slotEnabled;
    paddingBits_ = paddingBits;
    enabledCount_ = 0;
    for (int slot = 1; slot < kSlotCount; ++slot)
        if (enabled_[static_cast<std::size_t>(slot)]) enabledSlots_[enabledCount_++] = slot;
    ResetCandidates();
    stats.Reset();
    const std::size_t n = runs.size();
    if (n < 2 || ActiveCount() == 0) return;
    ForgetWidthDigits();

    std::size_t c = 0;
    std::size_t restart = 0;
    bool breakHandled = false; // element c is a break whose stretch has just been set up
    bool fresh = false;        // the candidates are reset and start at element c
    while (c + 1 < n) {
        if (runs[c].Ratio == 0 && !breakHandled) {
            // A new stretch: learn its width classes from the runs up to the next break.
            stats.Reset();
            std::size_t j = c + 1;
            for (; j + 1 < n && runs[j].Ratio > 0; ++j)
                stats.AddWidth(runs[j].Width, runs[j].IsBar != 0);
            if (j - c >= 6) stats.Analyse(true);
            EndCode25(runs, c);
            FlushAll(out);
            ResetCandidates();
            if (stats.BarClass(1).Low != 0) {
                // Runs are classified only in a stretch with classes: the widths cached for an
                // earlier stretch are forgotten here.
                ForgetWidthDigits();
                if (shortcuts_.StretchDigits)
                    FillStretchDigits(runs, c, j, stats);
                else
                    stretchEnd_ = j;
            }
            fresh = true;
            if (runs[c + 1].IsBar != 0) {
                ++c;
                restart = c;
            } else {
                restart = c + 2;
                breakHandled = true;
            }
            continue;
        }
        breakHandled = false;
        if (stats.BarClass(1).Low == 0) {
            ++c;
            continue;
        }
        if (fresh && shortcuts_.OneLookSkip) {
            const TLook look = LookFrom(runs, c, stats);
            if (look == TLook::Fail) {
                // What processing them would leave: the candidates reset, one bar later.
                c = restart;
                restart = NextBar(runs, restart);
                continue;
            }
            if (look == TLook::Undecided) {
                // What processing them would leave: candidates without a start at the stretch's
                // end, which its break (or the row's end) drops.
                c = stretchEnd_;
                continue;
            }
        }
        if (ProcessElement(runs, c, stats, out, restart)) {
            ResetCandidates();
            fresh = true;
            c = restart;
            restart = NextBar(runs, restart);
            continue;
        }
        fresh = false;
        ++c;
    }
    EndCode25(runs, n - 1);
    FlushAll(out);

    for (int slot = 0; slot < kSlotCount; ++slot) {
        const auto i = static_cast<std::size_t>(slot);
        out.Backward[i].resize(out.Forward[i].size());
        std::reverse_copy(out.Forward[i].begin(), out.Forward[i].end(), out.Backward[i].begin());
    }
}

} // namespace pv
